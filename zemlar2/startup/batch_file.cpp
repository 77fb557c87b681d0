#include "zemlar2/startup/batch_file.h"

#include <cstring>

#include "platform/dos.h"
#include "zemlar2/disks/file_names.h"
#include "zemlar2/startup/program.h"

namespace zemlar2 {

namespace {

// Where the new text is written before it takes ZEMLAR.BAT's place.
constexpr const char kNewBatchFileName[] = "ZEMLAR.$BA";
constexpr uint16_t kFirstLineLength = sizeof kBatchFirstLine - 1;

// Cuts ZEMLAR.BAT after its first line when it begins with it, as it does
// after a hand-over: that needs no room on the disk, so a full disk cannot
// leave the hand-over's lines behind to run once more.
bool cut_after_first_line() {
    platform::DosResult opened = platform::dos_open(kBatchFileName, platform::OpenMode::read_write);
    if (!opened.ok()) return false;
    char first[kFirstLineLength];
    platform::DosResult read = platform::dos_read(opened.value, first, kFirstLineLength);
    bool cut =
        read.ok() && read.value == kFirstLineLength &&
        std::memcmp(first, kBatchFirstLine, kFirstLineLength) == 0 &&
        platform::dos_seek(opened.value, kFirstLineLength, platform::SeekOrigin::start).ok() &&
        platform::dos_write(opened.value, first, 0).ok();
    (void)platform::dos_close(opened.value);
    return cut;
}

}  // namespace

int replace_batch_file(const char* text, uint16_t length) {
    platform::DosResult created = platform::dos_create(kNewBatchFileName);
    if (!created.ok()) return 0;
    platform::DosResult written = platform::dos_write(created.value, text, length);
    bool ok = written.ok() && written.value == length;
    ok = platform::dos_close(created.value).ok() && ok;
    ok = ok && platform::dos_rename(kNewBatchFileName, kBatchFileName).ok();
    if (!ok) (void)platform::dos_delete(kNewBatchFileName);
    return ok ? 1 : 0;
}

void rewrite_batch_file() {
    if (!cut_after_first_line()) (void)replace_batch_file(kBatchFirstLine, kFirstLineLength);
}

}  // namespace zemlar2
