// The execution file as written: the worked example byte for byte, and the
// layout rules of the header.
#include "shared/exec_file.h"

#include <cstring>

#include "support.h"

namespace {

using zemcomp::CompileStatus;
using zemcomp_test::compile;
using zemcomp_test::lines;

std::vector<uint8_t> hex(std::initializer_list<int> bytes) {
    std::vector<uint8_t> out;
    for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
    return out;
}

// Writes one eight-byte window record as four little-endian words: 0, the size, the file offset
// and 0xFFFF. The vector must already reach to at + 8, since the words are stored through pointers
// into it.
void put_window(std::vector<uint8_t>& f, size_t at, uint16_t size, uint16_t offset) {
    shared::put_le16(&f[at], 0);
    shared::put_le16(&f[at + 2], size);
    shared::put_le16(&f[at + 4], offset);
    shared::put_le16(&f[at + 6], 0xFFFF);
}

TEST(ExecFile, WorkedExampleIsExact) {
    const auto r = compile(lines({
        "LABEL(1)",
        "PRO(\"Hi/N\")",
        "IF FLA(F(3)) BRA(1)",
        "ADD(C(1),5)",
        "EXI()",
    }));
    ASSERT_EQ(r.status, CompileStatus::ok) << r.c.console << r.c.fatal;

    // The expected file is built front to back. It starts as 226 zero bytes for the header, so
    // just the header fields that differ from zero are set below.
    std::vector<uint8_t> expected(226, 0);
    // Offsets follow from the area lengths: 226 + 256 bytes of line table = 482, + 81 for one
    // parameter slot = 563, + 8 commands of 9 bytes = 635, + 39 string bytes = 674. The 1000s are
    // fixed window sizes and do not follow the content.
    put_window(expected, 0, 1000, 563);
    put_window(expected, 8, 81, 482);
    put_window(expected, 16, 1000, 635);
    put_window(expected, 24, 256, 226);
    put_window(expected, 32, 1000, 674);
    // The parameter map has one byte for each of P(0) to P(9). 0xFF marks a parameter without a
    // slot, and P(9) has slot 0 even though the script names no parameter.
    for (int i = 0; i < 9; ++i) expected[40 + i] = 0xFF;
    expected[49] = 0;
    shared::put_le16(&expected[216], 0xFFFF);
    shared::put_le16(&expected[218], 30);
    expected.resize(482, 0xFF);  // the line table
    expected.resize(563, 0);     // one empty parameter slot
    // LABEL(1) makes no command, so BRA(1) targets index 0. The IF in row two carries target 3,
    // the index of ADD behind the branch. The script declares no label 99, so three commands for
    // the default error exit follow EXI, the first with string offset 5, just behind the five
    // bytes of the first string.
    const std::vector<uint8_t> commands = hex({
        0x18, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
        0x06, 0x00, 0x06, 0x03, 0x00, 0x03, 0x00, 0x00, 0x00,  //
        0x05, 0x00, 0x0B, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  //
        0x24, 0x03, 0x07, 0x00, 0x00, 0x01, 0x00, 0x05, 0x00,  //
        0x10, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
        0x18, 0x00, 0x07, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,  //
        0x00, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
        0x10, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    });
    expected.insert(expected.end(), commands.begin(), commands.end());
    // A string entry is a length byte, the text and a zero byte. /N has become the single byte
    // 0x0A, so the length is 3.
    const std::vector<uint8_t> first = hex({0x03, 0x48, 0x69, 0x0A, 0x00});
    expected.insert(expected.end(), first.begin(), first.end());
    expected.push_back(32);
    const std::string text = "\nDefault error exit (Label(99))\n";
    expected.insert(expected.end(), text.begin(), text.end());
    expected.push_back(0);
    ASSERT_EQ(expected.size(), 674u);

    // The sizes must match before the loop, which indexes both vectors with one counter.
    ASSERT_EQ(r.file.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(r.file[i], expected[i]) << "first difference at file offset " << i;
}

TEST(ExecFile, HeaderReadsBackThroughTheSharedRecords) {
    const auto r = compile(lines({"LABEL(99)", "SPA(P(2),\"x\")"}));
    ASSERT_EQ(r.status, CompileStatus::ok) << r.c.console;
    shared::ExecHeader h;
    ASSERT_GE(r.file.size(), sizeof h);
    // The size check above makes this copy stay inside the file.
    std::memcpy(&h, r.file.data(), sizeof h);
    // P(9) in slot 0, P(2) in slot 1.
    EXPECT_EQ(h.parameter_map[9], 0);
    EXPECT_EQ(h.parameter_map[2], 1);
    // Two slots of 81 bytes each; every later area moves back by the second slot.
    EXPECT_EQ(h.parameter_window.size, 162);
    EXPECT_EQ(h.command_window.area_offset, 482 + 162);
    EXPECT_EQ(shared::exec_command_count(h), 1);
    EXPECT_EQ(h.string_window.area_offset, 482 + 162 + 9);
    // The line store window begins where the file ends, so it takes no bytes in the file.
    EXPECT_EQ(h.line_store_window.area_offset, r.file.size());
    EXPECT_EQ(h.pc, 0);
    EXPECT_EQ(h.default_time, 30);
    EXPECT_EQ(h.expansion_buffer[0], 0);
}

TEST(ExecFile, OneCommandWithLabel99) {
    const auto r = compile(lines({"LABEL(99)", "HAN()"}));
    ASSERT_EQ(r.status, CompileStatus::ok);
    // The offset is the third word of a window, so it lies at 0 + 4 for the commands and 16 + 4
    // for the strings. One command moves the string area from 563 to 572, and with no strings that
    // is also the file size.
    EXPECT_EQ(shared::get_le16(&r.file[4]), 563);   // command area
    EXPECT_EQ(shared::get_le16(&r.file[20]), 572);  // string area
    EXPECT_EQ(r.file.size(), 572u);
}

TEST(ExecFile, EscapeLabelIsTheIndexOfLabel98) {
    const auto without = compile(lines({"HAN()"}));
    ASSERT_EQ(without.status, CompileStatus::ok);
    EXPECT_EQ(shared::get_le16(&without.file[216]), 0xFFFF);
    const auto with = compile(lines({"HAN()", "HAN()", "LAB(98)", "SCR()"}));
    ASSERT_EQ(with.status, CompileStatus::ok);
    // The two HAN commands have indexes 0 and 1, and the label makes no command, so it stands for
    // index 2.
    EXPECT_EQ(shared::get_le16(&with.file[216]), 2);
}

TEST(ExecFile, EmptyLiteralTakesTwoBytes) {
    // Declaring label 99 keeps the default error text out of the string area, which leaves the
    // empty literal alone at the end of the file.
    const auto r = compile(lines({"LABEL(99)", "PRO(\"\")"}));
    ASSERT_EQ(r.status, CompileStatus::ok);
    EXPECT_EQ(r.c.string_bytes, 2u);
    EXPECT_EQ(std::vector<uint8_t>(r.file.end() - 2, r.file.end()), hex({0, 0}));
}

TEST(ExecFile, KindsBytePacksBranchAndArguments) {
    shared::ExecCommand c{};
    for (int b = 0; b < 4; ++b)
        for (int a1 = 0; a1 < 8; ++a1)
            for (int a2 = 0; a2 < 8; ++a2) {
                c.kinds = shared::exec_kinds(static_cast<shared::BranchKind>(b),
                                             static_cast<shared::ArgKind>(a1),
                                             static_cast<shared::ArgKind>(a2));
                // Two bits of branch kind, then three bits for each argument kind. Branch 2 with
                // kinds 1 and 0 gives 2 + 4 = 0x06, the IF command of the worked example; 0 with 1
                // and 1 gives 4 + 32 = 0x24, its ADD.
                EXPECT_EQ(c.kinds, b | a1 << 2 | a2 << 5);
                EXPECT_EQ(static_cast<int>(shared::exec_branch_kind(c)), b);
                EXPECT_EQ(static_cast<int>(shared::exec_arg1_kind(c)), a1);
                EXPECT_EQ(static_cast<int>(shared::exec_arg2_kind(c)), a2);
            }
}

}  // namespace
