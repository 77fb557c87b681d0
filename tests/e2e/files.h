// Files for the end-to-end tests: whole-file reads and writes on the host,
// seeded random contents, what a block transfer makes of a file, and
// whether lrzsz is there to play the far end.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "tests/support/lrzsz.h"

namespace e2e {

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// count random bytes, the same for the same seed.
inline std::string random_bytes(size_t count, uint32_t seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// What a 128-byte block protocol leaves of a file: whole blocks, 1Ah filling.
inline std::string padded(std::string data) {
    data.append((128 - data.size() % 128) % 128, '\x1a');
    return data;
}

// lrzsz's sx and rx, the far end of the block transfer tests.
using lrzsz::have_lrzsz;

}  // namespace e2e
