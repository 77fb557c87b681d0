// The script compiler: script text to execution file. The script is fed in
// pieces of the size the first byte gives and, apart, in one call; both must
// come out the same. A script that compiles must fit its file, which is
// under 65,536 bytes with a header that agrees with it: the areas one behind
// the other, every branch target a command or the end, every text argument a whole
// string entry, every parameter slot inside the parameter area.
#include "zemcomp/compiler.h"

#include <cstring>
#include <vector>

#include "fuzz/support/checks.h"
#include "shared/exec_file.h"
#include "tests/support/command_table.h"

namespace {

using fuzzing::check;
using shared::ArgKind;
using shared::ExecCommand;
using shared::ExecHeader;

constexpr uint8_t kGroups = 10;

void check_window(const shared::AreaWindow& w, uint32_t size, uint32_t offset) {
    check(w.buffer == 0 && w.loaded == shared::kNotLoaded, "a window is empty on disk");
    check(w.size == size && w.area_offset == offset, "a window lies on its area");
}

void check_text_argument(ArgKind kind, uint16_t value, const std::vector<uint8_t>& strings) {
    if (kind != ArgKind::sarg && kind != ArgKind::oops) return;
    check(value < strings.size(), "a text argument starts inside the string area");
    const uint8_t length = strings[value];
    check(length <= shared::kExecStringMaxLength, "a string entry is at most 129 characters");
    check(value + shared::exec_string_size(length) <= strings.size(),
          "a string entry ends inside the string area");
    check(strings[value + length + 1u] == 0, "a string entry ends with its NUL");
}

void check_image(const std::vector<uint8_t>& file, const zemcomp::ExecImage& image) {
    check(file.size() <= shared::kExecFileLimit, "the file is under 65,536 bytes");
    check(file.size() >= shared::kParameterAreaOffset, "the file holds its fixed areas");
    ExecHeader h;
    std::memcpy(&h, file.data(), sizeof h);
    const uint32_t p = h.parameter_window.size / shared::kParameterSlotSize;
    check(p <= shared::kParameterSlots && h.parameter_window.size == p * shared::kParameterSlotSize,
          "the parameter area is whole slots");
    const uint32_t command_area = shared::kParameterAreaOffset + h.parameter_window.size;
    const uint32_t n = static_cast<uint32_t>(image.commands.size() / shared::kExecCommandSize);
    check(image.commands.size() == n * shared::kExecCommandSize,
          "the command area is whole records");
    const uint32_t string_area = command_area + static_cast<uint32_t>(image.commands.size());
    check_window(h.command_window, shared::kAreaWindowSize, command_area);
    check_window(h.parameter_window, h.parameter_window.size, shared::kParameterAreaOffset);
    check_window(h.string_window, shared::kAreaWindowSize, string_area);
    check_window(h.line_table_window, shared::kLineTableSize, shared::kLineTableOffset);
    check_window(h.line_store_window, shared::kAreaWindowSize,
                 string_area + static_cast<uint32_t>(image.strings.size()));
    check(h.line_store_window.area_offset == file.size(), "the line store starts at the end");
    check(shared::exec_command_count(h) == n, "the areas' distance gives the commands");
    check(h.pc == 0 && h.line_count == 0 && h.line_bytes == 0, "a compiled run starts at 0");
    // A label behind the last command is the run's end: index n.
    check(h.escape_label == shared::kNoEscapeLabel || h.escape_label <= n,
          "the escape label is a command or the end");
    bool slot_used[shared::kParameterSlots] = {};
    for (uint8_t slot : h.parameter_map) {
        if (slot == shared::kNoSlot) continue;
        check(slot < p, "a parameter's slot is in the parameter area");
        check(!slot_used[slot], "no two parameters share a slot");
        slot_used[slot] = true;
    }
    for (uint32_t i = 0; i < n; ++i) {
        ExecCommand c;
        std::memcpy(&c, image.commands.data() + i * shared::kExecCommandSize, sizeof c);
        check(c.group < kGroups, "a command's group is one of the ten");
        if (shared::exec_branch_kind(c) != shared::BranchKind::next)
            check(c.target <= n, "a branch target is a command or the end");
        check_text_argument(shared::exec_arg1_kind(c), c.arg1, image.strings);
        check_text_argument(shared::exec_arg2_kind(c), c.arg2, image.strings);
    }
}

// Compiles the script in pieces; the file, empty when it did not compile.
std::vector<uint8_t> compile_in_pieces(const uint8_t* script, size_t size, size_t piece) {
    zemcomp::Compilation c;
    zemcomp::compile_begin(&c, &command_table::in_key_order());
    for (size_t at = 0; at < size && zemcomp::compile_reading(c); at += piece)
        zemcomp::compile_feed(&c, script + at, std::min(piece, size - at));
    if (zemcomp::compile_finish(&c) != zemcomp::CompileStatus::ok) return {};
    zemcomp::ExecImage image;
    check(zemcomp::build_exec_image(c, &image), "a script that compiled fits its file");
    std::vector<uint8_t> file = zemcomp::exec_image_bytes(image);
    check(c.string_bytes == image.strings.size(), "S is the string area's size");
    check_image(file, image);
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 200000) return -1;
    const size_t piece = data[0] + 1u;
    const std::vector<uint8_t> pieces = compile_in_pieces(data + 1, size - 1, piece);
    const std::vector<uint8_t> whole = compile_in_pieces(data + 1, size - 1, size);
    check(pieces == whole, "the script compiles the same in pieces and whole");
    return 0;
}
