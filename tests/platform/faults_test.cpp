// The injected faults: each comes at the n-th event of its kind, as the real
// fault would show itself to the program, and nothing happens unarmed.
#include "platform/faults.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "dos_test_support.h"
#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/lines.h"
#include "platform/process.h"

namespace {

using namespace platform;

// Gives each test a fresh folder as drive A, a virtual clock and a scripted line on port b, so
// that events come in a known order. A test arms one fault with the number of the event it is to
// hit, then makes ordinary DOS, line or service point calls and compares results, counts and host
// files. Faults, drives, lines and clock are state of the whole process, so TearDown puts them
// back before the folder is removed.
class Faults : public ::testing::Test {
  protected:
    void SetUp() override {
        dos_reset();
        // Comes after the reset, which would undo the mapping. If it fails, the test body is not
        // run.
        ASSERT_TRUE(dos_map_drive('A', folder.path));
        clock_use_virtual(8 * 360000, DosDate{2024, 3, 1, 0});
        lines_reset_configuration();
        scripted_attach(LinePort::b);
    }
    void TearDown() override {
        // Comes first, so that no armed fault is left to strike during the clean-up.
        faults_off();
        dos_reset();
        lines_close_all();
        lines_reset_configuration();
        clock_use_real();
    }
    uint16_t create(const char* name) {
        DosResult r = dos_create(name);
        EXPECT_TRUE(r.ok());
        return r.value;
    }
    // Everything the scripted line hands out now, byte by byte.
    std::string receive_all(std::string* errors = nullptr) {
        // Takes bytes until the line has none left. With errors given, it gets one entry for each
        // byte, so both strings have the same length and line up.
        std::string got;
        uint8_t byte, bits;
        while (line_receive(LinePort::b, &byte, &bits)) {
            got.push_back(static_cast<char>(byte));
            if (errors) errors->push_back(static_cast<char>(bits));
        }
        return got;
    }
    dos_test::TempFolder folder;
};

TEST_F(Faults, TheDiskFillsInTheNthWriteAndStaysFull) {
    // The fault hits the second write, which stores half of its four bytes; later writes at the
    // end store nothing. All of them still succeed, and the short count alone tells the program
    // that the disk is full.
    faults_arm(Fault::disk_full, 2);
    uint16_t h = create("F.DAT");
    DosResult first = dos_write(h, "abcd", 4);
    DosResult second = dos_write(h, "efgh", 4);
    DosResult third = dos_write(h, "ijkl", 4);
    EXPECT_TRUE(first.ok() && second.ok() && third.ok());
    EXPECT_EQ(first.value, 4);
    EXPECT_EQ(second.value, 2);
    EXPECT_EQ(third.value, 0);
    EXPECT_TRUE(fault_happened());
    EXPECT_EQ(faults_counted().writes, 3u);
    ASSERT_TRUE(dos_close(h).ok());
    EXPECT_EQ(dos_test::read_file(folder / "F.DAT"), "abcdef");
}

TEST_F(Faults, AFullDiskStillTakesWritesOverWhatAFileHolds) {
    dos_test::write_file(folder / "O.DAT", "0123456789");
    faults_arm(Fault::disk_full, 1);
    DosResult opened = dos_open("O.DAT", OpenMode::read_write);
    ASSERT_TRUE(opened.ok());
    // The file holds ten bytes. Six written at offset 6 cover the last four and need two more, of
    // which one fits, so the count is 5.
    ASSERT_TRUE(dos_seek(opened.value, 6, SeekOrigin::start).ok());
    // Four bytes fit over the old ones, half of the two beyond the end.
    EXPECT_EQ(dos_write(opened.value, "abcdef", 6).value, 5);
    ASSERT_TRUE(dos_seek(opened.value, 0, SeekOrigin::start).ok());
    // The disk is full by now, but this write needs no new space and goes through whole. The one
    // at the end of the file would need some and gets 0.
    EXPECT_EQ(dos_write(opened.value, "xy", 2).value, 2);
    ASSERT_TRUE(dos_seek(opened.value, 0, SeekOrigin::end).ok());
    EXPECT_EQ(dos_write(opened.value, "z", 1).value, 0);
    ASSERT_TRUE(dos_close(opened.value).ok());
    EXPECT_EQ(dos_test::read_file(folder / "O.DAT"), "xy2345abcde");
}

TEST_F(Faults, TheNthReadFailsWithoutMovingTheFile) {
    dos_test::write_file(folder / "R.DAT", "0123456789");
    faults_arm(Fault::read_error, 2);
    DosResult opened = dos_open("R.DAT", OpenMode::read);
    ASSERT_TRUE(opened.ok());
    char buffer[4];
    DosResult first = dos_read(opened.value, buffer, 4);
    DosResult second = dos_read(opened.value, buffer, 4);
    // The failed read leaves the position at 4, so trying again gives "4567" and not "89".
    DosResult third = dos_read(opened.value, buffer, 4);
    EXPECT_TRUE(first.ok());
    EXPECT_EQ(second.error, DosError::access_denied);
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(std::string(buffer, third.value), "4567");
    EXPECT_EQ(faults_counted().reads, 3u);
}

TEST_F(Faults, OnlyCountingChangesNothing) {
    scripted_arrive(LinePort::b, 0, "hello");
    // Fault::none counts events without causing any.
    faults_arm(Fault::none, 0);
    uint16_t h = create("C.DAT");
    EXPECT_EQ(dos_write(h, "abcd", 4).value, 4);
    EXPECT_EQ(receive_all(), "hello");
    service_point();
    FaultCounts counts = faults_counted();
    EXPECT_EQ(counts.writes, 1u);
    EXPECT_EQ(counts.received, 5u);
    // Not an exact number, since other calls may pass service points of their own.
    EXPECT_GE(counts.service_points, 1u);
    EXPECT_FALSE(fault_happened());
}

TEST_F(Faults, TheLineDropsAtTheNthByteForGood) {
    scripted_arrive(LinePort::b, 0, "abcdef");
    // The third byte is lost with the carrier, leaving "ab". What arrives later is thrown away and
    // not kept pending.
    faults_arm(Fault::line_drop, 3);
    EXPECT_EQ(receive_all(), "ab");
    EXPECT_FALSE(line_modem(LinePort::b).dcd);
    scripted_arrive(LinePort::b, 0, "more");
    EXPECT_EQ(receive_all(), "");
    EXPECT_EQ(scripted_pending(LinePort::b), 0u);
}

TEST_F(Faults, AFloodFollowsTheNthByte) {
    scripted_arrive(LinePort::b, 0, "abc");
    // The flood is put in after the second byte and delays "c" without replacing it. Its bytes do
    // not count as received, so the count stays at 3.
    faults_arm(Fault::line_flood, 2);
    EXPECT_EQ(receive_all(), "ab" + std::string(kFloodBytes, static_cast<char>(kFloodByte)) + "c");
    EXPECT_EQ(faults_counted().received, 3u);
}

TEST_F(Faults, TheNthByteComesCorruptedWithErrorBits) {
    scripted_arrive(LinePort::b, 0, "abc");
    faults_arm(Fault::line_corrupt, 2);
    std::string errors;
    std::string got = receive_all(&errors);
    EXPECT_EQ(got, std::string("a") + static_cast<char>('b' ^ kCorruptMask) + "c");
    // The length is given because a string made from "\0" alone would be empty. Only the middle
    // byte carries error bits.
    EXPECT_EQ(errors, std::string("\0", 1) + static_cast<char>(kCorruptErrorBits) + '\0');
}

TEST_F(Faults, HangUpArrivesAtTheNthServicePoint) {
    struct sigaction saved {};
    sigaction(SIGHUP, nullptr, &saved);
    install_signal_handlers();
    stop_request_reset();
    machine_reset();
    faults_arm(Fault::hangup_signal, 3);
    int stopped_at = 0;
    // Five rounds for a signal due at the third, so one that comes late is caught with its number.
    // If none comes, stopped_at stays 0.
    for (int i = 1; i <= 5 && !stopped_at; ++i) {
        try {
            service_point();
        } catch (const MachineStop& stop) {
            EXPECT_EQ(stop.signal_number, SIGHUP);
            stopped_at = i;
        }
    }
    EXPECT_EQ(stopped_at, 3);
    stop_request_reset();
    machine_reset();
    sigaction(SIGHUP, &saved, nullptr);
}

TEST_F(Faults, HeldNothingIsCountedOrDoneUntilLetGo) {
    faults_arm(Fault::disk_full, 1);
    faults_hold(true);
    // While held, the write is stored whole and not counted. The next one after letting go is
    // therefore the first event, and gets 2 of its 4 bytes.
    uint16_t h = create("H.DAT");
    EXPECT_EQ(dos_write(h, "abcd", 4).value, 4);
    EXPECT_EQ(faults_counted().writes, 0u);
    faults_hold(false);
    EXPECT_EQ(dos_write(h, "efgh", 4).value, 2);
    EXPECT_TRUE(fault_happened());
}

TEST_F(Faults, OffMeansNothingIsCountedOrDone) {
    faults_arm(Fault::disk_full, 1);
    // Disarms before any event, so the write that would have been hit is stored whole and the
    // counter stays at 0.
    faults_off();
    uint16_t h = create("O.DAT");
    EXPECT_EQ(dos_write(h, "abcd", 4).value, 4);
    EXPECT_EQ(faults_counted().writes, 0u);
    EXPECT_FALSE(fault_happened());
}

}  // namespace
