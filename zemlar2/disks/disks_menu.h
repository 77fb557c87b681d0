// The Disks menu: a directory listing by mask and erasing files by mask.
#pragma once

namespace zemlar2 {

// Runs the menu until 'Q' or 'T'; returns 0 or -1.
int disks_menu();
// Lists the files matching mask on rows first_row to last_row in four
// columns, sorted, 48 to a page.
void list_directory(int first_row, int last_row, const char* mask);
// Deletes the files matching mask and reports the sectors freed.
void erase_files(const char* mask);
// Rewrites a mask field as drive, 8 name and 3 extension characters, as DOS
// parsed it ("*.*" becomes A:????????.???).
void expand_mask(char* field);
// Blanks columns 1 to 77 of the rows.
void clear_rows(int first_row, int last_row);

}  // namespace zemlar2
