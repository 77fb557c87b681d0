// The command definition table's block and its loader.
#include <cstring>

#include "support.h"

namespace {

using zemcomp::CommandTable;
using zemcomp::TableLoad;
using zemcomp_test::TempDir;

// The block is 27 unread bytes, 67 entries of 11 bytes, a count and a check word: 27 + 737 = 764
// is where the count starts, and two little-endian words bring the size to 768.
TEST(CommandTableBlock, HasTheFixedFrame) {
    const std::vector<uint8_t> block = zemcomp::command_table_block();
    ASSERT_EQ(block.size(), 768u);
    EXPECT_EQ(shared::get_le16(&block[764]), 67);
    EXPECT_EQ(shared::get_le16(&block[766]), 210);
    // The unread bytes are a copy of the first bytes of the entries.
    EXPECT_EQ(0, std::memcmp(block.data(), block.data() + 27, 27));
}

TEST(CommandTableBlock, HoldsWriAndExiAsPublished) {
    const std::vector<uint8_t> block = zemcomp::command_table_block();
    // An entry is three key letters, a NUL, then branch rule, group, operation, the syntax classes
    // of both arguments and the default. WRI has rule 1, group 0, operation 13, a first argument
    // of class 6 and a second of class 4 with bit 7 set (0x84), whose default is 1.
    const std::vector<uint8_t> wri = {0x57, 0x52, 0x49, 0x00, 0x01, 0x00,
                                      0x0D, 0x06, 0x84, 0x01, 0x00};
    const std::vector<uint8_t> exi = {0x45, 0x58, 0x49, 0x00, 0x00, 0x06,
                                      0x00, 0x84, 0x00, 0x00, 0x00};
    int found = 0;
    for (size_t i = 0; i < 67; ++i) {
        // The last entry, i = 66, spans bytes 753 to 763 and so ends right before the count.
        const std::vector<uint8_t> entry(block.begin() + 27 + 11 * i, block.begin() + 38 + 11 * i);
        if (entry[0] == 'W' && entry[1] == 'R' && entry[2] == 'I') {
            EXPECT_EQ(entry, wri);
            ++found;
        }
        if (entry[0] == 'E' && entry[1] == 'X' && entry[2] == 'I') {
            EXPECT_EQ(entry, exi);
            ++found;
        }
    }
    // Without this count a missing key would pass unnoticed, because the comparisons above run
    // only for keys that are found.
    EXPECT_EQ(found, 2);
}

TEST(CommandTableBlock, EntriesAreSortedUniqueAndWellFormed) {
    const std::vector<uint8_t> block = zemcomp::command_table_block();
    for (size_t i = 0; i < 67; ++i) {
        const uint8_t* e = &block[27 + 11 * i];
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(e[k] >= 'A' && e[k] <= 'Z') << i;
        EXPECT_EQ(e[3], 0);
        EXPECT_LE(e[4], 2) << i;    // branch rule
        EXPECT_LE(e[5], 9) << i;    // group
        // Bit 7 is a mark beside the class number, as in 0x84, so it is masked off before the
        // range check.
        EXPECT_LE(e[7] & 0x7F, 7);  // syntax classes
        EXPECT_LE(e[8] & 0x7F, 7);
        // The first entry has no predecessor: the 11 bytes before it belong to the unread part.
        // The strict comparison also rules out two equal keys.
        if (i > 0) {
            EXPECT_LT(std::memcmp(e - 11, e, 4), 0) << "entry " << i << " out of order";
        }
    }
}

TEST(CommandTableBlock, CarriesEveryPublishedGroupAndOperation) {
    // A sample across the groups and rules; the full list is in the source.
    struct Row {
        const char* key;
        int group, op, rule, arg1, arg2, dflt;
    };
    // The last three numbers are the two argument syntaxes and the default. Syntaxes are compared
    // with bit 7 included, so 0x84 has to come out of the loaded table unmasked.
    const Row rows[] = {
        {"ADD", 3, 7, 0, 2, 1, 0}, {"BRA", 0, 11, 2, 1, 0, 0},   {"CON", 1, 6, 0, 7, 2, 0},
        {"EXE", 8, 0, 1, 6, 0, 0}, {"LIN", 2, 0, 0, 6, 0x84, 1}, {"OSA", 3, 6, 1, 6, 0x84, 0},
        {"SET", 7, 0, 1, 6, 0, 0}, {"SYN", 9, 0, 1, 1, 2, 0},    {"WNI", 2, 2, 0, 3, 0, 0},
        {"HAN", 3, 2, 0, 0, 0, 0}, {"SFL", 3, 24, 0, 5, 4, 0},   {"WTO", 0, 12, 1, 6, 0, 0},
        {"CLE", 4, 2, 0, 1, 0, 0}, {"SLI", 5, 0, 1, 6, 0, 0},    {"KPA", 1, 1, 0, 7, 6, 0},
    };
    for (const Row& r : rows) {
        const shared::CommandDef* d = zemcomp::find_command(zemcomp_test::table(), r.key);
        // Stops the test at a missing key, since the checks below read through the pointer.
        ASSERT_NE(d, nullptr) << r.key;
        EXPECT_EQ(d->group, r.group) << r.key;
        EXPECT_EQ(d->operation, r.op) << r.key;
        EXPECT_EQ(d->branch_rule, r.rule) << r.key;
        EXPECT_EQ(d->arg1_syntax, r.arg1) << r.key;
        EXPECT_EQ(d->arg2_syntax, r.arg2) << r.key;
        EXPECT_EQ(d->default_value, r.dflt) << r.key;
    }
}

TEST(CommandTableLookup, FindsEveryKeyAndNothingElse) {
    const CommandTable& t = zemcomp_test::table();
    ASSERT_EQ(t.entries.size(), 67u);
    // Comparing addresses shows that the lookup returns the table's own entry, not just one with
    // the same key.
    for (const shared::CommandDef& d : t.entries) EXPECT_EQ(zemcomp::find_command(t, d.key), &d);
    // Unknown keys before, between and after the entries, and short keys.
    for (const char* key : {"AAA", "ADE", "BRB", "MMM", "ZZZ", "WZZ", "A", "AD", ""})
        EXPECT_EQ(zemcomp::find_command(t, key), nullptr) << key;
}

// The loader on a file with the given block behind some other bytes.
TableLoad load_with(const std::vector<uint8_t>& tail, CommandTable* t, size_t prefix = 100) {
    TempDir dir;
    // The filler in front moves the block away from the start of the file, so the loader has to
    // find it from the end.
    std::vector<uint8_t> file(prefix, 0x55);
    file.insert(file.end(), tail.begin(), tail.end());
    // EXPECT is needed here because ASSERT can only be used in functions that return void.
    EXPECT_TRUE(zemcomp_test::write_file(dir.path + "/exe", file));
    return zemcomp::load_command_table(dir.path + "/exe", t);
}

TEST(CommandTableLoader, ReadsOnlyTheEntriesTheCountNames) {
    std::vector<uint8_t> block = zemcomp::command_table_block();
    CommandTable t;
    // Nothing in front of the entries matters, not even a missing unread part.
    block.erase(block.begin(), block.begin() + 27);
    // With no prefix the file is 741 bytes, and 741 - 4 - 67 * 11 = 0 puts the first entry at its
    // very first byte.
    ASSERT_EQ(load_with(block, &t, 0), TableLoad::ok);
    ASSERT_EQ(t.entries.size(), 67u);
    EXPECT_STREQ(t.entries.front().key, "ADD");
    EXPECT_STREQ(t.entries.back().key, "WTO");
}

TEST(CommandTableLoader, RefusesDamagedBlocksWithTheirMessages) {
    const std::vector<uint8_t> good = zemcomp::command_table_block();
    auto with_tail = [&](uint16_t count, uint16_t check) {
        std::vector<uint8_t> b = good;
        shared::put_le16(&b[764], count);
        shared::put_le16(&b[766], check);
        return b;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> tail;
        size_t prefix;
        TableLoad expected;
    };
    // 0x8000 is -32768 as a signed word, and 0xD200 is 210 with its bytes swapped. A count of 200
    // needs 2200 bytes of entries in a file of 768, which shows only when they are read. Two bytes
    // or none cannot even hold the count and check word, hence the different result.
    const Case cases[] = {
        {"count 0", with_tail(0, 210), 100, TableLoad::bad_table},
        {"negative count", with_tail(0x8000, 210), 100, TableLoad::bad_table},
        {"wrong check word", with_tail(67, 211), 100, TableLoad::bad_table},
        {"check word swapped", with_tail(67, 0xD200), 100, TableLoad::bad_table},
        {"more entries than the file holds", with_tail(200, 210), 0, TableLoad::read_error},
        {"short file", {0xD2, 0x00}, 0, TableLoad::cannot_read},
        {"empty file", {}, 0, TableLoad::cannot_read},
    };
    for (const Case& k : cases) {
        CommandTable t;
        EXPECT_EQ(load_with(k.tail, &t, k.prefix), k.expected) << k.name;
        // A failed load must leave no entries behind, whichever step refused the file.
        EXPECT_TRUE(t.entries.empty()) << k.name;
    }
    EXPECT_STREQ(zemcomp::table_load_message(TableLoad::bad_table), "Error in command table");
    EXPECT_STREQ(zemcomp::table_load_message(TableLoad::cannot_read), "Cannot read command table");
    EXPECT_STREQ(zemcomp::table_load_message(TableLoad::read_error),
                 "Error while reading command table.");
}

TEST(CommandTableLoader, MissingFileCannotBeRead) {
    TempDir dir;
    CommandTable t;
    EXPECT_EQ(zemcomp::load_command_table(dir.path + "/none", &t), TableLoad::cannot_read);
}

}  // namespace
