// Text file send: the send file typed out to a scripted remote on port B
// while terminal mode runs, paced and waiting as the setup says.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/idle.h"
#include "platform/lines.h"
#include "program_harness.h"
#include "terminal_support.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/serial/port.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/send_file.h"
#include "zemlar2/terminal/terminal_mode.h"

namespace {

using namespace testing_zemlar;
using namespace zemlar2;
using platform::LinePort;

// ---- A terminal-mode run driven from the idle hook ----

// One phase of a run: when `when` holds at an idle moment (nullptr: at once),
// run the action and type the keys.
using namespace terminal_testing;

// Every byte the remote receives, with the virtual time it arrived.
struct Received {
    std::string bytes;
    std::vector<uint64_t> at;
};
Received received;

void remote_receives(LinePort, uint8_t byte) {
    received.bytes.push_back(static_cast<char>(byte));
    received.at.push_back(platform::clock_monotonic_hundredths());
}

class TextSend : public TerminalBoard {
  protected:
    void prepare_remote() override {
        received = Received{};
        platform::scripted_set_peer(LinePort::b, remote_receives);
    }
};

// A send file as Set Send leaves it: open at its start, nothing read yet.
void open_send_file(const Drive& drive, const char* name, const std::string& bytes) {
    write_file(drive, name, bytes);
    platform::DosResult file = platform::dos_open(name, platform::OpenMode::read_write);
    ASSERT_TRUE(file.ok());
    session().send_file_handle = file.value;
    std::strcpy(session().send_file_name, name);
    session().send_read_count = 0;
}

const char kSend[] = "\x1bU";
const char kResume[] = "\x1bV";

// The send file opened and SEND pressed; true when the run ended.
bool send(const Drive& drive, const std::string& bytes, std::vector<Phase> more = {}) {
    open_send_file(drive, "SEND.TXT", bytes);
    std::vector<Phase> phases{{nullptr, Key(kSend)}};
    for (Phase& p : more) phases.push_back(std::move(p));
    return run_terminal(std::move(phases));
}

std::function<bool()> waiting() {
    return [] { return session().waiting_line_end == 1 && quiet_moments() > 10; };
}

TEST_F(TextSend, LineEndsAsTheSetupSays) {
    struct Case {
        const char* what;
        uint8_t crlf_to_cr, transparent;
        std::string file, out;
    } cases[] = {
        {"CR LF to CR", 1, 0, "AB\r\nC", "AB\rC"},
        {"CR LF kept", 0, 0, "AB\r\nC", "AB\r\nC"},
        {"ends with CR", 1, 0, "AB\r", "AB\r"},
        {"ends with CR LF", 0, 0, "AB\r\n", "AB\r\n"},
        {"lone CR", 1, 0, "A\rB", "A\rB"},
        {"lone LF is a byte", 1, 0, "A\nB", "A\nB"},
        {"CR CR LF", 1, 0, "A\r\r\nB", "A\r\rB"},
        {"transparent line end", 1, 4, "A\r\nB\r",
         "A\r\x04"
         "B\r\x04"},
        {"transparent, LF kept", 0, 4, "A\r\nB",
         "A\r\n\x04"
         "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        settings().wait_char = 0;
        settings().crlf_to_cr = c.crlf_to_cr;
        settings().transparent_line_end = c.transparent;
        ASSERT_TRUE(send(drive_a, c.file));
        EXPECT_EQ(received.bytes, c.out);
        // The end of the file ends the send and closes it.
        EXPECT_EQ(session().sending, 0);
        EXPECT_EQ(session().send_file_handle, 0);
        EXPECT_EQ(session().send_file_name[0], 0);
        EXPECT_EQ(console_row(24).substr(23, 7), "f3:send");
    }
}

TEST_F(TextSend, ALongFileArrivesWhole) {
    settings().wait_char = 0;
    settings().crlf_to_cr = 0;
    std::string file;
    for (int i = 0; i < 300; ++i) file += "line " + std::to_string(i) + " of the file\r\n";
    ASSERT_GT(file.size(), 3 * 1024u);
    ASSERT_TRUE(send(drive_a, file));
    EXPECT_EQ(received.bytes, file);
}

// A line end split by the 1024-byte read: the byte after the CR comes from
// the next read, and is put back when it is not a line feed.
TEST_F(TextSend, ALineEndAcrossTwoReads) {
    struct Case {
        std::string tail, out;
    } cases[] = {{"\r\nb", "\rb"}, {"\rxb", "\rxb"}, {"\r", "\r"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        fresh();
        settings().wait_char = 0;
        std::string body(1023, 'a');
        ASSERT_TRUE(send(drive_a, body + c.tail));
        EXPECT_EQ(received.bytes, body + c.out);
    }
}

TEST_F(TextSend, ControlZEndsATextSendButNotAnImageSend) {
    settings().wait_char = 0;
    std::string file(
        "ab\x1a"
        "cd",
        5);
    ASSERT_TRUE(send(drive_a, file));
    EXPECT_EQ(received.bytes, "ab");
    EXPECT_EQ(session().send_file_handle, 0);
    fresh();
    settings().wait_char = 0;
    settings().image_mode_display = 1;
    ASSERT_TRUE(send(drive_a, file));
    EXPECT_EQ(received.bytes, file);
    EXPECT_EQ(session().send_file_handle, 0);
}

// Gaps between the bytes the remote receives, in hundredths.
std::vector<int> gaps() {
    std::vector<int> g;
    for (size_t i = 1; i < received.at.size(); ++i)
        g.push_back(static_cast<int>(received.at[i] - received.at[i - 1]));
    return g;
}

TEST_F(TextSend, CharacterAndLineDelaysOnTheClock) {
    struct Case {
        uint16_t char_ms;
        uint8_t line_tenths;
        std::vector<int> gaps;  // a, b, CR, c, d
    } cases[] = {
        {20, 5, {2, 2, 52, 2}},
        {0, 5, {0, 0, 50, 0}},
        {100, 0, {10, 10, 10, 10}},
        {0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.char_ms * 100 + c.line_tenths);
        fresh();
        settings().wait_char = 0;
        settings().char_delay_ms = c.char_ms;
        settings().line_delay_tenths = c.line_tenths;
        ASSERT_TRUE(send(drive_a, "ab\r\ncd"));
        EXPECT_EQ(received.bytes, "ab\rcd");
        std::vector<int> g = gaps();
        ASSERT_EQ(g.size(), c.gaps.size());
        for (size_t i = 0; i < g.size(); ++i) EXPECT_NEAR(g[i], c.gaps[i], 1) << i;
    }
}

TEST_F(TextSend, EachLineWaitsForTheRemotesWaitCharacter) {
    // The default wait character is CR.
    ASSERT_EQ(settings().wait_char, 0x0D);
    std::string first, after_other;
    ASSERT_TRUE(send(drive_a, "l1\rl2\rl3",
                     {{waiting(),
                       {},
                       [&] {
                           first = received.bytes;
                           arrive("ok");
                       }},
                      {[] { return quiet_moments() > 100; },
                       {},
                       [&] {
                           after_other = received.bytes;
                           arrive("\r\n");
                       }},
                      {waiting(), {}, [] { arrive(">\r"); }}}));
    EXPECT_EQ(first, "l1\r");
    // Other bytes from the remote do not release the wait.
    EXPECT_EQ(after_other, "l1\r");
    EXPECT_EQ(received.bytes, "l1\rl2\rl3");
    // What the remote sent is on the screen.
    EXPECT_EQ(console_row(0).substr(0, 3), "ok ");
    EXPECT_EQ(console_row(1).substr(0, 2), "> ");
}

TEST_F(TextSend, ResumeContinuesAStalledSend) {
    std::string stalled;
    ASSERT_TRUE(send(drive_a, "l1\rl2",
                     {{[] { return session().waiting_line_end == 1 && quiet_moments() > 300; },
                       Key(kResume), [&] { stalled = received.bytes; }}}));
    EXPECT_EQ(stalled, "l1\r");
    // RESUME forces XON out, then the next line goes.
    EXPECT_EQ(received.bytes, "l1\r\x11l2");
}

TEST_F(TextSend, OneLineAtATime) {
    settings().wait_char = 0;
    settings().line_at_a_time = 1;
    settings().full_duplex = 0;
    std::vector<std::string> seen;
    auto stopped = [] { return session().sending == 0 && quiet_moments() > 10; };
    auto look = [&] { seen.push_back(received.bytes); };
    ASSERT_TRUE(
        send(drive_a, "ab\r\ncd\re", {{stopped, Key(kSend), look}, {stopped, Key(kSend), look}}));
    EXPECT_EQ(seen, (std::vector<std::string>{"ab\r", "ab\rcd\r"}));
    EXPECT_EQ(received.bytes, "ab\rcd\re");
    EXPECT_EQ(session().send_file_handle, 0);
    // Half duplex shows what was sent; the line end that stops a line is not echoed.
    EXPECT_EQ(console_row(0).substr(0, 6), "abcde ");
}

TEST_F(TextSend, HalfDuplexShowsTheSentTextLocally) {
    settings().wait_char = 0;
    settings().full_duplex = 0;
    ASSERT_TRUE(send(drive_a, "ab\r\ncd\rx"));
    EXPECT_EQ(console_row(0).substr(0, 3), "ab ");
    EXPECT_EQ(console_row(1).substr(0, 3), "cd ");
    EXPECT_EQ(console_row(2).substr(0, 2), "x ");
}

TEST_F(TextSend, XoffFromTheRemoteStopsTheSendUntilXon) {
    settings().wait_char = 0;
    settings().honor_xoff_xon = 1;
    settings().char_delay_ms = 50;
    std::string file = "0123456789abcdefghij";
    size_t at_xoff = 0, later = 0;
    ASSERT_TRUE(send(drive_a, file,
                     {{[] { return received.bytes.size() >= 5; }, {}, [] { arrive("\x13"); }},
                      {[] { return quiet_moments() > 20 && session().remote_xoff; },
                       {},
                       [&] { at_xoff = received.bytes.size(); }},
                      {[] { return quiet_moments() > 300; },
                       {},
                       [&] {
                           later = received.bytes.size();
                           arrive("\x11");
                       }}}));
    EXPECT_GE(at_xoff, 5u);
    EXPECT_LT(at_xoff, file.size());
    EXPECT_EQ(later, at_xoff);
    EXPECT_EQ(received.bytes, file);
    // XOFF and XON are not shown.
    EXPECT_EQ(console_row(0).find_first_not_of(' '), std::string::npos);
}

// The incoming handshake (DSR here) says stop: the send waits, then goes on.
TEST_F(TextSend, TheRemotesHandshakeLinePausesTheSend) {
    settings().wait_char = 0;
    settings().char_delay_ms = 50;
    settings().in_handshake_mask = 0x80;
    settings().in_handshake_high = 0xFF;
    std::string file = "0123456789abcdefghij";
    size_t stopped_at = 0, later = 0;
    auto set_dsr = [](bool on) {
        platform::ModemInputs inputs;
        inputs.dcd = true;
        inputs.dsr = on;
        platform::scripted_set_modem(LinePort::b, inputs);
    };
    ASSERT_TRUE(send(
        drive_a, file,
        {{[] { return received.bytes.size() >= 5; }, {}, [&] { set_dsr(false); }},
         {[] { return quiet_moments() > 50; }, {}, [&] { stopped_at = received.bytes.size(); }},
         {[] { return quiet_moments() > 300; },
          {},
          [&] {
              later = received.bytes.size();
              set_dsr(true);
          }}}));
    EXPECT_GE(stopped_at, 5u);
    EXPECT_LT(stopped_at, file.size());
    EXPECT_EQ(later, stopped_at);
    EXPECT_EQ(received.bytes, file);
}

TEST_F(TextSend, SendPausesAndResumesWhereItStopped) {
    settings().wait_char = 0;
    settings().char_delay_ms = 50;
    std::string file = "0123456789abcdefghij";
    size_t paused_at = 0, later = 0;
    ASSERT_TRUE(send(drive_a, file,
                     {{[] { return received.bytes.size() >= 5; }, Key(kSend)},
                      {[] { return session().sending == 0 && quiet_moments() > 10; },
                       {},
                       [&] { paused_at = received.bytes.size(); }},
                      {[] { return quiet_moments() > 300; }, Key(kSend),
                       [&] { later = received.bytes.size(); }}}));
    EXPECT_GE(paused_at, 5u);
    EXPECT_LT(paused_at, file.size());
    EXPECT_EQ(later, paused_at);
    EXPECT_EQ(received.bytes, file);
}

TEST_F(TextSend, TypingDuringASendIsLost) {
    settings().wait_char = 0;
    settings().char_delay_ms = 50;
    std::string file = "0123456789";
    ASSERT_TRUE(send(drive_a, file, {{[] { return received.bytes.size() >= 2; }, Typed("xyz\r")}}));
    EXPECT_EQ(received.bytes, file);
    // Keys typed after the send reach the remote again.
    ASSERT_TRUE(run_terminal({{nullptr, Typed("q")}}));
    EXPECT_EQ(received.bytes, file + "q");
}

TEST_F(TextSend, TheFileIsReadOnlyWhenTheLineIsQuiet) {
    settings().wait_char = 0;
    uint64_t now = platform::clock_monotonic_hundredths();
    // The remote talks for two seconds, a byte every 5 hundredths.
    for (int i = 0; i < 40; ++i) platform::scripted_arrive(LinePort::b, now + 5 * i, "r");
    std::string sent_during;
    std::string shown_during;
    ASSERT_TRUE(send(drive_a, "abc",
                     {{[=] { return platform::clock_monotonic_hundredths() >= now + 150; },
                       {},
                       [&] {
                           sent_during = received.bytes;
                           shown_during = console_row(0);
                       }}}));
    // Nothing was sent, and nothing shown but the byte that came before SEND
    // was pressed, while the remote talked.
    EXPECT_EQ(sent_during, "");
    EXPECT_EQ(shown_during.find_first_not_of(' ', 1), std::string::npos) << shown_during;
    EXPECT_EQ(received.bytes, "abc");
    // What arrived meanwhile waited in the buffer and was shown afterwards.
    EXPECT_EQ(console_row(0).substr(0, 41), std::string(40, 'r') + " ");
}

// A send whose file did not reopen after a restart ends at once: the keys
// reach the remote again.
TEST_F(TextSend, ASendWithoutAnOpenFileEnds) {
    session().sending = 1;
    std::strcpy(session().send_file_name, "GONE.TXT");
    ASSERT_TRUE(run_terminal({{[] { return session().sending == 0; }, Typed("hi")}}));
    EXPECT_EQ(received.bytes, "hi");
    EXPECT_EQ(console_row(24).substr(23, 7), "f3:send");
}

TEST_F(TextSend, ASendGoesOnAfterLeavingAndReentering) {
    settings().wait_char = 0;
    settings().char_delay_ms = 50;
    open_send_file(drive_a, "SEND.TXT", "0123456789");
    ASSERT_TRUE(
        drive({{nullptr, Key(kSend)}, {[] { return received.bytes.size() >= 3; }, Key("\x1b~")}},
              [] { terminal_mode(); }));
    EXPECT_EQ(session().sending, 1);
    size_t left_at = received.bytes.size();
    EXPECT_LT(left_at, 10u);
    ASSERT_TRUE(run_terminal());
    EXPECT_EQ(received.bytes, "0123456789");
}

}  // namespace
