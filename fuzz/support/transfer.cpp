/*
 * Puts a save or send file on drive A: and records its handle and name in the session, so a
 * transfer can start without the menus. After a run, the transmitted bytes are scanned for blocks
 * and compared with the source file. The openers must follow fresh_machine, which empties the
 * drive and renews the program state.
 */
#include "fuzz/support/transfer.h"

#include <cstring>

#include "fuzz/support/checks.h"
#include "fuzz/support/machine.h"
#include "platform/dos.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/save_file.h"

namespace fuzzing {

namespace {

constexpr uint8_t kSoh = 0x01;

// Bitwise CRC from 0 with polynomial 1021h, high bit first; the sender puts its high byte out
// first.
uint16_t crc_of(const uint8_t* data) {
    uint16_t crc = 0;
    for (int i = 0; i < 128; ++i) {
        crc = static_cast<uint16_t>(crc ^ data[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

uint8_t sum_of(const uint8_t* data) {
    uint8_t sum = 0;
    for (int i = 0; i < 128; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    return sum;
}

// Whether the 128 bytes are the file's block with this number (mod 256).
bool is_file_block(const uint8_t* data, uint8_t number, const std::string& file) {
    // Number 1 is block 0 and number 0 wraps to block 255. In a 40000-byte file number 1 also fits
    // block 256, so either content passes. An empty file matches nothing.
    for (size_t block = static_cast<uint8_t>(number - 1); block * 128 < file.size(); block += 256) {
        std::string expected = file.substr(block * 128, 128);
        expected.resize(128, '\x1a');
        if (std::memcmp(expected.data(), data, 128) == 0) return true;
    }
    return false;
}

}  // namespace

void open_save_file(const char* name) {
    zemlar2::SessionImage& s = zemlar2::session();
    platform::DosResult created = platform::dos_create(name);
    check(created.ok(), "the save file is created");
    s.save_file_handle = created.value;
    std::strncpy(s.save_file_name, name, zemlar2::kFileNameBytes - 1);
    s.save_fill = s.save_buffer_start;
    check(zemlar2::save_flush(), "the empty save buffer is written");
}

void open_send_file(const char* name, const std::string& content) {
    write_drive_file(name, reinterpret_cast<const uint8_t*>(content.data()), content.size());
    zemlar2::SessionImage& s = zemlar2::session();
    platform::DosResult opened = platform::dos_open(name, platform::OpenMode::read_write);
    check(opened.ok(), "the send file opens");
    s.send_file_handle = opened.value;
    std::strncpy(s.send_file_name, name, zemlar2::kFileNameBytes - 1);
    // A zero count marks the read buffer empty, so check_session_image ignores the position.
    s.send_read_count = 0;
}

void check_sent_blocks(const std::string& sent, const std::string& file) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(sent.data());
    size_t i = 0;
    while (i < sent.size()) {
        if (bytes[i] != kSoh) {
            ++i;
            continue;
        }
        // A block cut off by the end of the run is not judged.
        if (i + 132 > sent.size()) break;
        const uint8_t number = bytes[i + 1];
        check(bytes[i + 2] == static_cast<uint8_t>(~number),
              "a block carries its number's complement");
        const uint8_t* data = bytes + i + 3;
        check(is_file_block(data, number, file), "a block holds the file's data at its number");
        const bool sum_fits = bytes[i + 131] == sum_of(data);
        const bool crc_fits = i + 133 <= sent.size() && bytes[i + 131] == crc_of(data) >> 8 &&
                              bytes[i + 132] == (crc_of(data) & 0xFF);
        // With exactly 132 bytes left, a CRC's second byte may be cut off, so neither form is
        // demanded.
        check(sum_fits || crc_fits || i + 133 > sent.size(), "a block carries its check bytes");
        // Stepping over the whole block keeps an 01h in its data from being taken for a new start.
        i += crc_fits ? 133 : 132;
    }
}

}  // namespace fuzzing
