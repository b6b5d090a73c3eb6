// iface_test_host.h - a small in-process host that drives ENTRYPOINT for the
// interface tests: handle, buffer and descriptor services over std::map, delivery
// of the requested rectangles (with row padding, sampling and edge replication),
// write-back of the output, and logs of everything the filter asked for.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "host/entry/entry.h"
#include "host/filter_globals.h"
#include "host/param_block.h"
#include "platform/desktop/desktop.h"
#include "platform/movable_memory.h"
#include "platform/plugin_api.h"

namespace testhost {

// A rectangle is empty when either extent is zero or negative, which includes a zero-initialised
// PlugRect. Run stops once the in, out and mask rectangles are all empty.
inline bool Empty(const PlugRect& r) { return r.bottom <= r.top || r.right <= r.left; }
// Compares all four edges.
inline bool Same(const PlugRect& a, const PlugRect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// The host stores a descriptor's contents as a plain array of these records in a handle's bytes.
// type decides which of integer, real or the enum pair holds the value.
struct DescItem {
    uint32_t key;
    uint32_t type;
    int32_t integer;
    double real;
    uint32_t enumType;
    uint32_t enumValue;
};
// Each helper sets type and zeroes the fields that the type leaves unused.
inline DescItem Int(uint32_t key, int32_t v) { return DescItem{key, typeInteger, v, 0.0, 0, 0}; }
inline DescItem Real(uint32_t key, double v) { return DescItem{key, typeFloat, 0, v, 0, 0}; }
inline DescItem Enum(uint32_t key, uint32_t type, uint32_t v) { return DescItem{key, typeEnumerated, 0, 0.0, type, v}; }

// One delivery of buffers, as the filter had set up the record.
struct Request {
    PlugRect in, out, mask;
    Fixed inputRate, maskRate;
    int16_t inLo, inHi, outLo, outHi;
    int16_t inPad, outPad, maskPad;
};

// Backs both handles and buffers. locks counts nested locks, and Call expects every handle's count
// to be back at zero.
struct Block {
    std::vector<uint8_t> bytes;
    int locks = 0;
};

// A deterministic, lopsided sample so that swapped planes or rows show.
inline uint32_t SampleAt(int x, int y, int plane) { return static_cast<uint32_t>(x * 7 + y * 13 + plane * 61 + 5); }

class TestHost {
public:
    // A document of w x h pixels, filtered whole unless filterRect is changed.
    TestHost(int w, int h, int16_t mode, int16_t depth, int16_t planes) : docW_(w), docH_(h) {
        current_ = this;
        rec.recordSize = sizeof(FilterRecord);
        // The rectangle is given as top, left, bottom, right, so bottom is h and right is w.
        rec.filterRect = PlugRect{0, 0, h, w};
        rec.imageSize = PlugPoint{h, w};
        rec.planes = planes;
        rec.imageMode = mode;
        rec.depth = depth;
        rec.filterCase = filterCaseFlatImageNoSelection;
        // Grey modes have one colour plane. The other modes take at most 3 colour planes, so for
        // example 4 CMYK planes give 3.
        const bool grey = mode == plugInModeGrayScale || mode == plugInModeGray16 || mode == plugInModeGray32;
        rec.inLayerPlanes = rec.outLayerPlanes = std::min<int16_t>(planes, grey ? 1 : 3); // colour planes
        rec.hostSig = FOURCC('T', 'E', 'S', 'T');
        rec.maxSpace = int64_t{1} << 30;
        // Samples are interleaved, with plane varying fastest and then x, then y. Each sample
        // takes Bps() bytes.
        image_.resize(static_cast<size_t>(w) * h * planes * Bps());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int p = 0; p < planes; ++p) PutSample(image_, x, y, p, Initial(SampleAt(x, y, p)));
        // image_ stays as the untouched input for every delivery, while result receives the output
        // that Commit writes back.
        result = image_;
        mask.assign(static_cast<size_t>(w) * h, 0);
        // i * 37 + 11 is cut to 8 bits, so pixel 0 gets 11, pixel 1 gets 48, and pixel 7 gets 270
        // - 256 = 14.
        for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<uint8_t>(i * 37 + 11);

        // The second field of each table equals the number of procedures listed after it: 7 for
        // handles and 5 for buffers.
        handles_ = HandleProcs{kCurrentHandleProcsVersion, 7, NewH, DisposeH, SizeH, SetSizeH, LockH, UnlockH, SpaceH};
        buffers_ = BufferProcs{kCurrentBufferProcsVersion, 5, AllocB, LockB, UnlockB, FreeB, SpaceB};
        // Of the 18 read procedures, only opening, closing, keys, integers, floats and
        // enumerations work. The rest return errNotImplemented.
        read_ = ReadDescriptorProcs{
            kCurrentReadDescriptorProcsVersion,
            18,
            OpenRead,
            CloseRead,
            GetKey,
            GetInteger,
            GetFloat,
            [](PIReadDescriptor, uint32_t*, double*) -> OSErr { return errNotImplemented; },
            [](PIReadDescriptor, uint8_t*) -> OSErr { return errNotImplemented; },
            [](PIReadDescriptor, Handle*) -> OSErr { return errNotImplemented; },
            [](PIReadDescriptor, Handle*) -> OSErr { return errNotImplemented; },
            GetEnumerated,
            [](PIReadDescriptor, uint32_t*) -> OSErr { return errNotImplemented; },
            [](PIReadDescriptor, void*) -> OSErr { return errNotImplemented; },
            [](PIReadDescriptor, uint32_t*, Handle*) -> OSErr { return errNotImplemented; },
            [](PIReadDescriptor, uint32_t*) -> OSErr { return errNotImplemented; },
            [](PIReadDescriptor, uint8_t*) -> OSErr { return errNotImplemented; },
            [](PIReadDescriptor, int32_t, int32_t, int32_t*) -> OSErr { return errNotImplemented; },
            [](PIReadDescriptor, const double*, const double*, double*) -> OSErr { return errNotImplemented; },
            [](PIReadDescriptor, const double*, const double*, uint32_t*, double*) -> OSErr {
                return errNotImplemented;
            }};
        // The write table lists 16 procedures, of which opening, closing, integers, floats and
        // enumerations are implemented.
        write_ = WriteDescriptorProcs{
            kCurrentWriteDescriptorProcsVersion,
            16,
            OpenWrite,
            CloseWrite,
            PutInteger,
            PutFloat,
            [](PIWriteDescriptor, uint32_t, uint32_t, const double*) -> OSErr { return errNotImplemented; },
            [](PIWriteDescriptor, uint32_t, uint8_t) -> OSErr { return errNotImplemented; },
            [](PIWriteDescriptor, uint32_t, Handle) -> OSErr { return errNotImplemented; },
            [](PIWriteDescriptor, uint32_t, Handle) -> OSErr { return errNotImplemented; },
            PutEnumerated,
            [](PIWriteDescriptor, uint32_t, uint32_t) -> OSErr { return errNotImplemented; },
            [](PIWriteDescriptor, uint32_t, const void*) -> OSErr { return errNotImplemented; },
            [](PIWriteDescriptor, uint32_t, uint32_t, Handle) -> OSErr { return errNotImplemented; },
            [](PIWriteDescriptor, uint32_t, uint32_t) -> OSErr { return errNotImplemented; },
            [](PIWriteDescriptor, uint32_t, const uint8_t*) -> OSErr { return errNotImplemented; },
            [](PIWriteDescriptor, uint32_t, uint32_t) -> OSErr { return errNotImplemented; },
            [](PIWriteDescriptor, uint32_t, uint32_t, Handle) -> OSErr { return errNotImplemented; }};
        // No descriptor is set at first. Tests add one with SetDescriptor.
        desc_ = PIDescriptorParameters{
            kCurrentDescriptorParametersVersion, plugInDialogDontDisplay, -1, nullptr, nullptr, &read_, &write_};
        // Offer() points the record at the service tables, which are all offered by default.
        Offer();
    }
    ~TestHost() {
        // Each handle and buffer key is a one-byte allocation that serves only as a unique
        // address. Blocks the filter made through its own movable memory are not freed here.
        for (auto& [h, b] : blocks_) delete static_cast<char*>(h);
        for (auto& [id, b] : bufferBlocks_) delete static_cast<char*>(id);
        // current_ is cleared only if it still points at this host, so destroying an older host
        // leaves a newer one in place.
        if (current_ == this) current_ = nullptr;
    }
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // ---- what the host offers; call Offer() after changing these ----
    bool offerHandles = true, offerBuffers = true, offerDescriptors = true;
    bool offerAdvance = true, offerDisplay = false, offerProgress = true, offerAbort = true;
    // The record's pointers are set only here. Changing a switch has no effect until this runs
    // again.
    void Offer() {
        rec.handleProcs = offerHandles ? &handles_ : nullptr;
        rec.bufferProcs = offerBuffers ? &buffers_ : nullptr;
        rec.descriptorParameters = offerDescriptors ? &desc_ : nullptr;
        rec.advanceState = offerAdvance ? Advance : nullptr;
        rec.displayPixels = offerDisplay ? Display : nullptr;
        rec.progressProc = offerProgress ? Progress : nullptr;
        rec.abortProc = offerAbort ? Abort : nullptr;
    }

    FilterRecord rec{};
    intptr_t globals = 0;
    std::vector<uint8_t> result; // the document as the host keeps it, written back from outData
    std::vector<uint8_t> mask;   // one byte per document pixel
    PIDescriptorParameters& descriptor() { return desc_; }
    HandleProcs& handleProcs() { return handles_; }
    BufferProcs& bufferProcs() { return buffers_; }

    // ---- behaviour switches ----
    bool failNewHandle = false;
    bool failBufferAllocation = false;
    // Any value other than 1 is returned from every CloseRead as it is, whatever keys were seen.
    OSErr closeReadResult = 1; // 1: report missing keys as a host would
    // advanceCalls is counted from 1, and the call equal to this number returns advanceError
    // instead of delivering.
    int advanceFailAt = 0;     // the advanceState call (from 1) that fails, 0 for none
    OSErr advanceError = -9;
    // Receives the number of abort calls so far, counting the current one, so a test can say when
    // the filter should see an abort.
    std::function<bool(int)> abortAnswer = [](int) { return false; };

    // ---- logs ----
    std::vector<Request> deliveries;
    std::vector<std::pair<int32_t, int32_t>> progress;
    int abortCalls = 0;
    int continueCalls = 0;
    int advanceCalls = 0;
    // displayPixels calls: where the filter asked for its map to go
    struct Shown {
        PlugRect src;
        int32_t row, col;
        void* context;
    };
    std::vector<Shown> displays;
    int liveBuffers() const { return static_cast<int>(bufferBlocks_.size()); }
    int liveHandles() const { return static_cast<int>(blocks_.size()); }

    // One call of the entry point; every handle must be unlocked when it returns.
    int16_t Call(int16_t selector) {
        current_ = this;
        int16_t result = 12345;
        PluginMain(selector, &rec, &globals, &result);
        for (auto& [h, b] : blocks_) EXPECT_EQ(b.locks, 0) << "a handle stayed locked after selector " << selector;
        return result;
    }

    // A whole run as a host performs it; returns the first non-zero result.
    int16_t Run(bool withParameters = false) {
        if (withParameters)
            if (int16_t e = Call(filterSelectorParameters)) return e;
        if (int16_t e = Call(filterSelectorPrepare)) return e;
        if (int16_t e = Call(filterSelectorStart)) return e;
        // guard caps the loop at 100001 passes, so a filter that keeps requesting fails the test
        // instead of hanging it.
        for (int guard = 0; !Empty(rec.inRect) || !Empty(rec.outRect) || !Empty(rec.maskRect); ++guard) {
            if (guard > 100000) {
                ADD_FAILURE() << "the filter never stopped asking";
                return -1;
            }
            Deliver();
            ++continueCalls;
            if (int16_t e = Call(filterSelectorContinue)) {
                // On a continue error, output already delivered is still written back, but finish
                // is not called.
                Commit();
                return e;
            }
        }
        // Writes back the output of the last delivery, since the loop ends without a further
        // Deliver.
        Commit();
        return Call(filterSelectorFinish);
    }

    // ---- access to what the filter keeps ----
    Block* BlockOf(Handle h) {
        auto it = blocks_.find(h);
        return it == blocks_.end() ? nullptr : &it->second;
    }
    // Without host handles, the filter's parameters live in its own movable memory. Otherwise
    // rec.parameters must be a handle that the host gave out.
    ParamBlock& Params() {
        if (!offerHandles) return *static_cast<ParamBlock*>(MovableDeref(rec.parameters));
        return *reinterpret_cast<ParamBlock*>(BlockOf(rec.parameters)->bytes.data());
    }
    FilterGlobals& Globals() {
        // The globals slot holds a handle stored as an integer.
        Handle h = reinterpret_cast<Handle>(globals);
        if (!offerHandles) return *static_cast<FilterGlobals*>(MovableDeref(h));
        return *reinterpret_cast<FilterGlobals*>(BlockOf(h)->bytes.data());
    }

    // ---- descriptors ----
    Handle MakeDescriptor(const std::vector<DescItem>& items) {
        // Descriptors are made through NewH, so they count in liveHandles. An empty list gives a
        // zero-byte block.
        Handle h = NewH(static_cast<int64_t>(items.size() * sizeof(DescItem)));
        if (!items.empty()) std::memcpy(BlockOf(h)->bytes.data(), items.data(), items.size() * sizeof(DescItem));
        return h;
    }
    void SetDescriptor(const std::vector<DescItem>& items, int16_t playInfo) {
        desc_.descriptor = MakeDescriptor(items);
        desc_.playInfo = playInfo;
    }
    // An unknown handle gives no items. Bytes left over after the last whole record are ignored.
    std::vector<DescItem> Items(Handle h) {
        Block* b = BlockOf(h);
        if (!b) return {};
        std::vector<DescItem> items(b->bytes.size() / sizeof(DescItem));
        if (!items.empty()) std::memcpy(items.data(), b->bytes.data(), items.size() * sizeof(DescItem));
        return items;
    }

    // ---- pixels ----
    int Bps() const { return rec.depth / 8; }
    // The raw sample the document started with.
    uint32_t Pattern(int x, int y, int p) const { return Initial(SampleAt(x, y, p)); }
    uint32_t GetSample(const std::vector<uint8_t>& img, int x, int y, int p) const {
        // The stride is the whole document width, whatever the filter rectangle.
        const uint8_t* s = &img[((static_cast<size_t>(y) * docW_ + x) * rec.planes + p) * Bps()];
        return Read(s);
    }

    // Fills the buffers for the rectangles the filter asked for, after writing the
    // previous output back.
    void Deliver() {
        // The previous output goes back into result before out_ is refilled, so each buffer starts
        // from the document as written so far.
        Commit();
        deliveries.push_back(Request{rec.inRect, rec.outRect, rec.maskRect, rec.inputRate, rec.maskRate, rec.inLoPlane,
                                     rec.inHiPlane, rec.outLoPlane, rec.outHiPlane, rec.inputPadding, rec.outputPadding,
                                     rec.maskPadding});
        // The rates are 16.16 fixed point, so shifting by 16 gives the whole part, and 0x20000
        // samples every second pixel. Zero or a fraction is treated as 1.
        const int rate = std::max(rec.inputRate >> 16, 1);
        Copy(image_, rec.inRect, rate, rec.inLoPlane, rec.inHiPlane, in_, &rec.inData, &rec.inRowBytes);
        // The output buffer is always filled at rate 1 from result rather than image_, so it shows
        // earlier output.
        Copy(result, rec.outRect, 1, rec.outLoPlane, rec.outHiPlane, out_, &rec.outData, &rec.outRowBytes);
        // The rectangle and planes are remembered because Commit runs after the filter may have
        // changed the record.
        delivered_ = rec.outRect;
        deliveredLo_ = rec.outLoPlane;
        deliveredHi_ = rec.outHiPlane;
        CopyMask(std::max(rec.maskRate >> 16, 1));
    }
    void Commit() {
        // Returns early when nothing is outstanding or no output buffer was ever filled.
        if (Empty(delivered_) || out_.empty()) return;
        const int planes = deliveredHi_ - deliveredLo_ + 1;
        for (int y = delivered_.top; y < delivered_.bottom; ++y)
            for (int x = delivered_.left; x < delivered_.right; ++x) {
                // Requested rectangles may reach beyond the document, and those pixels are dropped
                // on write-back.
                if (x < 0 || y < 0 || x >= docW_ || y >= docH_) continue;
                // Uses rec.outRowBytes, the stride that Copy set for this delivery, including the
                // kRowPad bytes.
                const uint8_t* px = out_.data() + static_cast<size_t>(y - delivered_.top) * rec.outRowBytes +
                                    static_cast<size_t>(x - delivered_.left) * planes * Bps();
                for (int p = 0; p < planes; ++p) PutSample(result, x, y, deliveredLo_ + p, Read(px + p * Bps()));
            }
        // Clearing the rectangle makes a second Commit without a new delivery do nothing.
        delivered_ = PlugRect{};
    }

    // For example, 5 pixels of 3 planes at 8 bits give a row of 15 + 12 = 27 bytes.
    static constexpr int kRowPad = 12; // extra bytes per row: a filter that ignores the stride shows

private:
    // A single static pointer is needed because the procedure tables carry no context for the
    // callbacks.
    static TestHost* current_;
    int docW_, docH_;
    std::vector<uint8_t> image_, in_, out_, mask_;
    PlugRect delivered_{};
    int16_t deliveredLo_ = 0, deliveredHi_ = 0;
    HandleProcs handles_{};
    BufferProcs buffers_{};
    ReadDescriptorProcs read_{};
    WriteDescriptorProcs write_{};
    PIDescriptorParameters desc_{};
    std::map<Handle, Block> blocks_;
    std::map<BufferID, Block> bufferBlocks_;

    // items and next form the read cursor. expected holds the keys given to OpenRead, and seen
    // holds the keys that GetKey handed out, which CloseRead compares.
    struct ReadToken {
        std::vector<DescItem> items;
        size_t next = 0;
        std::vector<uint32_t> expected, seen;
    };
    struct WriteToken {
        std::vector<DescItem> items;
    };

    // Returns the address seen while locked, leaving the lock count as it was.
    static void* MovableDeref(Handle h) {
        void* p = MovableLock(h);
        MovableUnlock(h);
        return p;
    }

    // memcpy reads 2- and 4-byte samples at any alignment, in native byte order.
    uint32_t Read(const uint8_t* s) const {
        if (Bps() == 1) return *s;
        if (Bps() == 2) {
            uint16_t v;
            std::memcpy(&v, s, 2);
            return v;
        }
        uint32_t v;
        std::memcpy(&v, s, 4);
        return v;
    }
    // The value is cut to the sample width, so only the low bits are kept for 8- and 16-bit
    // samples.
    void Write(uint8_t* s, uint32_t v) const {
        if (Bps() == 1)
            *s = static_cast<uint8_t>(v);
        else if (Bps() == 2) {
            uint16_t w = static_cast<uint16_t>(v);
            std::memcpy(s, &w, 2);
        } else {
            std::memcpy(s, &v, 4);
        }
    }
    // The raw sample for a pattern value: 8-bit wraps at 256, 16-bit stays in the host's
    // 0..32768, floats lie in 0..1.
    uint32_t Initial(uint32_t v) const {
        if (Bps() == 1) return v & 0xFF;
        if (Bps() == 2) return v % 32769;
        const float f = static_cast<float>(v % 1000) / 1000.0f;
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return bits;
    }
    void PutSample(std::vector<uint8_t>& img, int x, int y, int p, uint32_t v) const {
        uint8_t* s = &img[((static_cast<size_t>(y) * docW_ + x) * rec.planes + p) * Bps()];
        Write(s, v);
    }
    // Fills buf with the rectangle's planes lo..hi and points the record's data and stride at it.
    void Copy(const std::vector<uint8_t>& src, const PlugRect& r, int rate, int lo, int hi, std::vector<uint8_t>& buf,
              void** data, int32_t* rowBytes) {
        // An empty rectangle gives the filter a null pointer and a zero stride.
        if (Empty(r)) {
            *data = nullptr;
            *rowBytes = 0;
            return;
        }
        const int planes = hi - lo + 1, w = r.right - r.left, h = r.bottom - r.top;
        *rowBytes = w * planes * Bps() + kRowPad;
        // 0xEE in the row padding, and anywhere left unwritten, makes reads outside the real
        // samples show.
        buf.assign(static_cast<size_t>(*rowBytes) * h, 0xEE);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Edge replication: the filter always asks for padding -1.
                const int sx = std::clamp((r.left + x) * rate, 0, docW_ - 1);
                const int sy = std::clamp((r.top + y) * rate, 0, docH_ - 1);
                for (int p = 0; p < planes; ++p)
                    Write(buf.data() + static_cast<size_t>(y) * *rowBytes +
                              (static_cast<size_t>(x) * planes + p) * Bps(),
                          GetSample(src, sx, sy, lo + p));
            }
        *data = buf.data();
    }
    // Works like Copy for the mask's single byte per pixel, with a stride of width plus kRowPad.
    void CopyMask(int rate) {
        const PlugRect& r = rec.maskRect;
        if (Empty(r)) {
            rec.maskData = nullptr;
            rec.maskRowBytes = 0;
            return;
        }
        const int w = r.right - r.left, h = r.bottom - r.top;
        rec.maskRowBytes = w + kRowPad;
        mask_.assign(static_cast<size_t>(rec.maskRowBytes) * h, 0xEE);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int sx = std::clamp((r.left + x) * rate, 0, docW_ - 1);
                const int sy = std::clamp((r.top + y) * rate, 0, docH_ - 1);
                mask_[static_cast<size_t>(y) * rec.maskRowBytes + x] = mask[static_cast<size_t>(sy) * docW_ + sx];
            }
        rec.maskData = mask_.data();
    }

    // ---- services ----
    static Handle NewH(int64_t size) {
        // A negative size or the failure switch gives nullptr.
        if (current_->failNewHandle || size < 0) return nullptr;
        Handle h = new char;
        // New handle bytes are zeroed, unlike buffers.
        current_->blocks_[h].bytes.assign(static_cast<size_t>(size), 0);
        return h;
    }
    static void DisposeH(Handle h) {
        auto it = current_->blocks_.find(h);
        if (it == current_->blocks_.end()) {
            ADD_FAILURE() << "dispose of a handle the host never gave out";
            return;
        }
        // Disposing a handle that is still locked is reported, but the handle is removed anyway.
        EXPECT_EQ(it->second.locks, 0) << "dispose of a locked handle";
        delete static_cast<char*>(h);
        current_->blocks_.erase(it);
    }
    static int64_t SizeH(Handle h) {
        Block* b = current_->BlockOf(h);
        // An unknown handle reports size 0.
        return b ? static_cast<int64_t>(b->bytes.size()) : 0;
    }
    static OSErr SetSizeH(Handle h, int64_t size) {
        Block* b = current_->BlockOf(h);
        // Resizing may move the bytes, so it is refused while any lock is held. An unknown handle
        // is refused too, with memFullErr.
        if (!b || b->locks) return memFullErr;
        b->bytes.resize(static_cast<size_t>(size), 0);
        return noErr;
    }
    // The lock flag is ignored. The pointer stays valid while the lock is held, since SetSizeH
    // refuses locked blocks.
    static void* LockH(Handle h, uint8_t) {
        Block* b = current_->BlockOf(h);
        if (!b) {
            ADD_FAILURE() << "lock of a handle the host never gave out";
            return nullptr;
        }
        ++b->locks;
        return b->bytes.data();
    }
    static void UnlockH(Handle h) {
        Block* b = current_->BlockOf(h);
        if (!b) return;
        // An extra unlock is reported and still decrements, so the count can go negative.
        EXPECT_GT(b->locks, 0) << "unlock without a lock";
        --b->locks;
    }
    static int64_t SpaceH() { return int64_t{1} << 30; }
    static OSErr AllocB(int64_t size, BufferID* id) {
        if (current_->failBufferAllocation || size < 0) return memFullErr;
        BufferID b = new char;
        // Host buffers arrive dirty: the filter must clear what it relies on.
        current_->bufferBlocks_[b].bytes.assign(static_cast<size_t>(std::max<int64_t>(size, 1)), 0xCD);
        *id = b;
        return noErr;
    }
    static void* LockB(BufferID id, uint8_t) {
        auto it = current_->bufferBlocks_.find(id);
        // An unknown buffer gives nullptr without failing the test.
        if (it == current_->bufferBlocks_.end()) return nullptr;
        ++it->second.locks;
        return it->second.bytes.data();
    }
    static void UnlockB(BufferID id) {
        auto it = current_->bufferBlocks_.find(id);
        if (it != current_->bufferBlocks_.end()) --it->second.locks;
    }
    static void FreeB(BufferID id) {
        auto it = current_->bufferBlocks_.find(id);
        if (it == current_->bufferBlocks_.end()) {
            ADD_FAILURE() << "free of a buffer the host never gave out";
            return;
        }
        // Locks are not checked when a buffer is freed.
        delete static_cast<char*>(id);
        current_->bufferBlocks_.erase(it);
    }
    static int64_t SpaceB() { return int64_t{1} << 30; }

    static OSErr Advance() {
        // The configured call fails before any delivery. Every other call writes back and delivers
        // as one pass of Run's loop would.
        if (++current_->advanceCalls == current_->advanceFailAt) return current_->advanceError;
        current_->Deliver();
        return noErr;
    }
    // As a host on the desktop layer: the map's srcRect onto the window in platformContext,
    // its top-left at (dstCol, dstRow) of the window's client area.
    static OSErr Display(const PSPixelMap* map, const PlugRect* src, int32_t row, int32_t col, void* context) {
        // The call is logged before its arguments are checked, so refused calls also appear in
        // displays.
        current_->displays.push_back(Shown{*src, row, col, context});
        if (!map || !src || !map->baseAddr) return filterBadParameters;
        const desk::Canvas c = desk::GetCanvas(desk::WinFromPlatformData(context));
        // The offset of src within the map's bounds is scaled by rowBytes and colBytes. For
        // example, with a src top 2 rows below bounds.top and rowBytes 30, the start is 60 bytes
        // in.
        const auto* base = static_cast<const uint8_t*>(map->baseAddr) +
                           static_cast<ptrdiff_t>(src->top - map->bounds.top) * map->rowBytes +
                           static_cast<ptrdiff_t>(src->left - map->bounds.left) * map->colBytes;
        desk::DrawPixels(c, col, row, src->right - src->left, src->bottom - src->top, base, map->rowBytes,
                         map->colBytes, map->planeBytes, map->imageMode == plugInModeGrayScale ? 1 : 3);
        return noErr;
    }
    static void Progress(int32_t done, int32_t total) { current_->progress.emplace_back(done, total); }
    // The count is raised before the callback, so its first call receives 1.
    static uint8_t Abort() { return current_->abortAnswer(++current_->abortCalls) ? 1 : 0; }

    // keys is a zero-terminated list and may be null. An unknown descriptor handle gives a null
    // token.
    static PIReadDescriptor OpenRead(Handle descriptor, const uint32_t* keys) {
        if (!current_->BlockOf(descriptor)) return nullptr;
        auto* t = new ReadToken{current_->Items(descriptor), 0, {}, {}};
        // Each key is pushed once per entry in keys, so a repeated key must be seen only once to
        // count.
        for (const uint32_t* k = keys; k && *k; ++k) t->expected.push_back(*k);
        return t;
    }
    static OSErr CloseRead(PIReadDescriptor token) {
        auto* t = static_cast<ReadToken*>(token);
        bool missing = false;
        for (uint32_t k : t->expected)
            if (std::find(t->seen.begin(), t->seen.end(), k) == t->seen.end()) missing = true;
        delete t;
        // The token is deleted before either result is returned.
        if (current_->closeReadResult != 1) return current_->closeReadResult;
        return missing ? errMissingParameter : noErr;
    }
    static uint8_t GetKey(PIReadDescriptor token, uint32_t* key, uint32_t* type, int32_t* flags) {
        auto* t = static_cast<ReadToken*>(token);
        // Returns 0 once every item has been handed out, which ends the filter's read loop.
        if (t->next >= t->items.size()) return 0;
        const DescItem& item = t->items[t->next++];
        *key = item.key;
        *type = item.type;
        *flags = 0;
        t->seen.push_back(item.key);
        return 1;
    }
    // The item most recently returned by GetKey, or nullptr before the first key.
    static const DescItem* CurrentItem(PIReadDescriptor token) {
        auto* t = static_cast<ReadToken*>(token);
        return t->next ? &t->items[t->next - 1] : nullptr;
    }
    static OSErr GetInteger(PIReadDescriptor token, int32_t* v) {
        const DescItem* item = CurrentItem(token);
        // A missing item or a type other than the one asked for gives errWrongType, and v is left
        // unchanged.
        if (!item || item->type != typeInteger) return errWrongType;
        *v = item->integer;
        return noErr;
    }
    static OSErr GetFloat(PIReadDescriptor token, double* v) {
        const DescItem* item = CurrentItem(token);
        if (!item || item->type != typeFloat) return errWrongType;
        *v = item->real;
        return noErr;
    }
    static OSErr GetEnumerated(PIReadDescriptor token, uint32_t* v) {
        const DescItem* item = CurrentItem(token);
        if (!item || item->type != typeEnumerated) return errWrongType;
        *v = item->enumValue;
        return noErr;
    }
    static PIWriteDescriptor OpenWrite() { return new WriteToken; }
    // The items written are turned into a host handle through NewH, so they count in liveHandles
    // until disposed.
    static OSErr CloseWrite(PIWriteDescriptor token, Handle* out) {
        auto* t = static_cast<WriteToken*>(token);
        *out = current_->MakeDescriptor(t->items);
        delete t;
        return noErr;
    }
    static OSErr PutInteger(PIWriteDescriptor token, uint32_t key, int32_t v) {
        static_cast<WriteToken*>(token)->items.push_back(Int(key, v));
        return noErr;
    }
    static OSErr PutFloat(PIWriteDescriptor token, uint32_t key, const double* v) {
        static_cast<WriteToken*>(token)->items.push_back(Real(key, *v));
        return noErr;
    }
    static OSErr PutEnumerated(PIWriteDescriptor token, uint32_t key, uint32_t type, uint32_t v) {
        static_cast<WriteToken*>(token)->items.push_back(Enum(key, type, v));
        return noErr;
    }
};

// An inline static member definition, so including the header from several test files still gives
// one pointer.
inline TestHost* TestHost::current_ = nullptr;

} // namespace testhost
