#include "zemlar2/slave/slave_commands.h"

#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "zemlar2/disks/directory.h"
#include "zemlar2/disks/file_names.h"
#include "zemlar2/slave/slave_mode.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/save_file.h"
#include "zemlar2/terminal/send_file.h"
#include "zemlar2/terminal/terminal_mode.h"
#include "zemlar2/transfer/block_receive.h"
#include "zemlar2/transfer/block_send.h"
#include "zemlar2/transfer/file_records.h"

namespace zemlar2 {

namespace {

constexpr uint16_t kTypeChunk = 4096;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kEndOfText = 0x1A;

// DIR and TYPE borrow the save-file memory. Captured text still waiting
// there is written out first. While capture runs, what is echoed to the
// caller is captured meanwhile, from the buffer's start: the workspace then
// lies above it, and capture is kept below it by a smaller capacity, so that
// neither spoils the other.
struct Workspace {
    uint8_t* bytes;
    uint16_t size;
    uint16_t capacity;  // the save-file capacity to give back
};

Workspace borrow_workspace(uint16_t wanted) {
    SessionImage& s = session();
    if (s.save_file_handle != 0 && s.save_fill != s.save_buffer_start) (void)save_flush();
    uint16_t table_bytes = 0;
    auto* memory = reinterpret_cast<uint8_t*>(save_buffer_table(&table_bytes));
    Workspace w{memory, table_bytes, s.save_capacity};
    if (!s.capture_on || s.save_file_handle == 0 || memory == nullptr) return w;
    if (wanted == 0 || wanted > table_bytes / 2) wanted = static_cast<uint16_t>(table_bytes / 2);
    uint16_t kept = static_cast<uint16_t>(table_bytes - wanted);
    s.save_capacity = kept;
    if (s.save_space_left > kept) s.save_space_left = kept;
    w.bytes = memory + kept;
    w.size = wanted;
    return w;
}

void return_workspace(const Workspace& w) {
    session().save_capacity = w.capacity;
}

// The file is there and holds something, whatever its size in records says
// (a count of 65536 records reads as 0 in 16 bits).
bool holds_data(const char* name) {
    if (file_records(name) != 0) return true;
    platform::DosResult opened = platform::dos_open(name, platform::OpenMode::read);
    if (!opened.ok()) return false;
    platform::DosSeekResult end = platform::dos_seek(opened.value, 0, platform::SeekOrigin::end);
    (void)platform::dos_close(opened.value);
    return end.ok() && end.position > 0;
}

// Whether the save or send file's kept name holds the name whole.
bool fits_kept_name(const char* name) {
    return std::strlen(name) < kFileNameBytes;
}

// One character of a typed file; column counts from the last CR.
void type_character(uint8_t c, uint8_t previous, uint16_t* column) {
    if (c == kTab) {
        uint8_t increment = settings().tab_increment ? settings().tab_increment : 1;
        do {
            show_received(' ');
            ++*column;
        } while (*column % increment != 0);
    } else if (c == kLf) {
        // A CR already went out as CR LF.
        if (previous != kCr) show_received(kLf);
    } else if (c == kCr) {
        show_received(kCr);
        *column = 0;
    } else if ((c & 0x7F) >= 0x20 && c != 0x7F) {
        show_received(c);
        ++*column;
    }
}

}  // namespace

void slave_dir(const char* mask) {
    Workspace w = borrow_workspace(0);
    auto* table = reinterpret_cast<DirEntry*>(w.bytes);
    int n = table ? std::abs(read_directory(mask, table, w.size)) : 0;
    if (n == 0) {
        slave_print("No files found.\r");
    } else {
        std::qsort(table, static_cast<size_t>(n), sizeof(DirEntry), compare_dir_entries);
        int i = 0;
        for (; i < n; ++i) {
            SlavePause pause = slave_pause();
            if (pause != SlavePause::go_on) {
                if (pause == SlavePause::stopped) slave_print("\r");
                break;
            }
            slave_print("%-8s.%-3s %-5d", table[i].name, table[i].extension,
                        static_cast<uint16_t>(table[i].sectors));
            if (i % 4 == 3) slave_print("\r");
        }
        if (i == n) slave_print("\r");
    }
    return_workspace(w);
}

void slave_type(const char* name) {
    DosName file;
    platform::DosResult opened{platform::DosError::file_not_found, 0};
    if (read_dos_name(name, NameKind::file, &file))
        opened = platform::dos_open(file.text, platform::OpenMode::read_write);
    if (!opened.ok()) {
        slave_print("Cannot open %s\r", name);
        return;
    }
    Workspace w = borrow_workspace(kTypeChunk + 1);
    uint8_t* buffer = w.bytes;
    uint16_t chunk = w.size > kTypeChunk ? kTypeChunk : static_cast<uint16_t>(w.size - 1);
    uint16_t at = 0;
    uint16_t filled = 0;
    uint16_t column = 0;
    uint8_t previous = 0;
    for (;;) {
        if (at == filled) {
            platform::DosResult read = platform::dos_read(opened.value, buffer, chunk);
            if (!read.ok()) {
                (void)platform::dos_close(opened.value);
                slave_print("\r\rError while reading file.\r");
                break;
            }
            filled = read.value;
            // The end of the file shows as a ^Z after its last byte.
            if (filled < chunk) buffer[filled++] = kEndOfText;
            at = 0;
        }
        SlavePause pause = slave_pause();
        if (pause != SlavePause::go_on) {
            (void)platform::dos_close(opened.value);
            if (pause == SlavePause::stopped) slave_print("\r");
            break;
        }
        uint8_t c = buffer[at++];
        if (c == kEndOfText) {
            (void)platform::dos_close(opened.value);
            break;
        }
        type_character(c, previous, &column);
        previous = c;
    }
    return_workspace(w);
}

void slave_send(const char* name) {
    if (name[0] == 0) {
        slave_print("No file specified.\r");
        return;
    }
    send_close();
    DosName file;
    platform::DosResult opened{platform::DosError::file_not_found, 0};
    // The send file keeps its name: one it cannot hold whole is not taken.
    if (fits_kept_name(name) && read_dos_name(name, NameKind::file, &file))
        opened = platform::dos_open(file.text, platform::OpenMode::read_write);
    if (!opened.ok()) {
        slave_print("Sorry, %s could not be opened.\r", name);
        return;
    }
    send_take_file(opened.value, name);
    slave_print("Ready to send %s\r", name);
    slave_print("Use control-C to cancel");
    (void)send_file(false);
    send_close();
    slave_activity();
}

void slave_receive(const char* name) {
    SessionImage& s = session();
    if (name[0] == 0) {
        slave_print("No file specified.\r");
        return;
    }
    DosName file;
    if (read_dos_name(name, NameKind::file, &file) && holds_data(file.text)) {
        slave_print("A file named %s already exists.\r", name);
        return;
    }
    // What a caller sends never becomes a file the system runs by itself,
    // nor goes under a name the save file cannot keep whole: refused before
    // anything is closed or created.
    if (!fits_kept_name(name) || !may_receive_into(name, &file)) {
        slave_print("Sorry, %s could not be created.\r", name);
        return;
    }
    // Captured text still waiting is written before its file is closed.
    (void)save_flush();
    save_close();
    s.save_fill = s.save_buffer_start;
    platform::DosResult created = platform::dos_create(file.text);
    if (!created.ok()) {
        slave_print("Sorry, %s could not be created.\r", name);
        return;
    }
    s.save_file_handle = created.value;
    std::strncpy(s.save_file_name, name, kFileNameBytes - 1);
    s.save_file_name[kFileNameBytes - 1] = 0;
    (void)save_flush();
    slave_print("Ready to receive %s", name);
    if (receive_file(false) == 0) slave_print("\rDisk is full!\r");
    save_close();
    slave_activity();
}

}  // namespace zemlar2
