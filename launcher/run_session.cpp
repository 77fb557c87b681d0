#include "launcher/run_session.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "launcher/batch.h"
#include "launcher/exit_status.h"
#include "platform/console.h"
#include "platform/console_feed.h"
#include "platform/events.h"
#include "platform/process.h"
#include "platform/screen_lines.h"

namespace launcher {

namespace {

int log_fd = -1;
int last_command_status = -1;

platform::LineStamp stamp_of(TimestampKind kind) {
    switch (kind) {
        case TimestampKind::since_start:
            return platform::LineStamp::since_start;
        case TimestampKind::clock:
            return platform::LineStamp::clock;
        default:
            return platform::LineStamp::none;
    }
}

void line_event(const std::string& text) {
    platform::EventLine line;
    platform::event_begin(line, "line");
    platform::event_utf8(line, "text", text);
    platform::event_write(line);
}

}  // namespace

bool open_run_outputs(const Options& options, std::string* error) {
    if (!options.log.empty()) {
        // For its owner alone: what the remote echoed of a login is in it.
        log_fd = open(options.log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (log_fd < 0) {
            *error = "log: " + options.log + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!options.events.empty() && !platform::events_open(options.events, error)) {
        *error = "events: " + *error;
        close_run_outputs();
        return false;
    }
    return true;
}

bool open_run_console(const Options& options, std::string* error) {
    const bool run = !options.run.empty();
    const bool headless = run && (options.headless || !isatty(STDOUT_FILENO));
    const platform::LineStamp stamp = stamp_of(options.timestamps);
    if (run && (headless || !isatty(STDIN_FILENO))) platform::feed_prompt_lines(STDIN_FILENO);
    if (headless) platform::screen_lines_to_fd(STDOUT_FILENO, stamp);
    if (log_fd >= 0) platform::screen_lines_to_fd(log_fd, stamp);
    if (platform::events_on()) platform::screen_lines_call(line_event);
    if (run) platform::feed_run_keys();
    if (headless) return platform::console_open(platform::ConsoleProfile::headless, -1, -1, error);
    // A terminal that shows the run, its keys from elsewhere: the terminal's
    // settings are those of standard output.
    const int keyboard = run && !isatty(STDIN_FILENO) ? STDOUT_FILENO : STDIN_FILENO;
    return platform::console_open(options.profile, keyboard, STDOUT_FILENO, error);
}

void close_run_outputs() {
    platform::screen_lines_flush();
    if (log_fd >= 0) close(log_fd);
    log_fd = -1;
    platform::events_close();
}

void note_host_command(const std::string& line) {
    if (!platform::events_on()) return;
    platform::EventLine event;
    platform::event_begin(event, "handover");
    platform::event_text(event, "command", line);
    platform::event_write(event);
}

void note_host_command_ended(int wait_status) {
    last_command_status = WIFEXITED(wait_status)     ? WEXITSTATUS(wait_status)
                          : WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status)
                                                     : -1;
}

void note_program_start(const std::vector<std::string>& words) {
    // Started again to go on with the run: the batch file's last line.
    if (!platform::events_on() || words.size() < 2 || words[1] != "AUTO") return;
    platform::EventLine event;
    platform::event_begin(event, "resume");
    if (last_command_status >= 0)
        platform::event_number(event, "status", last_command_status);
    else
        platform::event_null(event, "status");
    platform::event_write(event);
}

}  // namespace launcher

namespace launcher {

int run_exit_status(int batch_status, int exit_counter) {
    (void)exit_counter;
    const int cause = platform::stop_request();
    if (cause == platform::kStopTimeout) return kExitTimeout;
    if (cause > 0) return kExitSignalBase + cause;
    if (batch_status != kBatchEnded) return batch_status;
    return kExitFailed;
}

}  // namespace launcher
