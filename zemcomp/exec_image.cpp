// Laying out the execution file of a compiled script.
#include <cstring>

#include "zemcomp/compiler.h"

namespace zemcomp {

namespace {

// Each window starts with nothing loaded. The casts keep only 16 bits, so build_exec_image
// compares the layout with the file limit before it calls this.
void set_window(shared::AreaWindow* w, uint32_t size, uint32_t area_offset) {
    w->buffer = 0;
    w->size = static_cast<uint16_t>(size);
    w->area_offset = static_cast<uint16_t>(area_offset);
    w->loaded = shared::kNotLoaded;
}

// (Grown first and then filled: GCC 12 at -O3 takes an insert of a
// record's bytes for an overflow of the empty vector.)
template <typename T>
void append_bytes(std::vector<uint8_t>* out, const T& record) {
    const size_t at = out->size();
    // The pointer is taken only after the resize, because growing the vector may move its bytes.
    out->resize(at + sizeof record);
    std::memcpy(out->data() + at, &record, sizeof record);
}

}  // namespace

// Returns before the first write to image when the layout is too large, so the caller's image
// keeps what it held.
bool build_exec_image(const Compilation& c, ExecImage* image) {
    const uint32_t p = c.parameter_count;
    const shared::ExecLayout layout =
        shared::exec_layout(p, static_cast<uint32_t>(c.commands.size()), c.string_bytes);
    if (layout.line_store > shared::kExecFileLimit) return false;

    shared::ExecHeader h;
    // Fields not set below are then written to the file as zero, not as leftover stack bytes.
    std::memset(&h, 0, sizeof h);
    set_window(&h.command_window, shared::kAreaWindowSize, layout.command_area);
    set_window(&h.parameter_window, shared::kParameterSlotSize * p, shared::kParameterAreaOffset);
    set_window(&h.string_window, shared::kAreaWindowSize, layout.string_area);
    set_window(&h.line_table_window, shared::kLineTableSize, shared::kLineTableOffset);
    set_window(&h.line_store_window, shared::kAreaWindowSize, layout.line_store);
    std::memcpy(h.parameter_map, c.parameter_map, sizeof h.parameter_map);
    // A label holds a command index or -1. With LABEL(98) in front of the third command the field
    // becomes 2.
    h.escape_label = c.labels[kEscapeLabel] >= 0 ? static_cast<uint16_t>(c.labels[kEscapeLabel])
                                                 : shared::kNoEscapeLabel;
    h.default_time = shared::kCompiledDefaultTime;

    image->head.clear();
    append_bytes(&image->head, h);
    // resize fills only the bytes it adds, so these two steps must follow the header and stay in
    // this order.
    image->head.resize(shared::kParameterAreaOffset, 0xFF);  // every line table word: no line
    image->head.resize(layout.command_area, 0);              // empty parameter texts

    image->commands.clear();
    // Records are copied as they stand, so label targets must already be command indexes:
    // compile_finish comes first.
    for (const CommandEntry& entry : c.commands) append_bytes(&image->commands, entry.record);

    image->strings.clear();
    for (const std::string& text : c.strings) {
        // "AB" becomes 2, 'A', 'B', 0. The bytes written per string must agree with
        // exec_string_size, since string arguments are offsets into this area.
        image->strings.push_back(static_cast<uint8_t>(text.size()));
        image->strings.insert(image->strings.end(), text.begin(), text.end());
        image->strings.push_back(0);
    }
    return true;
}

std::vector<uint8_t> exec_image_bytes(const ExecImage& image) {
    std::vector<uint8_t> bytes = image.head;
    bytes.insert(bytes.end(), image.commands.begin(), image.commands.end());
    bytes.insert(bytes.end(), image.strings.begin(), image.strings.end());
    return bytes;
}

}  // namespace zemcomp
