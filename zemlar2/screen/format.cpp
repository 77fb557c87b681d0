// The formatter. Values are 16-bit as on the original machine; %s stops at
// 200 characters unless a precision says less.
#include "zemlar2/screen/format.h"

namespace zemlar2 {

namespace {

// Formats text one byte at a time into a sink function, so the same code serves the screen and
// memory. The format is walked once: plain characters go straight to the sink, and each conversion
// takes the next argument, builds its characters and passes them through one padding routine. The
// memory sink counts bytes it has no room to store, and the caller uses that count to place the
// closing zero. Numbers arrive already cut to 16 bits.
constexpr int kMaxText = 200;

struct MemoryOut {
    char* out;
    size_t size;
    size_t length;
};

void memory_sink(uint8_t byte, void* context) {
    auto* m = static_cast<MemoryOut*>(context);
    // Keeps the last byte free for the zero. The count below grows even when nothing is stored,
    // which is how overflow is noticed later.
    if (m->length + 1 < m->size) m->out[m->length] = static_cast<char>(byte);
    ++m->length;
}

// Digits of an unsigned value in a radix, most significant first.
int to_digits(uint32_t value, unsigned radix, char* digits) {
    char reversed[12];
    int n = 0;
    // The body runs at least once, so 0 gives the digit "0". Digits come out lowest first and are
    // turned round below.
    do {
        unsigned d = value % radix;
        reversed[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
        value /= radix;
    } while (value != 0);
    for (int i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
    return n;
}

void emit_padded(FormatSink sink, void* context, const char* body, int length, bool negative,
                 int width, bool left, bool zero) {
    // The sign counts toward the width. Blanks go before it and zeros after it, so -5 in width 4
    // is "  -5" with blanks and "-005" with zeros.
    int total = length + (negative ? 1 : 0);
    int pad = width > total ? width - total : 0;
    if (!left && !zero)
        for (int i = 0; i < pad; ++i) sink(' ', context);
    if (negative) sink('-', context);
    if (!left && zero)
        for (int i = 0; i < pad; ++i) sink('0', context);
    for (int i = 0; i < length; ++i) sink(static_cast<uint8_t>(body[i]), context);
    if (left)
        for (int i = 0; i < pad; ++i) sink(' ', context);
}

}  // namespace

void format_to(FormatSink sink, void* context, const char* format, const FormatArg* args,
               size_t count) {
    size_t next = 0;
    auto take = [&]() -> FormatArg {
        // When the format asks for more than it was given, the missing arguments read as 0 or as
        // an empty text.
        if (next < count) return args[next++];
        return FormatArg(0LL);
    };
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            sink(static_cast<uint8_t>(*p), context);
            continue;
        }
        ++p;
        bool left = false, zero = false;
        if (*p == '-') left = true, ++p;
        if (*p == '0') zero = true, ++p;
        int width = 0;
        while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        int precision = -1;
        if (*p == '.') {
            ++p;
            precision = 0;
            while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
        }
        // A percent sign cut off by the end of the format prints nothing; stopping here also keeps
        // the loop from stepping past the zero.
        if (*p == 0) break;
        char conversion = *p;
        if (conversion >= 'A' && conversion <= 'Z') conversion = static_cast<char>(conversion + 32);
        char digits[12];
        switch (conversion) {
            case 'd': {
                // The 16 bits are read as signed here and as unsigned for u, x and o: 65535 prints
                // as -1 with %d and as 65535 with %u. The minus sign is left to the padding
                // routine, so only the magnitude is turned into digits.
                auto value = static_cast<int16_t>(take().number);
                bool negative = value < 0;
                uint32_t magnitude =
                    negative ? static_cast<uint32_t>(-value) : static_cast<uint32_t>(value);
                int n = to_digits(magnitude, 10, digits);
                emit_padded(sink, context, digits, n, negative, width, left, zero && !left);
                break;
            }
            case 'u':
            case 'x':
            case 'o': {
                unsigned radix = conversion == 'u' ? 10 : conversion == 'x' ? 16 : 8;
                int n = to_digits(take().number, radix, digits);
                emit_padded(sink, context, digits, n, false, width, left, zero && !left);
                break;
            }
            case 'c': {
                digits[0] = static_cast<char>(take().number);
                emit_padded(sink, context, digits, 1, false, width, left, false);
                break;
            }
            case 's': {
                const char* text = take().text;
                if (!text) text = "";
                // A precision below 200 lowers the limit. The scan stops at the limit before
                // looking further, so a text with a precision need not end in a zero.
                int limit = precision >= 0 && precision < kMaxText ? precision : kMaxText;
                int n = 0;
                while (n < limit && text[n]) ++n;
                emit_padded(sink, context, text, n, false, width, left, false);
                break;
            }
            default:
                // An unknown letter is printed as it stands and takes no argument, which is also
                // how "%%" gives one percent sign.
                sink(static_cast<uint8_t>(*p), context);
                break;
        }
    }
}

size_t format_text(char* out, size_t size, const char* format, const FormatArg* args,
                   size_t count) {
    MemoryOut m{out, size, 0};
    format_to(memory_sink, &m, format, args, count);
    // With size 5 and an 8-character result, four characters are stored, the zero goes to out[4]
    // and the length returned is 4.
    if (size > 0) out[m.length < size ? m.length : size - 1] = 0;
    return m.length < size ? m.length : size - 1;
}

}  // namespace zemlar2
