/*
 * Reports captures and finished transfers as event lines: each is begun with its kind, filled
 * field by field and then written. Nothing is built while events are off.
 */
#include "zemlar2/autopilot/file_events.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/events.h"

namespace zemlar2 {

void event_capture_opened(const char* name) {
    if (!platform::events_on()) return;
    platform::EventLine line;
    platform::event_begin(line, "capture");
    platform::event_text(line, "file", name, std::strlen(name));
    platform::event_write(line);
}

void event_transfer_ended(bool receive, const char* name, uint16_t result) {
    if (!platform::events_on()) return;
    struct stat st {};
    const std::string path = platform::dos_host_path(name);
    // The size is looked up on the host after the transfer; with no host path or no such file it
    // is reported as 0.
    const int64_t bytes = !path.empty() && stat(path.c_str(), &st) == 0 ? st.st_size : 0;
    platform::EventLine line;
    platform::event_begin(line, "transfer");
    // 7 and 4 are the lengths of the two words.
    platform::event_text(line, "direction", receive ? "receive" : "send", receive ? 7 : 4);
    platform::event_text(line, "file", name, std::strlen(name));
    platform::event_number(line, "bytes", bytes);
    platform::event_number(line, "result", result);
    platform::event_write(line);
}

}  // namespace zemlar2
