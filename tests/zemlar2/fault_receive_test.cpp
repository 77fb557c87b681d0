// A block receive (interactive, as terminal mode's SAVE key starts it)
// under a full disk and a line that drops, floods or corrupts at every
// received byte. The save file ends whole, or holds whole blocks of the
// file from its start and the user was told why the rest is missing.
#include <gtest/gtest.h>

#include <string>

#include "fault_support.h"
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
        drive = set_up_transfer();
        open_save_file("SAVE.DAT");
        sender = PeerSender{};
        sender.file = random_bytes(640, 17);
        attach_sender(sender);
    }
    testing_zemlar::Drive drive;
    PeerSender sender;
    Outcome outcome;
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

}  // namespace
