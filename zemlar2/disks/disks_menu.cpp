// The Disks menu, its listing and its erase.
#include "zemlar2/disks/disks_menu.h"

#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "zemlar2/disks/directory.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/form.h"
#include "zemlar2/screen/prompts.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/save_file.h"  // up: the table borrows the capture buffer

namespace zemlar2 {

namespace {

constexpr int kMaskLength = 17;
constexpr int kMaskBytes = kMaskLength + 1;
// A search mask may carry "*.*" beyond the field's length.
constexpr int kSearchBytes = kMaskBytes + 4;
constexpr int kFirstColumn = 2;
// An entry takes at most 8 + 1 + 3 + 1 + 5 = 18 characters, so one blank remains between columns,
// which start at 2, 21, 40 and 59.
constexpr int kColumnStep = 19;
constexpr int kLastColumn = 59;
constexpr int kFirstListRow = 10;
constexpr int kLastListRow = 21;

// The directory table borrows the save buffer; captured data still waiting
// there goes to the save file first.
void write_out_pending_capture() {
    const SessionImage& s = session();
    if (s.save_file_handle != 0 && s.save_fill != s.save_buffer_start) (void)save_flush();
}

int read_into_table(const char* mask, DirEntry** table) {
    uint16_t bytes = 0;
    *table = save_buffer_table(&bytes);
    if (!*table) return 0;
    // The sign only says that more files matched than fit. Its absolute value is the number of
    // entries filled in either case, and 0 also stands for a table that could not be had.
    return std::abs(read_directory(mask, *table, bytes));
}

// Copies a field as a search mask.
void search_mask_of(const char* field, char* search) {
    // Cuts at 17 characters, so the target needs 18 bytes with the zero.
    size_t n = strnlen(field, kMaskBytes - 1);
    std::memcpy(search, field, n);
    search[n] = 0;
}

}  // namespace

void clear_rows(int first_row, int last_row) {
    // An empty string padded to 77 blanks the inside of the frame and leaves the borders in
    // columns 0 and 78 standing.
    for (int row = first_row; row <= last_row; ++row) print_at(row, 1, "%77s", "");
}

void expand_mask(char* field) {
    uint8_t fcb[kFcbBytes] = {};
    (void)parse_file_name(fcb, field);
    int drive = fcb[0] != 0 ? fcb[0] : session().default_drive;
    format_into(field, kMaskBytes, "%c:        .   ", 'A' + drive - 1);
    std::memcpy(field + 2, fcb + 1, 8);
    std::memcpy(field + 11, fcb + 9, 3);
}

void list_directory(int first_row, int last_row, const char* mask) {
    DirEntry* table = nullptr;
    int n = read_into_table(mask, &table);
    clear_rows(first_row, last_row);
    if (n == 0) {
        print_at(kFirstListRow, kFirstColumn, "No files found.");
        return;
    }
    // Sorts in place, in the save buffer's memory, so nothing may be captured there until the
    // listing is done.
    std::qsort(table, static_cast<size_t>(n), sizeof(DirEntry), compare_dir_entries);
    int column = kFirstColumn;
    int row = first_row;
    for (int i = 0; i < n; ++i) {
        // Tested before an entry is printed, not after a row fills: with rows 10 to 21, 48 files
        // end without the question and the 49th brings it up.
        if (row > last_row) {
            print_at(9, 7, "%-65s", "There are more, continue?");
            uint8_t more = 0;
            bool answered = ask_yes_no(9, 33, &more);
            print_at(9, 7, "%65s", " ");
            // No answer counts as no, and the page already shown stays on the screen.
            if (!answered || !more) return;
            clear_rows(first_row, last_row);
            row = first_row;
        }
        const DirEntry& e = table[i];
        print_at(row, column, "%-8s.%-3s %d", e.name, e.extension,
                 static_cast<uint16_t>(e.sectors));
        column += kColumnStep;
        if (column > kLastColumn) {
            column = kFirstColumn;
            ++row;
        }
    }
}

void erase_files(const char* mask) {
    DirEntry* table = nullptr;
    // The names are all gathered before the first delete, so no delete falls in the middle of a
    // directory search.
    int n = read_into_table(mask, &table);
    uint16_t total = 0;
    for (int i = 0; i < n; ++i) {
        char path[kDirEntryPathBytes];
        // A file DOS refuses to delete is passed over; it still counts.
        (void)platform::dos_delete(dir_entry_path(&table[i], path));
        total = static_cast<uint16_t>(total + table[i].sectors);
    }
    show_message(0, "%u 128-byte sectors were freed", total);
}

int disks_menu() {
    char directory[kMaskBytes] = {};
    char erase[kMaskBytes] = {};
    const FormItem items[] = {
        {"Directory", kFormText, directory, 0, kMaskLength},
        {"Files to erase", kFormText, erase, 0, kMaskLength},
    };
    // Must come before the first listing, which writes its entries over the captured bytes.
    write_out_pending_capture();
    draw_title_screen("Disks Menu");
    print_at(2, 25, "(File sizes are in 128-byte sectors)");
    int answer;
    do {
        answer = edit_form(items, 2, 0);
        show_message(0, "");
        char search[kSearchBytes];
        if (answer == 1) {
            if (directory[0] == 0) std::strcpy(directory, "*.*");
            search_mask_of(directory, search);
            size_t length = std::strlen(search);
            // A drive alone means all its files: "B:" becomes "B:*.*". The length is at least 1
            // here because an empty field was filled above, and 17 + 3 characters and the zero fit
            // search.
            if (search[length - 1] == ':') std::strcat(search, "*.*");
            search_mask_of(search, directory);
            expand_mask(directory);
            show_form_values(items, 2, 54);
            list_directory(kFirstListRow, kLastListRow, search);
        } else if (answer == 2 && erase[0] != 0) {
            directory[0] = 0;
            // Copied before expand_mask rewrites the field: the expanded form may hold blanks
            // inside, which the name parse refuses.
            search_mask_of(erase, search);
            expand_mask(erase);
            show_form_values(items, 2, 54);
            list_directory(kFirstListRow, kLastListRow, search);
            print_at(8, 7, "%-67s", "Proceed? ");
            uint8_t proceed = 0;
            bool answered = ask_yes_no(8, 16, &proceed);
            print_at(8, 7, "%67s", " ");
            // erase_files reads the directory again with the same mask; it does not use the table
            // the listing left.
            if (answered && proceed) erase_files(search);
            // With the field empty again, choosing this item without a new mask does nothing.
            erase[0] = 0;
            clear_rows(kFirstListRow, kLastListRow);
        }
    } while (answer > 0);
    return answer;
}

}  // namespace zemlar2
