/*
 * Gets a file's size from DOS through a file control block: the name is parsed into it, the record
 * size is set after that, and the size call leaves its count in the same block.
 */
#include "zemlar2/transfer/file_records.h"

#include "platform/dos.h"

namespace zemlar2 {

namespace {

constexpr int kFcbBytes = 37;
constexpr int kFcbRecordSize = 14;    // word: bytes per record
constexpr int kFcbRandomRecord = 33;  // the size in records comes back here
constexpr uint16_t kRecordBytes = 128;
constexpr uint8_t kParseInvalid = 0xFF;
constexpr uint8_t kNotFound = 0xFF;

}  // namespace

uint16_t file_records(const char* name) {
    if (name == nullptr || name[0] == 0) return 0;
    uint8_t fcb[kFcbBytes] = {};
    size_t consumed = 0;
    if (platform::dos_parse_file_name(name, 0, fcb, &consumed) == kParseInvalid) return 0;
    fcb[kFcbRecordSize] = static_cast<uint8_t>(kRecordBytes);
    fcb[kFcbRecordSize + 1] = 0;
    if (platform::dos_file_size(fcb) == kNotFound) return 0;
    // Low byte first; the upper half is dropped, so 65536 records would give 0.
    return static_cast<uint16_t>(fcb[kFcbRandomRecord] | (fcb[kFcbRandomRecord + 1] << 8));
}

}  // namespace zemlar2
