// Little-endian fields for records that are written to files or kept in the
// data segment byte for byte. Each type has alignment 1, so a struct made of
// them has no padding and the same bytes on every host.
#pragma once

#include <cstdint>

namespace shared {

// A 16-bit unsigned word stored low byte first.
struct Le16 {
    uint8_t b[2];

    constexpr operator uint16_t() const { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }
    constexpr Le16& operator=(uint16_t v) {
        b[0] = static_cast<uint8_t>(v);
        b[1] = static_cast<uint8_t>(v >> 8);
        return *this;
    }
    constexpr Le16& operator+=(uint16_t v) { return *this = static_cast<uint16_t>(*this + v); }
    constexpr Le16& operator-=(uint16_t v) { return *this = static_cast<uint16_t>(*this - v); }
    constexpr Le16& operator|=(uint16_t v) { return *this = static_cast<uint16_t>(*this | v); }
    constexpr Le16& operator&=(uint16_t v) { return *this = static_cast<uint16_t>(*this & v); }
    constexpr Le16& operator++() { return *this += 1; }
    constexpr Le16& operator--() { return *this -= 1; }
};
static_assert(sizeof(Le16) == 2 && alignof(Le16) == 1);

// A 32-bit unsigned double word stored low byte first.
struct Le32 {
    uint8_t b[4];

    constexpr operator uint32_t() const {
        return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    }
    constexpr Le32& operator=(uint32_t v) {
        for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
        return *this;
    }
    constexpr Le32& operator+=(uint32_t v) { return *this = static_cast<uint32_t>(*this + v); }
};
static_assert(sizeof(Le32) == 4 && alignof(Le32) == 1);

// Reads and writes of words in a byte buffer, independent of the host.
constexpr uint16_t get_le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
constexpr void put_le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace shared
