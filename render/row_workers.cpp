#include "render/row_workers.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread_count.h"
#include "render/render_job.h"
#include "render/renderer.h"

namespace {

// Runs are whole multiples of the renderer's chunk of columns, so that every chunk is the
// one a single thread would form. A run that does not follow its thread's last one costs
// the sample point of one extra column; 256 columns keep that small and still even out
// the end of a row between the threads.
constexpr int32_t kRunColumns = 256;
constexpr int32_t kChunkColumns = 64;
// The run index and count share one word with the row's generation (16 bits each).
constexpr int32_t kMaxRuns = 1024;
// Waking a sleeping thread costs tens of microseconds, a row a few hundred: spin a little first.
constexpr int kSpins = 4000;

template <class T>
void WaitWhileEqual(const std::atomic<T>& a, T old) {
    for (int i = 0; i < kSpins; ++i) {
        if (a.load(std::memory_order_acquire) != old) return;
        std::this_thread::yield();
    }
    while (a.load(std::memory_order_acquire) == old) a.wait(old, std::memory_order_acquire);
}

// Every thread, the caller's included, takes the row's runs one after another from a shared
// counter until none is left. The caller waits only for runs already taken, so a worker
// that the system keeps off the processor never holds the row up: the caller draws its runs.
class RowPool {
public:
    explicit RowPool(int count) : count_(count), scratch_(count) {
        for (int i = 1; i < count; ++i) threads_.emplace_back([this, i] { Serve(i); });
    }
    ~RowPool() {
        stop_.store(true, std::memory_order_relaxed);
        wake_.fetch_add(1, std::memory_order_release);
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    RowPool(const RowPool&) = delete;
    RowPool& operator=(const RowPool&) = delete;

    int Count() const { return count_; }

    void Render(RenderJob* job, int32_t row) {
        const int32_t width = std::max(job->outWidth, 0);
        if (count_ < 2 || width <= kRunColumns || job->target == PyramidTarget || !job->inData || !job->outData) {
            RenderRow(job, row);
            return;
        }
        // Each thread keeps its land rows' kernel sums in a history-sized scratch of its own.
        const size_t floats = static_cast<size_t>(std::max<int64_t>(job->historyBytes, 0)) / sizeof(float);
        for (std::vector<float>& s : scratch_)
            if (s.size() < floats) s.assign(floats, 0.0f);
        const int64_t minRun = (static_cast<int64_t>(width) + kMaxRuns - 1) / kMaxRuns;
        runColumns_ = static_cast<int32_t>(
            std::max<int64_t>(kRunColumns, (minRun + kChunkColumns - 1) / kChunkColumns * kChunkColumns));
        const int32_t runs = static_cast<int32_t>((width + static_cast<int64_t>(runColumns_) - 1) / runColumns_);
        job_ = job;
        row_ = row;
        finished_.store(0, std::memory_order_relaxed);
        generation_ = (generation_ + 1) & 0xFFFFFFFFu;
        runs_.store(generation_ << 32 | static_cast<uint64_t>(runs), std::memory_order_release);
        wake_.fetch_add(1, std::memory_order_release);
        wake_.notify_all();

        Taker taker{this, generation_};
        if (taker.Take()) RenderRowRuns(job, row, ColumnRuns{Taker::Next, &taker}, scratch_[0].data());
        for (int i = 0;; ++i) {
            const int32_t f = finished_.load(std::memory_order_acquire);
            if (f == runs) break;
            if (i < kSpins)
                std::this_thread::yield();
            else
                finished_.wait(f, std::memory_order_acquire);
        }
    }

private:
    // One thread's claims on one row. A run counts as finished when the next is asked for.
    struct Taker {
        RowPool* pool;
        uint64_t generation;
        int32_t run = -1;   // the run held, -1 for none
        int32_t count = 0;  // runs of the row
        bool fresh = false; // taken and not handed out yet

        // Finishes the run held and takes the next; false when the row has none left.
        bool Take() {
            if (run >= 0 && pool->finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == count)
                pool->finished_.notify_one();
            run = -1;
            uint64_t cur = pool->runs_.load(std::memory_order_acquire);
            do {
                if (cur >> 32 != generation || (cur >> 16 & 0xFFFF) >= (cur & 0xFFFF)) return false;
            } while (!pool->runs_.compare_exchange_weak(cur, cur + (uint64_t{1} << 16), std::memory_order_acq_rel,
                                                        std::memory_order_acquire));
            run = static_cast<int32_t>(cur >> 16 & 0xFFFF);
            count = static_cast<int32_t>(cur & 0xFFFF);
            fresh = true;
            return true;
        }

        static bool Next(void* owner, int32_t* first, int32_t* end) {
            Taker* t = static_cast<Taker*>(owner);
            if (!t->fresh && !t->Take()) return false;
            t->fresh = false;
            const int64_t from = static_cast<int64_t>(t->run) * t->pool->runColumns_;
            *first = static_cast<int32_t>(from);
            *end = static_cast<int32_t>(std::min<int64_t>(from + t->pool->runColumns_, INT32_MAX));
            return true;
        }
    };

    void Serve(int index) {
        uint32_t seen = 0;
        for (;;) {
            WaitWhileEqual(wake_, seen);
            seen = wake_.load(std::memory_order_acquire);
            if (stop_.load(std::memory_order_relaxed)) return;
            // The row may be over already; the generation in the run word tells.
            const uint64_t generation = runs_.load(std::memory_order_acquire) >> 32;
            Taker taker{this, generation};
            if (!taker.Take()) continue;
            // A run is held, so the caller waits and the row's fields stay as they are.
            RenderRowRuns(job_, row_, ColumnRuns{Taker::Next, &taker}, scratch_[index].data());
        }
    }

    const int count_;
    std::vector<std::vector<float>> scratch_;
    std::vector<std::thread> threads_;
    std::atomic<uint32_t> wake_{0};
    std::atomic<bool> stop_{false};
    // generation << 32 | next run << 16 | run count
    alignas(64) std::atomic<uint64_t> runs_{0};
    alignas(64) std::atomic<int32_t> finished_{0};
    uint64_t generation_ = 0;
    RenderJob* job_ = nullptr;
    int32_t row_ = 0;
    int32_t runColumns_ = kRunColumns;
};

std::mutex g_poolMutex;
std::unique_ptr<RowPool> g_pool;

RowPool* Pool() {
    std::lock_guard<std::mutex> lock(g_poolMutex);
    if (!g_pool) g_pool = std::make_unique<RowPool>(ThreadCountFromEnvironment());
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
