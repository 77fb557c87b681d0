#include "fuzz/support/machine.h"

#include <cctype>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/idle.h"
#include "platform/lines.h"
#include "platform/process.h"
#include "shared/exec_file.h"
#include "tests/support/program_start.h"
#include "zemlar2/startup/program.h"
#include "zemlar2/state/data_segment.h"

namespace fuzzing {

namespace {

using platform::LinePort;

// Thrown from the idle hook to end a run; caught in run_bounded only.
struct RunOver {};

// One record of the peer's script.
struct Record {
    uint8_t wait;
    bool keys;
    std::string bytes;
};

// Hundredths of our silence after which the next record goes out anyway.
constexpr uint64_t kQuietTrigger = 300;

std::deque<Record> records;
bool armed = false;  // the next record is due at due_at
uint64_t due_at = 0;
uint64_t last_heard = 0;  // when we last sent a byte
std::string sent;
bool running = false;
uint64_t deadline = 0;
bool answering_message = false;
bool answering_question = false;
void (*run_check)() = nullptr;
uint64_t played_out = 0;  // when the script last had records left
unsigned idle_ticks = 0;

uint64_t now() {
    return platform::clock_monotonic_hundredths();
}

void arm_next(uint64_t from) {
    if (armed || records.empty()) return;
    armed = true;
    due_at = from + records.front().wait % 128u;
}

void peer_hears(LinePort, uint8_t byte) {
    sent.push_back(static_cast<char>(byte));
    last_heard = now();
    arm_next(last_heard);
}

void release_due_records() {
    // Keys do not wait for the line: they follow the record before.
    if (!armed && !records.empty() && records.front().keys) arm_next(now());
    if (!armed && !records.empty() && now() - last_heard > kQuietTrigger) arm_next(now());
    while (armed && now() >= due_at) {
        Record r = std::move(records.front());
        records.pop_front();
        armed = false;
        if (r.keys) {
            for (char c : r.bytes) platform::console_push_key(std::string(1, c));
        } else if (!r.bytes.empty()) {
            platform::scripted_arrive(LinePort::b, now() + 1, r.bytes);
        }
        // The record after goes out on our next byte.
    }
}

void answer_prompts() {
    std::string message_row = platform::console_row_text(24);
    bool message = message_row.find("Press ESC to continue") != std::string::npos;
    if (message && !answering_message) platform::console_push_key("\x1b");
    answering_message = message;
    std::string question_row = platform::console_row_text(20);
    bool question = question_row.find("keep trying?") != std::string::npos;
    if (question && !answering_question) {
        platform::console_push_key("N");
        platform::console_push_key("\r");
    }
    answering_question = question;
}

// Hundredths a run goes on after the script's last record went out: time
// for the program's own time-outs to act on it.
constexpr uint64_t kTail = 1500;
// Idle hundredths between two looks at the screen and two checks.
constexpr unsigned kLookEvery = 4;

void on_idle() {
    if (!running) return;
    if (now() > deadline) throw RunOver{};
    if (records.empty() && now() > played_out + kTail) throw RunOver{};
    if (++idle_ticks % kLookEvery != 0) return;
    if (run_check) run_check();
    answer_prompts();
    release_due_records();
    if (!records.empty()) played_out = now();
}

// Outlives every static, so the folder can go at exit.
char folder_name[] = "/tmp/zemlar-fuzz-XXXXXX";

std::string make_folder() {
    check(mkdtemp(folder_name) != nullptr, "the drive's folder is made");
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder_name, ignored);
    });
    return folder_name;
}

void empty_folder(const std::string& folder) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

}  // namespace

const std::string& drive_folder() {
    static const std::string folder = make_folder();
    return folder;
}

void write_drive_file(const std::string& name, const uint8_t* bytes, size_t size) {
    std::ofstream out(drive_folder() + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

void fresh_machine() {
    static bool hooked = false;
    if (!hooked) {
        platform::idle_add_hook(on_idle);
        hooked = true;
    }
    platform::interrupts_enable(false);
    platform::scripted_set_peer(LinePort::b, nullptr);
    platform::lines_close_all();
    platform::dos_close_all_handles();
    platform::dos_reset();
    empty_folder(drive_folder());
    check(platform::dos_map_drive('A', drive_folder()), "drive A: maps");
    platform::dos_set_default_drive(0);

    program_start::fresh_program_state();
    program_start::attach_scripted_port_b(peer_hears);

    // The console model keeps what it wrote for the host until taken.
    (void)platform::console_take_host_output();
    records.clear();
    armed = false;
    sent.clear();
    last_heard = now();
    answering_message = answering_question = false;
    // Keys left over from the input before.
    while (platform::dos_direct_console_input() != 0 || platform::dos_direct_console_input() != 0) {
    }
}

void play_peer(const uint8_t* script, size_t size) {
    size_t i = 0;
    while (i + 2 <= size) {
        Record r{script[i], (script[i] & 0x80) != 0, {}};
        size_t length = script[i + 1];
        i += 2;
        length = std::min(length, size - i);
        r.bytes.assign(reinterpret_cast<const char*>(script + i), length);
        i += length;
        records.push_back(std::move(r));
    }
    // The first record answers our first byte, like every other.
}

const std::string& sent_to_peer() {
    return sent;
}

bool run_bounded(const std::function<void()>& call, uint64_t limit_hundredths,
                 void (*idle_check)()) {
    deadline = now() + limit_hundredths;
    played_out = now();
    running = true;
    run_check = idle_check;
    bool finished = true;
    platform::interrupts_enable(true);
    try {
        call();
    } catch (const RunOver&) {
        finished = false;
    }
    running = false;
    run_check = nullptr;
    return finished;
}

bool run_program(const std::vector<const char*>& argv, uint64_t limit_hundredths,
                 void (*idle_check)()) {
    std::vector<const char*> args = argv;
    args.push_back(nullptr);
    // The program's break address is its own only while it runs, as on DOS.
    const platform::FarPointer break_address = platform::get_vector(platform::kBreakVector);
    // The program starts on the board as power-on leaves it, as the batch
    // file starts it: a part's programming of port B (its chip and its
    // interrupt routine) is not there to be taken for the machine's own and
    // put back, with a forged image's port elsewhere.
    platform::interrupts_enable(false);
    platform::machine_reset();
    bool ended = false;
    (void)run_bounded(
        [&] {
            try {
                zemlar2::program_main(static_cast<int>(argv.size()), args.data());
            } catch (const platform::ProcessEnd&) {
                ended = true;
            }
        },
        limit_hundredths, idle_check);
    platform::set_vector(platform::kBreakVector, break_address);
    platform::dos_close_all_handles();
    if (const char* keep = std::getenv("ZEMLAR_FUZZ_KEEP_FILES")) {
        std::error_code ignored;
        std::filesystem::copy(drive_folder(), keep,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing,
                              ignored);
    }
    return ended;
}

FileAndScript split_file_and_script(const uint8_t* data, size_t size) {
    if (size < 2) return {data, 0, data, 0};
    const size_t file_size = std::min<size_t>(data[0] | data[1] << 8, size - 2);
    return {data + 2, file_size, data + 2 + file_size, size - 2 - file_size};
}

void start_on_file(const uint8_t* data, size_t size, const char* name, size_t read_size,
                   const char* argument) {
    constexpr uint64_t kLimit = 3000;
    const FileAndScript input = split_file_and_script(data, size);
    fresh_machine();
    write_drive_file(name, input.file, input.file_size);
    play_peer(input.script, input.script_size);
    if (input.file_size > read_size)
        (void)run_program({"ZEMLAR2", argument}, kLimit, check_session_image);
    else
        (void)run_program({"ZEMLAR2"}, kLimit, check_session_image);
}

void check_no_reserved_files() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(drive_folder(), ignored)) {
        std::string name = entry.path().filename().string();
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        auto ends = [&name](const char* extension) {
            return name.size() > 4 && name.compare(name.size() - 4, 4, extension) == 0;
        };
        check(name != "ZEMLAR.SAV" && name != "ZEMLAR.CNF" && name != "AUTO.$$$" && !ends(".RDY") &&
                  !ends(".BAT"),
              "no file the system runs by itself is written from what a remote sent");
    }
}

void end_run() {
    throw RunOver{};
}

namespace {

void check_ring(const zemlar2::RingBuffer& ring, const char* what) {
    const uint32_t start = ring.start, end = ring.end, in = ring.in, out = ring.out;
    check(start > 0 && start < end, what);
    check(in >= start && in < end && out >= start && out < end, what);
    check(ring.free < end - start, what);
}

}  // namespace

void check_session_image() {
    using namespace zemlar2;
    const SessionImage& s = session();
    check_ring(s.remote_input, "remote_input ring inside the segment");
    check_ring(s.key_queue, "key_queue ring inside the segment");
    check_ring(s.printer_output, "printer_output ring inside the segment");
    check(s.save_buffer_start >= kHeapStart && s.save_buffer_start <= s.save_fill &&
              s.save_fill <= s.save_memory_top && s.save_memory_top <= kMemoryTop,
          "save buffer inside the heap");
    const uint32_t buffer = segment_address(s.send_read_buffer);
    // The position counts only while bytes are left to take there.
    check(s.send_read_count == 0 ||
              (s.send_read_position >= buffer &&
               s.send_read_position + static_cast<uint32_t>(s.send_read_count) <=
                   buffer + kSendBufferBytes),
          "send read position inside its buffer");
    check(
        s.exec_header_address == 0 ||
            (s.exec_header_address >= kHeapStart &&
             s.exec_header_address + static_cast<uint32_t>(shared::kExecHeaderSize) <= kMemoryTop),
        "state block inside the heap");
    const platform::ConsoleScreen& screen = platform::console_screen();
    check(screen.cursor_row >= 0 && screen.cursor_row < platform::ConsoleScreen::kRows &&
              screen.cursor_column >= 0 && screen.cursor_column < platform::ConsoleScreen::kColumns,
          "console cursor on the screen");
}

}  // namespace fuzzing
