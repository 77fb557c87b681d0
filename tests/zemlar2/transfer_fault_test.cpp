// Both directions over a seeded faulty line: bits flipped, bytes dropped or
// doubled, the line stalled, blocks sent twice. A run either delivers the
// file exactly or ends at the error limit with the messages; what was
// accepted is never lost or stored twice.
#include <gtest/gtest.h>

#include "transfer_support.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/transfer/block_receive.h"
#include "zemlar2/transfer/block_send.h"

namespace {

using namespace transfer_testing;

constexpr uint64_t kLimit = 60 * 6000;  // an hour of virtual time

struct BadLine {
    uint32_t seed;
    int flip, drop, duplicate, stall;  // ppm
    bool crc;
};

// Light faults, then heavy ones that reach the error limit sometimes. The
// checksum lines only drop bytes and stall: a flipped or doubled byte leaves
// an 8-bit sum right once in 256 spoiled blocks (two opposite flips of one
// bit always), a weakness of the checksum itself that the CRC lines, which
// get every fault, do not share.
constexpr BadLine kLines[] = {
    {1, 300, 300, 300, 200, true},     {2, 0, 300, 0, 200, false},
    {3, 1000, 500, 500, 300, true},    {4, 0, 500, 0, 300, false},
    {5, 3000, 1000, 1000, 500, true},  {6, 0, 1000, 0, 500, false},
    {7, 8000, 3000, 3000, 2000, true}, {8, 8000, 3000, 3000, 2000, true},
};

class TransferFaults : public ::testing::Test {
  protected:
    void SetUp() override { drive = set_up_transfer(); }
    void TearDown() override { tear_down_transfer(); }
    testing_zemlar::Drive drive;
};

bool has_message(const char* text) {
    for (const std::string& m : link().messages)
        if (m.find(text) != std::string::npos) return true;
    return false;
}

TEST_F(TransferFaults, ReceiveKeepsExactlyWhatItAccepted) {
    int whole = 0;
    for (const BadLine& line : kLines) {
        SCOPED_TRACE(testing::Message() << "seed " << line.seed);
        TearDown();
        SetUp();
        open_save_file("SAVE.DAT");
        PeerSender sender;
        sender.file = random_bytes(20000, line.seed);
        sender.force_checksum = !line.crc;
        sender.repeat_block = 20000;
        attach_sender(sender);
        link().faults = Faults{line.seed, line.flip, line.drop, line.duplicate, line.stall, 150};
        Outcome out = run_transfer([] { return zemlar2::receive_file(true); }, kLimit);
        ASSERT_FALSE(out.timed_out);
        EXPECT_EQ(out.result, 1);
        std::string saved = testing_zemlar::read_file(drive, "SAVE.DAT");
        if (has_message("File received succesfully.")) {
            ++whole;
            EXPECT_EQ(saved, padded(sender.file));
        } else {
            // Ended at the error limit (answered No) or out of step.
            EXPECT_TRUE(!link().questions.empty() || has_message("Out of sync"));
            EXPECT_EQ(saved.size() % 128, 0u);
            EXPECT_EQ(saved, sender.file.substr(0, saved.size()));
        }
    }
    // The light lines all got through.
    EXPECT_GE(whole, 4);
}

TEST_F(TransferFaults, SendDeliversOrEndsWithTheMessages) {
    int whole = 0;
    for (const BadLine& line : kLines) {
        SCOPED_TRACE(testing::Message() << "seed " << line.seed);
        TearDown();
        SetUp();
        std::string file = random_bytes(20000, line.seed + 100);
        open_send_file(drive, "FILE.BIN", file);
        PeerReceiver receiver;
        receiver.start_byte = line.crc ? kC : kNak;
        link().faults = Faults{line.seed, line.flip, line.drop, line.duplicate, line.stall, 150};
        link().random.seed(line.seed);
        attach_receiver(receiver);
        Outcome out = run_transfer([] { return zemlar2::send_file(true); }, kLimit);
        ASSERT_FALSE(out.timed_out);
        // What the receiver took is always a true prefix of the file.
        EXPECT_EQ(receiver.file, padded(file).substr(0, receiver.file.size()));
        if (out.result == 1) {
            ++whole;
            EXPECT_EQ(receiver.file, padded(file));
        } else {
            EXPECT_TRUE(!link().questions.empty() ||
                        has_message("Remote system is not responding."));
        }
    }
    EXPECT_GE(whole, 4);
}

}  // namespace
