/*
 * Carries an autopilot test from script text to observed results. A test sets up the program, may
 * install a responder, writes a compiled script to the drive and runs it; afterwards it reads the
 * trace, the bytes the remote heard and the screen. Bytes the program sends reach a callback that
 * records them and sends back the responder's answers, all through variables private to this
 * namespace. Set-up clears those variables, so it has to come before a responder is installed. A
 * trace has to exist before the run it is meant to record.
 */
#include "autopilot_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/console.h"
#include "platform/trace.h"
#include "shared/command_table.h"
#include "tests/support/command_table.h"
#include "zemcomp/compiler.h"
#include "zemlar2/autopilot/autopilot.h"
#include "zemlar2/autopilot/run_events.h"
#include "zemlar2/state/data_segment.h"

namespace autopilot_testing {

namespace {

using transfer_testing::link;

// Shared by the line callback and the accessors below. The record of bytes outlives tear-down and
// is emptied only by the next set-up.
Responder responder;
std::string heard;
std::string line_so_far;

// Splits the sent bytes into lines at CR. LF is left out of the line but kept in the full record,
// so after "a\r\nb\r" the responder has seen "a" and "b". A lone CR calls it with an empty line,
// and an empty answer sends nothing.
void remote_hears(uint8_t byte) {
    heard.push_back(static_cast<char>(byte));
    if (byte == '\r') {
        std::string line = line_so_far;
        line_so_far.clear();
        if (responder) {
            std::string answer = responder(line);
            if (!answer.empty()) transfer_testing::peer_send(answer);
        }
    } else if (byte != '\n') {
        line_so_far.push_back(static_cast<char>(byte));
    }
}

// The start of a line of command pc: its index right-aligned in five columns.
std::string pc_prefix(int pc) {
    char head[16];
    std::snprintf(head, sizeof head, "%5d ", pc);
    return head;
}

}  // namespace

Trace::Trace() {
    char name[] = "/tmp/zemlar-trace-XXXXXX";
    int fd = mkstemp(name);
    // mkstemp is used only to reserve a unique name; the trace is opened by path, so this
    // descriptor is not needed.
    if (fd >= 0) close(fd);
    path = name;
    std::string error;
    EXPECT_TRUE(platform::trace_open(path, &error)) << error;
}

Trace::~Trace() {
    // Closed before the file is removed, so the trace no longer writes to a path that is going
    // away.
    platform::trace_close();
    std::remove(path.c_str());
}

std::vector<std::string> Trace::lines() const {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<std::string> Trace::lines_of(int pc) const {
    // The padding keeps indexes apart: 2 gives four blanks, "2" and a blank, which cannot match
    // the line of command 12.
    const std::string prefix = pc_prefix(pc);
    std::vector<std::string> out;
    for (const std::string& line : lines())
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

int Trace::result_of(int pc) const {
    std::vector<std::string> mine = lines_of(pc);
    if (mine.empty()) return -1;
    // Searches from the end because a quoted argument may itself contain " = ". In `    2 PRO "X7"
    // = 1 -> 3` the number starts after the last one, and stoi stops at the blank, giving 1. A
    // line without a result also yields -1.
    size_t at = mine.front().rfind(" = ");
    return at == std::string::npos ? -1 : std::stoi(mine.front().substr(at + 3));
}

std::string Trace::text_of(int pc) const {
    std::vector<std::string> mine = lines_of(pc);
    if (mine.empty()) return {};
    const std::string& line = mine.front();
    size_t i = line.find('"');
    std::string text;
    if (i == std::string::npos) return text;
    for (++i; i < line.size() && line[i] != '"'; ++i) {
        // A backslash that ends the line has nothing to escape and is kept as it is.
        if (line[i] != '\\' || i + 1 >= line.size()) {
            text += line[i];
            continue;
        }
        char c = line[++i];
        if (c == 'r') {
            text += '\r';
        } else if (c == 'n') {
            text += '\n';
        } else if (c == 't') {
            text += '\t';
        } else if (c == 'x' && i + 2 < line.size()) {
            // Two hex digits make one byte: "\x1b" becomes 27. The index then rests on the second
            // digit, and the loop steps past it.
            text += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            // Other escaped characters stand for themselves, so an escaped quote joins the text
            // instead of ending it.
            text += c;
        }
    }
    return text;
}

std::string compile(const std::vector<std::string>& lines) {
    const zemcomp::CommandTable& table = command_table::in_key_order();
    std::string script;
    for (const std::string& line : lines) script += line + "\r\n";
    zemcomp::Compilation c;
    zemcomp::CompileStatus status = zemcomp::compile_text(&c, &table, script);
    zemcomp::ExecImage image;
    if (status != zemcomp::CompileStatus::ok || !zemcomp::build_exec_image(c, &image)) {
        // ADD_FAILURE does not stop the test: the caller gets an empty string, and write_script
        // then writes an empty file.
        ADD_FAILURE() << "the script does not compile: " << c.fatal << c.console;
        return {};
    }
    std::vector<uint8_t> bytes = zemcomp::exec_image_bytes(image);
    return std::string(bytes.begin(), bytes.end());
}

void write_script(const testing_zemlar::Drive& drive, const std::vector<std::string>& lines,
                  const std::string& name) {
    testing_zemlar::write_file(drive, name, compile(lines));
}

void write_script_with_map(const testing_zemlar::Drive& drive,
                           const std::vector<std::string>& lines, const std::string& script_name) {
    // Compiles here instead of calling compile, because the map is built from the compilation and
    // the image, not from the file bytes. On failure neither file is written.
    const zemcomp::CommandTable& table = command_table::in_key_order();
    std::string script;
    for (const std::string& line : lines) script += line + "\r\n";
    zemcomp::Compilation c;
    zemcomp::ExecImage image;
    if (zemcomp::compile_text(&c, &table, script) != zemcomp::CompileStatus::ok ||
        !zemcomp::build_exec_image(c, &image)) {
        ADD_FAILURE() << "the script does not compile: " << c.fatal << c.console;
        return;
    }
    const std::vector<uint8_t> file = zemcomp::exec_image_bytes(image);
    const std::vector<uint8_t> map = zemcomp::source_map_bytes(c, image, script_name);
    testing_zemlar::write_file(drive, "AUTO.$$$", std::string(file.begin(), file.end()));
    testing_zemlar::write_file(drive, "AUTO.MAP", std::string(map.begin(), map.end()));
}

shared::ExecHeader header_of(const std::string& file) {
    shared::ExecHeader h{};
    // A file shorter than the header fills only the front of it; the remaining fields stay zero.
    std::memcpy(&h, file.data(), std::min(file.size(), sizeof h));
    return h;
}

void put_header(std::string& file, const shared::ExecHeader& header) {
    // A short file is padded with zeros to header size; in a longer one the bytes after the header
    // are untouched.
    if (file.size() < sizeof header) file.resize(sizeof header);
    std::memcpy(file.data(), &header, sizeof header);
}

void set_responder(Responder r) {
    responder = std::move(r);
}

std::string remote_heard() {
    return heard;
}

testing_zemlar::Drive set_up_autopilot() {
    testing_zemlar::Drive drive = transfer_testing::set_up_transfer();
    // The DEFAULT setup's transfers: text capture and text send.
    zemlar2::settings().save_block_transfer = 0;
    zemlar2::settings().send_block_transfer = 0;
    responder = nullptr;
    heard.clear();
    line_so_far.clear();
    link().on_byte = remote_hears;
    // What an earlier test's runs left in the record of the last end.
    zemlar2::forget_last_run_end();
    return drive;
}

void tear_down_autopilot() {
    // Drops whatever the test's responder captured before the next test begins.
    responder = nullptr;
    transfer_testing::tear_down_transfer();
}

RunOutcome run_script(uint64_t limit, const std::vector<std::pair<uint64_t, std::string>>& keys) {
    const uint64_t start = transfer_testing::now();
    // Key times are relative to the run: with the clock at 50, a key at 300 is typed at 350.
    for (const auto& [at, key] : keys) link().keys_at.emplace_back(start + at, key);
    transfer_testing::Outcome outcome = transfer_testing::run_transfer(
        [] {
            zemlar2::run_autopilot();
            return 0;
        },
        limit);
    RunOutcome run;
    run.timed_out = outcome.timed_out;
    run.took = outcome.took;
    run.messages = link().messages;
    // Messages and untyped keys are cleared so that a second run in the same test starts without
    // them.
    link().messages.clear();
    link().keys_at.clear();
    return run;
}

std::vector<std::string> screen_lines() {
    const zemlar2::SessionImage& s = zemlar2::session();
    std::vector<std::string> lines;
    for (int row = 0; row < zemlar2::kScreenLines; ++row) {
        // The screen copy is a ring whose top row moves as the screen scrolls. With 24 lines and
        // the top at 5, row 20 is found at index 1.
        const char* copy = s.screen_copy[(s.screen_top + row) % zemlar2::kScreenLines];
        // The length is bounded because a full line need not end in a NUL.
        std::string line(copy, strnlen(copy, zemlar2::kScreenLineBytes));
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string console_text() {
    std::string text;
    for (int row = 0; row < 25; ++row) text += platform::console_row_text(row) + "\n";
    return text;
}

}  // namespace autopilot_testing
