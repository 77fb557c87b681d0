// The one reading of a file name, and the system's own files.
#include "zemlar2/disks/file_names.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/dos_names.h"
#include "zemlar2/setup/setup_store.h"

namespace zemlar2 {

namespace {

constexpr int kFcbName = 1;
constexpr int kFcbExtension = 9;
constexpr int kNameWidth = 8;
constexpr int kExtensionWidth = 3;
// Characters DOS takes in a name besides letters and digits.
constexpr std::string_view kNamePunctuation = "$&#@!%'()-{}~_^`";

constexpr const char kAutopilotFileName[] = "AUTO.$$$";
constexpr std::string_view kReadyExtension = ".RDY";
constexpr std::string_view kBatchExtension = ".BAT";
const char* const kFixedNames[] = {kBatchFileName, kSessionFileName, kStoreFileName,
                                   kAutopilotFileName};

bool name_character(uint8_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != 0 && kNamePunctuation.find(static_cast<char>(c)) != std::string_view::npos;
}

// A field as the parse left it: characters DOS takes, then blanks filling
// it; ? only in a mask.
bool field_ok(const uint8_t* field, int width, NameKind kind) {
    int i = 0;
    for (; i < width && field[i] != ' '; ++i)
        if (!name_character(field[i]) && !(field[i] == '?' && kind == NameKind::mask)) return false;
    for (; i < width; ++i)
        if (field[i] != ' ') return false;
    return true;
}

// Copies a field's characters up to its blanks; returns the end.
char* append_field(char* out, const uint8_t* field, int width) {
    for (int i = 0; i < width && field[i] != ' '; ++i) *out++ = static_cast<char>(field[i]);
    return out;
}

// A DOS name (upper case, as the canonicaliser leaves it) of a reserved file.
bool reserved_dos_name(std::string_view dos_name) {
    for (const char* fixed : kFixedNames)
        if (dos_name == fixed) return true;
    for (std::string_view extension : {kReadyExtension, kBatchExtension})
        if (dos_name.size() > extension.size() && dos_name.ends_with(extension)) return true;
    return false;
}

std::string_view last_component(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool read_dos_name(const char* text, NameKind kind, DosName* out) {
    std::memset(out, 0, sizeof *out);
    if (!parse_file_name(out->fcb, text)) return false;
    const uint8_t* name = out->fcb + kFcbName;
    const uint8_t* extension = out->fcb + kFcbExtension;
    if (name[0] == ' ') return false;
    if (!field_ok(name, kNameWidth, kind) || !field_ok(extension, kExtensionWidth, kind))
        return false;
    char* p = out->text;
    if (out->fcb[0] != 0) {
        *p++ = static_cast<char>('A' + out->fcb[0] - 1);
        *p++ = ':';
    }
    p = append_field(p, name, kNameWidth);
    if (extension[0] != ' ') {
        *p++ = '.';
        p = append_field(p, extension, kExtensionWidth);
    }
    *p = 0;
    return true;
}

bool is_reserved_file(const char* name) {
    platform::detail::DosResolved target = platform::detail::dos_resolve(name);
    if (!target.ok()) return false;
    if (!target.exists) return reserved_dos_name(last_component(target.real_path));
    // By the name asked for, and by the name of the file it really is (a
    // link), in the host's spelling as DOS would see it.
    if (reserved_dos_name(target.entry.dos_name)) return true;
    std::string real_name(last_component(target.real_path));
    if (reserved_dos_name(platform::detail::dos_visible_name(real_name, nullptr))) return true;
    // A system file that is itself a link leads to a file of any name.
    for (const char* fixed : kFixedNames)
        if (platform::dos_host_path(fixed) == target.real_path) return true;
    return false;
}

bool may_receive_into(const char* text, DosName* out) {
    return read_dos_name(text, NameKind::file, out) && !is_reserved_file(out->text);
}

}  // namespace zemlar2
