// The printf-style formatter of the program: conversions d, u, x, o, c and s
// (any case) with '-', '0', a width and a precision, on 16-bit values. Output
// goes byte by byte to a sink: the console, the terminal screen or memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zemlar2 {

// One argument: a 16-bit number (also for %c) or a text.
struct FormatArg {
    uint16_t number = 0;
    const char* text = nullptr;

    FormatArg(long long value) : number(static_cast<uint16_t>(value)) {}
    FormatArg(const char* value) : text(value) {}
    FormatArg(char* value) : text(value) {}
};

// Receives each formatted byte.
using FormatSink = void (*)(uint8_t byte, void* context);

// Formats into a sink.
void format_to(FormatSink sink, void* context, const char* format, const FormatArg* args,
               size_t count);
// Formats into memory, always ending with a zero byte; returns the length.
size_t format_text(char* out, size_t size, const char* format, const FormatArg* args, size_t count);

template <typename... Args>
size_t format_into(char* out, size_t size, const char* format, Args... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0LL)};
    return format_text(out, size, format, list, sizeof...(Args));
}

}  // namespace zemlar2
