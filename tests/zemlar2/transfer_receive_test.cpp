// Receiving a file: replies, method choice, numbering rules, time-outs, the
// save buffer's writes and the settings suspended for the run.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dos.h"
#include "transfer_support.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/transfer/block_receive.h"

namespace {

using namespace transfer_testing;
using testing_zemlar::read_file;

// The tests run on a virtual clock that counts hundredths of a second, so a minute is 6000 and a
// second is 100.
constexpr uint64_t kMinute = 6000;

class TransferReceive : public ::testing::Test {
  protected:
    // Every test starts with SAVE.DAT already open as the save file. Tests with a table of cases
    // call TearDown and SetUp themselves between cases, so this pair also runs in the middle of a
    // test.
    void SetUp() override {
        drive = set_up_transfer();
        open_save_file("SAVE.DAT");
    }
    void TearDown() override { tear_down_transfer(); }
    // The limit is virtual time, ten minutes (60000) unless the test passes more. A run that
    // reaches it comes back with timed_out set, so tests check that before they judge the result.
    Outcome receive(bool interactive, uint64_t limit = 10 * kMinute) {
        return run_transfer([interactive] { return zemlar2::receive_file(interactive); }, limit);
    }
    std::string saved() { return read_file(drive, "SAVE.DAT"); }
    testing_zemlar::Drive drive;
};

// Whole blocks only, so the stored file has no filling and can be compared with the data directly,
// without padded().
std::string blocks(int count, uint32_t seed = 3) {
    return random_bytes(static_cast<size_t>(count) * 128, seed);
}

struct WholeFileCase {
    size_t size;
    bool checksum_sender;
};

TEST_F(TransferReceive, FilesArriveWholeAndFilledOutToBlocks) {
    // The sizes sit on and around the block edge: 127 is filled out by one byte, 128 by none, 129
    // to 256. The two long files take 313 and 258 blocks, so the one-byte block number wraps with
    // either check.
    const WholeFileCase cases[] = {{0, false},   {1, false},     {127, true},  {128, false},
                                   {129, true},  {200, false},   {200, true},  {1025, false},
                                   {1025, true}, {40000, false}, {33000, true}};
    for (const WholeFileCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << (c.checksum_sender ? " checksum" : " CRC"));
        TearDown();
        SetUp();
        PeerSender sender;
        sender.file = random_bytes(c.size, static_cast<uint32_t>(c.size));
        sender.force_checksum = c.checksum_sender;
        attach_sender(sender);
        Outcome out = receive(true);
        ASSERT_FALSE(out.timed_out);
        EXPECT_EQ(out.result, 1);
        EXPECT_TRUE(sender.done);
        EXPECT_EQ(saved(), padded(sender.file));
        EXPECT_EQ(zemlar2::session().save_file_handle, 0);
        ASSERT_EQ(link().messages.size(), 1u);
        EXPECT_NE(link().messages[0].find("File received succesfully."), std::string::npos);
    }
}

TEST_F(TransferReceive, ChecksumBlocksToTheOpeningCSwitchAfterTheSecondFailure) {
    PeerSender sender;
    sender.file = blocks(3);
    sender.force_checksum = true;
    attach_sender(sender);
    Outcome out = receive(true);
    EXPECT_EQ(out.result, 1);
    // The opening C; a short block (the 133rd byte never comes) answered C;
    // the second one switches to checksum and is answered NAK.
    EXPECT_EQ(sent_bytes(), std::string("CCN\x06\x06\x06\x06").replace(2, 1, "\x15"));
    const auto& sent = link().from_us;
    EXPECT_GE(sent[1].at - sent[0].at, 100u);  // a second for the missing byte
    EXPECT_EQ(saved(), sender.file);
}

TEST_F(TransferReceive, Block256IsNumberedZeroAndAcceptedInOrder) {
    PeerSender sender;
    // The numbers on the line run 1 to 255, then 0, 1, 2. A receiver that compared them with an
    // unwrapped count would refuse block 256.
    sender.file = blocks(258);
    attach_sender(sender);
    Outcome out = receive(false, 30 * kMinute);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(saved(), sender.file);
}

struct NumberingCase {
    const char* name;
    std::vector<std::string> frames;
    std::string replies;  // after the opening C
    // Counted from the start of the test data, so the file must hold exactly the first blocks_kept
    // * 128 bytes, in order and without repeats.
    int blocks_kept;
    bool still_open;
};

TEST_F(TransferReceive, RepeatedAndOutOfSequenceBlocks) {
    std::string data = blocks(4);
    // Block numbers start at 1, so b(2) carries bytes 128 to 255 of the data, framed with a CRC.
    auto b = [&](int n) {
        return block_frame(static_cast<uint8_t>(n), data.substr((n - 1) * 128, 128), true);
    };
    auto spoiled = [&](int n) {
        std::string f = b(n);
        // Byte 60 lies in the data, which fills bytes 3 to 130. The number and its complement
        // still agree and only the check fails.
        f[60] ^= 0x10;
        return f;
    };
    auto bad_complement = [&](int n) {
        std::string f = b(n);
        // Byte 2 is the complement of the block number. The data and its check stay right, so a
        // refusal can only come from the header.
        f[2] ^= 0x01;
        return f;
    };
    const std::string eot(1, kEot);
    const std::string ack(1, kAck), can(1, kCan), c(1, kC);
    // The number is judged before the check. A repeat of the last stored block gets an ACK even
    // when spoiled, because its data is already kept, and any other wrong number gets CAN whatever
    // its check says. Only the expected block is asked for again: block 1, a spoiled 2, a good 2
    // and the EOT give ACK, C, ACK, ACK and two stored blocks.
    const NumberingCase cases[] = {
        {"previous block again, check wrong: ACK, not stored",
         {b(1), spoiled(1), b(2), eot},
         ack + ack + ack + ack,
         2,
         false},
        {"previous block again, good",
         {b(1), b(2), b(2), b(3), eot},
         ack + ack + ack + ack + ack,
         3,
         false},
        {"block 2 while 4 is expected", {b(1), b(2), b(3), b(2)}, ack + ack + ack + can, 3, true},
        {"wrong number and wrong check: out of sequence", {b(1), spoiled(3)}, ack + can, 1, true},
        {"bad check on the expected block",
         {b(1), spoiled(2), b(2), eot},
         ack + c + ack + ack,
         2,
         false},
        {"number and complement disagree",
         {b(1), bad_complement(2), b(2), eot},
         ack + c + ack + ack,
         2,
         false},
    };
    for (const NumberingCase& nc : cases) {
        SCOPED_TRACE(nc.name);
        TearDown();
        SetUp();
        ScriptPeer peer{nc.frames};
        attach_script(peer);
        Outcome out = receive(true);
        ASSERT_FALSE(out.timed_out);
        EXPECT_EQ(out.result, 1);
        EXPECT_EQ(sent_bytes(), c + nc.replies);
        EXPECT_EQ(saved(), data.substr(0, static_cast<size_t>(nc.blocks_kept) * 128));
        // The result is 1 both for a finished file and for a lost sequence. What tells them apart
        // is the handle, zero once the file is closed and still set after the CAN, together with
        // the message.
        EXPECT_EQ(zemlar2::session().save_file_handle != 0, nc.still_open);
        if (nc.still_open) {
            ASSERT_EQ(link().messages.size(), 1u);
            EXPECT_NE(link().messages[0].find("Out of sync, cannot recover."), std::string::npos);
        }
    }
}

TEST_F(TransferReceive, UnattendedSilenceGetsTenRepliesThenCan) {
    uint64_t start = now();
    Outcome out = receive(false);
    EXPECT_EQ(out.result, 1);
    // C and NAK change over in pairs after the first C: one C, two NAKs, two Cs, two NAKs, two Cs,
    // one NAK, ten replies in all, then the CAN. The literal is split because C is a hex digit and
    // would be read as part of the \x15 before it.
    std::string expected =
        "C\x15\x15"
        "CC\x15\x15"
        "CC\x15\x18";
    EXPECT_EQ(sent_bytes(), expected);
    const auto& sent = link().from_us;
    ASSERT_EQ(sent.size(), 11u);
    for (size_t i = 0; i < 10; ++i) {
        // Ten seconds of silence, then 150 ms of quiet before each reply.
        double at = static_cast<double>(sent[i].at - start);
        double n = static_cast<double>(i + 1);
        // The allowance grows with the reply because small delays in each wait add up: the tenth
        // is due at 10150, give or take 30.
        EXPECT_NEAR(at, n * 1015.0, 3.0 * n) << i;
    }
    // The CAN follows the tenth reply after one more quiet wait.
    EXPECT_LE(sent[10].at - sent[9].at, 20u);
    EXPECT_NEAR(static_cast<double>(out.took), 10170.0, 50.0);
    EXPECT_TRUE(link().messages.empty());
}

TEST_F(TransferReceive, InteractiveErrorLimitAsksAtTenAndAgainAtTwenty) {
    // Y lets the run go on after the tenth failure and N ends it at the twentieth.
    link().answers = {"Y", "N"};
    Outcome out = receive(true);
    EXPECT_EQ(out.result, 1);
    ASSERT_EQ(link().questions.size(), 2u);
    EXPECT_NE(link().questions[0].find("Error limit exceeded, keep trying? "), std::string::npos);
    // Shown before the twentieth failure: the count went on from ten.
    EXPECT_NE(link().row8_at_question[1].find("   19"), std::string::npos);
    std::string sent = sent_bytes();
    EXPECT_EQ(sent.size(), 21u);  // the opening C and twenty replies
    // Answering No ends the run without a CAN, unlike the unattended run, which sends one at its
    // limit.
    EXPECT_EQ(sent.find(static_cast<char>(kCan)), std::string::npos);
}

TEST_F(TransferReceive, EscBeforeAndAfterTheFirstBlock) {
    for (bool after_first : {false, true}) {
        SCOPED_TRACE(after_first ? "after block 1" : "before any block");
        TearDown();
        SetUp();
        std::string data = blocks(2);
        ScriptPeer peer;
        if (after_first) peer.frames = {block_frame(1, data, true)};
        attach_script(peer);
        // Five seconds in, well before the ten-second time-out. The bound of 600 on the run below
        // then shows that ESC is acted on at once and not at the next time-out.
        link().keys_at.push_back({now() + 500, "\x1b"});
        Outcome out = receive(true);
        EXPECT_EQ(out.result, 1);
        std::string sent = sent_bytes();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), static_cast<char>(kCan));
        EXPECT_NE(zemlar2::session().save_file_handle, 0);
        EXPECT_EQ(zemlar2::session().capture_on, 0);
        // Block 1 is in the file although the save buffer is far from full, so ESC writes out what
        // was accepted before the run ends.
        EXPECT_EQ(saved(), after_first ? data.substr(0, 128) : "");
        EXPECT_LT(out.took, 600u);
    }
}

TEST_F(TransferReceive, SaveBufferIsWrittenEveryThirtyTwoBlocks) {
    PeerSender sender;
    sender.file = blocks(100);
    attach_sender(sender);
    std::vector<uintmax_t> size_at_ack;
    // The peer's own handler is kept and called after the size is taken, so each size is the one
    // on disk at the moment the ACK goes out, before the sender can react.
    auto inner = link().on_byte;
    std::string path = drive.folder + "/SAVE.DAT";
    link().on_byte = [&](uint8_t b) {
        if (b == kAck) size_at_ack.push_back(std::filesystem::file_size(path));
        inner(b);
    };
    Outcome out = receive(true);
    EXPECT_EQ(out.result, 1);
    ASSERT_EQ(size_at_ack.size(), 101u);  // 100 blocks and the EOT
    for (int block = 1; block <= 100; ++block) {
        // Block 32 finds 31 blocks waiting; they are written first and block 32 starts the buffer
        // again. At its ACK the file therefore holds 31 * 128 = 3968 bytes, and each later write
        // adds 32 blocks: 63, then 95.
        uintmax_t expected = block < 32   ? 0
                             : block < 64 ? 31 * 128
                             : block < 96 ? 63 * 128
                                          : 95 * 128;
        EXPECT_EQ(size_at_ack[block - 1], expected) << block;
    }
    // The rest is written before the EOT is acknowledged.
    EXPECT_EQ(size_at_ack[100], 100u * 128);
    EXPECT_EQ(saved(), sender.file);
}

struct WayOut {
    // Both the trace label and the key by which the loop below picks the peer, drive and keys for
    // the case.
    const char* name;
    int result;
};

TEST_F(TransferReceive, SuspendedSettingsComeBackOnEveryWayOut) {
    const WayOut ways[] = {{"end of file", 1},
                           {"out of sequence", 1},
                           {"ESC", 1},
                           {"error limit", 1},
                           {"disk full", 0}};
    for (const WayOut& way : ways) {
        SCOPED_TRACE(way.name);
        TearDown();
        // Not SetUp(), which would open SAVE.DAT on the usual drive before the case has chosen its
        // own.
        drive = set_up_transfer();
        std::string name = way.name;
        if (name == "disk full") {
            std::string small = drive.folder + "/small";
            std::filesystem::create_directory(small);
            // Blocks 1 to 31 need 3968 bytes, so the first write of the save buffer already fails
            // on a drive of 3000.
            ASSERT_TRUE(platform::dos_map_drive('B', small, 3000));
            open_save_file("B:SAVE.DAT");
        } else {
            open_save_file("SAVE.DAT");
        }
        zemlar2::Settings& s = zemlar2::settings();
        // All three are set to something other than zero, so that both the zero during the run and
        // the return afterwards can be seen.
        s.save_xoff_xon = 1;
        s.honor_xoff_xon = 1;
        s.transparent_line_end = 0x0A;
        std::string data = blocks(40);
        ScriptPeer script;
        PeerSender sender;
        sender.file = data;
        if (name == "end of file" || name == "disk full") {
            attach_sender(sender);
        } else if (name == "out of sequence") {
            script.frames = {block_frame(1, data, true), block_frame(3, data, true)};
            attach_script(script);
        } else if (name == "ESC") {
            link().keys_at.push_back({now() + 300, "\x1b"});
        }
        bool suspended_during = true;
        auto inner = link().on_byte;
        // The settings are looked at on every byte sent, and one wrong moment keeps the flag
        // false. The ESC and error limit cases attach no peer, so there may be no earlier handler
        // to call.
        link().on_byte = [&](uint8_t b) {
            suspended_during = suspended_during && s.save_xoff_xon == 0 && s.honor_xoff_xon == 0 &&
                               s.transparent_line_end == 0;
            if (inner) inner(b);
        };
        // The error limit case has no peer and runs unattended, so ten silent waits end it without
        // a question.
        Outcome out = receive(name != "error limit");
        ASSERT_FALSE(out.timed_out);
        EXPECT_EQ(out.result, way.result);
        EXPECT_TRUE(suspended_during);
        EXPECT_EQ(s.save_xoff_xon, 1);
        EXPECT_EQ(s.honor_xoff_xon, 1);
        EXPECT_EQ(s.transparent_line_end, 0x0A);
        if (name == "disk full") {
            // Block 32 found no room for blocks 1 to 31: no ACK for it, the
            // sender is told to stop instead.
            std::string sent = sent_bytes();
            EXPECT_EQ(sent, "C" + std::string(31, static_cast<char>(kAck)) +
                                std::string(2, static_cast<char>(kCan)));
            EXPECT_TRUE(sender.cancelled);
            EXPECT_EQ(zemlar2::session().save_file_handle, 0);
        }
    }
}

}  // namespace
