// Small text utilities shared by the prompts and other subsystems.
#pragma once

namespace zemlar2 {

// a-z to A-Z in place; returns the text.
char* to_upper_string(char* text);
// Removes leading blanks and tabs in place.
void strip_leading_blanks(char* text);
// First position of pattern in text ('?' matches any one character), or -1.
int find_pattern(const char* text, const char* pattern);

}  // namespace zemlar2
