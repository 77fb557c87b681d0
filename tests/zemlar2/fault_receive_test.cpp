// A block receive (interactive, as terminal mode's SAVE key starts it)
// under a full disk and a line that drops, floods or corrupts at every
// received byte: the save file ends whole, or holds whole blocks of the
// file from its start and the user was told why the rest is missing. And
// under a hang-up at every service point: the program ends as Quit does,
// with every block the sender was told we took in the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fault_board.h"
#include "fault_support.h"
#include "platform/process.h"
#include "transfer_support.h"
#include "zemlar2/transfer/block_receive.h"

namespace {

using namespace fault_testing;
using namespace transfer_testing;
using platform::Fault;

constexpr uint64_t kLimit = 20 * 6000;  // twenty minutes of virtual time

class ReceiveFaults : public ::testing::Test {
  protected:
    void TearDown() override {
        platform::faults_off();
        tear_down_transfer();
    }
    void prepare() {
        tear_down_transfer();
        found = board_state();
        drive = set_up_transfer();
        open_save_file("SAVE.DAT");
        sender = PeerSender{};
        sender.file = random_bytes(640, 17);
        attach_sender(sender);
    }
    testing_zemlar::Drive drive;
    PeerSender sender;
    Outcome outcome;
    BoardState found;  // the board before the program took the port
};

bool told() {
    return !link().messages.empty() || !link().questions.empty();
}

TEST_F(ReceiveFaults, TheFileIsWholeOrAFrontPartWithTheEndTold) {
    Session receive{
        "block receive", [&] { prepare(); },
        [&] { outcome = run_transfer([] { return zemlar2::receive_file(true); }, kLimit); },
        nullptr};
    receive.judge = [&](Fault fault, uint32_t) {
        EXPECT_FALSE(outcome.timed_out);
        std::string saved = testing_zemlar::read_file(drive, "SAVE.DAT");
        std::string whole = padded(sender.file);
        bool ended_whole = false;
        for (const std::string& m : link().messages)
            if (m.find("File received succesfully.") != std::string::npos) ended_whole = true;
        if (fault == Fault::none) {
            EXPECT_EQ(outcome.result, 1);
            EXPECT_TRUE(ended_whole);
            EXPECT_EQ(saved, whole);
            return Verdict::whole;
        }
        // Only blocks the check accepted are kept, in order, never one twice
        // (a disk that fills may cut the last write anywhere).
        if (fault != Fault::disk_full) {
            EXPECT_EQ(saved.size() % 128, 0u);
        }
        EXPECT_TRUE(is_prefix(saved, whole));
        if (saved == whole && ended_whole) return Verdict::whole;
        EXPECT_FALSE(ended_whole);
        EXPECT_TRUE(told()) << saved.size() << " bytes, result " << outcome.result;
        return Verdict::reported;
    };
    EXPECT_GT(sweep(receive, {kDiskFull, kLineDrop, kLineFlood, kLineCorrupt}), 0);
}

// The person at the keyboard hears of the blocks the disk did not take.
TEST_F(ReceiveFaults, AFullDiskIsToldWithTheSaveFilesName) {
    prepare();
    platform::faults_arm(Fault::disk_full, 1);
    outcome = run_transfer([] { return zemlar2::receive_file(true); }, kLimit);
    platform::faults_off();
    EXPECT_EQ(outcome.result, 0);
    ASSERT_EQ(link().messages.size(), 1u);
    EXPECT_NE(link().messages[0].find("WARNING -- DISK FULL; closing SAVE.DAT"), std::string::npos)
        << link().messages[0];
}

// The machine's stop-signal handlers; each run puts the program's break
// routine in place, as its start does.
class ReceiveHangUps : public ReceiveFaults {
  protected:
    void SetUp() override { stop_handlers_install(); }
    void TearDown() override {
        ReceiveFaults::TearDown();
        stop_handlers_restore();
    }
    bool ended = false;
};

TEST_F(ReceiveHangUps, EveryBlockAcknowledgedIsInTheFileAndTheBoardIsPutBack) {
    Session receive{"block receive",
                    [&] {
                        // The last run's end is over with it, as the batch processor takes it.
                        platform::stop_request_reset();
                        prepare();
                        break_routine_in_place();
                    },
                    [&] {
                        ended = ended_by_break([&] {
                            outcome =
                                run_transfer([] { return zemlar2::receive_file(true); }, kLimit);
                        });
                    },
                    nullptr};
    receive.judge = [&](Fault fault, uint32_t) {
        std::string saved = testing_zemlar::read_file(drive, "SAVE.DAT");
        std::string whole = padded(sender.file);
        // A receive that was over before the signal's console call is whole.
        if (fault == Fault::none || !ended) {
            EXPECT_FALSE(ended);
            EXPECT_EQ(outcome.result, 1);
            EXPECT_EQ(saved, whole);
            return Verdict::whole;
        }
        size_t acknowledged = 0;
        for (const Sent& sent : link().from_us) acknowledged += sent.byte == kAck;
        size_t blocks = std::min(acknowledged, whole.size() / 128);
        EXPECT_EQ(saved.size() % 128, 0u);
        EXPECT_TRUE(is_prefix(saved, whole));
        EXPECT_GE(saved.size(), blocks * 128) << acknowledged << " acknowledgements";
        expect_port_put_back(found);
        return Verdict::whole;
    };
    EXPECT_GT(sweep(receive, {kHangUp}), 0);
}

}  // namespace
