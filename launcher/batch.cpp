#include "launcher/batch.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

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

// Reads the line that starts at *offset; false at the end of the file.
bool read_line(const std::string& name, uint32_t* offset, std::string* line) {
    platform::DosResult opened = platform::dos_open(name.c_str(), platform::OpenMode::read);
    if (!opened.ok()) return false;
    bool found = false;
    if (platform::dos_seek(opened.value, static_cast<int32_t>(*offset), platform::SeekOrigin::start)
            .ok()) {
        line->clear();
        uint8_t byte = 0;
        for (;;) {
            platform::DosResult read = platform::dos_read(opened.value, &byte, 1);
            if (!read.ok() || read.value == 0 || byte == 0x1A) break;
            found = true;
            ++*offset;
            if (byte == '\n') break;
            if (byte != '\r') line->push_back(static_cast<char>(byte));
        }
    }
    (void)platform::dos_close(opened.value);
    return found;
}

void say(const char* text) {
    platform::console_suspend();
    std::fputs(text, stderr);
    std::fflush(stderr);
    platform::console_resume();
}

// Runs a host program with the terminal given back to it meanwhile.
void run_host(const std::vector<std::string>& argv) {
    std::string folder =
        platform::dos_drive_folder(static_cast<uint8_t>(platform::dos_get_default_drive() + 1));
    platform::console_suspend();
    // Like a shell, let the child have Ctrl-C and Ctrl-\ while it runs.
    struct sigaction ignore {
    }, old_int{}, old_quit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    pid_t child = fork();
    if (child == 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    if (child > 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            if (platform::stop_request() == SIGTERM || platform::stop_request() == SIGHUP)
                kill(child, SIGTERM);
        }
    }
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    platform::console_resume();
    platform::check_stop_request();
}

void run_program(const std::vector<std::string>& words) {
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    platform::lines_release_holds();
    platform::interrupts_enable(true);
    try {
        zemlar2::program_main(static_cast<int>(words.size()), argv.data());
    } catch (const platform::ProcessEnd&) {
    }
    // DOS closes what the program left open.
    platform::dos_close_all_handles();
    platform::interrupts_enable(true);
}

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
    if (!word.empty()) words.push_back(word);
    return words;
}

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

void run_batch(const std::string& first_name, const std::vector<std::string>& arguments) {
    std::string name = first_name;
    std::vector<std::string> parameters{name.substr(0, name.find('.'))};
    parameters.insert(parameters.end(), arguments.begin(), arguments.end());
    uint32_t offset = 0;
    std::string raw;
    while (read_line(name, &offset, &raw)) {
        std::string line = substitute(raw, parameters);
        std::vector<std::string> words = split_words(line);
        if (words.empty()) continue;
        std::string command = upper(words[0]);
        if (command.size() == 2 && std::isalpha(static_cast<unsigned char>(command[0])) &&
            command[1] == ':') {
            auto drive = static_cast<uint8_t>(command[0] - 'A');
            if (platform::dos_drive_folder(static_cast<uint8_t>(drive + 1)).empty()) {
                say("Invalid drive\r\n");
            } else {
                platform::dos_set_default_drive(drive);
            }
            continue;
        }
        if (command == "REM" || command[0] == ':') continue;
        if (command == "ZEMLAR2") {
            run_program(words);
            continue;
        }
        if (command == "ZEMCOMP") {
            if (compiler_path.empty() || access(compiler_path.c_str(), X_OK) != 0) {
                say("Bad command or file name\r\n");
                continue;
            }
            std::vector<std::string> argv{compiler_path};
            argv.insert(argv.end(), words.begin() + 1, words.end());
            run_host(argv);
            continue;
        }
        std::string chained;
        if (is_batch_file(command, &chained)) {
            // A batch file started from a batch file takes over.
            name = chained;
            parameters.assign(words.begin(), words.end());
            parameters[0] = upper(words[0]);
            offset = 0;
            continue;
        }
        run_host({"/bin/sh", "-c", line});
    }
}

}  // namespace launcher
