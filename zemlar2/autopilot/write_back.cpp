// The state write-back. The header, line table and parameter area are put
// one behind the other into a scratch buffer in the save-file memory, with
// the file's own bytes behind them up to a whole 128-byte block, and written
// from the start of the file: the command area is rewritten unchanged.
#include "zemlar2/autopilot/write_back.h"

#include <cstring>

#include "platform/dos.h"
#include "zemlar2/autopilot/run.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/save_file.h"

namespace zemlar2 {

namespace {

using shared::AreaWindow;
using shared::ExecHeader;

constexpr uint16_t kBlockBytes = 128;

// What only means something while the file runs is written as 0: a handle
// or an address does not survive the run, and the expansion buffer may hold
// what the remote sent.
void clear_run_time_fields(ExecHeader& h) {
    for (AreaWindow* w : exec_windows(h)) w->buffer = 0;
    h.file_ref = 0;
    h.read_routine = 0;
    std::memset(h.expansion_buffer, 0, sizeof h.expansion_buffer);
    h.input_file = 0;
}

// Keeps the first length bytes of the file as they are.
bool keep_start(uint16_t file, WriteBackUndo* undo, uint16_t length) {
    if (length > sizeof undo->bytes) return false;
    if (!platform::dos_seek(file, 0, platform::SeekOrigin::start).ok()) return false;
    platform::DosResult read = platform::dos_read(file, undo->bytes, length);
    if (!read.ok()) return false;
    // A file shorter than that is put back at its own length.
    undo->length = read.value;
    return true;
}

// Reads the bytes behind the parameter area, rewinds and writes the scratch.
bool rewrite_start(uint16_t file, uint8_t* scratch, uint16_t kept, uint16_t length) {
    platform::DosSeekResult behind = platform::dos_seek(file, kept, platform::SeekOrigin::start);
    if (!behind.ok()) return false;
    // A file that ends sooner leaves zeros there: nothing reads them.
    std::memset(scratch + kept, 0, kBlockBytes);
    platform::DosResult read = platform::dos_read(file, scratch + kept, kBlockBytes);
    if (!read.ok()) return false;
    if (!platform::dos_seek(file, 0, platform::SeekOrigin::start).ok()) return false;
    platform::DosResult written = platform::dos_write(file, scratch, length);
    return written.ok() && written.value == length;
}

}  // namespace

int write_back_state() {
    return write_back_state(nullptr);
}

bool undo_write_back(const WriteBackUndo& undo) {
    // Nothing kept, nothing written over (and a write of 0 bytes would cut
    // the file there).
    if (undo.length == 0) return true;
    const uint16_t file = exec_header().file_ref;
    hold_remote(kHoldDiskWrite, 0);
    bool ok = platform::dos_seek(file, 0, platform::SeekOrigin::start).ok();
    if (ok) {
        platform::DosResult written = platform::dos_write(file, undo.bytes, undo.length);
        ok = written.ok() && written.value == undo.length;
    }
    release_remote(kHoldDiskWrite);
    return ok;
}

int write_back_state(WriteBackUndo* undo) {
    SessionImage& s = session();
    if (undo != nullptr) undo->length = 0;
    ExecHeader& h = exec_header();
    for (AreaWindow* w : exec_windows(h)) w->loaded = shared::kNotLoaded;
    (void)save_flush();
    const uint16_t parameter_bytes = h.parameter_window.size;
    const auto kept = static_cast<uint16_t>(shared::kParameterAreaOffset + parameter_bytes);
    const auto scratch_bytes = static_cast<uint16_t>(kept + kBlockBytes);
    const auto length = static_cast<uint16_t>(scratch_bytes / kBlockBytes * kBlockBytes);
    // The run's memory lies above the save-file memory's top, never in the scratch.
    if (scratch_bytes > s.save_capacity) return 0;
    uint8_t* scratch = segment_span(s.save_buffer_start, scratch_bytes);
    const uint8_t* table = segment_span(h.line_table_window.buffer, shared::kLineTableSize);
    const uint8_t* parameters = segment_span(h.parameter_window.buffer, parameter_bytes);
    if (scratch == nullptr || table == nullptr || parameters == nullptr) return 0;
    // The windows' buffers, not read_window: what the run changed is only there.
    std::memcpy(scratch, &h, shared::kExecHeaderSize);
    clear_run_time_fields(*reinterpret_cast<ExecHeader*>(scratch));
    std::memcpy(scratch + shared::kLineTableOffset, table, shared::kLineTableSize);
    std::memcpy(scratch + shared::kParameterAreaOffset, parameters, parameter_bytes);
    hold_remote(kHoldDiskWrite, 0);
    bool ok = undo == nullptr || keep_start(h.file_ref, undo, length);
    ok = ok && rewrite_start(h.file_ref, scratch, kept, length);
    release_remote(kHoldDiskWrite);
    return ok ? 1 : 0;
}

}  // namespace zemlar2
