// Reading a directory through the DOS FCB search.
#include "zemlar2/disks/directory.h"

#include <cstring>

#include "platform/dos.h"
#include "zemlar2/disks/file_names.h"
#include "zemlar2/screen/format.h"
#include "zemlar2/state/data_segment.h"

namespace zemlar2 {

namespace {

constexpr int kDtaBytes = 128;
// An extended FCB carries seven bytes ahead of the ordinary one: the 0xFF flag, five zeros and the
// attribute. A search made with one leaves the same seven bytes ahead of the found entry, which is
// why read_directory hands fill_entry dta + 7.
constexpr int kExtendedHeader = 7;
constexpr uint8_t kExtendedFlag = 0xFF;
// A found entry in the transfer area, counted from its drive byte.
constexpr int kFoundName = 1;
constexpr int kFoundExtension = 9;
// The drive byte is followed by a DOS directory entry, so its fields lie one further on here: the
// attribute at 11 becomes 12, the size at 28 becomes 29.
constexpr int kFoundAttribute = 12;
constexpr int kFoundSize = 29;
constexpr uint8_t kSearchDone = 0xFF;

// Copies a blank-padded FCB field, top bits cleared and blanks left out.
void copy_field(const uint8_t* field, int width, char* out) {
    // n falls behind i at each blank, so out needs width + 1 bytes at most.
    int n = 0;
    for (int i = 0; i < width; ++i) {
        char c = static_cast<char>(field[i] & 0x7F);
        if (c != ' ') out[n++] = c;
    }
    out[n] = 0;
}

void fill_entry(const uint8_t* found, DirEntry* entry) {
    entry->drive = found[0];
    copy_field(found + kFoundName, 8, entry->name);
    copy_field(found + kFoundExtension, 3, entry->extension);
    entry->attribute = found[kFoundAttribute];
    uint32_t size = static_cast<uint32_t>(found[kFoundSize]) |
                    static_cast<uint32_t>(found[kFoundSize + 1]) << 8 |
                    static_cast<uint32_t>(found[kFoundSize + 2]) << 16 |
                    static_cast<uint32_t>(found[kFoundSize + 3]) << 24;
    // (size - 1) / 128 + 1 with the quotient cut toward zero: 0 bytes is one
    // sector. Kept to 16 bits as the field is.
    int64_t sectors = (static_cast<int64_t>(size) - 1) / 128 + 1;
    // 128 bytes give 127 / 128 + 1 = 1 and 129 give 2. The signed 64-bit type lets size 0 become
    // -1, which divides to 0.
    entry->sectors = static_cast<uint16_t>(sectors);
}

}  // namespace

bool parse_file_name(uint8_t* fcb, const char* text) {
    size_t consumed = 0;
    uint8_t result = platform::dos_parse_file_name(text, 0, fcb, &consumed);
    // 0xFF means a drive that is not there. A text with wildcards also passes, and consumed falls
    // short when something is left behind the name.
    return result != 0xFF && consumed == std::strlen(text);
}

bool make_search_fcb(uint8_t attribute, uint8_t* xfcb, const char* text) {
    // A mask is read as every command reads a name.
    DosName mask;
    if (!read_dos_name(text, NameKind::mask, &mask)) return false;
    std::memcpy(xfcb + kExtendedHeader, mask.fcb, kFcbBytes);
    xfcb[0] = kExtendedFlag;
    std::memset(xfcb + 1, 0, 5);
    xfcb[6] = attribute;
    return true;
}

int read_directory(const char* mask, DirEntry* table, uint16_t table_bytes) {
    int capacity = table_bytes / static_cast<int>(sizeof(DirEntry));
    if (mask[0] == 0) mask = "*.*";
    uint8_t xfcb[kExtendedFcbBytes] = {};
    // Attribute 0 finds ordinary files only; hidden files, system files and folders stay out.
    if (!make_search_fcb(0, xfcb, mask)) return 0;
    uint8_t dta[kDtaBytes] = {};
    // The transfer area must be set before the first search, because each find is delivered there.
    platform::dos_set_dta(dta);
    int count = 0;
    uint8_t found = platform::dos_search_first(xfcb);
    while (found != kSearchDone && count < capacity) {
        fill_entry(dta + kExtendedHeader, &table[count]);
        // Searching once more before the count is checked tells a full table from an overfull one:
        // with room for 5, five matches return 5 and six return -5.
        found = platform::dos_search_next();
        ++count;
    }
    // dta ends with this call, so DOS must not keep its address.
    platform::dos_set_dta(nullptr);
    return found != kSearchDone ? -count : count;
}

int compare_dir_entries(const void* a, const void* b) {
    auto* x = static_cast<const DirEntry*>(a);
    auto* y = static_cast<const DirEntry*>(b);
    int by_name = std::strncmp(x->name, y->name, sizeof x->name);
    if (by_name != 0) return by_name;
    return std::strncmp(x->extension, y->extension, sizeof x->extension);
}

char* dir_entry_path(const DirEntry* entry, char* out) {
    char name[sizeof entry->name];
    char extension[sizeof entry->extension];
    std::memcpy(name, entry->name, sizeof name);
    // The copies are closed with a zero so that %s stops inside the field whatever the entry
    // holds.
    name[sizeof name - 1] = 0;
    std::memcpy(extension, entry->extension, sizeof extension);
    extension[sizeof extension - 1] = 0;
    format_into(out, kDirEntryPathBytes, "%c:%s.%s", 'A' + entry->drive - 1, name, extension);
    return out;
}

DirEntry* save_buffer_table(uint16_t* table_bytes) {
    const SessionImage& s = session();
    // Held in 32 bits, since the sum of two 16-bit values can pass 65535.
    uint32_t start = s.save_buffer_start;
    uint32_t bytes = s.save_capacity;
    // A table never runs past the segment, whatever the image says.
    if (start + bytes > sizeof(DataSegment)) bytes = sizeof(DataSegment) - start;
    *table_bytes = static_cast<uint16_t>(bytes);
    return reinterpret_cast<DirEntry*>(segment_span(static_cast<uint16_t>(start), bytes));
}

}  // namespace zemlar2
