// Slave mode against a scripted caller on port B: the prompt, the command
// line, every command's replies, the listing pause, the idle limit, the
// forced settings, and the save-file memory shared with a running capture.
#include "zemlar2/slave/slave_mode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/lines.h"
#include "program_harness.h"
#include "transfer_support.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/save_file.h"

namespace {

using namespace transfer_testing;
using testing_zemlar::Drive;
using testing_zemlar::file_exists;
using testing_zemlar::read_file;
using testing_zemlar::write_file;
using zemlar2::session;
using zemlar2::settings;

const std::string kPrompt = "\r\n>";

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The caller at the far end: types its next line at each prompt, hands the
// line to a block-transfer peer while SEND or RECEIVE runs, and may react to
// what it hears.
struct Caller {
    std::string heard;  // everything we sent it
    std::vector<std::string> lines;
    size_t next = 0;
    std::function<void(uint8_t)> transfer;  // the transfer peer under way
    std::function<bool()> transfer_done;
    std::function<void()> on_heard;  // after each byte, for a test's own reaction
    PeerReceiver receiver;
    PeerSender sender;
};
Caller caller;

void caller_hears(uint8_t byte) {
    Caller& c = caller;
    c.heard.push_back(static_cast<char>(byte));
    if (c.transfer && !c.transfer_done()) {
        c.transfer(byte);
        return;
    }
    c.transfer = nullptr;
    if (c.on_heard) c.on_heard();
    if (ends_with(c.heard, "Use control-C to cancel")) {
        attach_receiver(c.receiver);
        c.transfer = link().on_byte;
        c.transfer_done = [] { return caller.receiver.done; };
        link().on_byte = caller_hears;
    }
    if (ends_with(c.heard, kPrompt) && c.next < c.lines.size()) peer_send(c.lines[c.next++]);
}

// A caller whose RECEIVE gets the given file from a protocol sender.
void send_on_receive(const std::string& file) {
    caller.sender = PeerSender{};
    caller.sender.file = file;
    caller.on_heard = [] {
        if (caller.transfer || caller.heard.find("Ready to receive ") == std::string::npos) return;
        if (caller.sender.started || caller.sender.done) return;
        attach_sender(caller.sender);
        caller.transfer = link().on_byte;
        caller.transfer_done = [] { return caller.sender.done; };
        link().on_byte = caller_hears;
    };
}

class SlaveMode : public ::testing::Test {
  protected:
    void SetUp() override {
        drive = set_up_transfer();
        // The settings slave mode forces, as a setup might have them.
        settings().save_block_transfer = 0;
        settings().send_block_transfer = 0;
        caller = Caller{};
    }
    void TearDown() override { tear_down_transfer(); }
    // Slave mode with the caller typing the lines; what the caller heard.
    std::string run(const std::vector<std::string>& lines, uint16_t minutes = 0,
                    uint64_t limit = 60'000) {
        caller.lines = lines;
        link().on_byte = caller_hears;
        outcome = run_transfer([minutes] { return zemlar2::slave_mode(minutes); }, limit);
        EXPECT_FALSE(outcome.timed_out) << caller.heard;
        return caller.heard;
    }
    Drive drive;
    Outcome outcome;
};

// What the caller hears for one command line, after its echo (CR as CR LF)
// up to the next prompt.
std::string answer_to(const std::string& heard, const std::string& typed) {
    std::string echo = kPrompt + typed + "\r\n";
    size_t at = heard.find(echo);
    if (at == std::string::npos) return "<not typed>";
    at += echo.size();
    size_t end = heard.find(kPrompt, at);
    return heard.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST_F(SlaveMode, ThePromptTheEchoAndHelp) {
    std::string heard = run({"help\r", "DONE\r"});
    EXPECT_EQ(heard, kPrompt + "help\r\n" +
                         "Commands are:\r\nCHAT\r\nDIR mask\r\nTYPE filename\r\n"
                         "SEND filename  (uses block transfer)\r\n"
                         "RECEIVE filename  (uses block transfer)\r\nDONE\r\n" +
                         kPrompt + "DONE\r\n");
}

TEST_F(SlaveMode, RepliesToEachKindOfLine) {
    write_file(drive, "EXIST.TXT", "data");
    write_file(drive, "ZEMLAR.BAT", "ZEMLAR2 %1\r\n");
    struct Case {
        std::string typed, answer;
    };
    const Case cases[] = {
        {"bogus", "Type HELP for list of commands.\r\n"},
        {"", "Type HELP for list of commands.\r\n"},
        {"; a comment", ""},
        {"RECEIVEX A.TXT", "No file specified.\r\n"},
        {"send", "No file specified.\r\n"},
        {"receive", "No file specified.\r\n"},
        {"type nofile.txt", "Cannot open NOFILE.TXT\r\n"},
        {"send nofile.txt", "Sorry, NOFILE.TXT could not be opened.\r\n"},
        {"dir *.xyz", "No files found.\r\n"},
        {"dir bad..name", "No files found.\r\n"},
        {"receive exist.txt", "A file named EXIST.TXT already exists.\r\n"},
        {"receive zemlar.bat", "A file named ZEMLAR.BAT already exists.\r\n"},
        {"receive auto.$$$", "Sorry, AUTO.$$$ could not be created.\r\n"},
        {"receive a:new.rdy", "Sorry, A:NEW.RDY could not be created.\r\n"},
        {"receive zemlar.cnf", "Sorry, ZEMLAR.CNF could not be created.\r\n"},
    };
    std::vector<std::string> lines;
    for (const Case& c : cases) lines.push_back(c.typed + "\r");
    lines.push_back("DONE\r");
    std::string heard = run(lines);
    for (const Case& c : cases) EXPECT_EQ(answer_to(heard, c.typed), c.answer) << c.typed;
    EXPECT_FALSE(file_exists(drive, "AUTO.$$$"));
    EXPECT_FALSE(file_exists(drive, "NEW.RDY"));
    EXPECT_FALSE(file_exists(drive, "ZEMLAR.CNF"));
    EXPECT_EQ(read_file(drive, "ZEMLAR.BAT"), "ZEMLAR2 %1\r\n");
}

TEST_F(SlaveMode, DirListsFourEntriesOfEighteenCharactersALine) {
    write_file(drive, "A.TXT", "x");
    write_file(drive, "EMPTY.DAT", "");
    write_file(drive, "LONGNAME.EXT", std::string(300, 'y'));
    write_file(drive, "NOEXT", std::string(129, 'z'));
    write_file(drive, "B.TXT", std::string(128, 'w'));
    std::string heard = run({"dir\r", "DIR *.TXT\r", "DONE\r"});
    EXPECT_EQ(answer_to(heard, "dir"),
              "A       .TXT 1    B       .TXT 1    EMPTY   .DAT 1    LONGNAME.EXT 3    \r\n"
              "NOEXT   .    2    \r\n");
    // A count that is a multiple of four ends with an empty line.
    write_file(drive, "C.TXT", "");
    write_file(drive, "D.TXT", "");
    caller = Caller{};
    heard = run({"dir *.txt\r", "DONE\r"});
    EXPECT_EQ(answer_to(heard, "dir *.txt"),
              "A       .TXT 1    B       .TXT 1    C       .TXT 1    D       .TXT 1    \r\n"
              "\r\n");
}

TEST_F(SlaveMode, TypeSendsTextAsATerminalShowsIt) {
    settings().tab_increment = 8;
    write_file(drive, "TEXT.TXT",
               "ab\tc\r\n"       // a tab to the next multiple of 8, CR LF as one line end
               "\tx\rcr\n"       // a CR alone, then a lone LF
               "lf\x01\x7f\xe9"  // control characters and DEL dropped, 8-bit kept
               "!\x1a"
               "after the end");
    std::string heard = run({"type text.txt\r", "DONE\r"});
    EXPECT_EQ(answer_to(heard, "type text.txt"), "ab      c\r\n        x\r\ncr\nlf\xe9!");
}

TEST_F(SlaveMode, TypeOfAnEmptyFileOrOneWithoutEndMarkEndsAtItsEnd) {
    write_file(drive, "EMPTY.TXT", "");
    std::string big;
    for (int i = 0; big.size() < 10000; ++i) big += "line " + std::to_string(i) + "\r\n";
    write_file(drive, "BIG.TXT", big);
    std::string heard = run({"type empty.txt\r", "type big.txt\r", "DONE\r"});
    EXPECT_EQ(answer_to(heard, "type empty.txt"), "");
    EXPECT_EQ(answer_to(heard, "type big.txt"), big);
}

// Control-S holds a listing until control-Q; control-C ends it with a CR.
TEST_F(SlaveMode, ControlSHoldsControlQGoesOnControlCStops) {
    std::string big;
    for (int i = 0; big.size() < 20000; ++i) big += "line " + std::to_string(i) + "\r\n";
    write_file(drive, "BIG.TXT", big);
    size_t held_at = 0, resumed_at = 0;
    uint64_t held_since = 0;
    bool stopped = false;
    caller.on_heard = [&] {
        size_t typed = caller.heard.find("type big.txt\r\n");
        if (typed == std::string::npos) return;
        if (held_at == 0 && caller.heard.size() - typed > 2000) {
            held_at = caller.heard.size();
            held_since = now();
            peer_send("\x13", 0);
        }
        if (resumed_at != 0 && !stopped && caller.heard.size() > resumed_at + 3000) {
            stopped = true;
            peer_send("\x03", 0);
        }
    };
    link().on_tick = [&] {
        // Held for two seconds with nothing more coming, then it goes on.
        if (held_since != 0 && resumed_at == 0 && now() - held_since >= 200) {
            resumed_at = caller.heard.size();
            EXPECT_LT(resumed_at, held_at + 20);
            peer_send("\x11", 0);
        }
    };
    std::string heard = run({"type big.txt\r", "DONE\r"});
    std::string answer = answer_to(heard, "type big.txt");
    // About 2,000 bytes before the hold and 3,000 after it.
    ASSERT_GT(answer.size(), 4900u);
    EXPECT_LT(answer.size(), 5100u);
    ASSERT_TRUE(ends_with(answer, "\r\n"));
    // What came was the file's beginning, unbroken.
    EXPECT_EQ(answer.substr(0, answer.size() - 2), big.substr(0, answer.size() - 2));
}

TEST_F(SlaveMode, ControlCStopsADirectoryListing) {
    for (int i = 0; i < 200; ++i) write_file(drive, "F" + std::to_string(i) + ".TXT", "");
    caller.on_heard = [] {
        if (ends_with(caller.heard, "F105    .TXT 1    ")) peer_send("\x03", 0);
    };
    std::string heard = run({"dir\r", "DONE\r"});
    std::string answer = answer_to(heard, "dir");
    // It stopped right after the entry where it was asked to.
    size_t asked = answer.find("F105    .TXT 1    ");
    ASSERT_NE(asked, std::string::npos);
    EXPECT_LE(answer.size(), asked + 2 * 18 + 4) << answer;
    EXPECT_TRUE(ends_with(answer, "\r\n")) << answer;
}

TEST_F(SlaveMode, LineEditingAndTheLongestLine) {
    std::string seventy_nine(79, 'a');
    std::string heard =
        run({"hx\b\x7f\x7f\x7f"
             "help\x1b",  // typed, rubbed out, then abandoned with ESC
             "\x07;\x01x\r", seventy_nine});
    // Backspace on an empty line sends nothing; BS and DEL rub out one each.
    EXPECT_EQ(heard.substr(0, kPrompt.size() + 8), kPrompt + "hx\b \b\b \b");
    EXPECT_NE(heard.find("help" + kPrompt + ";x\r\n" + kPrompt), std::string::npos) << heard;
    // The 79th character ends the line with its CR; over 75, slave mode ends.
    EXPECT_TRUE(ends_with(heard, kPrompt + seventy_nine + "\r\n")) << heard;
    EXPECT_EQ(outcome.result, 0);
}

TEST_F(SlaveMode, AMisuseLineEndsSlaveModeWithALocalMessageOnly) {
    for (std::string misuse : {std::string("dir >x"), std::string(76, 'b')}) {
        SCOPED_TRACE(misuse);
        caller = Caller{};
        link().messages.clear();
        std::string heard = run({misuse + "\r", "HELP\r"});
        EXPECT_TRUE(ends_with(heard, kPrompt + misuse + "\r\n")) << heard;
        ASSERT_EQ(link().messages.size(), 1u);
        EXPECT_NE(link().messages[0].find("Inappropriate use of HOST, please see manual"),
                  std::string::npos);
    }
}

TEST_F(SlaveMode, ChatEchoesBothSidesUntilEsc) {
    caller.on_heard = [] {
        if (ends_with(caller.heard, "command mode.\r\n")) {
            peer_send("hello\r");
            link().keys_at.push_back({now() + 20, "h"});
            link().keys_at.push_back({now() + 21, "i"});
            link().keys_at.push_back({now() + 22, "\r"});
        }
        if (ends_with(caller.heard, "hi\r\n")) peer_send("bye\x1b");
    };
    std::string heard = run({"chat\r", "DONE\r"});
    EXPECT_EQ(answer_to(heard, "chat"),
              "Chat - Hit ESC to return to command mode.\r\nhello\r\nhi\r\nbye");
}

TEST_F(SlaveMode, TheLocalKeyboardTypesCommandsToo) {
    for (const char* key : {"H", "E", "L", "P", "\r"}) link().keys_at.push_back({now() + 5, key});
    caller.on_heard = [] {
        if (caller.heard.find("Commands are") != std::string::npos &&
            ends_with(caller.heard, kPrompt))
            peer_send("DONE\r");
    };
    std::string heard = run({});
    EXPECT_NE(heard.find(kPrompt + "HELP\r\nCommands are:\r\n"), std::string::npos) << heard;
}

// Terminal mode left with the remote still talking holds it; slave mode,
// which talks to the remote too, lets it go as terminal mode would.
TEST_F(SlaveMode, AHoldFromLeavingTerminalModeEndsAtTheStart) {
    settings().save_xoff_xon = 1;
    zemlar2::hold_remote(zemlar2::kHoldLeftTerminal, 0);
    ASSERT_EQ(session().hold_reasons, zemlar2::kHoldLeftTerminal);
    std::string heard = run({"DONE\r"});
    EXPECT_EQ(session().hold_reasons, 0);
    EXPECT_EQ(heard, "\x11" + kPrompt + "DONE\r\n");  // XON before the first prompt
}

// ---- Ways out: the idle limit, the carrier, and the settings ----

TEST_F(SlaveMode, TheIdleLimitEndsSlaveModeAfterItsMinutes) {
    settings().carrier_mask = 0;  // the carrier always counts as present
    run({}, 60, 400'000);
    // 36,000 tenths without activity, then the prompt's test ends it.
    EXPECT_GE(outcome.took, 360'000u);
    EXPECT_LT(outcome.took, 360'100u);
    // The wait for a line gave up, and the next prompt's test ended it.
    EXPECT_EQ(caller.heard, kPrompt + kPrompt);
    // The connect clock ran all along.
    EXPECT_GE(session().connect_seconds, 3590);
}

TEST_F(SlaveMode, ActivityPutsTheIdleLimitOff) {
    settings().carrier_mask = 0;
    link().keys_at.push_back({now() + 50'000, ";"});  // at 500 s, a key
    run({}, 10, 200'000);
    // Ten minutes from the key, not from the start.
    EXPECT_GE(outcome.took, 50'000u + 60'000u);
    EXPECT_LT(outcome.took, 50'000u + 60'100u);
}

TEST_F(SlaveMode, TheCarrierEndsItOnlyWhenALimitIsSet) {
    settings().carrier_mask = 0x40;
    settings().carrier_active_high = 0xFF;
    uint64_t hangs_up_at = now() + 1000;
    link().on_tick = [hangs_up_at] {
        if (now() >= hangs_up_at)
            platform::scripted_set_modem(platform::LinePort::b, {false, true, true});
    };
    run({}, 5, 5000);
    EXPECT_GE(outcome.took, 1000u);
    EXPECT_LT(outcome.took, 1010u);
    link().on_tick = nullptr;
    // From the main menu only DONE ends it.
    caller = Caller{};
    platform::scripted_set_modem(platform::LinePort::b, {false, true, true});
    link().keys_at.push_back({now() + 3000, "D"});
    for (const char* key : {"O", "N", "E", "\r"}) link().keys_at.push_back({now() + 3001, key});
    run({}, 0, 10'000);
    EXPECT_GE(outcome.took, 3000u);
}

// The prompt before a call went to nobody: a caller who comes on the line
// while slave mode waits gets one of his own.
TEST_F(SlaveMode, ACallerWhoArrivesGetsAPrompt) {
    settings().carrier_mask = 0x40;
    settings().carrier_active_high = 0xFF;
    platform::scripted_set_modem(platform::LinePort::b, {false, true, true});
    uint64_t calls_at = now() + 500;
    link().on_tick = [calls_at] {
        if (now() >= calls_at)
            platform::scripted_set_modem(platform::LinePort::b, {true, true, true});
    };
    caller.on_heard = [] {
        if (ends_with(caller.heard, kPrompt + kPrompt)) peer_send("DONE\r");
    };
    std::string heard = run({});
    EXPECT_EQ(heard, kPrompt + kPrompt + "DONE\r\n");
    EXPECT_GE(outcome.took, 500u);
}

TEST_F(SlaveMode, TheNineSettingsAreBackAfterEveryEnd) {
    zemlar2::Settings& s = settings();
    s.echo_received = 0;
    s.image_mode_display = 1;
    s.plain_text_display = 0;
    s.full_duplex = 1;
    s.append_lf = 0;
    s.save_block_transfer = 0;
    s.send_block_transfer = 0;
    s.honor_xoff_xon = 1;
    s.transparent_line_end = 0x0D;
    s.carrier_mask = 0;
    zemlar2::Settings before = s;
    struct End {
        std::vector<std::string> lines;
        uint16_t minutes;
    };
    const End ends[] = {{{"DONE\r"}, 0}, {{"a>b\r"}, 0}, {{}, 1}};
    for (const End& e : ends) {
        caller = Caller{};
        run(e.lines, e.minutes, 100'000);
        EXPECT_EQ(std::memcmp(&settings(), &before, sizeof before), 0);
    }
    // While it ran, what the caller typed came back to it, CR as CR LF.
    caller = Caller{};
    EXPECT_EQ(run({"DONE\r"}), kPrompt + "DONE\r\n");
}

// ---- A caller who misbehaves ----

// A flood at the first prompt, far more than remote_input holds: slave mode
// ends by the misuse rule (told locally) or asks for HELP, never hangs.
class SlaveFlood : public SlaveMode, public ::testing::WithParamInterface<int> {};

TEST_P(SlaveFlood, EndsInAMisuseOrAReplyNeverACrash) {
    const std::string floods[] = {random_bytes(200'000, 3), std::string(100'000, 'x'),
                                  std::string(50'000, '\r')};
    const std::string& flood = floods[GetParam()];
    caller.on_heard = [&flood] {
        if (caller.heard == kPrompt) peer_send(flood, 0);
    };
    // Empty lines only ask for HELP: once the flood is over, DONE.
    bool done = false;
    link().on_tick = [&done] {
        if (!done && platform::scripted_pending(platform::LinePort::b) == 0 &&
            ends_with(caller.heard, kPrompt)) {
            done = true;
            peer_send("DONE\r");
        }
    };
    run({}, 0, 200'000);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_LE(link().messages.size(), 1u);
    EXPECT_EQ(settings().echo_received, 0);
}

INSTANTIATE_TEST_SUITE_P(Floods, SlaveFlood, ::testing::Values(0, 1, 2));

TEST_F(SlaveMode, ACallerWhoGoesMidReceiveLeavesSlaveModeWaiting) {
    // Two blocks, then nothing more: the receive gives up by itself.
    std::string file = random_bytes(1000, 4);
    send_on_receive(file);
    caller.on_heard = [] {
        if (caller.transfer || caller.heard.find("Ready to receive ") == std::string::npos) return;
        if (caller.sender.started || caller.sender.done) return;
        attach_sender(caller.sender);
        caller.transfer = link().on_byte;
        caller.transfer_done = [] { return caller.sender.done || caller.sender.block >= 2; };
        link().on_byte = caller_hears;
        link().on_tick = nullptr;
    };
    std::string heard = run({"receive half.dat\r", "DONE\r"}, 0, 500'000);
    EXPECT_TRUE(ends_with(heard, kPrompt + "DONE\r\n")) << heard.substr(heard.size() - 40);
    EXPECT_EQ(session().save_file_handle, 0);
}

// ---- The save-file memory, shared with a running capture ----

// Captured text is what the screen showed: the caller's transcript from the
// moment capture began, never the listing's workspace.
TEST_F(SlaveMode, ACaptureKeepsExactlyWhatWasShownThroughDirAndType) {
    std::string big;
    for (int i = 0; big.size() < 12000; ++i) big += "text " + std::to_string(i) + "\r\n";
    write_file(drive, "BIG.TXT", big);
    for (int i = 0; i < 40; ++i) write_file(drive, "N" + std::to_string(i) + ".DAT", "");
    open_save_file("CAP.TXT");
    session().capture_on = 1;
    for (char c : std::string("before\r\n")) zemlar2::save_char(static_cast<uint8_t>(c));
    std::string heard = run({"type big.txt\r", "dir\r", "type big.txt\r", "DONE\r"});
    // Leaving slave mode wrote what waited; a text capture ends with ^Z.
    EXPECT_EQ(session().save_fill, session().save_buffer_start);
    zemlar2::save_close();
    std::string captured = read_file(drive, "CAP.TXT");
    // The flush's XOFF and XON go out on the line but are never shown.
    std::string shown = "before\r\n" + heard + "\x1a";
    std::erase_if(shown, [](char c) { return c == '\x13' || c == '\x11'; });
    EXPECT_TRUE(captured == shown)
        << captured.size() << " bytes captured, " << shown.size() << " shown, first difference at "
        << std::mismatch(captured.begin(), captured.end(), shown.begin(), shown.end()).first -
               captured.begin();
}

TEST_F(SlaveMode, TheSaveFileCapacityIsBackAfterAListing) {
    open_save_file("CAP.TXT");
    session().capture_on = 1;
    uint16_t capacity = session().save_capacity;
    write_file(drive, "A.TXT", "text");
    run({"dir\r", "type a.txt\r", "DONE\r"});
    EXPECT_EQ(session().save_capacity, capacity);
}

// ---- Transfers ----

TEST_F(SlaveMode, ReceiveTakesAFileAndWritesWaitingCaptureFirst) {
    std::string file = random_bytes(1000, 5);
    send_on_receive(file);
    open_save_file("CAP.TXT");
    session().capture_on = 1;
    for (char c : std::string("pending")) zemlar2::save_char(static_cast<uint8_t>(c));
    std::string heard = run({"receive new.dat\r", "DONE\r"}, 0, 100'000);
    EXPECT_TRUE(caller.sender.done);
    EXPECT_EQ(read_file(drive, "NEW.DAT"), padded(file));
    std::string captured = read_file(drive, "CAP.TXT");
    EXPECT_EQ(captured.substr(0, 7), "pending");
    EXPECT_NE(captured.find("receive new.dat"), std::string::npos);
    EXPECT_EQ(session().save_file_handle, 0);
}

TEST_F(SlaveMode, ReceiveOverwritesAnEmptyFile) {
    write_file(drive, "EMPTY.DAT", "");
    send_on_receive("fresh");
    run({"receive empty.dat\r", "DONE\r"}, 0, 100'000);
    EXPECT_EQ(read_file(drive, "EMPTY.DAT"), padded("fresh"));
}

TEST_F(SlaveMode, ReceiveOnAFullDiskSaysSo) {
    ASSERT_TRUE(platform::dos_map_drive('A', drive.folder, 4096));
    send_on_receive(random_bytes(20'000, 9));
    std::string heard = run({"receive big.dat\r", "DONE\r"}, 0, 200'000);
    EXPECT_NE(heard.find("\r\nDisk is full!\r\n" + kPrompt), std::string::npos) << heard;
}

// A receive that cannot write its blocks tells the sender to stop at once,
// says so and goes back to the prompt, where the caller's next line is read.
TEST_F(SlaveMode, AReceiveThatCannotWriteStopsTheSender) {
    // Less than the 31 blocks of the first write.
    ASSERT_TRUE(platform::dos_map_drive('A', drive.folder, 2048));
    send_on_receive(random_bytes(20'000, 9));
    std::string heard = run({"receive big.dat\r", "help\r", "DONE\r"}, 0, 200'000);
    EXPECT_TRUE(caller.sender.cancelled);
    // Blocks 1 to 31 were acknowledged, block 32 found no room.
    EXPECT_EQ(caller.sender.block, 31u);
    EXPECT_NE(heard.find(std::string(2, static_cast<char>(kCan)) + "\r\nDisk is full!\r\n" +
                         kPrompt + "help\r\nCommands are:"),
              std::string::npos)
        << heard;
    EXPECT_EQ(session().save_file_handle, 0);
}

TEST_F(SlaveMode, SendGivesTheCallerAFile) {
    std::string file = random_bytes(300, 7);
    write_file(drive, "OUT.BIN", file);
    std::string heard = run({"send out.bin\r", "DONE\r"}, 0, 100'000);
    EXPECT_NE(heard.find("Ready to send OUT.BIN\r\nUse control-C to cancel"), std::string::npos);
    EXPECT_TRUE(caller.receiver.done);
    EXPECT_EQ(caller.receiver.file, padded(file));
    EXPECT_EQ(session().send_file_handle, 0);
}

// ---- Names that try to leave the drive ----

TEST_F(SlaveMode, NamesOutsideTheDrivesReachNothing) {
    Drive outside = testing_zemlar::make_drive();
    ASSERT_TRUE(platform::dos_map_drive('A', drive.folder));
    write_file(outside, "SECRET.TXT", "top secret content");
    ASSERT_EQ(
        symlink((outside.folder + "/SECRET.TXT").c_str(), (drive.folder + "/LINK.TXT").c_str()), 0);
    std::string up = "..\\..\\SECRET.TXT";
    std::string lines[] = {"type " + up,        "type /etc/passwd", "type link.txt",
                           "type q:secret.txt", "send link.txt",    "send /etc/passwd",
                           "dir ..\\*.*",       "dir q:*.*",        "receive q:x.txt",
                           "receive /tmp/x.txt"};
    std::vector<std::string> typed;
    for (const std::string& l : lines) typed.push_back(l + "\r");
    typed.push_back("DONE\r");
    std::string heard = run(typed);
    EXPECT_EQ(heard.find("top secret content"), std::string::npos);
    EXPECT_EQ(heard.find("root:"), std::string::npos);
    for (const std::string& l : lines) {
        std::string answer = answer_to(heard, l);
        EXPECT_TRUE(answer.find("Cannot open") != std::string::npos ||
                    answer.find("could not be") != std::string::npos ||
                    answer.find("No files found.") != std::string::npos ||
                    answer.find("Ready to receive") != std::string::npos)
            << l << ": " << answer;
    }
    EXPECT_FALSE(file_exists(drive, "X.TXT"));
}

// ---- One reading of a name for every command ----

// DIR, TYPE and RECEIVE read a name as DOS's parse file name reads the whole
// of it: a folder, a second point or a blank inside refuses it everywhere, a
// name DOS cuts to 8.3 is the cut file everywhere.
TEST_F(SlaveMode, EveryCommandReadsANameTheSameWay) {
    write_file(drive, "NOTE.TXT", "note");
    write_file(drive, "VERYLONG.TXT", "long");
    ASSERT_EQ(mkdir((drive.folder + "/SUB").c_str(), 0755), 0);
    write_file(drive, "SUB/IN.TXT", "inside");
    write_file(drive, "ZEMLAR.BAT", "ZEMLAR2 %1\r\n");
    struct Case {
        std::string typed, answer;
    };
    const Case cases[] = {
        {"dir sub\\*.*", "No files found.\r\n"},
        {"type sub\\in.txt", "Cannot open SUB\\IN.TXT\r\n"},
        {"type note.txt.", "Cannot open NOTE.TXT.\r\n"},
        {"dir note.txt.", "No files found.\r\n"},
        {"receive zemlar.bat.", "Sorry, ZEMLAR.BAT. could not be created.\r\n"},
        {"receive zemlar  .bat", "Sorry, ZEMLAR  .BAT could not be created.\r\n"},
        {"type zemlar  .bat", "Cannot open ZEMLAR  .BAT\r\n"},
        {"dir *.txt  x", "No files found.\r\n"},
        {"type   note.txt  ", "note"},
        {"dir verylongname.txt", "VERYLONG.TXT 1    \r\n"},
        {"type verylongname.txt", "long"},
        {"receive verylongname.txt", "A file named VERYLONGNAME.TXT already exists.\r\n"},
        {"send sub\\in.txt", "Sorry, SUB\\IN.TXT could not be opened.\r\n"},
    };
    std::vector<std::string> typed;
    for (const Case& c : cases) typed.push_back(c.typed + "\r");
    typed.push_back("DONE\r");
    std::string heard = run(typed);
    for (const Case& c : cases) EXPECT_EQ(answer_to(heard, c.typed), c.answer) << c.typed;
    EXPECT_FALSE(file_exists(drive, "ZEMLAR"));
    EXPECT_EQ(read_file(drive, "ZEMLAR.BAT"), "ZEMLAR2 %1\r\n");
    EXPECT_EQ(read_file(drive, "VERYLONG.TXT"), "long");
}

// No spelling of a batch file's name is taken for what a caller sends, and
// the save file open before is not touched by the refusal.
TEST_F(SlaveMode, ReceiveNeverMakesABatchFile) {
    write_file(drive, "MINE.BAT", "");
    ASSERT_EQ(symlink("MINE.BAT", (drive.folder + "/NOTES.TXT").c_str()), 0);
    open_save_file("CAP.TXT");
    const std::string names[] = {"ls.bat", "a:ls.bat", "ls.batx", "mine.bat", "notes.txt"};
    std::vector<std::string> typed;
    for (const std::string& name : names) typed.push_back("receive " + name + "\r");
    typed.push_back("DONE\r");
    std::string heard = run(typed);
    for (const std::string& name : names) {
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(answer_to(heard, "receive " + name),
                  "Sorry, " + upper + " could not be created.\r\n");
    }
    EXPECT_TRUE(platform::dos_host_path("LS.BAT").empty());
    EXPECT_EQ(read_file(drive, "MINE.BAT"), "");
    EXPECT_NE(session().save_file_handle, 0);
    EXPECT_STREQ(session().save_file_name, "CAP.TXT");
}

}  // namespace
