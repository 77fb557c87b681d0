// The block sender against a hostile receiver: whatever the replies (C,
// NAK, ACK, CAN at any time, noise, silence), every block we put on the line
// is well formed and holds the file's data at its place, and the run ends
// within its time.
#include <string>

#include "fuzz/support/machine.h"
#include "fuzz/support/transfer.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/transfer/block_send.h"

namespace {

constexpr uint64_t kLimit = 6000;

// Five and a half blocks, each block's bytes different.
std::string send_file_content() {
    std::string content;
    for (int i = 0; i < 5 * 128 + 64; ++i) content.push_back(static_cast<char>(i * 7 + i / 128));
    return content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 40000) return -1;
    static const std::string content = send_file_content();
    fuzzing::fresh_machine();
    zemlar2::settings().send_block_transfer = 1;
    fuzzing::open_send_file("SEND.DAT", content);
    const bool interactive = data[0] & 1;
    fuzzing::play_peer(data + 1, size - 1);
    (void)fuzzing::run_bounded([interactive] { (void)zemlar2::send_file(interactive); }, kLimit,
                               fuzzing::check_session_image);
    fuzzing::check_sent_blocks(fuzzing::sent_to_peer(), content);
    fuzzing::check_session_image();
    return 0;
}
