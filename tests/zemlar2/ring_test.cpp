/*
 * Checks that the ring buffer returns bytes in order, refuses them when full and survives a
 * descriptor with odd offsets. The storage lies in the global data segment, which each test clears
 * first; the descriptor holds only offsets into it.
 */
#include "zemlar2/screen/ring.h"

#include <gtest/gtest.h>

#include <cstring>

#include "zemlar2/state/data_segment.h"

namespace {

using namespace zemlar2;

TEST(Ring, HoldsOneByteLessThanItsStorage) {
    std::memset(&data_segment, 0, sizeof data_segment);
    RingBuffer ring{};
    ring_bind(ring, kHeapStart, kHeapStart + 4);
    EXPECT_EQ(ring.free, 3);
    EXPECT_EQ(ring_put(ring, 'a'), 1);
    EXPECT_EQ(ring_put(ring, 'b'), 1);
    EXPECT_EQ(ring_put(ring, 'c'), 1);
    EXPECT_EQ(ring_put(ring, 'd'), 0);
    uint8_t b = 0;
    std::string got;
    while (ring_get(ring, &b)) got.push_back(static_cast<char>(b));
    EXPECT_EQ(got, "abc");
    EXPECT_EQ(ring_not_empty(ring), 0);
    // Wraps around its storage.
    ring_put_string(ring, "xyzw");
    got.clear();
    while (ring_get(ring, &b)) got.push_back(static_cast<char>(b));
    EXPECT_EQ(got, "xyz");
}

TEST(Ring, GarbageDescriptorsStayInsideTheSegment) {
    std::memset(&data_segment, 0, sizeof data_segment);
    RingBuffer ring{};
    ring.start = 0xFFF0;
    ring.end = 0x0010;  // end below start: wraps through the whole segment
    ring.in = 0xFFFF;
    ring.out = 0xFFFF;
    // The count set by hand decides how much fits, not the distance between the offsets: five
    // bytes go in, the sixth is refused, and all five come back across the segment's end.
    ring.free = 5;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ring_put(ring, static_cast<uint8_t>(i)), 1);
    EXPECT_EQ(ring_put(ring, 9), 0);
    uint8_t b = 0;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(ring_get(ring, &b), 1);
        EXPECT_EQ(b, i);
    }
}

}  // namespace
