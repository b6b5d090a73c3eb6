// Our movable memory and the choice between the host's services and our own.
#include <cstring>

#include "host/host_services.h"
#include "platform/movable_memory.h"
#include "tests/host_fixture.h"

using testhost::TestHost;

namespace {

// Returns true only when each of the n bytes is zero, and also for n of zero; the tests use it on
// fresh blocks, on the part a block gains when it grows, and on work buffers.
bool AllZero(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

} // namespace

// A locked block must refuse to change size and keep its contents; once unlocked, growing keeps
// the old bytes and zero-fills the rest, and shrinking keeps the leading bytes.
TEST(MovableMemory, KeepsTheHandleContract) {
    Handle h = MovableNew(37);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(MovableSize(h), 37);
    auto* p = static_cast<uint8_t*>(MovableLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllZero(p, 37));
    // Bytes 1 to 37 are all non-zero and distinct, so a lost or shifted byte after the resize
    // shows up.
    for (int i = 0; i < 37; ++i) p[i] = static_cast<uint8_t>(i + 1);
    // A locked block must not move.
    EXPECT_EQ(MovableSetSize(h, 1000), memFullErr);
    EXPECT_EQ(MovableSize(h), 37);
    MovableUnlock(h);

    // The same request that failed while the block was locked must now succeed.
    ASSERT_EQ(MovableSetSize(h, 1000), noErr);
    EXPECT_EQ(MovableSize(h), 1000);
    p = static_cast<uint8_t*>(MovableLock(h));
    for (int i = 0; i < 37; ++i) ASSERT_EQ(p[i], i + 1);
    // The grow adds 1000 - 37 = 963 bytes, and every one of them must read zero.
    EXPECT_TRUE(AllZero(p + 37, 1000 - 37));
    MovableUnlock(h);

    ASSERT_EQ(MovableSetSize(h, 5), noErr);
    p = static_cast<uint8_t*>(MovableLock(h));
    // Byte 4 was written as 4 + 1 = 5, so it survives a shrink to five bytes.
    EXPECT_EQ(p[4], 5);
    MovableUnlock(h);
    MovableDispose(h);
}

// A negative size is refused with no handle, while zero gives a real handle that still locks to a
// non-null pointer; a null handle reports size 0 and locks to null.
TEST(MovableMemory, EdgeSizes) {
    EXPECT_EQ(MovableNew(-1), nullptr);
    Handle empty = MovableNew(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(MovableSize(empty), 0);
    EXPECT_NE(MovableLock(empty), nullptr);
    MovableUnlock(empty);
    EXPECT_EQ(MovableSetSize(empty, -3), memFullErr);
    MovableDispose(empty);
    EXPECT_EQ(MovableSize(nullptr), 0);
    EXPECT_EQ(MovableLock(nullptr), nullptr);
}

// Each lambda spoils one part of the host's handle procedures: the version set to 2, the count set
// to 6, or one of the four procedures cleared.
TEST(HostServices, HandleProceduresAreUsedOnlyWhenComplete) {
    const std::function<void(HandleProcs&)> breakages[] = {
        [](HandleProcs& p) { p.handleProcsVersion = 2; }, [](HandleProcs& p) { p.numHandleProcs = 6; },
        [](HandleProcs& p) { p.newProc = nullptr; },      [](HandleProcs& p) { p.disposeProc = nullptr; },
        [](HandleProcs& p) { p.getSizeProc = nullptr; },  [](HandleProcs& p) { p.setSizeProc = nullptr; },
    };
    TestHost host(3, 3, plugInModeRGBColor, 8, 3);
    EXPECT_TRUE(HostHandlesUsable(&host.rec));
    for (const auto& breakIt : breakages) {
        // Saved before and restored after each breakage, so every pass tests one fault alone.
        HandleProcs saved = host.handleProcs();
        breakIt(host.handleProcs());
        EXPECT_FALSE(HostHandlesUsable(&host.rec));
        // Our own block stands in, and the host sees nothing of it.
        Handle h = NewBlock(&host.rec, 16);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(host.BlockOf(h), nullptr);
        EXPECT_EQ(BlockSize(&host.rec, h), 16);
        DisposeBlock(&host.rec, h);
        host.handleProcs() = saved;
    }
    // With the procedures intact the same call goes through the host, and no host handle stays
    // live after the loop and the final dispose.
    Handle h = NewBlock(&host.rec, 16);
    EXPECT_NE(host.BlockOf(h), nullptr);
    DisposeBlock(&host.rec, h);
    EXPECT_EQ(host.liveHandles(), 0);
}

TEST(HostServices, WorkBuffersComeZeroedFromTheHostOrFromUs) {
    struct Case {
        const char* what;
        std::function<void(TestHost&)> setUp;
        bool fromHost;
    };
    // Only the first case leaves the host able to supply the buffer; every other case turns one
    // thing off and must fall back to our own buffer.
    const Case cases[] = {
        {"usable", [](TestHost&) {}, true},
        {"refusing", [](TestHost& h) { h.failBufferAllocation = true; }, false},
        {"version 1", [](TestHost& h) { h.bufferProcs().bufferProcsVersion = 1; }, false},
        {"four procedures", [](TestHost& h) { h.bufferProcs().numBufferProcs = 4; }, false},
        {"no space procedure", [](TestHost& h) { h.bufferProcs().spaceProc = nullptr; }, false},
        {"none", [](TestHost& h) { h.rec.bufferProcs = nullptr; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost host(3, 3, plugInModeRGBColor, 8, 3);
        c.setUp(host);
        WorkBuffer b{};
        ASSERT_TRUE(AllocWorkBuffer(&host.rec, 301, &b));
        // A non-null id marks a buffer the host supplied; our own buffers carry none.
        EXPECT_EQ(b.id != nullptr, c.fromHost);
        EXPECT_EQ(host.liveBuffers(), c.fromHost ? 1 : 0);
        EXPECT_EQ(b.size, 301);
        EXPECT_TRUE(AllZero(b.data, 301)); // host buffers arrive filled with 0xCD
        FreeWorkBuffer(&host.rec, &b);
        // Freeing clears the data pointer and returns any host buffer, so the live count is zero
        // again.
        EXPECT_EQ(b.data, nullptr);
        EXPECT_EQ(host.liveBuffers(), 0);
        FreeWorkBuffer(&host.rec, &b); // a second free is harmless
    }
}

// A full run with the host refusing every buffer still ends without error, calls continue at least
// once and leaves no host buffer live.
TEST(HostServices, FilterRunsOnOwnBuffersWhenTheHostRefuses) {
    TestHost host(7, 6, plugInModeRGBColor, 8, 3);
    host.failBufferAllocation = true;
    EXPECT_EQ(host.Run(), noErr);
    EXPECT_EQ(host.liveBuffers(), 0);
    EXPECT_GT(host.continueCalls, 0);
}
