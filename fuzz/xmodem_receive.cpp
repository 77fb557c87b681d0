// The block receiver against a hostile sender: whatever the line brings
// (blocks, repeats, wrong numbers, CAN, EOT, noise, at any pace), the run
// ends within its time, writes no more than the blocks that came, and keeps
// the session image's addresses inside the segment.
#include <filesystem>

#include "fuzz/support/machine.h"
#include "fuzz/support/transfer.h"
#include "platform/dos.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/transfer/block_receive.h"

namespace {

constexpr uint64_t kLimit = 6000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 40000) return -1;
    fuzzing::fresh_machine();
    zemlar2::settings().save_block_transfer = 1;
    fuzzing::open_save_file("SAVE.DAT");
    // First byte: interactive (a user at the keyboard) or slave mode's.
    const bool interactive = data[0] & 1;
    fuzzing::play_peer(data + 1, size - 1);
    (void)fuzzing::run_bounded([interactive] { (void)zemlar2::receive_file(interactive); }, kLimit,
                               fuzzing::check_session_image);
    fuzzing::check_session_image();
    platform::dos_close_all_handles();
    size_t blocks_offered = 0;
    for (size_t i = 1; i < size; ++i) blocks_offered += data[i] == 0x01;
    std::error_code ignored;
    const auto saved = std::filesystem::file_size(fuzzing::drive_folder() + "/SAVE.DAT", ignored);
    if (!ignored)
        fuzzing::check(saved <= blocks_offered * 128, "no more saved than the blocks that came");
    return 0;
}
