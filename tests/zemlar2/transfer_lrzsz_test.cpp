// Block transfers against lrzsz's sx and rx on a pseudo-terminal, behind
// socat's socket pair (tests/support/lrzsz.h says why), on the real clock.
// The received file is judged, not the last ACK; the peers run with
// explicit time-outs in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/lines.h"
#include "tests/support/lrzsz.h"
#include "transfer_support.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/transfer/block_receive.h"
#include "zemlar2/transfer/block_send.h"

namespace {

using namespace transfer_testing;
using platform::LinePort;

class TransferLrzsz : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!lrzsz::have_lrzsz()) GTEST_SKIP() << "lrzsz is not installed";
        if (!lrzsz::have_socat()) GTEST_SKIP() << "socat is not installed";
        drive = set_up_transfer();
        platform::clock_use_real();
        peer_folder = drive.folder + "/peer";
        std::filesystem::create_directory(peer_folder);
    }
    void TearDown() override { tear_down_transfer(); }
    // sx or rx on port B's pseudo-terminal, behind the socket pair.
    void start_peer(const std::string& command) {
        std::string error;
        ASSERT_TRUE(platform::line_open(
            LinePort::b,
            "exec:cd " + peer_folder + " && exec " + lrzsz::behind_socket_pair(command), &error))
            << error;
    }
    // Lets the peer finish (it writes its file as it ends) for up to 10 s.
    void wait_for_peer() {
        for (int i = 0; i < 1000 && platform::line_child(LinePort::b) != -1; ++i) {
            platform::service_point();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    testing_zemlar::Drive drive;
    std::string peer_folder;
};

const size_t kSizes[] = {0, 1, 127, 128, 129, 200, 1025, 64 << 10};

TEST_F(TransferLrzsz, SxIntoTheSaveFile) {
    for (size_t size : kSizes) {
        SCOPED_TRACE(size);
        TearDown();
        SetUp();
        std::string file = random_bytes(size, static_cast<uint32_t>(size + 11));
        testing_zemlar::write_file(testing_zemlar::Drive{peer_folder}, "FILE", file);
        open_save_file("SAVE.DAT");
        start_peer("sx -q -t 100 FILE");
        Outcome out = run_transfer([] { return zemlar2::receive_file(false); }, 120 * 100);
        ASSERT_FALSE(out.timed_out);
        EXPECT_EQ(out.result, 1);
        EXPECT_EQ(zemlar2::session().save_file_handle, 0);  // closed after the EOT
        EXPECT_EQ(testing_zemlar::read_file(drive, "SAVE.DAT"), padded(file));
        if (size > 2000) std::cerr << size << " bytes received in " << out.took << " hundredths\n";
        wait_for_peer();
    }
}

TEST_F(TransferLrzsz, SendFileIntoRxByChecksumAndCrc) {
    for (bool crc : {false, true}) {
        for (size_t size : kSizes) {
            SCOPED_TRACE(testing::Message() << size << (crc ? " CRC" : " checksum"));
            TearDown();
            SetUp();
            std::string file = random_bytes(size, static_cast<uint32_t>(size + 5));
            open_send_file(drive, "FILE.BIN", file);
            start_peer(std::string("rx -q -t 50 ") + (crc ? "-c " : "") + "OUT");
            Outcome out = run_transfer([] { return zemlar2::send_file(false); }, 300 * 100);
            ASSERT_FALSE(out.timed_out);
            if (size > 2000) std::cerr << size << " bytes sent in " << out.took << " hundredths\n";
            wait_for_peer();
            std::string got = testing_zemlar::read_file(testing_zemlar::Drive{peer_folder}, "OUT");
            // rx keeps the filling of the last block, as sent.
            EXPECT_EQ(got, padded(file));
            if (got == padded(file)) {
                EXPECT_EQ(out.result, 1);
            }
        }
    }
}

}  // namespace

// A mebibyte of random bytes each way: receiving is quick; a send is held to
// a block per 10 ms reply step, so each direction and method is a test of its
// own and the runner can take them side by side.
namespace {

constexpr size_t kMebibyte = 1 << 20;

// A mebibyte compared whole would print both on a failure; the sizes and the
// first block that differs say what went wrong.
::testing::AssertionResult same_file(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    auto at = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
    return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size()
                                         << " were sent; the first difference is at byte " << at
                                         << " (block " << at / zemlar2::kBlockData + 1 << ")";
}

TEST_F(TransferLrzsz, OneMebibyteFromSx) {
    std::string file = random_bytes(kMebibyte, 77);
    testing_zemlar::write_file(testing_zemlar::Drive{peer_folder}, "FILE", file);
    open_save_file("SAVE.DAT");
    start_peer("sx -q -t 100 FILE");
    Outcome out = run_transfer([] { return zemlar2::receive_file(false); }, 300 * 100);
    ASSERT_FALSE(out.timed_out);
    EXPECT_EQ(out.result, 1);
    EXPECT_TRUE(same_file(testing_zemlar::read_file(drive, "SAVE.DAT"), padded(file)));
    wait_for_peer();
}

class TransferLrzszSend : public TransferLrzsz {
  protected:
    void send_a_mebibyte(bool crc) {
        std::string file = random_bytes(kMebibyte, crc ? 78 : 79);
        open_send_file(drive, "FILE.BIN", file);
        start_peer(std::string("rx -q -t 50 ") + (crc ? "-c " : "") + "OUT");
        Outcome out = run_transfer([] { return zemlar2::send_file(false); }, 300 * 100);
        ASSERT_FALSE(out.timed_out);
        wait_for_peer();
        EXPECT_TRUE(same_file(testing_zemlar::read_file(testing_zemlar::Drive{peer_folder}, "OUT"),
                              padded(file)));
        EXPECT_EQ(out.result, 1);
        std::cerr << "a mebibyte sent in " << out.took << " hundredths\n";
    }
};

TEST_F(TransferLrzszSend, OneMebibyteIntoRxByChecksum) {
    send_a_mebibyte(false);
}
TEST_F(TransferLrzszSend, OneMebibyteIntoRxByCrc) {
    send_a_mebibyte(true);
}

}  // namespace
