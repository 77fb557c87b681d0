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
#include "zemlar2/autopilot/autopilot.h"
#include "zemlar2/autopilot/run.h"
#include "zemlar2/autopilot/run_events.h"

namespace launcher {

namespace {

int log_fd = -1;
// --run: the end of the run ends the machine.
bool unattended = false;
// --exit-counter's counter and its value after the last command that ran.
int verdict_counter = -1;
int verdict = 0;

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

// The arguments as the command saw them, as a JSON array.
std::string arguments_json(const zemlar2::CommandRan& command) {
    std::string json = "[";
    for (const zemlar2::ArgumentSeen& a : command.arguments) {
        if (a.kind == shared::ArgKind::narg) continue;
        if (json.size() > 1) json.push_back(',');
        if (a.text != nullptr)
            json += platform::json_string(a.text, std::strlen(a.text));
        else
            json += std::to_string(a.value);
    }
    return json + "]";
}

void command_event(const zemlar2::CommandRan& command) {
    // The counter is read while the run's state block is there.
    if (verdict_counter >= 0 && zemlar2::autopilot_running())
        verdict = zemlar2::counter_value(static_cast<uint16_t>(verdict_counter));
    if (!platform::events_on()) return;
    platform::EventLine line;
    platform::event_begin(line, "command");
    platform::event_number(line, "index", command.index);
    if (command.source_line != 0) platform::event_number(line, "line", command.source_line);
    platform::event_text(line, "key", command.key, std::strlen(command.key));
    platform::event_raw(line, "args", arguments_json(command));
    if (command.ran)
        platform::event_number(line, "result", command.result);
    else
        platform::event_null(line, "result");
    if (command.next >= 0)
        platform::event_number(line, "next", command.next);
    else
        platform::event_null(line, "next");
    platform::event_write(line);
}

// The words of the end object's reason.
const char* reason_word(zemlar2::RunEndReason reason) {
    using R = zemlar2::RunEndReason;
    switch (reason) {
        case R::exi:
            return "exi";
        case R::last_command:
            return "last";
        case R::default_error_exit:
            return "error-exit";
        case R::invalid_file:
        case R::no_memory:
            return "invalid";
        case R::escape:
            return "esc";
        case R::signal:
            return "signal";
        case R::time_out:
            return "timeout";
        default:
            return nullptr;
    }
}

void end_event(const zemlar2::RunEnd& end, const char* reason, int status) {
    if (!platform::events_on()) return;
    platform::EventLine line;
    platform::event_begin(line, "end");
    if (reason)
        platform::event_text(line, "reason", reason, std::strlen(reason));
    else
        platform::event_null(line, "reason");
    if (end.at >= 0) platform::event_number(line, "index", end.at);
    if (end.source_line != 0) platform::event_number(line, "line", end.source_line);
    if (end.reason == zemlar2::RunEndReason::invalid_file ||
        end.reason == zemlar2::RunEndReason::no_memory) {
        char why[96];
        zemlar2::describe_run_end(end, why, sizeof why);
        platform::event_text(line, "why", why, std::strlen(why));
    }
    if (end.reason == zemlar2::RunEndReason::signal)
        platform::event_number(line, "signal", end.signal_number);
    if (status >= 0) platform::event_number(line, "status", status);
    platform::event_write(line);
}

void run_ended(const zemlar2::RunEnd& end) {
    // However the run ended, the program ends as Quit does; a stop from
    // outside (a signal, the time-out) is on its way already.
    if (unattended && !platform::stop_request())
        platform::request_machine_stop(platform::kStopRunOver);
    // Without --run each run's end is told as it comes; a run's last one
    // comes with zemlar's status.
    if (!unattended) end_event(end, reason_word(end.reason), -1);
}

const zemlar2::RunWatcher kWatcher{nullptr, command_event, nullptr, nullptr, run_ended};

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
    unattended = run;
    verdict_counter = options.exit_counter;
    if (run || platform::events_on()) zemlar2::watch_runs(&kWatcher);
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

}  // namespace launcher

namespace launcher {

int run_exit_status(int batch_status, int exit_counter) {
    using R = zemlar2::RunEndReason;
    zemlar2::RunEnd end = zemlar2::last_run_end();
    const int cause = platform::stop_request();
    int status = kExitFailed;
    // A stop from outside is the end, whether a run was going or not.
    if (cause == platform::kStopTimeout) {
        status = kExitTimeout;
        end.reason = R::time_out;
    } else if (cause > 0) {
        status = kExitSignalBase + cause;
        end.reason = R::signal;
        end.signal_number = cause;
    } else if (batch_status != kBatchEnded) {
        status = batch_status;
    } else if (end.reason == R::exi || end.reason == R::last_command) {
        status = exit_counter >= 0 ? verdict % 256 : kExitOk;
    }
    end_event(end, reason_word(end.reason), status);
    return status;
}

}  // namespace launcher
