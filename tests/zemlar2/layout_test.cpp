// The data segment and the records that files hold byte for byte.
#include <gtest/gtest.h>

#include <cstring>

#include "zemlar2/screen/ring.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace zemlar2;

// ZEMLAR.SAV holds the image as raw bytes, so a field added or resized ahead of remote_input moves
// it from offset 53 and changes how saved sessions are read.
TEST(Layout, SessionImageSitsAtAFixedAddressAndTheHeapLeavesAbout56K) {
    EXPECT_EQ(segment_address(&session()), kImageAddress);
    EXPECT_EQ(segment_address(&session().remote_input), kImageAddress + 53);
    EXPECT_EQ(kMemoryTop - kHeapStart, 56 * 1024);
}

TEST(Layout, DefaultsAreTheBuiltInSetup) {
    // Zeroing first gives every byte a known value, so one that the defaults leave alone, such as
    // lead_marker, still reads 0 afterwards.
    std::memset(&data_segment, 0, sizeof data_segment);
    load_standard_defaults();
    const uint8_t expected[47] = {
        0,    1,    0,    1,    0x13, 0x11, 0, 0,    0,    0,    1, 0, 0,    0, 0,    0,
        0x0D, 0,    0x13, 0x11, 0x2C, 0x01, 8, 1,    0,    1,    0, 1, 8,    1, 0,    7,
        0,    0xC4, 0x09, 0xE8, 0x03, 0x02, 0, 0x40, 0xFF, 0x22, 0, 0, 0xFF, 0, 0xFF,
    };
    // The comparison is on raw memory, so a moved field or a changed default fails here alike.
    EXPECT_EQ(std::memcmp(&settings(), expected, sizeof expected), 0);
    // The markers are not touched by the defaults.
    EXPECT_EQ(session().setup.lead_marker, 0);
}

// Remote input (2500 bytes) ends at the top and printer output (1000) lies right below it, which
// leaves 57344 - 3500 = 53844 bytes for the save buffer.
TEST(Layout, BuffersAreLaidOutFromTheTopDown) {
    std::memset(&data_segment, 0, sizeof data_segment);
    load_standard_defaults();
    session().save_buffer_start = kHeapStart;
    session().save_fill = kHeapStart;
    lay_out_buffers(0);
    const SessionImage& s = session();
    EXPECT_EQ(s.remote_input.end, kMemoryTop);
    EXPECT_EQ(s.remote_input.start, kMemoryTop - 2500);
    // One byte of a ring stays unused, because equal in and out positions mean empty; 2500 bytes
    // therefore hold 2499.
    EXPECT_EQ(s.remote_input.free, 2499);
    EXPECT_EQ(s.printer_output.end, kMemoryTop - 2500);
    EXPECT_EQ(s.printer_output.start, kMemoryTop - 3500);
    EXPECT_EQ(s.save_memory_top, kMemoryTop - 3500);
    EXPECT_EQ(s.save_capacity, kMemoryTop - 3500 - kHeapStart);
}

// Passing the size the remote buffer already has keeps the waiting byte: 2499 free less one is
// 2498. Growing the printer buffer to 2000 moves only its own start, to 2500 + 2000 = 4500 below
// the top.
TEST(Layout, RemoteInputKeepsItsContentsWhenItsSizeIsUnchanged) {
    std::memset(&data_segment, 0, sizeof data_segment);
    load_standard_defaults();
    lay_out_buffers(0);
    ring_put(session().remote_input, 'x');
    lay_out_buffers(2500);
    EXPECT_EQ(session().remote_input.free, 2498);
    settings().printer_buffer_size = 2000;
    lay_out_buffers(2500);
    EXPECT_EQ(session().remote_input.free, 2498);
    EXPECT_EQ(session().printer_output.start, kMemoryTop - 4500);
}

TEST(Layout, SizesThatCannotFitAreCutSoTheBuffersStayInTheHeap) {
    std::memset(&data_segment, 0, sizeof data_segment);
    load_standard_defaults();
    // Together these ask for 130000 bytes of a 57344-byte heap. The layout must leave at least
    // 12000 below the printer buffer and write the size really given back into the settings.
    settings().remote_buffer_size = 65000;
    settings().printer_buffer_size = 65000;
    lay_out_buffers(0);
    const SessionImage& s = session();
    EXPECT_GE(s.printer_output.start, kHeapStart + 12000);
    EXPECT_EQ(s.remote_input.end, kMemoryTop);
    EXPECT_EQ(settings().remote_buffer_size, s.remote_input.end - s.remote_input.start);
    // A size of zero must still give a ring that can take at least one byte.
    settings().remote_buffer_size = 0;
    lay_out_buffers(0);
    EXPECT_GE(session().remote_input.free, 1);
}

// 100 bytes are already filled, so a top 1000 above the heap start leaves 900, and the old figure
// of 4500 is cut to that. The capacity counts the filled bytes too.
TEST(Layout, SaveSpaceIsCutWhenTheTopComesDown) {
    std::memset(&data_segment, 0, sizeof data_segment);
    session().save_buffer_start = kHeapStart;
    session().save_fill = kHeapStart + 100;
    session().save_space_left = 4500;
    uint16_t old_top = set_save_memory_top(kHeapStart + 1000);
    EXPECT_EQ(old_top, 0);
    EXPECT_EQ(session().save_space_left, 900);
    EXPECT_EQ(session().save_capacity, 1000);
}

}  // namespace
