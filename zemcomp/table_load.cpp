// The table is read with the host's own calls: the program's file is not on
// any DOS drive.
#include "zemcomp/table_load.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace zemcomp {

namespace {

// Reads exactly count bytes at offset; false on a short read or an error.
bool read_at(int fd, off_t offset, void* buffer, size_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        // pread may deliver fewer bytes than asked, so each round asks for the rest at the
        // matching offset. A result of 0 means the file ended early and counts as a failure, like
        // -1.
        const ssize_t n = pread(fd, p + done, count - done, offset + static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Works backwards from the end of the file: the last four bytes give the entry count and the check
// word, and the entries lie directly before them.
TableLoad load_from(int fd, CommandTable* table) {
    const off_t size = lseek(fd, 0, SEEK_END);
    // A failed lseek gives -1, so this one test covers both an unseekable file and one too short
    // for the four closing bytes.
    if (size < 4) return TableLoad::cannot_read;
    uint8_t tail[4];
    if (!read_at(fd, size - 4, tail, sizeof tail)) return TableLoad::cannot_read;

    // The count is taken as signed, so stored bytes FF FF become -1 and are refused below together
    // with 0.
    const auto count = static_cast<int16_t>(shared::get_le16(tail));
    if (shared::get_le16(tail + 2) != shared::kCommandTableCheck || count <= 0)
        return TableLoad::bad_table;

    const off_t entries_size =
        static_cast<off_t>(count) * static_cast<off_t>(sizeof(shared::CommandDef));
    // Tested before the resize and the read: a count larger than the file can hold would make the
    // read offset negative.
    if (size - 4 < entries_size) return TableLoad::read_error;
    table->entries.resize(static_cast<size_t>(count));
    if (!read_at(fd, size - 4 - entries_size, table->entries.data(),
                 static_cast<size_t>(entries_size))) {
        // A partial read may have filled some entries; emptying them makes find_command find
        // nothing after a failed load.
        table->entries.clear();
        return TableLoad::read_error;
    }
    return TableLoad::ok;
}

}  // namespace

TableLoad load_command_table(const std::string& host_path, CommandTable* table) {
    table->entries.clear();
    const int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return TableLoad::cannot_read;
    const TableLoad result = load_from(fd, table);
    close(fd);
    return result;
}

const char* table_load_message(TableLoad result) {
    switch (result) {
        case TableLoad::ok:
            return "";
        case TableLoad::cannot_read:
            return "Cannot read command table";
        case TableLoad::bad_table:
            return "Error in command table";
        case TableLoad::read_error:
            return "Error while reading command table.";
    }
    return "Could not load command definition table.";
}

const shared::CommandDef* find_command(const CommandTable& table, const char* key) {
    // The search range is low up to but not including high, and it relies on the entries ascending
    // in strncmp order. With 5 entries the first probe is entry 2; a smaller key leaves 0 and 1, a
    // larger one 3 and 4.
    size_t low = 0;
    size_t high = table.entries.size();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        // A damaged entry may lack its NUL: never compare past the four bytes.
        const int order = std::strncmp(key, table.entries[mid].key, sizeof table.entries[mid].key);
        if (order == 0) return &table.entries[mid];
        if (order < 0)
            high = mid;
        else
            low = mid + 1;
    }
    return nullptr;
}

}  // namespace zemcomp
