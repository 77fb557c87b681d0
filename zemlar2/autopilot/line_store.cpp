/*
 * Each line's bytes go to the execution file first and into the header's table and counts second,
 * so a failed write leaves no entry behind. The work runs as one seek, the appends, then
 * forgetting the window.
 */
#include "zemlar2/autopilot/line_store.h"

#include <cstring>

#include "platform/dos.h"
#include "zemlar2/autopilot/run.h"
#include "zemlar2/serial/line.h"

namespace zemlar2 {

namespace {

// File offset of the first byte behind the stored lines.
uint32_t store_end() {
    const shared::ExecHeader& h = exec_header();
    // Summed in 32 bits, so it cannot wrap before the limit test.
    return uint32_t{h.line_store_window.area_offset} + h.line_bytes;
}

}  // namespace

bool line_store_seek() {
    platform::DosSeekResult sought = platform::dos_seek(
        exec_header().file_ref, static_cast<int32_t>(store_end()), platform::SeekOrigin::start);
    return sought.ok();
}

bool line_store_full() {
    return exec_header().line_count >= shared::kLineTableEntries;
}

int line_store_append(const char* text) {
    shared::ExecHeader& h = exec_header();
    if (line_store_full()) return 0;
    char line[kExpandedTextMax + 1];
    // Longer text is cut, not refused.
    const size_t length = strnlen(text, kExpandedTextMax);
    std::memcpy(line, text, length);
    line[length] = 0;
    const auto bytes = static_cast<uint16_t>(length + 1);
    // Every offset of the file is a 16-bit word.
    if (store_end() + bytes > shared::kExecFileLimit) return 0;
    hold_remote(kHoldDiskWrite, 0);
    platform::DosResult put = platform::dos_write(h.file_ref, line, bytes);
    const bool written = put.ok() && put.value == bytes;
    // Released before the result is tested, so a failed write does not leave the remote held.
    release_remote(kHoldDiskWrite);
    if (!written) return 0;
    set_line_table_word(h.line_count, h.line_bytes);
    h.line_count = static_cast<uint8_t>(h.line_count + 1);
    h.line_bytes = static_cast<uint16_t>(h.line_bytes + bytes);
    return 1;
}

void line_store_forget_window() {
    exec_header().line_store_window.loaded = shared::kNotLoaded;
}

}  // namespace zemlar2
