/*
 * Keeps a table of the script line of each command in the running execution file, and carries the
 * map file along when a ready file is copied. Loading drops the old table first, then takes a map
 * only when its mark, version, command count and a check over the execution file's own command
 * area agree. Lookups read the table alone, so before a load or after a refused one they give 0
 * and an empty name. The copy works on files only: the table in memory stays as it was until the
 * next load.
 */
#include "zemlar2/autopilot/source_map.h"

#include <cstring>
#include <vector>

#include "platform/dos.h"
#include "shared/source_map.h"

namespace zemlar2 {

namespace {

constexpr uint16_t kChunk = 512;

// Host memory, as the trace's: the lines are for the trace and the
// messages, never for the run itself, and a long script's map would not
// fit the save-file memory's share of a run.
std::vector<uint16_t> lines;
char script[shared::kSourceMapScriptBytes + 1];

void forget() {
    lines.clear();
    script[0] = 0;
}

bool read_all(uint16_t handle, void* to, uint16_t length) {
    const platform::DosResult got = platform::dos_read(handle, to, length);
    return got.ok() && got.value == length;
}

// The check of the file's command area, read straight from the file.
bool check_commands(const shared::ExecHeader& h, uint16_t exec_file, uint16_t count,
                    uint32_t* check) {
    // This moves the position of the execution file and leaves it behind the command area, so
    // whoever reads the file next has to seek first.
    if (!platform::dos_seek(exec_file, h.command_window.area_offset, platform::SeekOrigin::start)
             .ok())
        return false;
    uint8_t chunk[kChunk];
    uint32_t left = uint32_t{count} * shared::kExecCommandSize;
    uint32_t running = shared::kCheckStart;
    while (left > 0) {
        const auto want = static_cast<uint16_t>(left < kChunk ? left : kChunk);
        if (!read_all(exec_file, chunk, want)) return false;
        // The check is carried from piece to piece, so an area of 1200 bytes goes through as 512,
        // 512 and 176.
        running = shared::command_area_check(chunk, want, running);
        left -= want;
    }
    *check = running;
    return true;
}

bool read_map(const shared::ExecHeader& h, uint16_t exec_file, uint16_t map) {
    shared::SourceMapHeader head{};
    if (!read_all(map, &head, sizeof head)) return false;
    const uint16_t count = shared::exec_command_count(h);
    if (std::memcmp(head.mark, shared::kSourceMapMark, sizeof head.mark) != 0 ||
        head.version != shared::kSourceMapVersion || head.commands != count || count == 0)
        return false;
    uint32_t check = 0;
    if (!check_commands(h, exec_file, count, &check) || check != head.check) return false;
    std::vector<uint8_t> words(size_t{count} * 2);
    // Two bytes a command make up to 131070 bytes, more than the 16-bit length of one read can
    // say, so the words come in pieces.
    for (size_t at = 0; at < words.size(); at += kChunk) {
        const auto want =
            static_cast<uint16_t>(words.size() - at < kChunk ? words.size() - at : kChunk);
        if (!read_all(map, words.data() + at, want)) return false;
    }
    // The table is filled only after the last read has succeeded.
    lines.resize(count);
    for (uint16_t i = 0; i < count; ++i) lines[i] = shared::get_le16(&words[size_t{i} * 2]);
    std::memcpy(script, head.script, sizeof head.script);
    script[sizeof head.script] = 0;
    return true;
}

}  // namespace

void load_source_map(const shared::ExecHeader& h, uint16_t exec_file) {
    forget();
    const platform::DosResult opened =
        platform::dos_open(shared::kRunSourceMapName, platform::OpenMode::read);
    if (!opened.ok()) return;
    if (!read_map(h, exec_file, opened.value)) forget();
    (void)platform::dos_close(opened.value);
}

uint16_t source_line_of(uint16_t index) {
    return index < lines.size() ? lines[index] : 0;
}

const char* source_script() {
    return script;
}

void copy_source_map(const char* ready_file) {
    (void)platform::dos_delete(shared::kRunSourceMapName);
    char name[80];
    // Room is kept for the extension and its ending zero: ".MAP" takes 5 of the 80 bytes, so at
    // most 75 characters of the name are used.
    const size_t length = strnlen(ready_file, sizeof name - sizeof shared::kSourceMapExtension);
    std::memcpy(name, ready_file, length);
    name[length] = 0;
    // The extension of the name's last part goes; its folders may hold dots.
    char* last = std::strrchr(name, '\\');
    char* colon = std::strrchr(name, ':');
    // With no backslash after it, a colon bounds the last part: C:RUN.X gives C:RUN.MAP, while
    // C:\OLD.1\RUN.X gives C:\OLD.1\RUN.MAP.
    if (last == nullptr || (colon != nullptr && colon > last)) last = colon;
    if (char* dot = std::strchr(last != nullptr ? last : name, '.')) *dot = 0;
    std::strcat(name, shared::kSourceMapExtension);
    const platform::DosResult from = platform::dos_open(name, platform::OpenMode::read);
    if (!from.ok()) return;
    const platform::DosResult to = platform::dos_create(shared::kRunSourceMapName);
    bool ok = to.ok();
    uint8_t chunk[kChunk];
    while (ok) {
        const platform::DosResult got = platform::dos_read(from.value, chunk, kChunk);
        if (!got.ok()) ok = false;
        if (!ok || got.value == 0) break;
        const platform::DosResult put = platform::dos_write(to.value, chunk, got.value);
        // A full disk shows as a short count without an error, so the count is compared too.
        ok = put.ok() && put.value == got.value;
    }
    (void)platform::dos_close(from.value);
    if (to.ok()) (void)platform::dos_close(to.value);
    // Half a map names wrong lines: none is better.
    if (!ok) (void)platform::dos_delete(shared::kRunSourceMapName);
}

}  // namespace zemlar2
