/*
 * Walks a DOS batch file one line at a time, keeping only the current file name, a byte offset and
 * the parameters from one line to the next. run_batch has each line read, its % parameters filled
 * in and its words split, then chooses who handles it: a drive change, the ZEMLAR2 program inside
 * this process, the compiler, another batch file, or the host shell for the rest. The compiler's
 * path is shared state, to be set before a ZEMCOMP line comes up.
 */
#include "launcher/batch.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "launcher/batch_events.h"
#include "launcher/host_command.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/lines.h"
#include "platform/process.h"
#include "zemlar2/startup/program.h"

namespace launcher {

namespace {

std::string compiler_path;

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Goes to the host's stderr instead of through DOS output, hence the suspend and resume around it;
// the flush comes before the resume so that no text is left over.
void say(const char* text) {
    platform::console_suspend();
    std::fputs(text, stderr);
    std::fflush(stderr);
    platform::console_resume();
}

// Text on the console, as DOS writes its own.
void put(const char* text) {
    for (const char* c = text; *c; ++c) platform::dos_display_output(static_cast<uint8_t>(*c));
    platform::console_flush();
}

// DOS's question after a Ctrl-C in a batch job: true for Y, and when no
// answer can come (the keyboard is gone); other keys are passed over.
bool terminate_batch_job() {
    put("^C\r\nTerminate batch job (Y/N)? ");
    for (;;) {
        uint8_t key = platform::dos_console_input_no_echo();
        if (key == 0) return true;
        char answer = static_cast<char>(std::toupper(key));
        if (answer == 'Y' || answer == 'N') {
            // The key was read without echo, so the answer is shown here, in upper case even when
            // typed as y or n.
            char echo[] = {answer, '\r', '\n', 0};
            put(echo);
            return answer == 'Y';
        }
    }
}

void run_program(const std::vector<std::string>& words) {
    std::vector<const char*> argv;
    // These pointers borrow from words, which must stay unchanged while the program runs; the null
    // after them ends argv as for a C main.
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    platform::lines_release_holds();
    // DOS keeps a program's break address only while the program runs.
    platform::FarPointer break_address = platform::get_vector(platform::kBreakVector);
    platform::interrupts_enable(true);
    note_program_start(words);
    // The program can end by returning or by throwing ProcessEnd from any depth; both ways go on
    // to the clean-up below, which leaves the next batch line a fresh start.
    try {
        zemlar2::program_main(static_cast<int>(words.size()), argv.data());
    } catch (const platform::ProcessEnd&) {
    }
    platform::set_vector(platform::kBreakVector, break_address);
    // DOS closes what the program left open.
    platform::dos_close_all_handles();
    // A program that ended for a signal leaves no line more to run.
    platform::check_stop_request();
    platform::interrupts_enable(true);
}

// Runs our compiler with the drives as ZEMLAR2 has them, sizes included, so
// that it writes within the same limits; its command line stays as typed.
int run_compiler(const std::vector<std::string>& argv) {
    // The child inherits this process's environment, so the drives are set here for the compiler
    // and removed after it. Each entry is cut at its first '=', so a value may hold more of them.
    for (const std::string& variable : platform::dos_drive_environment()) {
        size_t equals = variable.find('=');
        setenv(variable.substr(0, equals).c_str(), variable.c_str() + equals + 1, 1);
    }
    int status = run_host(argv);
    for (const std::string& name : platform::dos_drive_variable_names()) unsetenv(name.c_str());
    return status;
}

// Takes bare names only: next is looked up as NEXT.BAT, while a word with a drive, path or
// extension is refused and goes to the shell.
bool is_batch_file(const std::string& word, std::string* name) {
    if (word.empty() || word.find_first_of(":\\/.") != std::string::npos) return false;
    *name = upper(word) + ".BAT";
    return !platform::dos_host_path(name->c_str()).empty();
}

}  // namespace

void set_compiler_path(const std::string& path) {
    compiler_path = path;
}

std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(word), word.clear();
        } else {
            word.push_back(c);
        }
    }
    // The last word has no blank after it to push it. A blank line gives no words, which run_batch
    // skips.
    if (!word.empty()) words.push_back(word);
    return words;
}

// One pass from left to right, so a % inside an inserted parameter is not replaced again. With %1
// as x and no %5, "%1 %10 %% [%5]" becomes "x x0 % []"; a % before any other character stays.
std::string substitute(const std::string& line, const std::vector<std::string>& parameters) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '%' && i + 1 < line.size()) {
            char next = line[i + 1];
            if (next >= '0' && next <= '9') {
                size_t n = static_cast<size_t>(next - '0');
                if (n < parameters.size()) out += parameters[n];
                ++i;
                continue;
            }
            if (next == '%') {
                out.push_back('%');
                ++i;
                continue;
            }
        }
        out.push_back(line[i]);
    }
    return out;
}

LineRead read_batch_line(const std::string& name, uint32_t* offset, std::string* line) {
    platform::DosResult opened = platform::dos_open(name.c_str(), platform::OpenMode::read);
    if (!opened.ok())
        return opened.error == platform::DosError::file_not_found ? LineRead::missing
                                                                  : LineRead::unreadable;
    // Stands until a byte is read, so a failed seek or first read is reported as unreadable.
    LineRead result = LineRead::unreadable;
    if (platform::dos_seek(opened.value, static_cast<int32_t>(*offset), platform::SeekOrigin::start)
            .ok()) {
        line->clear();
        uint8_t byte = 0;
        for (;;) {
            platform::DosResult read = platform::dos_read(opened.value, &byte, 1);
            if (!read.ok()) break;
            // 0x1A is DOS's end-of-file character. It is not counted in *offset, so after a last
            // line without a newline the next call meets the end again and returns end.
            if (read.value == 0 || byte == 0x1A) {
                if (result == LineRead::unreadable) result = LineRead::end;
                break;
            }
            result = LineRead::line;
            // Counts CR and LF too, though neither is stored: "DIR\r\n" read from offset 0 gives
            // DIR and leaves the offset at 5.
            ++*offset;
            if (byte == '\n') break;
            if (byte != '\r') line->push_back(static_cast<char>(byte));
        }
    }
    (void)platform::dos_close(opened.value);
    return result;
}

int run_batch(const std::string& first_name, const std::vector<std::string>& arguments,
              std::string* error) {
    std::string name = first_name;
    std::vector<std::string> parameters{name.substr(0, name.find('.'))};
    parameters.insert(parameters.end(), arguments.begin(), arguments.end());
    uint32_t offset = 0;
    bool ran = false;  // a line of this batch file was a command
    std::string raw;
    for (;;) {
        if (platform::console_take_break_key() && terminate_batch_job()) return kBatchTerminated;
        switch (read_batch_line(name, &offset, &raw)) {
            case LineRead::line:
                break;
            case LineRead::end:
                // One that ran and simply ended is DOS's normal end.
                if (ran) return kBatchEnded;
                *error = "batch file " + name + " holds no command";
                return kBatchUnusable;
            case LineRead::missing:
                *error = "batch file " + name + " is missing";
                return kBatchUnusable;
            case LineRead::unreadable:
                *error = "batch file " + name + " cannot be read (a folder, or not readable)";
                return kBatchUnusable;
        }
        std::string line = substitute(raw, parameters);
        std::vector<std::string> words = split_words(line);
        if (words.empty()) continue;
        std::string command = upper(words[0]);
        // Remarks and labels do not set ran, so a file holding nothing else ends as
        // kBatchUnusable.
        if (command == "REM" || command[0] == ':') continue;
        ran = true;
        if (command.size() == 2 && std::isalpha(static_cast<unsigned char>(command[0])) &&
            command[1] == ':') {
            // Drives count from 0 here but from 1 for dos_drive_folder: B: is drive 1, and its
            // folder is asked for as 2.
            auto drive = static_cast<uint8_t>(command[0] - 'A');
            if (platform::dos_drive_folder(static_cast<uint8_t>(drive + 1)).empty()) {
                say("Invalid drive\r\n");
            } else {
                platform::dos_set_default_drive(drive);
            }
            continue;
        }
        if (command == "ZEMLAR2") {
            run_program(words);
            continue;
        }
        // The shell gets the whole line, not the split words, so its quotes, pipes and
        // redirections still work.
        std::vector<std::string> argv{"/bin/sh", "-c", line};
        if (command == "ZEMCOMP") {
            if (compiler_path.empty() || access(compiler_path.c_str(), X_OK) != 0) {
                say("Bad command or file name\r\n");
                continue;
            }
            argv = {compiler_path};
            argv.insert(argv.end(), words.begin() + 1, words.end());
        } else {
            std::string chained;
            if (is_batch_file(command, &chained)) {
                // A batch file started from a batch file takes over.
                name = chained;
                // For "next a b", %0 becomes NEXT, %1 a and %2 b. Nothing of the old file is kept,
                // so control does not come back to it.
                parameters.assign(words.begin(), words.end());
                parameters[0] = upper(words[0]);
                offset = 0;
                ran = false;
                continue;
            }
        }
        note_host_command(line);
        const int status = command == "ZEMCOMP" ? run_compiler(argv) : run_host(argv);
        note_host_command_ended(status);
        if (ended_by_ctrl_c(status) && terminate_batch_job()) return kBatchTerminated;
    }
}

}  // namespace launcher
