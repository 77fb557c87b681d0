// The source map: an execution file and an AUTO.MAP beside it (both may come
// from anywhere), run on the machine as the interpreter target runs a file.
// Checked: a command's line is the map's word for it exactly when the map
// belongs to the file's commands (mark, version, count and check), and 0
// otherwise; the session image keeps its addresses inside the segment.
#include "shared/source_map.h"

#include <cstring>

#include "fuzz/support/machine.h"
#include "shared/exec_file.h"
#include "zemlar2/autopilot/autopilot.h"
#include "zemlar2/autopilot/run_events.h"

namespace {

constexpr int kSteps = 2000;
constexpr uint64_t kLimit = 3000;
int steps = 0;

// The line the map gives command i, worked out from the input alone; 0 when
// the map does not belong to the file's commands.
const uint8_t* map_words = nullptr;
uint16_t map_count = 0;
bool map_fits = false;

void count_step() {
    if (++steps > kSteps) fuzzing::end_run();
}

void judge_map(const uint8_t* file, size_t file_size, const uint8_t* map, size_t map_size) {
    map_fits = false;
    shared::ExecHeader h{};
    shared::SourceMapHeader head{};
    if (file_size < sizeof h || map_size < sizeof head) return;
    std::memcpy(&h, file, sizeof h);
    std::memcpy(&head, map, sizeof head);
    const uint16_t count = shared::exec_command_count(h);
    const size_t commands_at = h.command_window.area_offset;
    const size_t commands_bytes = size_t{count} * shared::kExecCommandSize;
    if (std::memcmp(head.mark, shared::kSourceMapMark, sizeof head.mark) != 0 ||
        head.version != shared::kSourceMapVersion || head.commands != count || count == 0 ||
        commands_at + commands_bytes > file_size || map_size < sizeof head + 2u * count ||
        head.check != shared::command_area_check(file + commands_at, commands_bytes))
        return;
    map_fits = true;
    map_words = map + sizeof head;
    map_count = count;
}

void command_ran(const zemlar2::CommandRan& c) {
    const uint16_t expected =
        map_fits && c.index < map_count ? shared::get_le16(map_words + 2 * c.index) : 0;
    fuzzing::check(c.source_line == expected, "a command's line is its word of a fitting map");
    for (const zemlar2::ArgumentSeen& a : c.arguments)
        if (a.text != nullptr) fuzzing::check(std::strlen(a.text) <= 129, "a text is cut to 129");
}

void run_ended(const zemlar2::RunEnd& end) {
    char words[128];
    zemlar2::describe_run_end(end, words, sizeof words);
    fuzzing::check(std::strlen(words) < sizeof words - 1, "an end is told in a line");
}

const zemlar2::RunWatcher kWatcher = {nullptr, command_ran, nullptr, nullptr, run_ended};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 70000) return -1;
    const fuzzing::FileAndScript input = fuzzing::split_file_and_script(data, size);
    fuzzing::fresh_machine();
    fuzzing::write_drive_file(zemlar2::kExecFileName, input.file, input.file_size);
    fuzzing::write_drive_file(shared::kRunSourceMapName, input.script, input.script_size);
    judge_map(input.file, input.file_size, input.script, input.script_size);
    zemlar2::watch_runs(&kWatcher);
    steps = 0;
    zemlar2::autopilot_step_hook = count_step;
    (void)fuzzing::run_bounded([] { zemlar2::run_autopilot(); }, kLimit,
                               fuzzing::check_session_image);
    zemlar2::autopilot_step_hook = nullptr;
    zemlar2::unwatch_runs(&kWatcher);
    fuzzing::check_session_image();
    return 0;
}
