// The end of a run and the session commands: EXI and the state it writes
// back into AUTO.$$$, EXE's hand-over and the restart that goes on after it,
// SET's recall of a stored setup, and SYN's bit-rate search on the virtual
// clock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "autopilot_support.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/lines.h"
#include "platform/process.h"
#include "platform/trace.h"
#include "zemlar2/autopilot/autopilot.h"
#include "zemlar2/autopilot/output_file.h"
#include "zemlar2/autopilot/run.h"
#include "zemlar2/serial/port.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/setup/setup_store.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/terminal_actions.h"

namespace {

using namespace autopilot_testing;
using platform::LinePort;
using shared::ExecHeader;
using testing_zemlar::file_exists;
using testing_zemlar::read_file;
using testing_zemlar::write_file;
using transfer_testing::link;
using transfer_testing::now;
using transfer_testing::peer_send;
using zemlar2::exec_header;
using zemlar2::session;
using zemlar2::settings;

// The last line of command pc in the trace, empty when it did not run.
std::string last_line(const Trace& trace, int pc) {
    std::vector<std::string> lines = trace.lines_of(pc);
    return lines.empty() ? std::string() : lines.back();
}

constexpr char kEsc[] = "\x1b";
constexpr const char* kCannotSave = "Cannot save the autopilot's state in AUTO.$$$";

bool starts_with(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// Where parameter n's slot lies in an execution file's bytes.
size_t slot_offset(const std::string& file, int n) {
    shared::ExecHeader h = header_of(file);
    EXPECT_NE(h.parameter_map[n], shared::kNoSlot);
    return shared::kParameterAreaOffset + h.parameter_map[n] * shared::kParameterSlotSize;
}

std::string slot_text(const std::string& file, int n) {
    return std::string(file.c_str() + slot_offset(file, n));
}

void put_slot_text(std::string& file, int n, const std::string& text) {
    size_t at = slot_offset(file, n);
    std::memset(file.data() + at, 0, shared::kParameterSlotSize);
    std::memcpy(file.data() + at, text.data(), text.size());
}

uint16_t word_at(const std::string& file, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(file[at]) | static_cast<uint8_t>(file[at + 1])
                                                                      << 8);
}

// Drive A: with room for `capacity` bytes in all.
void limit_drive(const testing_zemlar::Drive& drive, uint64_t capacity) {
    ASSERT_TRUE(platform::dos_map_drive('A', drive.folder, capacity));
    platform::dos_set_default_drive(0);
}

// Keeps a run going until the user presses ESC: then label 98.
const std::vector<std::string> kLoopUntilEsc = {"LAB(1)", "BRA(1)", "LAB(98)"};

std::vector<std::string> after_loop(std::vector<std::string> lines) {
    lines.insert(lines.begin(), kLoopUntilEsc.begin(), kLoopUntilEsc.end());
    return lines;
}

class AutopilotSession : public AutopilotBoard {
  protected:
    void SetUp() override {
        AutopilotBoard::SetUp();
        // Nothing is drawn between commands, so that a loop of commands
        // idles: the virtual clock runs and typed keys arrive.
        settings().show_status_line = 0;
        settings().plain_text_display = 0;
    }
    // Runs fn once, at the first idle moment of a run.
    void at_first_tick(std::function<void()> fn) {
        auto done = std::make_shared<bool>(false);
        link().on_tick = [fn, done] {
            if (*done || session().run_state == 0 || session().exec_header_address == 0) return;
            *done = true;
            fn();
        };
    }
    // The run of a loop that the user leaves with ESC after 20 hundredths.
    RunOutcome run_until_esc() { return run_script(60'000, {{20, kEsc}}); }
};

// ---- EXI ----

TEST_F(AutopilotSession, ExiYesWritesTheStateBackAsItIsInMemory) {
    // 0 loop, 1 EXI(YES), 2 PRO: the state changes in memory while the loop runs.
    const std::string compiled =
        compile(after_loop({"EXI(YES)", "PRO(\"/C(1) /P(2)\")", "EXI(NO)"}));
    write_file(drive, "AUTO.$$$", compiled);
    write_file(drive, "IN.TXT", "input\r\n");
    at_first_tick([] {
        ExecHeader& h = exec_header();
        h.counters[1] = 4242;
        h.counters[9] = 9;
        h.flags[3] = 1;
        std::strcpy(zemlar2::parameter_slot(2), "kept text");
        std::strcpy(zemlar2::parameter_slot(9), "nine");
        zemlar2::set_line_table_word(0, 0);
        h.line_count = 1;
        h.line_bytes = 6;
        h.default_time = 45;
        h.blank_display = 1;
        platform::DosResult in = platform::dos_open("IN.TXT", platform::OpenMode::read);
        ASSERT_TRUE(in.ok());
        h.input_file = in.value;
    });
    RunOutcome run = run_until_esc();
    ASSERT_FALSE(run.timed_out);
    EXPECT_TRUE(run.messages.empty());

    const std::string after = read_file(drive, "AUTO.$$$");
    const ExecHeader was = header_of(compiled);
    const ExecHeader h = header_of(after);
    EXPECT_EQ(h.pc, 2);
    const shared::AreaWindow* windows[] = {&h.command_window, &h.parameter_window, &h.string_window,
                                           &h.line_table_window, &h.line_store_window};
    const shared::AreaWindow* compiled_windows[] = {&was.command_window, &was.parameter_window,
                                                    &was.string_window, &was.line_table_window,
                                                    &was.line_store_window};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(windows[i]->loaded, shared::kNotLoaded) << i;
        EXPECT_EQ(windows[i]->buffer, 0) << i;
        EXPECT_EQ(windows[i]->size, compiled_windows[i]->size) << i;
        EXPECT_EQ(windows[i]->area_offset, compiled_windows[i]->area_offset) << i;
    }
    EXPECT_EQ(h.counters[1], 4242);
    EXPECT_EQ(h.counters[9], 9);
    EXPECT_EQ(h.flags[3], 1);
    EXPECT_EQ(h.flags[4], 0);
    EXPECT_EQ(h.default_time, 45);
    EXPECT_EQ(h.blank_display, 1);
    EXPECT_EQ(h.line_count, 1);
    EXPECT_EQ(h.line_bytes, 6);
    EXPECT_EQ(h.escape_label, was.escape_label);
    // What meant something only while the file ran is not kept.
    EXPECT_EQ(h.file_ref, 0);
    EXPECT_EQ(h.read_routine, 0);
    EXPECT_EQ(h.input_file, 0);
    EXPECT_EQ(std::count(std::begin(h.expansion_buffer), std::end(h.expansion_buffer), 0),
              static_cast<long>(sizeof h.expansion_buffer));
    EXPECT_EQ(word_at(after, shared::kLineTableOffset), 0);
    EXPECT_EQ(word_at(after, shared::kLineTableOffset + 2), shared::kNoLine);
    EXPECT_EQ(slot_text(after, 2), "kept text");
    EXPECT_EQ(slot_text(after, 9), "nine");
    // The command area and everything behind it are the file's own, in
    // whole 128-byte blocks from the start.
    const size_t kept = shared::kParameterAreaOffset + was.parameter_window.size;
    const size_t rounded = (kept + 128) / 128 * 128;
    EXPECT_EQ(after.size(), std::max(compiled.size(), rounded));
    EXPECT_EQ(after.substr(kept, compiled.size() - kept), compiled.substr(kept));

    // The next run starts behind the EXI, with the state it kept.
    Trace trace;
    (void)run_script();
    std::vector<std::string> lines = trace.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "run of AUTO.$$$ from 2");
    EXPECT_TRUE(starts_with(last_line(trace, 2), "    2 PRO \"4242 kept text\" = "))
        << last_line(trace, 2);
}

TEST_F(AutopilotSession, ExiNoDeletesTheFileSoTheAutoKeyFindsNone) {
    Trace trace;
    write_script(drive, {"EXI(NO)", "PRO(\"never\")"});
    RunOutcome run = run_script();
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(last_line(trace, 0), "    0 EXI 0 = 0 -> end");
    EXPECT_EQ(last_line(trace, 1), "");
    EXPECT_FALSE(file_exists(drive, "AUTO.$$$"));
    EXPECT_EQ(session().run_state, 0);
    EXPECT_FALSE(zemlar2::start_autopilot());
}

// The write-back cannot be made: the result is 0, the run ends there with a
// message, and the run's memory is given back.
TEST_F(AutopilotSession, AFailedWriteBackEndsTheRunWithAMessage) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> craft;  // the file before the run
        std::function<void()> during;             // once the run goes on
        bool file_unchanged;
    };
    const Case cases[] = {
        {"the disk is full",
         // A parameter area that reaches past the file's end: the write-back
         // lengthens the file into a cluster the drive does not have.
         [](std::string& file) {
             ExecHeader h = header_of(file);
             h.parameter_window.size = 7 * shared::kParameterSlotSize;
             put_header(file, h);
         },
         nullptr, false},
        {"AUTO.$$$ cannot be written", nullptr,
         [] {
             ExecHeader& h = exec_header();
             (void)platform::dos_close(h.file_ref);
             chmod(platform::dos_host_path("AUTO.$$$").c_str(), 0444);
             platform::DosResult reopened =
                 platform::dos_open("AUTO.$$$", platform::OpenMode::read);
             ASSERT_TRUE(reopened.ok());
             h.file_ref = reopened.value;
         },
         true},
        {"no room for the scratch in the save-file memory", nullptr,
         [] {
             const zemlar2::SessionImage& s = session();
             zemlar2::set_save_memory_top(static_cast<uint16_t>(s.save_buffer_start + 600));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Trace trace;
        std::string file = compile(after_loop({"EXI(YES)", "PRO(\"never\")"}));
        if (c.craft) c.craft(file);
        write_file(drive, "AUTO.$$$", file);
        if (!c.during) limit_drive(drive, 1024);
        if (c.during) at_first_tick(c.during);
        const uint16_t top = session().save_memory_top;
        RunOutcome run = run_until_esc();
        ASSERT_FALSE(run.timed_out);
        EXPECT_EQ(last_line(trace, 1), "    1 EXI 1 = 0 -> end");
        EXPECT_EQ(last_line(trace, 2), "");
        ASSERT_EQ(run.messages.size(), 1u);
        EXPECT_NE(run.messages[0].find(kCannotSave), std::string::npos) << run.messages[0];
        EXPECT_EQ(session().run_state, 0);
        EXPECT_EQ(session().save_memory_top, top);
        if (c.file_unchanged) {
            EXPECT_EQ(read_file(drive, "AUTO.$$$"), file);
        }
        chmod((drive.folder + "/AUTO.$$$").c_str(), 0644);
    }
}

// ---- EXE ----

// Runs AUTO.$$$ as run_script does; true when the run ended the program
// through a hand-over.
bool run_until_hand_over(RunOutcome* outcome, uint64_t esc_at) {
    bool ended = false;
    if (esc_at) link().keys_at.emplace_back(now() + esc_at, kEsc);
    transfer_testing::Outcome run = transfer_testing::run_transfer(
        [&] {
            try {
                zemlar2::run_autopilot();
            } catch (const platform::ProcessEnd&) {
                ended = true;
            }
            return 0;
        },
        60'000);
    outcome->timed_out = run.timed_out;
    outcome->messages = link().messages;
    link().messages.clear();
    link().keys_at.clear();
    return ended;
}

TEST_F(AutopilotSession, ExeHandsOverAndTheRestartGoesOnWithTheState) {
    write_file(drive, "ZEMLAR.BAT", "ZEMLAR2 %1\r\n");
    write_file(drive, "IN.TXT", "input\r\n");
    session().default_drive = 1;
    // 0 loop, 1 EXE, then what the restarted run shows of its state.
    std::string file =
        compile(after_loop({"EXE(\"echo hello > EXEOUT.TXT\")", "PRO(\"/C(1) /P(2) /L(0) /L(5)\")",
                            "SFL(F(9),F(3))", "WNI()", "EXI(NO)"}));
    // Two stored lines, as SLI leaves them in the file.
    ExecHeader h = header_of(file);
    h.line_count = 2;
    h.line_bytes = 13;
    put_header(file, h);
    file[shared::kLineTableOffset] = 0;
    file[shared::kLineTableOffset + 1] = 0;
    file[shared::kLineTableOffset + 2] = 6;
    file[shared::kLineTableOffset + 3] = 0;
    file += std::string("first\0second\0", 13);
    write_file(drive, "AUTO.$$$", file);
    const uint8_t user_xoff = settings().save_xoff_xon;
    const uint16_t user_top = session().save_memory_top;
    at_first_tick([] {
        ExecHeader& run = exec_header();
        run.counters[1] = 4242;
        run.counters[5] = 1;
        run.flags[3] = 1;
        run.default_time = 2;
        std::strcpy(zemlar2::parameter_slot(2), "kept text");
        // The lines change places in the table.
        zemlar2::set_line_table_word(0, 6);
        zemlar2::set_line_table_word(1, 0);
        ASSERT_EQ(zemlar2::open_output_file("OUT.TXT"), 1);
        platform::DosResult in = platform::dos_open("IN.TXT", platform::OpenMode::read);
        ASSERT_TRUE(in.ok());
        run.input_file = in.value;
    });
    RunOutcome run;
    ASSERT_TRUE(run_until_hand_over(&run, 20));
    EXPECT_TRUE(run.messages.empty());
    EXPECT_EQ(read_file(drive, "ZEMLAR.BAT"),
              "ZEMLAR2 %1\r\necho hello > EXEOUT.TXT\r\nA:\r\nZEMLAR AUTO\r\n");
    const std::string image = read_file(drive, "ZEMLAR.SAV");
    ASSERT_EQ(image.size(), sizeof(zemlar2::SessionImage));
    zemlar2::SessionImage saved{};
    std::memcpy(&saved, image.data(), sizeof saved);
    // The image carries the user's settings and memory, not the run's.
    EXPECT_EQ(saved.setup.settings.save_xoff_xon, user_xoff);
    EXPECT_EQ(saved.save_memory_top, user_top);
    EXPECT_EQ(saved.exec_header_address, 0);
    EXPECT_STREQ(saved.output_file_name, "OUT.TXT");
    const ExecHeader kept = header_of(read_file(drive, "AUTO.$$$"));
    EXPECT_EQ(kept.pc, 2);
    EXPECT_EQ(kept.input_file, 0);

    // The batch file starts the program again with AUTO: terminal mode runs
    // AUTO.$$$ from the command after EXE.
    Trace trace;
    testing_zemlar::RunResult restarted =
        testing_zemlar::run_program({"ZEMLAR2", "AUTO"}, {}, 1000);
    EXPECT_FALSE(restarted.stuck);
    std::vector<std::string> lines = trace.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "run of AUTO.$$$ from 2");
    EXPECT_TRUE(starts_with(last_line(trace, 2), "    2 PRO \"4242 kept text second first\" = "))
        << last_line(trace, 2);
    EXPECT_TRUE(starts_with(last_line(trace, 3), "    3 SFL 9 1 = ")) << last_line(trace, 3);
    EXPECT_TRUE(starts_with(last_line(trace, 4), "    4 WNI 2 = ")) << last_line(trace, 4);
    EXPECT_EQ(last_line(trace, 5), "    5 EXI 0 = 0 -> end");
    EXPECT_FALSE(file_exists(drive, "AUTO.$$$"));
    EXPECT_FALSE(file_exists(drive, "ZEMLAR.SAV"));
    // The output file was open before and is open again.
    EXPECT_STREQ(session().output_file_name, "OUT.TXT");
    EXPECT_NE(session().output_file_handle, 0);
}

// A refused EXE gives 0 at once: the reason shows on the message row without
// waiting for a key, the run goes on by IF/IFN (0, 1) or to label 99 (2), and
// nothing is written: AUTO.$$$, ZEMLAR.BAT and ZEMLAR.SAV are as before.
TEST_F(AutopilotSession, ARefusedExeGivesZeroAtOnceAndTheRunGoesOn) {
    // Twice over, and with "echo ", more than the 127 characters of a line.
    static const std::string seventy(70, 'x');
    const char* kSeventyX = seventy.c_str();
    struct Case {
        const char* what;
        std::string command;
        const char* parameter;  // P(1), as the remote may have filled it
        bool batch_file;
        const char* reason;
    };
    const Case cases[] = {
        {"a line feed in the text", "echo a/Nrm -f X", "", true, "it holds a line break"},
        {"a carriage return from a parameter", "echo /P(1)", "a\rrm -f X", true,
         "it holds a line break"},
        {"an end-of-file mark from a parameter", "echo /P(1)", "a\x1a", true,
         "it holds a line break"},
        {"a command longer than a batch line", "echo /P(1)/P(1)", kSeventyX, true,
         "too long for the batch file"},
        {"no ZEMLAR.BAT", "echo a", "", false, "ZEMLAR.BAT missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (c.batch_file) write_file(drive, "ZEMLAR.BAT", "ZEMLAR2 %1\r\n");
        const std::string exe = "EXE(\"" + c.command + "\")";
        std::string file = compile({"IFN " + exe + " SCO(C(1),7)", exe, "PRO(\"never\")", "LAB(99)",
                                    "SCO(C(2),9)", "SPA(P(1),\"\")"});
        put_slot_text(file, 1, c.parameter);
        write_file(drive, "AUTO.$$$", file);
        Trace trace;
        RunOutcome run;
        EXPECT_FALSE(run_until_hand_over(&run, 0));
        EXPECT_TRUE(run.messages.empty());
        EXPECT_TRUE(starts_with(last_line(trace, 0), "    0 EXE ")) << last_line(trace, 0);
        EXPECT_NE(last_line(trace, 0).find(" = 0 -> 1"), std::string::npos) << last_line(trace, 0);
        EXPECT_EQ(last_line(trace, 1), "    1 SCO 1 7 = 1 -> 2");
        EXPECT_NE(last_line(trace, 2).find(" = 0 -> 4"), std::string::npos) << last_line(trace, 2);
        EXPECT_EQ(last_line(trace, 3), "");
        EXPECT_EQ(last_line(trace, 4), "    4 SCO 2 9 = 1 -> 5");
        EXPECT_EQ(trace.lines().back(), "end: after the last command");
        // The second refusal's reason, with its command, stays on the row.
        EXPECT_NE(console_text().find(std::string("Command not run: ") + c.reason + " (command 2)"),
                  std::string::npos)
            << console_text();
        EXPECT_EQ(read_file(drive, "AUTO.$$$"), file);
        EXPECT_FALSE(file_exists(drive, "ZEMLAR.SAV"));
        if (c.batch_file) {
            EXPECT_EQ(read_file(drive, "ZEMLAR.BAT"), "ZEMLAR2 %1\r\n");
        }
        EXPECT_EQ(session().run_state, 0);
    }
}

// A hand-over that fails after the state was written (the disk too full for
// ZEMLAR.SAV) takes the state back: the file is as it was, the run goes on
// with its memory and settings, and no ZEMLAR.SAV is left.
TEST_F(AutopilotSession, AnExeWhoseHandOverFailsTakesItsStateBack) {
    write_file(drive, "ZEMLAR.BAT", "ZEMLAR2 %1\r\n");
    // A file longer than the rewritten blocks: the write-back grows nothing.
    std::string file =
        compile({"IFN EXE(\"echo hi\") SCO(C(1),7)", "PRO(\"" + std::string(120, 'p') + "\")",
                 "SCO(C(2),9)", "LAB(99)"});
    ASSERT_GT(file.size(), 640u);
    write_file(drive, "AUTO.$$$", file);
    uint64_t used = 0;
    for (const char* name : {"AUTO.$$$", "ZEMLAR.BAT"}) used += read_file(drive, name).size();
    limit_drive(drive, used + 64);
    const uint8_t user_xoff = settings().save_xoff_xon;
    const uint16_t user_top = session().save_memory_top;
    Trace trace;
    RunOutcome run;
    EXPECT_FALSE(run_until_hand_over(&run, 0));
    EXPECT_TRUE(run.messages.empty());
    EXPECT_NE(last_line(trace, 0).find(" = 0 -> 1"), std::string::npos) << last_line(trace, 0);
    EXPECT_EQ(last_line(trace, 1), "    1 SCO 1 7 = 1 -> 2");
    EXPECT_EQ(last_line(trace, 3), "    3 SCO 2 9 = 1 -> 4");
    EXPECT_NE(console_text().find("Command not run: the hand-over failed (command 0)"),
              std::string::npos)
        << console_text();
    EXPECT_EQ(read_file(drive, "AUTO.$$$"), file);
    EXPECT_FALSE(file_exists(drive, "ZEMLAR.SAV"));
    EXPECT_EQ(read_file(drive, "ZEMLAR.BAT"), "ZEMLAR2 %1\r\n");
    EXPECT_EQ(settings().save_xoff_xon, user_xoff);
    EXPECT_EQ(session().save_memory_top, user_top);
}

// ---- SET ----

// ZEMLAR.CNF with one setup, REMOTE, written by the store's own writer.
void store_remote_setup(uint16_t marker) {
    std::vector<uint8_t> buffer(zemlar2::kStoreBytes, 0);
    int handle = zemlar2::create_setup_store(buffer.data());
    ASSERT_GT(handle, 0);
    std::memcpy(buffer.data(), "REMOTE", 7);
    zemlar2::SetupRecord record = session().setup;
    record.lead_marker = marker;
    record.trail_marker = marker;
    record.settings.baud_rate = 1200;
    record.settings.full_duplex = static_cast<uint8_t>(!settings().full_duplex);
    record.settings.save_xoff_xon = 1;
    record.settings.char_delay_ms = 77;
    record.settings.remote_buffer_size = static_cast<uint16_t>(settings().remote_buffer_size + 512);
    record.settings.printer_buffer_size =
        static_cast<uint16_t>(settings().printer_buffer_size + 256);
    std::memcpy(buffer.data() + zemlar2::kStoreSlotsOffset, &record, sizeof record);
    ASSERT_EQ(zemlar2::write_setup_store(handle, buffer.data()), 0);
}

TEST_F(AutopilotSession, SetRecallsAStoredSetupButKeepsTheRunsOwnFields) {
    store_remote_setup(zemlar2::kSetupMarker);
    const zemlar2::Settings before = settings();
    // SET first, then the loop: the settings as the run has them after SET.
    write_script(drive, {"SET(\"remote\")", "LAB(1)", "BRA(1)", "LAB(98)", "EXI(NO)"});
    zemlar2::Settings during{};
    at_first_tick([&] { during = settings(); });
    Trace trace;
    RunOutcome run = run_until_esc();
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(last_line(trace, 0), "    0 SET \"remote\" = 1 -> 1");
    EXPECT_EQ(during.baud_rate, 1200);
    EXPECT_EQ(during.full_duplex, !before.full_duplex);
    // The run's XOFF/XON control and character delay, and the buffer sizes.
    EXPECT_EQ(during.save_xoff_xon, 0);
    EXPECT_EQ(during.char_delay_ms, before.char_delay_ms);
    EXPECT_EQ(during.remote_buffer_size, before.remote_buffer_size);
    EXPECT_EQ(during.printer_buffer_size, before.printer_buffer_size);
    EXPECT_STREQ(session().current_setup_name, "REMOTE");
    EXPECT_EQ(settings().baud_rate, 1200);
    EXPECT_EQ(platform::line_outputs(LinePort::b).format.bit_rate, 1200);
    EXPECT_TRUE(run.messages.empty());
}

TEST_F(AutopilotSession, SetOfASetupThatIsNotThereChangesNothing) {
    struct Case {
        const char* what;
        const char* name;
        int store;  // 0 none, 1 REMOTE stored, 2 REMOTE with a bad marker
        size_t messages;
    };
    const Case cases[] = {
        {"no ZEMLAR.CNF", "REMOTE", 0, 0},
        {"a name the store does not hold", "LOCAL", 1, 0},
        {"a record that is no setup", "REMOTE", 2, 1},
        {"a name longer than an entry", "REMOTEXXXXXXXXX", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (c.store) store_remote_setup(c.store == 1 ? zemlar2::kSetupMarker : 150);
        const zemlar2::SetupRecord before = session().setup;
        std::string name = session().current_setup_name;
        write_script(drive, {std::string("IF SET(\"") + c.name + "\") PRO(\"set\")", "EXI(NO)"});
        Trace trace;
        RunOutcome run = run_script();
        ASSERT_FALSE(run.timed_out);
        EXPECT_TRUE(starts_with(last_line(trace, 0), "    0 SET ")) << last_line(trace, 0);
        EXPECT_NE(last_line(trace, 0).find(" = 0 -> 2"), std::string::npos) << last_line(trace, 0);
        EXPECT_EQ(std::memcmp(&session().setup, &before, sizeof before), 0);
        EXPECT_EQ(session().current_setup_name, name);
        EXPECT_EQ(run.messages.size(), c.messages);
    }
}

// ---- SYN ----

// The chip's rate each time it changed during a run, with the virtual time
// from the start of the run.
struct RateLog {
    std::vector<std::pair<uint64_t, int>> changes;
    uint64_t start = 0;
    int last = 0;
};

void log_rates(const std::shared_ptr<RateLog>& log) {
    log->start = now();
    log->last = platform::line_outputs(LinePort::b).format.bit_rate;
    auto before = link().on_tick;
    link().on_tick = [log, before] {
        if (before) before();
        int rate = platform::line_outputs(LinePort::b).format.bit_rate;
        if (rate == log->last) return;
        log->last = rate;
        log->changes.emplace_back(now() - log->start, rate);
    };
}

// Starts the port at a rate, as a setup would.
void start_at(uint16_t rate) {
    settings().baud_rate = rate;
    platform::interrupts_enable(false);
    zemlar2::port_program();
    platform::interrupts_enable(true);
}

void set_carrier(bool present) {
    platform::ModemInputs modem;
    modem.dcd = present;
    modem.dsr = true;
    modem.cts = true;
    platform::scripted_set_modem(LinePort::b, modem);
}

// A run of SYN into C(2) with a third rate: its trace line, and the counter
// as the command after it showed it.
struct SynRun {
    RunOutcome run;
    std::string traced;
    std::string counter;
};

SynRun run_syn(const testing_zemlar::Drive& drive, int third) {
    write_script(drive, {"IF SYN(" + std::to_string(third) + ",C(2)) PRO(\"found\")",
                         "PRO(\"/C(2)\")", "EXI(NO)"});
    Trace trace;
    SynRun syn;
    syn.run = run_script();
    syn.traced = last_line(trace, 0);
    const std::string shown = last_line(trace, 2);
    const size_t open = shown.find('"');
    const size_t close = shown.find('"', open + 1);
    if (open != std::string::npos && close != std::string::npos)
        syn.counter = shown.substr(open + 1, close - open - 1);
    return syn;
}

TEST_F(AutopilotSession, SynWithoutCarrierGivesUpAtOnce) {
    set_carrier(false);
    peer_send("x\r\r", 1);
    SynRun syn = run_syn(drive, 2400);
    ASSERT_FALSE(syn.run.timed_out);
    EXPECT_EQ(syn.traced, "    0 SYN 2400 2 = 0 -> 2");
    EXPECT_EQ(syn.counter, "300");
    EXPECT_LT(syn.run.took, 10u);
    EXPECT_EQ(settings().baud_rate, 300);
    EXPECT_EQ(platform::line_outputs(LinePort::b).format.bit_rate, 300);
}

TEST_F(AutopilotSession, SynTakesTwoCarriageReturnsAsTheRightRate) {
    start_at(1200);
    // Bit 7 does not count: a CR with parity is a CR.
    peer_send("\r\x8d", 50);
    SynRun syn = run_syn(drive, 2400);
    ASSERT_FALSE(syn.run.timed_out);
    EXPECT_EQ(syn.traced, "    0 SYN 2400 2 = 1 -> 1");
    EXPECT_EQ(syn.counter, "1200");
    EXPECT_GE(syn.run.took, 50u);
    EXPECT_LT(syn.run.took, 60u);
    EXPECT_EQ(settings().baud_rate, 1200);
}

// A caller at another rate: each byte that is no CR moves to the next rate,
// which settles for 250 ms before anything received counts again.
TEST_F(AutopilotSession, SynStepsThroughTheRatesAgainstACaller) {
    struct Case {
        int third;
        int after_1200;
    };
    for (const Case& c : {Case{2400, 2400}, Case{0, 300}}) {
        SCOPED_TRACE(c.third);
        TearDown();
        SetUp();
        peer_send("x", 100);    // at 300: garbage, to 1200
        peer_send("\r", 110);   // while 1200 settles: thrown away
        peer_send("\ry", 200);  // one CR, then garbage: to the next rate
        peer_send("\r", 300);   // one CR...
        peer_send("\r", 350);   // ...and the second
        auto log = std::make_shared<RateLog>();
        log_rates(log);
        SynRun syn = run_syn(drive, c.third);
        ASSERT_FALSE(syn.run.timed_out);
        EXPECT_EQ(syn.traced, "    0 SYN " + std::to_string(c.third) + " 2 = 1 -> 1");
        EXPECT_EQ(syn.counter, std::to_string(c.after_1200));
        ASSERT_EQ(log->changes.size(), 2u);
        EXPECT_NEAR(static_cast<double>(log->changes[0].first), 100, 3);
        EXPECT_EQ(log->changes[0].second, 1200);
        EXPECT_NEAR(static_cast<double>(log->changes[1].first), 200, 3);
        EXPECT_EQ(log->changes[1].second, c.after_1200);
        EXPECT_NEAR(static_cast<double>(syn.run.took), 350, 3);
        EXPECT_EQ(settings().baud_rate, c.after_1200);
    }
}

// A search that finds nothing puts the rate it started with back.
TEST_F(AutopilotSession, SynThatFindsNothingPutsTheStartRateBack) {
    struct Case {
        const char* what;
        uint64_t carrier_lost_at;  // 0: never
        uint64_t took;
    };
    const Case cases[] = {
        {"30 seconds without two CRs", 0, 3000},
        {"the carrier goes", 500, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        peer_send("x", 100);  // to 1200
        peer_send("\r", 200);
        const uint64_t start = now();
        const uint64_t lost_at = c.carrier_lost_at;
        link().on_tick = [start, lost_at] {
            if (lost_at != 0 && now() - start >= lost_at) set_carrier(false);
        };
        auto log = std::make_shared<RateLog>();
        log_rates(log);
        SynRun syn = run_syn(drive, 2400);
        ASSERT_FALSE(syn.run.timed_out);
        EXPECT_EQ(syn.traced, "    0 SYN 2400 2 = 0 -> 2");
        EXPECT_EQ(syn.counter, "300");
        EXPECT_NEAR(static_cast<double>(syn.run.took), static_cast<double>(c.took), 3);
        ASSERT_EQ(log->changes.size(), 1u);
        EXPECT_EQ(log->changes[0].second, 1200);
        EXPECT_EQ(settings().baud_rate, 300);
        EXPECT_EQ(platform::line_outputs(LinePort::b).format.bit_rate, 300);
    }
}

}  // namespace
