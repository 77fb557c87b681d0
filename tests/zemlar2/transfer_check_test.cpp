// The block checks: the CRC worked bit by bit and the checksum.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "transfer_support.h"
#include "zemlar2/transfer/block.h"
#include "zemlar2/transfer/block_send.h"

namespace {

using zemlar2::TransferBlock;

// Builds block 1 with its complement (255 - 1 = 0xFE) and "abc" filled out with 0x1A. The check
// bytes stay zero until set_block_check computes them for the given method.
TransferBlock abc_block(uint8_t method) {
    TransferBlock block{};
    block.start = zemlar2::kSoh;
    block.number = 1;
    block.complement = 0xFE;
    std::memset(block.data, 0x1A, sizeof block.data);
    std::memcpy(block.data, "abc", 3);
    block.method = method;
    return block;
}

TEST(TransferCheck, CrcOfTheNineDigitsIs31C3) {
    uint16_t crc = 0;
    for (char c : std::string("123456789")) crc = zemlar2::crc_step(static_cast<uint8_t>(c), crc);
    // Two zero bytes push the last 16 message bits through the register; without them crc is not
    // yet the finished value.
    crc = zemlar2::crc_step(0, crc);
    crc = zemlar2::crc_step(0, crc);
    EXPECT_EQ(crc, 0x31C3);
}

TEST(TransferCheck, TheAbcBlockGivesD8And1716) {
    TransferBlock sum = abc_block(zemlar2::kMethodChecksum);
    // The sum covers the data and keeps the low byte: 97 + 98 + 99 + 125 * 26 = 3544, and 3544 -
    // 13 * 256 = 216, which is 0xD8.
    EXPECT_EQ(zemlar2::block_checksum(sum), 0xD8);
    zemlar2::set_block_check(sum);
    EXPECT_EQ(sum.check[0], 0xD8);
    EXPECT_TRUE(zemlar2::block_check_ok(sum));

    TransferBlock crc = abc_block(zemlar2::kMethodCrc);
    zemlar2::set_block_check(crc);
    // The CRC is stored high byte first.
    EXPECT_EQ(crc.check[0], 0x17);
    EXPECT_EQ(crc.check[1], 0x16);
    EXPECT_TRUE(zemlar2::block_check_ok(crc));
}

TEST(TransferCheck, ZeroBlockHasCrcZero) {
    TransferBlock block{};
    block.method = zemlar2::kMethodCrc;
    zemlar2::set_block_check(block);
    EXPECT_EQ(block.check[0], 0);
    EXPECT_EQ(block.check[1], 0);
}

// Against an independent CRC on random blocks; every single-bit error of the
// data or the check is caught.
TEST(TransferCheck, AgreesWithThePublishedCrcAndCatchesEveryBitFlip) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::string data = transfer_testing::random_bytes(128, seed);
        TransferBlock block{};
        block.method = zemlar2::kMethodCrc;
        std::memcpy(block.data, data.data(), 128);
        zemlar2::set_block_check(block);
        uint16_t expected = transfer_testing::crc_of(data);
        EXPECT_EQ(block.check[0], expected >> 8);
        EXPECT_EQ(block.check[1], expected & 0xFF);
        ASSERT_TRUE(zemlar2::block_check_ok(block));
        // Indexes 0 to 127 are the data, 128 and 129 the two check bytes.
        for (int byte = 0; byte < 130; ++byte)
            for (int bit = 0; bit < 8; ++bit) {
                TransferBlock spoiled = block;
                uint8_t* p = byte < 128 ? &spoiled.data[byte] : &spoiled.check[byte - 128];
                *p ^= static_cast<uint8_t>(1 << bit);
                EXPECT_FALSE(zemlar2::block_check_ok(spoiled)) << byte << " " << bit;
                // The same flip is tried against the checksum, using the sum of the unspoiled
                // block. One flipped bit moves the sum by 1 to 128, so it cannot come out equal
                // modulo 256. Flips in the check bytes are left out because check[0] is
                // overwritten here.
                spoiled.method = zemlar2::kMethodChecksum;
                if (byte < 128) {
                    spoiled.check[0] = zemlar2::block_checksum(block);
                    EXPECT_FALSE(zemlar2::block_check_ok(spoiled));
                }
            }
    }
}

}  // namespace
