// Capture into the save file and printing, with terminal mode running
// against a scripted remote on port B.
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
#include "zemlar2/screen/status_line.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/serial/port.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/display.h"
#include "zemlar2/terminal/printer.h"
#include "zemlar2/terminal/save_file.h"
#include "zemlar2/terminal/terminal_mode.h"

namespace {

using namespace testing_zemlar;
using namespace zemlar2;
using platform::LinePort;

// ---- A terminal-mode run driven from the idle hook ----

// One phase of a run: when `when` holds at an idle moment (nullptr: at once),
// run the action and type the keys.
using namespace terminal_testing;

// A remote that sends a text at about 9600 bit/s and stops while it is held
// back with XOFF, as a real host's terminal does.
struct Remote {
    std::string text;
    size_t sent = 0;
    bool held = false;
    std::vector<std::pair<uint8_t, uint64_t>> seen;  // XOFF/XON and the save file's size then
    const Drive* drive = nullptr;
};
Remote remote;
constexpr size_t kBytesPerHundredth = 10;

void remote_sees(LinePort, uint8_t byte) {
    if (byte == 0x13) remote.held = true;
    if (byte == 0x11) remote.held = false;
    if (remote.drive) remote.seen.push_back({byte, read_file(*remote.drive, "CAP.TXT").size()});
}

void remote_talks() {
    if (remote.held || remote.sent >= remote.text.size()) return;
    size_t n = std::min(kBytesPerHundredth, remote.text.size() - remote.sent);
    platform::scripted_arrive(LinePort::b, platform::clock_monotonic_hundredths(),
                              remote.text.substr(remote.sent, n));
    remote.sent += n;
}

// The remote sends text from now on, honouring XOFF.
void remote_sends(const std::string& text, const Drive* drive = nullptr) {
    remote = Remote{text, 0, false, {}, drive};
    platform::scripted_set_peer(LinePort::b, remote_sees);
}

class Capture : public TerminalBoard {
  protected:
    void prepare_remote() override {
        remote_sends("");
        set_idle_action(remote_talks);
        set_quiet_condition([] { return remote.sent >= remote.text.size(); });
    }
};

bool reverse_at(int column) {
    return platform::console_screen().cells[24][column].reverse;
}

constexpr int kStoreColumn = 52;

// Printable lines of 50 bytes with CR LF, numbered, n bytes in all.
std::string text_lines(size_t n) {
    std::string text;
    for (int i = 0; text.size() < n; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%05d the quick brown fox jumps over the lazy do\r\n", i);
        text += line;
    }
    text.resize(n);
    return text;
}

uint64_t size_of(const Drive& drive, const char* name) {
    return read_file(drive, name).size();
}

// ---- Capture ----

TEST_F(Capture, AutoSaveWritesEvery4500BytesWhileTheRemoteIsHeld) {
    open_save_file("CAP.TXT");
    session().capture_on = 1;
    std::string text = text_lines(10000);
    remote_sends(text, &drive_a);
    // The sizes the file has while terminal mode runs, as seen at idle moments.
    std::vector<uint64_t> sizes;
    ASSERT_TRUE(run_terminal({{[&] {
                                   uint64_t size = size_of(drive_a, "CAP.TXT");
                                   if (sizes.empty() || sizes.back() != size) sizes.push_back(size);
                                   return quiet_moments() > 20;
                               },
                               {}}}));
    EXPECT_EQ(sizes, (std::vector<uint64_t>{0, 4500, 9000}));
    // XOFF before each write and XON after it.
    ASSERT_EQ(remote.seen.size(), 4u);
    EXPECT_EQ(remote.seen[0], (std::pair<uint8_t, uint64_t>{0x13, 0}));
    EXPECT_EQ(remote.seen[1], (std::pair<uint8_t, uint64_t>{0x11, 4500}));
    EXPECT_EQ(remote.seen[2], (std::pair<uint8_t, uint64_t>{0x13, 4500}));
    EXPECT_EQ(remote.seen[3], (std::pair<uint8_t, uint64_t>{0x11, 9000}));
    EXPECT_EQ(session().hold_reasons, 0);
    // Leaving terminal mode wrote the rest; closing adds the one ^Z.
    EXPECT_EQ(read_file(drive_a, "CAP.TXT"), text);
    EXPECT_TRUE(save_close());
    EXPECT_EQ(read_file(drive_a, "CAP.TXT"), text + "\x1a");
}

TEST_F(Capture, WithoutXoffXonTheDiskWriteSendsNothing) {
    settings().save_xoff_xon = 0;
    open_save_file("CAP.TXT");
    session().capture_on = 1;
    std::string text = text_lines(5000);
    remote_sends(text);
    ASSERT_TRUE(run_terminal());
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(read_file(drive_a, "CAP.TXT"), text);
}

TEST_F(Capture, WhatTheFileGets) {
    struct Case {
        const char* what;
        uint8_t image, append_lf;
        std::string in, file;
    } cases[] = {
        {"text: ^Z dropped, one ^Z at close", 0, 0,
         std::string("a\x1a"
                     "b\r\n"),
         "ab\r\n\x1a"},
        {"text: parity bit cleared", 0, 0, "\xc1\xe2", "Ab\x1a"},
        {"text: control bytes kept", 0, 0, std::string("\x1b[m\x07\t\0", 6),
         std::string("\x1b[m\x07\t\0\x1a", 7)},
        {"append_lf: CR stored as CR LF", 0, 1, "a\rb\r\n", "a\r\nb\r\n\n\x1a"},
        {"image: every byte, no ^Z", 1, 0, std::string("a\x1a\r\n\xff\0", 6),
         std::string("a\x1a\r\n\xff\0", 6)},
        {"image with append_lf: still raw", 1, 1, "a\rb", "a\rb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        settings().image_mode_display = c.image;
        settings().append_lf = c.append_lf;
        open_save_file("CAP.TXT");
        session().capture_on = 1;
        arrive(c.in);
        ASSERT_TRUE(run_terminal());
        EXPECT_TRUE(save_close());
        EXPECT_EQ(read_file(drive_a, "CAP.TXT"), c.file);
    }
}

TEST_F(Capture, AppendLfShowsAndPrintsTheCrAsANewLine) {
    settings().append_lf = 1;
    std::string error;
    ASSERT_TRUE(platform::printer_open(drive_a.folder + "/PRN.OUT", &error)) << error;
    session().print_on = 1;
    arrive("ab\rcd");
    ASSERT_TRUE(run_terminal());
    platform::printer_close();
    EXPECT_EQ(read_file(drive_a, "PRN.OUT"), "ab\r\ncd");
    EXPECT_EQ(console_row(0).substr(0, 3), "ab ");
    EXPECT_EQ(console_row(1).substr(0, 3), "cd ");
}

TEST_F(Capture, StoreLightsAt1024BytesLeftWithoutAutoSave) {
    settings().auto_save = 0;
    open_save_file("CAP.TXT");
    uint16_t capacity = session().save_capacity;
    ASSERT_EQ(session().save_space_left, capacity);
    build_key_legend();
    session().capture_on = 1;
    std::string text = text_lines(capacity - 1024u);
    for (size_t i = 0; i + 1 < text.size(); ++i) show_local(static_cast<uint8_t>(text[i]));
    EXPECT_EQ(session().save_space_left, 1025);
    EXPECT_EQ(session().store_warning, 0);
    show_local(static_cast<uint8_t>(text.back()));
    EXPECT_EQ(session().save_space_left, 1024);
    EXPECT_EQ(session().store_warning, 1);
    EXPECT_TRUE(reverse_at(kStoreColumn));
    EXPECT_EQ(size_of(drive_a, "CAP.TXT"), 0u);
    // STORE writes it all and the light goes out.
    bool lit_inside = false;
    ASSERT_TRUE(run_terminal(
        {{nullptr, {}, [&] { lit_inside = reverse_at(kStoreColumn); }}, {nullptr, Key("\x1bP")}}));
    EXPECT_TRUE(lit_inside);
    EXPECT_EQ(session().store_warning, 0);
    EXPECT_FALSE(reverse_at(kStoreColumn));
    EXPECT_EQ(session().save_space_left, capacity);
    EXPECT_EQ(read_file(drive_a, "CAP.TXT"), text);
}

TEST_F(Capture, AFullBufferIsWrittenWhenTheNextByteComes) {
    settings().auto_save = 0;
    open_save_file("CAP.TXT");
    session().capture_on = 1;
    uint16_t capacity = session().save_capacity;
    std::string text = text_lines(capacity + 1u);
    for (char c : text) show_local(static_cast<uint8_t>(c));
    EXPECT_EQ(size_of(drive_a, "CAP.TXT"), capacity);
    EXPECT_EQ(session().save_space_left, capacity - 1);
    EXPECT_TRUE(save_flush());
    EXPECT_EQ(read_file(drive_a, "CAP.TXT"), text);
}

// Capture on with no file open (as a forged or stale ZEMLAR.SAV leaves it):
// the flush makes no room, so a full buffer takes nothing more, where the
// count of space left would wrap and the bytes run on past the buffer.
TEST_F(Capture, WithNoFileAFullBufferTakesNothingMore) {
    SessionImage& s = session();
    s.save_file_handle = 0;
    s.capture_on = 1;
    s.save_fill = s.save_buffer_start;
    s.save_space_left = 3;
    const uint16_t past = static_cast<uint16_t>(s.save_buffer_start + 3);
    segment_byte(past) = 0x5A;
    for (char c : std::string("abcdefgh")) show_local(static_cast<uint8_t>(c));
    EXPECT_EQ(s.save_fill, past);
    EXPECT_EQ(s.save_space_left, 0);
    EXPECT_EQ(segment_byte(past), 0x5A);
}

TEST_F(Capture, ALineEndWithLittleSpaceLeftWritesTheBuffer) {
    settings().line_end_char = 0x0D;
    settings().line_ack_char = 0x11;
    open_save_file("CAP.TXT");
    session().capture_on = 1;
    // 4001 bytes kept (line feeds only), 499 left after them.
    std::string first;
    for (char c : text_lines(4200))
        if (c != '\r') first.push_back(c);
    first.resize(4001);
    remote_sends(first + "\r" + "tail");
    std::vector<uint64_t> sizes;
    ASSERT_TRUE(run_terminal({{[&] {
                                   uint64_t size = size_of(drive_a, "CAP.TXT");
                                   if (sizes.empty() || sizes.back() != size) sizes.push_back(size);
                                   return quiet_moments() > 20;
                               },
                               {}}}));
    EXPECT_EQ(sizes, (std::vector<uint64_t>{0, first.size()}));
    EXPECT_EQ(read_file(drive_a, "CAP.TXT"), first + "tail");
    EXPECT_EQ(sent(), "\x13\x11\x11");  // the write's hold, then the acknowledgement
}

TEST_F(Capture, ADiskThatFillsClosesTheFileAndStopsCapture) {
    ASSERT_TRUE(platform::dos_map_drive('A', drive_a.folder, 6144));
    open_save_file("CAP.TXT");
    build_key_legend();
    session().capture_on = 1;
    std::string text = text_lines(12000);
    remote_sends(text);
    // The warning, as the screen shows it when the file has just been closed.
    std::vector<std::string> rows;
    ASSERT_TRUE(run_terminal(
        {{[] { return session().save_file_handle == 0; }, {}, [&] { rows = screen_rows(); }}}));
    bool warned = false;
    for (const std::string& row : rows)
        warned = warned || row.rfind("WARNING -- DISK FULL; closing CAP.TXT ", 0) == 0;
    EXPECT_TRUE(warned);
    std::string file = read_file(drive_a, "CAP.TXT");
    EXPECT_GE(file.size(), 4500u);
    EXPECT_LT(file.size(), 9000u);
    EXPECT_EQ(file, text.substr(0, file.size()));
    EXPECT_EQ(session().capture_on, 0);
    EXPECT_EQ(session().save_file_handle, 0);
    EXPECT_EQ(session().save_file_name[0], 0);
    EXPECT_EQ(console_row(24).substr(41, 7), "f5:save");
    EXPECT_EQ(console_row(24).substr(49, 8), "f6:     ");
    // The remote was let go again.
    EXPECT_EQ(session().hold_reasons, 0);
    EXPECT_EQ(sent(), "\x13\x11\x13\x11");
    // The rest was shown, not captured: the last line is on the screen.
    EXPECT_TRUE(screen_contains(text.substr(text.rfind('\n') + 1)));
}

// The byte whose arrival found the buffer full is the one that is lost.
TEST_F(Capture, TheByteThatTriggeredAFailedFlushIsNotStored) {
    ASSERT_TRUE(platform::dos_map_drive('A', drive_a.folder, 1024));
    settings().auto_save = 1;
    open_save_file("CAP.TXT");
    session().capture_on = 1;
    std::string text = text_lines(4500);
    for (char c : text) save_char(static_cast<uint8_t>(c));
    EXPECT_EQ(session().save_space_left, 0);
    uint16_t fill = session().save_fill;
    save_char('!');
    EXPECT_EQ(session().save_file_handle, 0);
    EXPECT_EQ(session().capture_on, 0);
    // The buffer was left as it was: the byte did not go in.
    EXPECT_EQ(session().save_fill, fill);
    EXPECT_EQ(segment_byte(fill), 0);
    std::string file = read_file(drive_a, "CAP.TXT");
    EXPECT_EQ(file, text.substr(0, file.size()));
    EXPECT_EQ(file.find('!'), std::string::npos);
}

// ---- Printing ----

TEST_F(Capture, PrintingExpandsTabs) {
    struct Case {
        uint8_t increment;
        std::string in, printed;
    } cases[] = {
        {8, "\tX", "        X"},
        {8, "abc\tX", "abc     X"},
        {8, "abcdefgh\tX", "abcdefgh        X"},
        {8, "abcdefg\tX", "abcdefg X"},
        {8, "ab\r\n\tX", "ab\r\n        X"},
        {8, "ab\n\tX", "ab\n      X"},  // a line feed keeps the column
        {4, "a\t\tb", "a       b"},
        {1, "a\tb", "a b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        fresh();
        settings().tab_increment = c.increment;
        std::string error;
        ASSERT_TRUE(platform::printer_open(drive_a.folder + "/PRN.OUT", &error)) << error;
        session().print_on = 1;
        arrive(c.in);
        ASSERT_TRUE(run_terminal());
        platform::printer_close();
        EXPECT_EQ(read_file(drive_a, "PRN.OUT"), c.printed);
    }
}

TEST_F(Capture, PrintOffPrintsNothingAndFormFeedResetsTheColumn) {
    std::string error;
    ASSERT_TRUE(platform::printer_open(drive_a.folder + "/PRN.OUT", &error)) << error;
    arrive("unprinted");
    ASSERT_TRUE(run_terminal());
    session().print_on = 1;
    arrive("abc");
    ASSERT_TRUE(run_terminal({{settled(), Key("\x1bT")}}));
    arrive("\tX");
    ASSERT_TRUE(run_terminal());
    platform::printer_close();
    EXPECT_EQ(read_file(drive_a, "PRN.OUT"), "abc\f        X");
}

TEST_F(Capture, ImageModePrintsOnlyTheHexOfControlBytes) {
    settings().image_mode_display = 1;
    std::string error;
    ASSERT_TRUE(platform::printer_open(drive_a.folder + "/PRN.OUT", &error)) << error;
    session().print_on = 1;
    arrive("ab\x1b\n");
    ASSERT_TRUE(run_terminal());
    platform::printer_close();
    EXPECT_EQ(read_file(drive_a, "PRN.OUT"), "[1b][0a]\r\n");
}

}  // namespace
