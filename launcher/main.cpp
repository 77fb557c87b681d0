// zemlar: the machine (console, serial lines, printer, drives) and DOS's
// batch processor, which runs ZEMLAR.BAT and through it the program.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/batch.h"
#include "launcher/exit_status.h"
#include "launcher/options.h"
#include "launcher/run_script.h"
#include "launcher/run_session.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/lines.h"
#include "platform/process.h"
#include "platform/start_options.h"
#include "platform/trace.h"
#include "zemlar2/autopilot/run_events.h"
#include "zemlar2/disks/file_names.h"
#include "zemlar2/startup/batch_file.h"
#include "zemlar2/startup/program.h"
#include "zemlar2/state/data_segment.h"

namespace {

std::string folder_of_executable() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    path[n] = 0;
    std::string p(path);
    return p.substr(0, p.rfind('/'));
}

// What the user typed ZEMLAR for: the batch file with its one line.
bool ensure_batch_file(std::string* error) {
    if (!platform::dos_host_path(zemlar2::kBatchFileName).empty()) return true;
    if (zemlar2::replace_batch_file(zemlar2::kBatchFirstLine, sizeof zemlar2::kBatchFirstLine - 1))
        return true;
    *error = std::string("cannot create ") + zemlar2::kBatchFileName + " in " +
             platform::dos_drive_folder(1) + " (a read-only folder, or a full disk)";
    return false;
}

bool set_up_drives(const launcher::Options& options) {
    platform::dos_reset();
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd) || !platform::dos_map_drive('A', cwd)) {
        std::fprintf(stderr, "zemlar: cannot use the current folder as drive A:\n");
        return false;
    }
    for (const launcher::DriveOption& d : options.drives) {
        if (!platform::dos_map_drive(d.letter, d.folder, d.capacity)) {
            std::fprintf(stderr, "zemlar: %s--drive %c: folder \"%s\" does not exist\n",
                         d.origin.c_str(), d.letter, d.folder.c_str());
            return false;
        }
    }
    return true;
}

// A closed standard descriptor would be taken by the next file opened, and
// what is meant for standard output would go into that file: each is kept
// open, on /dev/null when it came closed.
void keep_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int none = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (none >= 0 && none != fd) {
            dup2(none, fd);
            close(none);
        }
    }
}

// Each line of `text` on stderr, after "zemlar: " and `prefix`, ending in `suffix`.
void tell_lines(const std::string& text, const char* prefix, const char* suffix) {
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        std::fprintf(stderr, "zemlar: %s%s%s\n", prefix, text.substr(at, end - at).c_str(), suffix);
}

}  // namespace

int main(int argc, char** argv) {
    keep_standard_descriptors();
    launcher::Options options;
    std::string error;
    if (!launcher::parse_options(argc, argv, &options, &error)) {
        // A profile file's fault is its one line: FILE:LINE: why.
        std::fprintf(stderr, "zemlar: %s\n%s", error.c_str(),
                     options.profile_fault ? "" : launcher::usage_line());
        return launcher::kExitUsage;
    }
    if (options.help) {
        std::fputs(launcher::help_text().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("zemlar %d.%02d\n", zemlar2::kVersionMajor, zemlar2::kVersionMinor);
        return 0;
    }
    if (options.profiles_list) {
        for (const std::string& name : options.profile_names) std::printf("%s\n", name.c_str());
        return 0;
    }
    // As cd FOLDER && zemlar: drive A:, and every relative path from here on.
    if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) {
        std::fprintf(stderr, "zemlar: %s--folder %s: %s\n",
                     launcher::origin_of(options, "folder").c_str(), options.folder.c_str(),
                     std::strerror(errno));
        return launcher::kExitUsage;
    }
    if (!set_up_drives(options)) return launcher::kExitUsage;
    for (const launcher::LineOption& line : options.lines) {
        if (!platform::lines_configure(line.name, line.value, &error)) {
            std::fprintf(stderr, "zemlar: %s%s\n", line.origin.c_str(), error.c_str());
            return launcher::kExitUsage;
        }
    }
    if (!platform::printer_open(options.printer, &error)) {
        std::fprintf(stderr, "zemlar: %sprinter: %s\n",
                     launcher::origin_of(options, "printer").c_str(), error.c_str());
        return launcher::kExitUsage;
    }
    if (!options.trace.empty() && !platform::trace_open(options.trace, &error)) {
        std::fprintf(stderr, "zemlar: trace: %s\n", error.c_str());
        platform::printer_close();
        return launcher::kExitUsage;
    }
    std::string compiler = folder_of_executable() + "/zemcomp";
    if (!launcher::open_run_outputs(options, &error)) {
        std::fprintf(stderr, "zemlar: %s\n", error.c_str());
        platform::trace_close();
        platform::printer_close();
        return launcher::kExitUsage;
    }
    if (!options.run.empty() && !launcher::prepare_run_script(options.run, compiler, &error)) {
        std::fprintf(stderr, "zemlar: %s%s\n", launcher::origin_of(options, "run").c_str(),
                     error.c_str());
        launcher::close_run_outputs();
        platform::trace_close();
        platform::printer_close();
        return launcher::kExitUsage;
    }
    platform::set_start_setup_name(options.setup);
    // The login shell on a pty line is told the terminal the program's
    // display makes of its screen: plain text shows escape sequences as text.
    platform::lines_set_terminal_type(
        [] { return zemlar2::settings().plain_text_display ? "dumb" : "h19"; });
    platform::install_signal_handlers();
    platform::machine_reset();
    // The whole run, lines and hand-overs included.
    if (options.timeout != 0) platform::stop_after(options.timeout);
    // A line the user named that cannot be opened ends us here, before the
    // screen is taken and the message lost under it.
    std::string report;
    bool lines_opened = platform::lines_open_all(&report);
    tell_lines(report, "", "");
    if (!lines_opened) {
        platform::lines_close_all();
        platform::printer_close();
        launcher::close_run_outputs();
        return launcher::kExitLineUnusable;
    }
    // Said once, while the user can still read it: slave mode asks no one
    // for a login.
    tell_lines(platform::lines_answering_others(), "warning: ",
               " takes callers from other machines; in slave mode they get the files of the "
               "drives without a login");
    if (!launcher::open_run_console(options, &error)) {
        std::fprintf(stderr, "zemlar: %s\n", error.c_str());
        platform::lines_close_all();
        launcher::close_run_outputs();
        return launcher::kExitFailed;
    }
    launcher::set_compiler_path(compiler);

    int status = launcher::kBatchUnusable;
    error.clear();
    try {
        if (ensure_batch_file(&error))
            status = launcher::run_batch(zemlar2::kBatchFileName, options.arguments, &error);
    } catch (const platform::MachineStop& stop) {
        if (stop.signal_number > 0) {
            status = 128 + stop.signal_number;
            // Stopped before the program's break routine could tell it.
            zemlar2::note_run_stopped(zemlar2::RunEndReason::signal, stop.signal_number);
        } else {
            // The machine's own stop, once the program has ended as Quit does.
            status = launcher::kBatchEnded;
            if (platform::stop_request() == platform::kStopTimeout)
                zemlar2::note_run_stopped(zemlar2::RunEndReason::time_out, 0);
        }
    }
    platform::console_close();
    platform::dos_close_all_handles();
    platform::lines_close_all();
    platform::printer_close();
    platform::trace_close();
    if (!options.run.empty()) status = launcher::run_exit_status(status, options.exit_counter);
    launcher::close_run_outputs();
    // Told once the screen is given back.
    if (!error.empty()) std::fprintf(stderr, "zemlar: %s\n", error.c_str());
    return status;
}
