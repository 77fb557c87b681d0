// The line store: text lines appended behind the compiled data of the
// running execution file, found again through the line table.
#pragma once

namespace zemlar2 {

// Seeks the execution file to where the store ends; false when it cannot.
bool line_store_seek();
// Whether the store holds all the lines its table has room for.
bool line_store_full();
// Appends the text (at most 129 characters) and its NUL at the file's
// position, which line_store_seek set (or the line before left); 1 when
// stored, 0 when the store is full, the file would pass its 16-bit offsets,
// or the write failed or was short (nothing is counted then: the caller
// appends no more).
int line_store_append(const char* text);
// The file has changed under the store's window: it is read afresh.
void line_store_forget_window();

}  // namespace zemlar2
