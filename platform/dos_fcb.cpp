// The file-control-block services: parse file name (29h), search first and
// next (11h/12h) into the disk transfer area (1Ah), file size (23h), and the
// version (30h).
#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/dos_names.h"

namespace platform {

namespace {

// FCB layout (offsets from the drive byte of a normal FCB).
constexpr size_t kFcbName = 1;
constexpr size_t kFcbExtension = 9;
constexpr size_t kFcbRecordSize = 14;
constexpr size_t kFcbRandomRecord = 33;
// Extended FCB header: FFh, five reserved bytes, the attribute.
constexpr uint8_t kExtendedFlag = 0xFF;
constexpr size_t kExtendedHeader = 7;
constexpr size_t kExtendedAttribute = 6;
// A found entry after its drive byte: the directory entry's fields.
constexpr size_t kEntryAttribute = 12;
constexpr size_t kEntryTime = 23;
constexpr size_t kEntryDate = 25;
constexpr size_t kEntryCluster = 27;
constexpr size_t kEntrySize = 29;
constexpr size_t kFoundEntryBytes = 33;

constexpr uint8_t kParseSkipSeparators = 0x01;
constexpr uint8_t kParseKeepDrive = 0x02;
constexpr uint8_t kParseKeepName = 0x04;
constexpr uint8_t kParseKeepExtension = 0x08;

// Characters the parse skips before a name when asked to.
constexpr std::string_view kParseSeparators = ":.;,=+";
// Characters that end a name (besides control characters); "." only ends
// the name part and starts the extension.
constexpr std::string_view kParseTerminators = " \t\"./:;<=>[\\]|+,";

uint8_t default_dta[128];
uint8_t* dta = default_dta;

// One entry a search found, kept for search next.
struct Found {
    uint8_t drive;  // 1 = A
    uint8_t name[11];
    uint8_t attribute;
    uint16_t time;
    uint16_t date;
    uint32_t size;
};

struct Search {
    bool extended = false;
    uint8_t attribute = 0;
    std::vector<Found> found;
    size_t next = 0;
};

Search search;

bool terminator(char c) {
    return static_cast<unsigned char>(c) < 0x20 ||
           kParseTerminators.find(c) != std::string_view::npos;
}

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Parses up to width characters of a name field; '*' fills the rest with
// '?'; extra characters up to the next terminator are skipped as DOS does.
// Returns whether the field had any character.
bool parse_field(const char*& p, uint8_t* field, size_t width, bool* wild) {
    size_t n = 0;
    bool any = false;
    while (*p && !terminator(*p)) {
        any = true;
        char c = upper(*p++);
        if (c == '*') {
            while (n < width) field[n++] = '?';
            *wild = true;
            continue;
        }
        if (c == '?') *wild = true;
        if (n < width) field[n++] = static_cast<uint8_t>(c);
    }
    if (any) {
        while (n < width) field[n++] = ' ';
    }
    return any;
}

void store16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void store32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 11-character FCB form of a DOS name ("FOO.C" -> "FOO     C  ").
void fcb_form(const std::string& dos_name, uint8_t* out) {
    std::memset(out, ' ', 11);
    size_t dot = dos_name.find('.');
    std::string_view name = std::string_view(dos_name).substr(0, dot);
    std::string_view ext =
        dot == std::string::npos ? std::string_view{} : std::string_view(dos_name).substr(dot + 1);
    for (size_t i = 0; i < name.size() && i < 8; ++i) out[i] = static_cast<uint8_t>(name[i]);
    for (size_t i = 0; i < ext.size() && i < 3; ++i) out[8 + i] = static_cast<uint8_t>(ext[i]);
}

void dos_stamp(time_t modified, uint16_t* time_word, uint16_t* date_word) {
    tm t{};
    localtime_r(&modified, &t);
    int year = t.tm_year + 1900;
    // DOS dates run from 1980 to 2107.
    if (year < 1980) {
        *time_word = 0;
        *date_word = (1 << 5) | 1;
        return;
    }
    if (year > 2107) year = 2107;
    *time_word = static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
    *date_word = static_cast<uint16_t>(((year - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

bool matches(const uint8_t* pattern, const uint8_t* name) {
    for (int i = 0; i < 11; ++i)
        if (pattern[i] != '?' && upper(static_cast<char>(pattern[i])) != static_cast<char>(name[i]))
            return false;
    return true;
}

// Which entries an attribute admits: normal files always; hidden, system and
// folders only when asked for; a volume-label search finds nothing (there
// are no labels here).
bool admitted(uint8_t entry_attribute, uint8_t search_attribute) {
    if (search_attribute == kAttrVolume) return false;
    uint8_t special = entry_attribute & (kAttrHidden | kAttrSystem | kAttrDirectory);
    return (special & ~search_attribute) == 0;
}

// Finds the entries of the root folder of the FCB's drive matching its name.
// Returns false when the drive is not mapped.
bool find_entries(const uint8_t* fcb, uint8_t attribute, std::vector<Found>* out) {
    uint8_t drive = fcb[0] == 0 ? detail::dos_current_drive() : static_cast<uint8_t>(fcb[0] - 1);
    std::string root = detail::dos_drive_root(drive);
    if (root.empty()) return false;
    for (const detail::HostEntry& e : detail::dos_list_folder(root, root)) {
        if (!admitted(e.attribute, attribute)) continue;
        Found f{};
        f.drive = static_cast<uint8_t>(drive + 1);
        fcb_form(e.dos_name, f.name);
        if (!matches(fcb + kFcbName, f.name)) continue;
        f.attribute = e.attribute;
        dos_stamp(e.modified, &f.time, &f.date);
        f.size = e.size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(e.size);
        out->push_back(f);
    }
    // In name order, as the 11-character form compares.
    std::sort(out->begin(), out->end(),
              [](const Found& a, const Found& b) { return std::memcmp(a.name, b.name, 11) < 0; });
    return true;
}

uint8_t give_next() {
    if (search.next >= search.found.size()) return 0xFF;
    const Found& f = search.found[search.next++];
    uint8_t* p = dta;
    if (search.extended) {
        p[0] = kExtendedFlag;
        std::memset(p + 1, 0, 5);
        p[kExtendedAttribute] = search.attribute;
        p += kExtendedHeader;
    }
    std::memset(p, 0, kFoundEntryBytes);
    p[0] = f.drive;
    std::memcpy(p + kFcbName, f.name, 11);
    p[kEntryAttribute] = f.attribute;
    store16(p + kEntryTime, f.time);
    store16(p + kEntryDate, f.date);
    store16(p + kEntryCluster, 0);
    store32(p + kEntrySize, f.size);
    return 0x00;
}

}  // namespace

void dos_set_dta(uint8_t* area) {
    service_point();
    dta = area ? area : default_dta;
}

uint8_t dos_search_first(const uint8_t* fcb) {
    service_point();
    search = Search{};
    if (!fcb) return 0xFF;
    if (fcb[0] == kExtendedFlag) {
        search.extended = true;
        search.attribute = fcb[kExtendedAttribute];
        fcb += kExtendedHeader;
    }
    if (!find_entries(fcb, search.attribute, &search.found)) return 0xFF;
    return give_next();
}

uint8_t dos_search_next() {
    service_point();
    return give_next();
}

uint8_t dos_file_size(uint8_t* fcb) {
    service_point();
    if (!fcb) return 0xFF;
    if (fcb[0] == kExtendedFlag) fcb += kExtendedHeader;
    // The FCB names one file: a pattern is not a name.
    for (size_t i = kFcbName; i < kFcbName + 11; ++i)
        if (fcb[i] == '?') return 0xFF;
    std::vector<Found> found;
    if (!find_entries(fcb, 0, &found) || found.empty()) return 0xFF;
    uint32_t record_size =
        static_cast<uint32_t>(fcb[kFcbRecordSize] | (fcb[kFcbRecordSize + 1] << 8));
    if (record_size == 0) record_size = 128;  // an unset record size is DOS's default
    uint32_t size = found[0].size;
    uint32_t records = size / record_size + (size % record_size ? 1 : 0);
    // The random record field is 4 bytes for small records, 3 otherwise.
    uint8_t bytes[4];
    store32(bytes, records);
    std::memcpy(fcb + kFcbRandomRecord, bytes, record_size < 64 ? 4 : 3);
    return 0x00;
}

uint8_t dos_parse_file_name(const char* text, uint8_t control, uint8_t* fcb, size_t* consumed) {
    service_point();
    const char* p = text;
    uint8_t result = 0x00;
    bool wild = false;
    while (*p == ' ' || *p == '\t') ++p;
    if ((control & kParseSkipSeparators) && *p &&
        kParseSeparators.find(*p) != std::string_view::npos) {
        ++p;
        while (*p == ' ' || *p == '\t') ++p;
    }
    char letter = upper(p[0]);
    if (letter >= 'A' && letter <= 'Z' && p[1] == ':') {
        uint8_t drive = static_cast<uint8_t>(letter - 'A');
        fcb[0] = static_cast<uint8_t>(drive + 1);
        if (detail::dos_drive_root(drive).empty()) result = 0xFF;
        p += 2;
    } else if (!(control & kParseKeepDrive)) {
        fcb[0] = 0;
    }
    if (!parse_field(p, fcb + kFcbName, 8, &wild) && !(control & kParseKeepName))
        std::memset(fcb + kFcbName, ' ', 8);
    if (*p == '.') {
        ++p;
        // A dot says the extension is given, even when it is empty.
        if (!parse_field(p, fcb + kFcbExtension, 3, &wild))
            std::memset(fcb + kFcbExtension, ' ', 3);
    } else if (!(control & kParseKeepExtension)) {
        std::memset(fcb + kFcbExtension, ' ', 3);
    }
    if (consumed) *consumed = static_cast<size_t>(p - text);
    if (result == 0xFF) return result;
    return wild ? 0x01 : 0x00;
}

uint16_t dos_get_version() {
    service_point();
    return 0x0B02;  // 2.11: major in the low byte
}

}  // namespace platform
