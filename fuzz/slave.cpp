// Slave mode: a caller's bytes, from the command line's editing to every
// command (DIR, TYPE, SEND, RECEIVE, CHAT, HELP, DONE) with names of the
// caller's choosing, on a drive with a few files. Checked: the session image
// keeps its addresses inside the segment, and no file this system runs or
// restores by itself is ever written from what the caller sent.
#include <string>

#include "fuzz/support/machine.h"
#include "platform/dos.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/slave/slave_mode.h"
#include "zemlar2/state/data_segment.h"

namespace {

constexpr uint64_t kLimit = 6000;

void put(const char* name, const std::string& text) {
    fuzzing::write_drive_file(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 20000) return -1;
    fuzzing::fresh_machine();
    put("README.TXT", "A text\tfile\r\nof two lines\r\n\x1a after the end");
    put("DATA.BIN", std::string(300, '\x55'));
    fuzzing::play_peer(data, size);
    (void)fuzzing::run_bounded([] { (void)zemlar2::slave_mode(1); }, kLimit,
                               fuzzing::check_session_image);
    fuzzing::check_session_image();
    platform::dos_close_all_handles();
    fuzzing::check_no_reserved_files();
    return 0;
}
