#include "zemlar2/transfer/file_records.h"

#include "platform/dos.h"
#include "zemlar2/disks/file_names.h"

namespace zemlar2 {

namespace {

constexpr int kFcbRecordSize = 14;    // word: bytes per record
constexpr int kFcbRandomRecord = 33;  // the size in records comes back here
constexpr uint16_t kRecordBytes = 128;
constexpr uint8_t kNotFound = 0xFF;

}  // namespace

uint16_t file_records(const char* name) {
    if (name == nullptr || name[0] == 0) return 0;
    // The name as every command reads it: one that is refused names no file.
    DosName read;
    if (!read_dos_name(name, NameKind::file, &read)) return 0;
    uint8_t* fcb = read.fcb;
    fcb[kFcbRecordSize] = static_cast<uint8_t>(kRecordBytes);
    fcb[kFcbRecordSize + 1] = 0;
    if (platform::dos_file_size(fcb) == kNotFound) return 0;
    return static_cast<uint16_t>(fcb[kFcbRandomRecord] | (fcb[kFcbRandomRecord + 1] << 8));
}

}  // namespace zemlar2
