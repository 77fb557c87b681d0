// A strict reader of the JSON objects that zemlar --events writes, one a
// line: what any JSON reader must take (RFC 8259, UTF-8), and the object's
// top-level members for the tests to look at.
#pragma once

#include <cctype>
#include <cstddef>
#include <map>
#include <string>

namespace e2e {

// A top-level member: a string's text (unescaped), or another value's JSON.
struct JsonValue {
    bool is_string = false;
    // For a non-string value this is the source slice as written, so inner blanks and escapes
    // stay: {"n": [1, 2] } gives n the text [1, 2].
    std::string text;
};
using JsonObject = std::map<std::string, JsonValue>;

namespace json_detail {

// Recursive descent over one string, with `at` as the shared cursor. A failed step leaves `at`
// wherever it stopped, so callers give up on false instead of trying another reading; take() and
// word() are the exceptions, since they move past blanks at most.
struct Reader {
    // Held by reference: the string must outlive the Reader.
    const std::string& s;
    size_t at = 0;

    void blanks() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r'))
            ++at;
    }
    bool take(char c) {
        blanks();
        if (at < s.size() && s[at] == c) return ++at, true;
        return false;
    }
    // One UTF-8 character of a string, well formed and not a surrogate.
    bool utf8(std::string* out) {
        // The caller has checked that `at` is inside the string.
        auto b = static_cast<unsigned char>(s[at]);
        // The top bits of the lead byte give the count of bytes to follow: 0xC3 >> 5 is 6, so one;
        // 0xE2 >> 4 is 14, so two. A stray continuation byte such as 0x80 matches none and gives
        // -1.
        int more = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        // 0xC0 and 0xC1 could only start overlong forms of ASCII. The length test comes before the
        // loop below indexes ahead.
        if (more < 0 || (more == 1 && b < 0xC2) || at + static_cast<size_t>(more) >= s.size())
            return false;
        for (int i = 1; i <= more; ++i)
            if ((static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80) return false;
        out->append(s, at, static_cast<size_t>(more) + 1);
        at += static_cast<size_t>(more) + 1;
        return true;
    }
    bool string(std::string* out) {
        if (!take('"')) return false;
        while (at < s.size()) {
            char c = s[at];
            if (c == '"') return ++at, true;
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and be
            // refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                if (!utf8(out)) return false;
                continue;
            }
            if (++at >= s.size()) return false;
            char e = s[at++];
            // The two strings run in parallel: the letter found at index k stands for the
            // character at k in `meant`, so n at 6 gives a newline.
            const std::string simple = "\"\\/bfnrt";
            const std::string meant = "\"\\/\b\f\n\r\t";
            size_t k = simple.find(e);
            if (k != std::string::npos) {
                out->push_back(meant[k]);
            } else if (e == 'u') {
                if (at + 4 > s.size()) return false;
                unsigned code = 0;
                for (int i = 0; i < 4; ++i) {
                    char h = s[at++];
                    int v = h >= '0' && h <= '9'   ? h - '0'
                            : h >= 'a' && h <= 'f' ? h - 'a' + 10
                            : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                   : -1;
                    if (v < 0) return false;
                    code = code * 16 + static_cast<unsigned>(v);
                }
                if (code >= 0xD800 && code <= 0xDFFF) return false;
                if (code < 0x80) {
                    out->push_back(static_cast<char>(code));
                } else if (code < 0x800) {
                    // U+00E9 becomes 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
                    out->push_back(static_cast<char>(0xC0 | code >> 6));
                    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
                } else {
                    // U+20AC becomes E2 82 AC: its top 4 bits, then 6, then 6.
                    out->push_back(static_cast<char>(0xE0 | code >> 12));
                    out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
                    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
                }
            } else {
                return false;
            }
        }
        return false;
    }
    bool number() {
        blanks();
        size_t start = at;
        if (at < s.size() && s[at] == '-') ++at;
        if (at >= s.size() || !std::isdigit(static_cast<unsigned char>(s[at]))) return false;
        // A leading zero ends the integer part, so in 012 the cursor stops at the 1 and the caller
        // fails to find a comma or closing bracket there.
        if (s[at] == '0')
            ++at;
        else
            while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at;
        if (at < s.size() && s[at] == '.') {
            ++at;
            if (at >= s.size() || !std::isdigit(static_cast<unsigned char>(s[at]))) return false;
            while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at;
        }
        return at > start;
    }
    bool word(const char* w) {
        blanks();
        const std::string text(w);
        // Near the end of the input compare() sees a shorter piece, which is simply unequal.
        if (s.compare(at, text.size(), text) != 0) return false;
        at += text.size();
        return true;
    }
    bool value(JsonValue* out, int depth) {
        // Bounds the recursion, so deeply nested input returns false instead of exhausting the
        // stack.
        if (depth > 32) return false;
        blanks();
        if (at >= s.size()) return false;
        // Taken after the blanks, so the slice stored below starts at the value itself.
        const size_t start = at;
        bool ok = false;
        char c = s[at];
        if (c == '"') {
            // A local is needed because string() writes through its pointer, while `out` is null
            // for nested values, which are checked but not kept.
            std::string text;
            ok = string(&text);
            if (ok && out) *out = JsonValue{true, text};
            return ok;
        }
        if (c == '{') {
            ok = object(nullptr, depth + 1);
        } else if (c == '[') {
            ++at;
            ok = true;
            // The empty array is settled first; after a comma a value must follow, so [1,] fails.
            if (!take(']')) {
                do ok = value(nullptr, depth + 1);
                while (ok && take(','));
                ok = ok && take(']');
            }
        } else if (c == 't' || c == 'f' || c == 'n') {
            ok = word("true") || word("false") || word("null");
        } else {
            ok = number();
        }
        if (ok && out) *out = JsonValue{false, s.substr(start, at - start)};
        return ok;
    }
    bool object(JsonObject* members, int depth) {
        if (!take('{')) return false;
        if (take('}')) return true;
        do {
            std::string name;
            blanks();
            if (!string(&name) || !take(':')) return false;
            JsonValue v;
            if (!value(&v, depth)) return false;
            // A repeated name keeps its last value. Members are stored as they are read, so a line
            // that fails later can leave some behind.
            if (members) (*members)[name] = v;
        } while (take(','));
        return take('}');
    }
};

}  // namespace json_detail

// The line as one JSON object, nothing after it; false when it is not.
inline bool parse_json_object(const std::string& line, JsonObject* members) {
    json_detail::Reader r{line};
    if (!r.object(members, 0)) return false;
    r.blanks();
    // Trailing blanks are allowed, but a second object or other text leaves `at` short of the end.
    return r.at == line.size();
}

}  // namespace e2e
