/*
 * Edits zero-terminated text in the caller's own buffer without ever lengthening it, and searches
 * text without changing it.
 */
#include "zemlar2/screen/text.h"

#include <cstring>

namespace zemlar2 {

char* to_upper_string(char* text) {
    for (char* p = text; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
    return text;
}

void strip_leading_blanks(char* text) {
    size_t skip = 0;
    while (text[skip] == ' ' || text[skip] == '\t') ++skip;
    // The two ranges overlap, hence memmove; the + 1 brings the closing zero along.
    if (skip) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
}

// "A?C" in "XABC" gives 1. An empty pattern matches at 0.
int find_pattern(const char* text, const char* pattern) {
    int text_length = static_cast<int>(std::strlen(text));
    int pattern_length = static_cast<int>(std::strlen(pattern));
    for (int position = 0; position <= text_length - pattern_length; ++position) {
        int i = 0;
        while (i < pattern_length && (pattern[i] == '?' || pattern[i] == text[position + i])) ++i;
        if (i == pattern_length) return position;
    }
    return -1;
}

}  // namespace zemlar2
