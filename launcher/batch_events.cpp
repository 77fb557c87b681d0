#include "launcher/batch_events.h"

#include <sys/wait.h>

#include "platform/events.h"

namespace launcher {

namespace {

// The last host command's exit status, for the resume after it.
int last_command_status = -1;

}  // namespace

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
