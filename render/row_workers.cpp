#include "render/row_workers.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "render/render_job.h"
#include "render/renderer.h"

namespace {

// Spans start on multiples of the renderer's chunk of columns, so that every chunk is the
// one a single worker would form.
constexpr int32_t kSpanAlign = 64;
// Waking a sleeping thread costs tens of microseconds, a row a few hundred: spin a little first.
constexpr int kSpins = 4000;

int WorkersFromEnvironment() {
    if (const char* e = std::getenv("ONDEX_THREADS")) {
        char* endp = nullptr;
        const long n = std::strtol(e, &endp, 10);
        if (endp != e && *endp == '\0' && n > 0) return static_cast<int>(std::min(n, 64L));
    }
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

template <class T>
void WaitWhileEqual(const std::atomic<T>& a, T old) {
    for (int i = 0; i < kSpins; ++i) {
        if (a.load(std::memory_order_acquire) != old) return;
        std::this_thread::yield();
    }
    while (a.load(std::memory_order_acquire) == old) a.wait(old, std::memory_order_acquire);
}

class RowPool {
public:
    explicit RowPool(int count) : count_(count), histories_(count) {
        for (int i = 1; i < count; ++i) threads_.emplace_back([this, i] { Serve(i); });
    }
    ~RowPool() {
        stop_.store(true, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
        generation_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    RowPool(const RowPool&) = delete;
    RowPool& operator=(const RowPool&) = delete;

    int Count() const { return count_; }

    void Render(RenderJob* job, int32_t row) {
        const int32_t width = std::max(job->outWidth, 0);
        const int32_t chunks = (width + kSpanAlign - 1) / kSpanAlign;
        const int parts = static_cast<int>(std::min<int32_t>(count_, chunks));
        if (parts < 2 || job->target == PyramidTarget || !job->inData || !job->outData) {
            RenderRow(job, row);
            return;
        }
        // The first span keeps the job's own history; the others have one each, of its size.
        const size_t floats = static_cast<size_t>(std::max<int64_t>(job->historyBytes, 0)) / sizeof(float);
        for (int i = 1; i < parts; ++i)
            if (histories_[i].size() < floats) histories_[i].assign(floats, 0.0f);
        job_ = job;
        row_ = row;
        parts_ = parts;
        chunks_ = chunks;
        pending_.store(parts - 1, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
        generation_.notify_all();
        RenderPart(0);
        for (int i = 0;; ++i) {
            const int left = pending_.load(std::memory_order_acquire);
            if (left == 0) break;
            if (i < kSpins)
                std::this_thread::yield();
            else
                pending_.wait(left, std::memory_order_acquire);
        }
    }

private:
    void RenderPart(int part) {
        RowSpan span{};
        span.first = static_cast<int32_t>(static_cast<int64_t>(chunks_) * part / parts_) * kSpanAlign;
        span.end = static_cast<int32_t>(static_cast<int64_t>(chunks_) * (part + 1) / parts_) * kSpanAlign;
        span.history = part == 0 ? job_->history : (job_->history ? histories_[part].data() : nullptr);
        RenderRowSpan(job_, row_, span);
    }

    void Serve(int part) {
        uint32_t seen = 0;
        for (;;) {
            WaitWhileEqual(generation_, seen);
            seen = generation_.load(std::memory_order_acquire);
            if (stop_.load(std::memory_order_relaxed)) return;
            if (part < parts_) {
                RenderPart(part);
                if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
            }
        }
    }

    const int count_;
    std::vector<std::vector<float>> histories_;
    std::vector<std::thread> threads_;
    std::atomic<uint32_t> generation_{0};
    std::atomic<int> pending_{0};
    std::atomic<bool> stop_{false};
    RenderJob* job_ = nullptr;
    int32_t row_ = 0;
    int parts_ = 0;
    int32_t chunks_ = 0;
};

std::mutex g_poolMutex;
std::unique_ptr<RowPool> g_pool;

RowPool* Pool() {
    std::lock_guard<std::mutex> lock(g_poolMutex);
    if (!g_pool) g_pool = std::make_unique<RowPool>(WorkersFromEnvironment());
    return g_pool.get();
}

} // namespace

void RenderRowOnWorkers(RenderJob* job, int32_t row) {
    if (!job) return;
    Pool()->Render(job, row);
}

int RowWorkerCount() { return Pool()->Count(); }

void SetRowWorkerCount(int count) {
    std::lock_guard<std::mutex> lock(g_poolMutex);
    g_pool.reset();
    g_pool = std::make_unique<RowPool>(std::max(count, 1));
}
