// Terminal mode against a scripted remote on port B: what the screen shows,
// what goes out on the line, the function keys and the legend.
#include "zemlar2/terminal/terminal_mode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/chip2661.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/idle.h"
#include "platform/lines.h"
#include "program_harness.h"
#include "terminal_support.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/screen/status_line.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/serial/port.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/display.h"
#include "zemlar2/terminal/save_file.h"

namespace {

using namespace testing_zemlar;
using namespace zemlar2;
using platform::LinePort;

using namespace terminal_testing;

class Terminal : public TerminalBoard {};

// A send file as Set Send leaves it: open at its start, nothing read yet.
void open_send_file(const Drive& drive, const char* name, const std::string& bytes) {
    write_file(drive, name, bytes);
    platform::DosResult file = platform::dos_open(name, platform::OpenMode::read_write);
    ASSERT_TRUE(file.ok());
    session().send_file_handle = file.value;
    std::strcpy(session().send_file_name, name);
    session().send_read_count = 0;
}

bool reverse_at(int column) {
    return platform::console_screen().cells[24][column].reverse;
}

// Columns of the legend's labels on row 24.
constexpr int kAutoColumn = 3;
constexpr int kPrintColumn = 11;
constexpr int kSendColumn = 26;
constexpr int kSaveColumn = 44;
constexpr int kStoreColumn = 52;
constexpr int kFkeyColumn = 69;

const char kF0[] = "\x1bJ";
const char kF1[] = "\x1bS";
const char kF2[] = "\x1bT";
const char kF3[] = "\x1bU";
const char kF4[] = "\x1bV";
const char kF5[] = "\x1bW";
const char kF6[] = "\x1bP";
const char kF7[] = "\x1bQ";
const char kF8[] = "\x1bR";

// ---- The screen ----

TEST_F(Terminal, PlainTextShowsEscapeSequencesAsText) {
    arrive("one\x1b[2J\x1bY  two\r\n");
    ASSERT_TRUE(run_terminal());
    EXPECT_EQ(console_row(0).substr(0, 16), "one[2JY  two    ");
    EXPECT_EQ(std::string(session().screen_copy[0]), "one[2JY  two");
}

TEST_F(Terminal, TheScreenCopyComesBackOnReentry) {
    std::string text;
    for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\r\n";
    arrive(text + "last");
    ASSERT_TRUE(run_terminal());
    std::vector<std::string> before = screen_rows();
    EXPECT_EQ(before[22].substr(0, 8), "line 29 ");
    EXPECT_EQ(before[23].substr(0, 5), "last ");
    // Something else draws on the screen meanwhile (a menu).
    clear_screen();
    print_at(5, 5, "Help Menu");
    ASSERT_TRUE(run_terminal());
    std::vector<std::string> after = screen_rows();
    for (int row = 0; row < 24; ++row) EXPECT_EQ(after[row], before[row]) << row;
    EXPECT_EQ(session().resume_row, 23);
    EXPECT_EQ(session().resume_column, 4);
    // Typing goes on where the screen was left.
    arrive("X");
    ASSERT_TRUE(run_terminal());
    EXPECT_EQ(console_row(23).substr(0, 6), "lastX ");
}

// A line feed alone keeps the column: the next line starts further right,
// and comes back so.
TEST_F(Terminal, TheScreenCopyKeepsTextAfterALineFeedAlone) {
    arrive("abc\ndef\r\n\tx");
    ASSERT_TRUE(run_terminal());
    std::vector<std::string> before = screen_rows();
    EXPECT_EQ(before[1].substr(0, 7), "   def ");
    EXPECT_EQ(before[2].substr(0, 10), "        x ");
    clear_screen();
    ASSERT_TRUE(run_terminal());
    std::vector<std::string> after = screen_rows();
    for (int row = 0; row < 24; ++row) EXPECT_EQ(after[row], before[row]) << row;
}

TEST_F(Terminal, RawDisplayPassesBytesAndKeepsNoCopy) {
    settings().plain_text_display = 0;
    // The console interprets the remote's sequences: a cursor move.
    arrive("abc\x1bY%(XYZ");
    ASSERT_TRUE(run_terminal());
    EXPECT_EQ(console_row(0).substr(0, 3), "abc");
    EXPECT_EQ(console_row(5).substr(8, 3), "XYZ");
    for (int row = 0; row < 24; ++row) EXPECT_EQ(session().screen_copy[row][0], 0) << row;
    // Nothing comes back on re-entry.
    clear_screen();
    ASSERT_TRUE(run_terminal());
    EXPECT_EQ(console_row(5).find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(console_row(0).find_first_not_of(' '), std::string::npos);
}

TEST_F(Terminal, ImageModeShowsControlBytesInHex) {
    settings().image_mode_display = 1;
    arrive(std::string("A\x1b[m\x01\x7f\n", 7) + "B");
    ASSERT_TRUE(run_terminal());
    EXPECT_EQ(console_row(0).substr(0, 20), "A[1b][m[01][7f][0a] ");
    EXPECT_EQ(console_row(1).substr(0, 2), "B ");
}

TEST_F(Terminal, ImageModeCapturesTheRawBytes) {
    settings().image_mode_display = 1;
    settings().parity = 2;
    settings().char_bits = 7;
    std::string raw("A\x1b\x1a\x8d\r\n\xc1", 7);
    open_save_file("RAW.CAP");
    session().capture_on = 1;
    arrive(raw);
    ASSERT_TRUE(run_terminal());
    EXPECT_TRUE(save_close());
    // Every byte as it came, the parity bit included, and no ^Z added.
    EXPECT_EQ(read_file(drive_a, "RAW.CAP"), raw);
    // The screen shows the byte with its parity bit cleared.
    EXPECT_EQ(console_row(0).substr(0, 21), "A[1b][1a][0d][0d][0a]");
    EXPECT_EQ(console_row(1).substr(0, 2), "A ");
}

// Half duplex: what is typed goes out once and shows locally.
TEST_F(Terminal, HalfDuplexShowsTypedKeysAndACarriageReturnAsANewLine) {
    for (int append_lf : {0, 1}) {
        SCOPED_TRACE(append_lf);
        fresh();
        settings().full_duplex = 0;
        settings().append_lf = static_cast<uint8_t>(append_lf);
        ASSERT_TRUE(run_terminal({{nullptr, Typed("ab\rc")}}));
        EXPECT_EQ(sent(), "ab\rc");
        EXPECT_EQ(console_row(0).substr(0, 3), "ab ");
        EXPECT_EQ(console_row(1).substr(0, 2), "c ");
    }
    // Full duplex: nothing is shown, the remote echoes.
    fresh();
    ASSERT_TRUE(run_terminal({{nullptr, Typed("ab\r")}}));
    EXPECT_EQ(sent(), "ab\r");
    EXPECT_EQ(console_row(0).find_first_not_of(' '), std::string::npos);
}

TEST_F(Terminal, LineEndIsAcknowledgedAndNotShownSavedOrPrinted) {
    settings().line_end_char = 0x0D;
    settings().line_ack_char = 0x11;
    open_save_file("ACK.CAP");
    session().capture_on = 1;
    session().print_on = 1;
    std::string error;
    ASSERT_TRUE(platform::printer_open(drive_a.folder + "/PRN.OUT", &error)) << error;
    arrive("ab\rcd\r\n");
    ASSERT_TRUE(run_terminal());
    EXPECT_EQ(sent(), "\x11\x11");
    EXPECT_TRUE(save_close());
    EXPECT_EQ(read_file(drive_a, "ACK.CAP"), "abcd\n\x1a");
    EXPECT_EQ(console_row(0).substr(0, 5), "abcd ");
    platform::printer_close();
    EXPECT_EQ(read_file(drive_a, "PRN.OUT"), "abcd\n");
}

TEST_F(Terminal, EchoReceivedSendsEveryByteBack) {
    settings().echo_received = 1;
    arrive("hi\rx");
    ASSERT_TRUE(run_terminal());
    EXPECT_EQ(sent(), "hi\r\nx");
    EXPECT_EQ(console_row(0).substr(0, 3), "xi ");  // the CR went back to the margin
}

// ---- The function keys ----

// Runs terminal mode until the phases are done, without the leave key: for
// keys that leave terminal mode by themselves.
bool run_terminal_alone(std::vector<Phase> phases) {
    return drive(std::move(phases), [] { terminal_mode(); });
}

TEST_F(Terminal, PrintTogglesAndLightsPrint) {
    ASSERT_TRUE(run_terminal({{nullptr, Key(kF1)}}));
    EXPECT_EQ(session().print_on, 1);
    EXPECT_TRUE(reverse_at(kPrintColumn));
    EXPECT_FALSE(reverse_at(kAutoColumn));
    ASSERT_TRUE(run_terminal({{nullptr, Key(kF1)}}));
    EXPECT_EQ(session().print_on, 0);
    EXPECT_FALSE(reverse_at(kPrintColumn));
    EXPECT_EQ(sent(), "");
}

TEST_F(Terminal, FormFeedIsQueuedEvenWithPrintOff) {
    std::string error;
    ASSERT_TRUE(platform::printer_open(drive_a.folder + "/PRN.OUT", &error)) << error;
    arrive("not printed\r\n");
    ASSERT_TRUE(run_terminal({{settled(), Key(kF2)}}));
    platform::printer_close();
    EXPECT_EQ(read_file(drive_a, "PRN.OUT"), "\f");
    EXPECT_EQ(sent(), "");
}

// SEND, SAVE and AUTO without their file: terminal mode is left with the keys
// that open the right menu item.
TEST_F(Terminal, KeysWithoutTheirFileLeaveWithMenuKeys) {
    struct Case {
        const char* key;
        const char* queued;
    } cases[] = {{kF3, "3\r1\r"}, {kF5, "4\r1\r"}, {kF0, "5\r"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queued);
        fresh();
        std::string queued;
        ASSERT_TRUE(run_terminal_alone({{nullptr, Key(c.key)}}));
        uint8_t key = 0;
        while (ring_get(session().key_queue, &key)) queued.push_back(static_cast<char>(key));
        EXPECT_EQ(queued, c.queued);
        EXPECT_EQ(session().leave_terminal, 1);
        EXPECT_EQ(session().sending, 0);
        EXPECT_EQ(session().capture_on, 0);
        EXPECT_EQ(sent(), "");
    }
}

TEST_F(Terminal, SendStartsTheOpenFileAndTheLegendFollows) {
    // The first line waits for the remote's CR (the default wait character).
    open_send_file(drive_a, "ABC.TXT", "ab\rc");
    bool lit = false;
    std::string first_line;
    ASSERT_TRUE(
        run_terminal({{nullptr, Key(kF3)},
                      {[] { return session().waiting_line_end == 1 && quiet_moments() > 5; },
                       {},
                       [&] {
                           lit = reverse_at(kSendColumn);
                           first_line = sent();
                           arrive("\r");
                       }}}));
    EXPECT_TRUE(lit);
    EXPECT_EQ(first_line, "ab\r");
    EXPECT_EQ(sent(), "c");
    // At the end of the file the send is over and the file closed.
    EXPECT_EQ(session().sending, 0);
    EXPECT_EQ(session().send_file_handle, 0);
    EXPECT_EQ(console_row(24).substr(23, 7), "f3:send");
    EXPECT_FALSE(reverse_at(kSendColumn));
}

TEST_F(Terminal, SaveTogglesCaptureAndLightsSave) {
    open_save_file("CAP.TXT");
    ASSERT_TRUE(run_terminal({{nullptr, Key(kF5)}}));
    EXPECT_EQ(session().capture_on, 1);
    EXPECT_EQ(console_row(24).substr(41, 16), "f5:SAVE f6:STORE");
    EXPECT_TRUE(reverse_at(kSaveColumn));
    EXPECT_FALSE(reverse_at(kStoreColumn));
    arrive("kept\r\n");
    ASSERT_TRUE(run_terminal({{settled(), Key(kF5)}}));
    EXPECT_EQ(session().capture_on, 0);
    EXPECT_FALSE(reverse_at(kSaveColumn));
    arrive("not kept\r\n");
    ASSERT_TRUE(run_terminal());
    EXPECT_TRUE(save_close());
    EXPECT_EQ(read_file(drive_a, "CAP.TXT"), "kept\r\n\x1a");
}

TEST_F(Terminal, StoreWritesTheBufferNow) {
    open_save_file("CAP.TXT");
    session().capture_on = 1;
    arrive("abc");
    std::string before_store, after_store;
    auto emptied = [] { return session().save_fill == session().save_buffer_start; };
    ASSERT_TRUE(
        run_terminal({{settled(), Key(kF6), [&] { before_store = read_file(drive_a, "CAP.TXT"); }},
                      {emptied, {}, [&] { after_store = read_file(drive_a, "CAP.TXT"); }}}));
    EXPECT_EQ(before_store, "");
    EXPECT_EQ(after_store, "abc");
}

TEST_F(Terminal, ResumeForcesXonOutAndClearsTheWaits) {
    session().waiting_line_end = 1;
    session().remote_xoff = 1;
    session().hold_reasons = kHoldLeftTerminal | kHoldPrinterFull;
    ASSERT_TRUE(run_terminal({{nullptr, Key(kF4)}}));
    EXPECT_EQ(sent(), "\x11");
    EXPECT_EQ(session().hold_reasons, 0);
    EXPECT_EQ(session().waiting_line_end, 0);
    EXPECT_EQ(session().remote_xoff, 0);
    EXPECT_EQ(session().xoff_sent, 0);
    // Also when nothing was held: XON goes out all the same.
    ASSERT_TRUE(run_terminal({{nullptr, Key(kF4)}}));
    EXPECT_EQ(sent(), "\x11");
}

// The host's ANSI cursor keys and Home reach the remote as an H19 sends them.
TEST_F(Terminal, HostCursorKeysGoOutAsAnH19Sends) {
    ASSERT_TRUE(run_terminal(
        {{nullptr, {}, [] { platform::console_push_host_input("\x1b[A\x1bOD\x1b[1~"); }}}));
    EXPECT_EQ(sent(),
              "\x1b"
              "A"
              "\x1b"
              "D"
              "\x1bH");
}

TEST_F(Terminal, FkeySendsTheNextFunctionKeyToTheRemote) {
    open_send_file(drive_a, "ABC.TXT", "abc");
    bool lit = false;
    ASSERT_TRUE(run_terminal(
        {{nullptr, Key(kF8)},
         {[] { return session().fkey_pending == 1; }, {}, [&] { lit = reverse_at(kFkeyColumn); }},
         {nullptr, Key(kF3)}}));
    EXPECT_TRUE(lit);
    EXPECT_EQ(sent(), "\x1bU");
    EXPECT_EQ(session().sending, 0);
    EXPECT_EQ(session().fkey_pending, 0);
    EXPECT_FALSE(reverse_at(kFkeyColumn));
    // The letters of every key the keyboard sends.
    struct Case {
        const char* key;
        const char* out;
    } cases[] = {{kF0, "\x1bJ"},
                 {kF1, "\x1bS"},
                 {kF2, "\x1bT"},
                 {kF4, "\x1bV"},
                 {kF5, "\x1bW"},
                 {kF6, "\x1bP"},
                 {kF7, "\x1bQ"},
                 {kF8, "\x1bR"},
                 {"\x1b~", "\x1b~"},
                 {"\x1b|", "\x1b|"},
                 {"\x1b"
                  "1C",
                  "\x1b"
                  "1C"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out + 1);
        ASSERT_TRUE(run_terminal({{nullptr, Key(kF8)}, {nullptr, Key(c.key)}}));
        EXPECT_EQ(sent(), c.out);
        EXPECT_EQ(session().print_on, 0);
        EXPECT_EQ(session().capture_on, 0);
    }
    // A character after FKEY goes out as typed and ends FKEY mode.
    ASSERT_TRUE(run_terminal({{nullptr, Key(kF8)}, {nullptr, Typed("a")}}));
    EXPECT_EQ(sent(), "a");
    EXPECT_EQ(session().fkey_pending, 0);
}

// A keyboard that never sent an escape sequence: FKEY passes the code itself.
TEST_F(Terminal, WithoutAnEscapeKeyboardFkeySendsTheCode) {
    open_send_file(drive_a, "ABC.TXT", "abc");
    // Raw display: entering terminal mode does not reset the console, which
    // would set the flag.
    settings().plain_text_display = 0;
    session().keyboard_sends_escapes = 0;
    ring_put(session().key_queue, 158);  // f8
    ring_put(session().key_queue, 153);  // f3
    ASSERT_TRUE(run_terminal());
    EXPECT_EQ(sent(), "\x99");
    EXPECT_EQ(session().sending, 0);
}

TEST_F(Terminal, AByteWithoutATerminalCodeGoesOutUnlessSending) {
    ASSERT_TRUE(run_terminal({{nullptr, Key("\x8c")}}));
    EXPECT_EQ(sent(), "\x8c");
    // While a file is sent, it is ignored.
    open_send_file(drive_a, "SLOW.TXT", "a\rb\r");
    settings().wait_char = '>';
    ASSERT_TRUE(
        run_terminal({{nullptr, Key(kF3)},
                      {[] { return session().waiting_line_end == 1; }, Key("\x8c")},
                      {[] { return quiet_moments() > 20; }, {}, [] { arrive(">"); }},
                      {[] { return session().waiting_line_end == 1; }, {}, [] { arrive(">"); }}}));
    EXPECT_EQ(sent(), "a\rb\r");
}

TEST_F(Terminal, TheBreakKeySendsABreakUnlessAFileIsBeingSent) {
    auto breaking = [] { return (platform::board_chip(1).command & kCommandBreak) != 0; };
    uint64_t began = 0, ended = 0;
    ASSERT_TRUE(
        run_terminal({{nullptr, Key("\x1b|")},
                      {breaking, {}, [&] { began = platform::clock_monotonic_hundredths(); }},
                      {[&] { return !breaking(); },
                       {},
                       [&] { ended = platform::clock_monotonic_hundredths(); }}}));
    ASSERT_NE(began, 0u);
    EXPECT_NEAR(static_cast<double>(ended - began), 100.0, 2.0);
    EXPECT_EQ(sent(), "");
    // During a send the key does nothing.
    open_send_file(drive_a, "SLOW.TXT", "a\rb");
    bool broke = false;
    ASSERT_TRUE(run_terminal({{nullptr, Key(kF3)},
                              {[] { return session().waiting_line_end == 1; }, Key("\x1b|")},
                              {[&] {
                                   broke = broke || breaking();
                                   return quiet_moments() > 200;
                               },
                               {},
                               [] { arrive("\r"); }}}));
    EXPECT_FALSE(broke);
    EXPECT_EQ(sent(), "a\rb");
}

TEST_F(Terminal, TheLeaveKeyEndsTerminalMode) {
    ASSERT_TRUE(run_terminal_alone({{nullptr, Key("\x1b~")}}));
    EXPECT_EQ(session().leave_terminal, 1);
    EXPECT_EQ(sent(), "");
    EXPECT_FALSE(platform::console_screen().cursor_visible);
    // F7 does nothing.
    ASSERT_TRUE(run_terminal({{nullptr, Key(kF7)}}));
    EXPECT_EQ(sent(), "");
}

// ---- Holding the remote while the user is away ----

TEST_F(Terminal, LeavingWhileTheRemoteTalksHoldsItAndReturningReleasesIt) {
    uint64_t now = platform::clock_monotonic_hundredths();
    for (int i = 0; i < 400; ++i) platform::scripted_arrive(LinePort::b, now + 5 * i, "x");
    ASSERT_TRUE(run_terminal_alone(
        {{[] { return console_row(0).substr(0, 10) == "xxxxxxxxxx"; }, Key("\x1b~")}}));
    EXPECT_EQ(session().hold_reasons, kHoldLeftTerminal);
    EXPECT_EQ(sent(), "\x13");
    // Back in terminal mode: released (and held again on the way out, since
    // the remote is still talking).
    uint8_t held_inside = 0xFF;
    ASSERT_TRUE(run_terminal_alone(
        {{nullptr, {}, [&] { held_inside = session().hold_reasons; }}, {nullptr, Key("\x1b~")}}));
    EXPECT_EQ(held_inside, 0);
    EXPECT_EQ(sent(), "\x11\x13");
    // A quiet line is not held.
    platform::interrupts_enable(false);
    fresh();
    ASSERT_TRUE(run_terminal());
    EXPECT_EQ(session().hold_reasons, 0);
    EXPECT_EQ(sent(), "");
}

}  // namespace
