// The directory reader: files matching a mask, found with the DOS
// file-control-block search, into a table of 17-byte entries. The Disks
// menu, slave mode and the autopilot use it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/le.h"

namespace zemlar2 {

// One found file.
struct DirEntry {
    uint8_t drive;         // 1 = A
    char name[9];          // up to 8 characters, top bits cleared, no blanks
    char extension[4];     // up to 3 characters, the same way
    shared::Le16 sectors;  // 128-byte sectors, an empty file counting one
    uint8_t attribute;     // the DOS attribute byte
};
static_assert(sizeof(DirEntry) == 17);
static_assert(offsetof(DirEntry, sectors) == 14);

constexpr int kFcbBytes = 37;
constexpr int kExtendedFcbBytes = 7 + kFcbBytes;
// The longest text dir_entry_path writes, with its zero: "A:NAMENAME.EXT".
constexpr int kDirEntryPathBytes = 15;

// Fills table with the files matching mask ("" is "*.*"); the count, negated
// when more files matched than fit; 0 when the mask does not parse whole.
int read_directory(const char* mask, DirEntry* table, uint16_t table_bytes);
// Orders entries by name, then extension, as byte values (for qsort).
int compare_dir_entries(const void* a, const void* b);
// Writes "%c:%s.%s" (drive letter, name, extension) into out; returns out.
char* dir_entry_path(const DirEntry* entry, char* out);
// DOS parse file name (control 0) into fcb; true when the whole text parsed.
bool parse_file_name(uint8_t* fcb, const char* text);
// An extended FCB for the text searching with attribute; false when the
// text does not parse whole.
bool make_search_fcb(uint8_t attribute, uint8_t* xfcb, const char* text);
// The directory table in the save buffer's memory, kept inside the segment;
// *table_bytes receives its size.
DirEntry* save_buffer_table(uint16_t* table_bytes);

}  // namespace zemlar2
