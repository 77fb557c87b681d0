// No script, however broken or large, may crash the compiler, hang it or
// make it write a file its own offsets cannot describe.
#include <cstring>
#include <random>
#include <string>

#include "support.h"

namespace {

using zemcomp::CompileStatus;
using zemcomp_test::compile;

// Checks what any compilation must satisfy, whatever the script was.
void check_outcome(const zemcomp_test::Compiled& r, const std::string& what) {
    // A compilation that ends in errors or fatally must say why and return no file at all. Just
    // the ok case goes on to the checks of the file's structure.
    switch (r.status) {
        case CompileStatus::errors:
            EXPECT_NE(r.c.console.find("\nError in line "), std::string::npos) << what;
            EXPECT_TRUE(r.file.empty()) << what;
            return;
        case CompileStatus::fatal:
            EXPECT_FALSE(r.c.fatal.empty()) << what;
            EXPECT_TRUE(r.file.empty()) << what;
            return;
        case CompileStatus::ok:
            break;
    }
    // A failed ASSERT leaves this function but not its caller, so a caller that wants to stop has
    // to ask for the failure itself.
    ASSERT_FALSE(r.file.empty()) << what;
    ASSERT_LE(r.file.size(), 65535u) << what;
    shared::ExecHeader h;
    // Commands are nine bytes apart and may start at odd addresses, so records are copied out here
    // and below instead of being read in place.
    std::memcpy(&h, r.file.data(), sizeof h);
    const size_t n = shared::exec_command_count(h);
    EXPECT_EQ(n, r.c.commands.size()) << what;
    EXPECT_EQ(h.line_store_window.area_offset, r.file.size()) << what;
    for (size_t i = 0; i < n; ++i) {
        shared::ExecCommand cmd;
        std::memcpy(&cmd, &r.file[h.command_window.area_offset + 9 * i], sizeof cmd);
        // The command count in the header sets the range for the branch targets, and the group
        // must lie in 0 to 9.
        EXPECT_LE(cmd.group, 9) << what;
        EXPECT_LE(cmd.target, n) << what;  // a label may stand behind the last command
        // Three bits could hold kind 7, but no command may use it.
        EXPECT_NE(static_cast<int>(shared::exec_arg1_kind(cmd)), 7) << what;
        EXPECT_NE(static_cast<int>(shared::exec_arg2_kind(cmd)), 7) << what;
        if (shared::exec_arg1_kind(cmd) == shared::ArgKind::sarg) {
            // A string argument is an offset from the start of the string area and must land
            // before the end of the file.
            EXPECT_LT(h.string_window.area_offset + cmd.arg1, r.file.size()) << what;
        }
    }
    // The string area is exactly a chain of entries.
    size_t at = h.string_window.area_offset;
    // Each step passes a length byte, the text and a zero byte. In the worked example the entries
    // start at 635 and 640, and 640 + 32 + 2 = 674 is the end of the file.
    while (at < r.file.size()) {
        const size_t length = r.file[at];
        ASSERT_LE(length, 129u) << what;
        // Keeps the read of the closing zero inside the file, and with it the next position at or
        // before the end.
        ASSERT_LT(at + length + 1, r.file.size()) << what;
        EXPECT_EQ(r.file[at + length + 1], 0) << what;
        at += length + 2;
    }
    // Fails if the string area itself starts behind the end of the file, in which case the loop
    // never runs.
    EXPECT_EQ(at, r.file.size()) << what;
}

const char* const kPieces[] = {
    "PRO(\"x\")",
    "IF ",
    "IFN ",
    "FLA(F(1))",
    "BRA(",
    "LABEL(",
    "LAB(99)",
    "LAB(98)",
    "C(1)",
    "F(2)",
    "P(3)",
    "\"",
    "/",
    "/P(",
    "/41",
    "(",
    ")",
    ",",
    ";",
    " ",
    "\t",
    "\r",
    "\n",
    "\r\n",
    "YES",
    "NO",
    "12",
    "99",
    "65536",
    "WRI(\"a\")",
    "EXI()",
    "ADD(C(1),5)",
    "\x1a",
    "\x00",
    "\xff",
    "WAIT MATCH",
    "SPA(P(4),\"/p(5)\")",
    "x",
};

std::string random_script(std::mt19937& rng, int type) {
    std::string s;
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> piece(0, std::size(kPieces) - 1);
    switch (type) {
        case 0:  // binary noise
            // The count is drawn once, in the loop's first part, and then counted down. The same
            // pattern serves the other cases.
            for (int i = std::uniform_int_distribution<int>(0, 3000)(rng); i > 0; --i)
                s += static_cast<char>(byte(rng));
            break;
        case 1:  // token soup
            for (int i = std::uniform_int_distribution<int>(0, 400)(rng); i > 0; --i)
                s += kPieces[piece(rng)];
            break;
        case 2: {  // a valid script, mutated
            s = "LABEL(1)\r\nPRO(\"Hi/N\")\r\nIF FLA(F(3)) BRA(1)\r\nADD(C(1),5)\r\n"
                "WRI(\"/p(2) /c(1)\",NO)\r\nWAIT MATCH(\"login:\",C(2))\r\nEXI()\r\n";
            for (int i = std::uniform_int_distribution<int>(1, 8)(rng); i > 0; --i) {
                // At most eight changes are made and each removes one character at most, so the
                // text of more than 100 characters cannot become empty and size() - 1 cannot wrap
                // round.
                const size_t at = std::uniform_int_distribution<size_t>(0, s.size() - 1)(rng);
                // The change follows the countdown, not a draw of its own. A count of 3
                // overwrites, erases and then inserts, so each script ends with an insertion.
                switch (i % 3) {
                    case 0:
                        s[at] = static_cast<char>(byte(rng));
                        break;
                    case 1:
                        s.insert(at, kPieces[piece(rng)]);
                        break;
                    default:
                        s.erase(at, 1);
                        break;
                }
            }
            break;
        }
        default:  // lines of pieces, some of them long
            for (int line = std::uniform_int_distribution<int>(0, 60)(rng); line > 0; --line) {
                for (int i = std::uniform_int_distribution<int>(0, 12)(rng); i > 0; --i)
                    s += kPieces[piece(rng)];
                // With at most 60 lines this hits counts 51, 34 and 17, so up to three lines of a
                // script are certain to be too long.
                if (line % 17 == 0) s += std::string(200, 'A');
                s += "\r\n";
            }
    }
    return s;
}

TEST(CompilerRobustness, RandomAndMutatedScripts) {
    // The fixed seed repeats the same scripts on each run with the same standard library. The
    // distributions may differ between libraries, so a script number is meaningful just within
    // one.
    std::mt19937 rng(20240401);
    for (int i = 0; i < 2000; ++i) {
        const std::string script = random_script(rng, i % 4);
        check_outcome(compile(script), "script " + std::to_string(i));
        // Stops at the first script whose file is broken, instead of repeating the failure for the
        // rest.
        if (HasFatalFailure()) return;
    }
}

TEST(CompilerRobustness, HugeCountsOfLabelsStringsAndLines) {
    struct Case {
        const char* name;
        std::string script;
    };
    std::string labels, strings, long_lines, unterminated, bra;
    // The numbers run to 149, so the script holds both labels beyond 99 and labels declared many
    // times.
    for (int i = 0; i < 5000; ++i) labels += "LABEL(" + std::to_string(i % 150) + ")\r\nHAN()\r\n";
    for (int i = 0; i < 5000; ++i)
        strings += "PRO(\"" + std::string(i % 110, static_cast<char>('a' + i % 26)) + "\")\r\n";
    // These lines end with a CR alone, and each is far longer than a line may be.
    for (int i = 0; i < 50; ++i) long_lines += std::string(10000, 'x') + "\r";
    for (int i = 0; i < 3000; ++i) unterminated += "PRO(\"never closed /\r\n";
    // Labels repeat after 100, while the branch numbers climb to 2999 and so soon leave the range
    // of labels.
    for (int i = 0; i < 3000; ++i)
        bra += "LABEL(" + std::to_string(i % 100) + ")\r\nBRA(" + std::to_string(i) + ")\r\n";
    const Case cases[] = {
        {"labels", labels},         {"strings", strings},
        {"long lines", long_lines}, {"unterminated", unterminated},
        {"branches", bra},          {"one huge line", std::string(1 << 20, 'A')},
    };
    // No particular status is expected of these scripts; whichever one results must meet the
    // general rules.
    for (const Case& k : cases) check_outcome(compile(k.script), k.name);
}

TEST(CompilerRobustness, OutputBeyond16BitOffsetsIsFatal) {
    // With label 99 declared and one parameter slot, 7219 commands make a file
    // of 65534 bytes; one more would not fit.
    std::string script = "LABEL(99)\r\n";
    for (int i = 0; i < 7219; ++i) script += "HAN()\r\n";
    const auto fits = compile(script);
    ASSERT_EQ(fits.status, CompileStatus::ok) << fits.c.fatal;
    EXPECT_EQ(fits.file.size(), 65534u);

    const auto over = compile(script + "HAN()\r\nHAN()\r\n");
    EXPECT_EQ(over.status, CompileStatus::fatal);
    EXPECT_EQ(over.c.fatal,
              "Script too large: its execution file would exceed 65535 bytes (line 7221)");

    // Strings run over too, and so does the default error exit.
    std::string strings;
    // 1000 strings of 102 bytes each pass the limit even without their commands.
    for (int i = 0; i < 1000; ++i) strings += "PRO(\"" + std::string(100, 's') + "\")\r\n";
    EXPECT_EQ(compile(strings).status, CompileStatus::fatal);

    // A parameter slot named in a string of the last line can push it over.
    std::string near = "LABEL(99)\r\n";
    // 7211 commands end at 563 + 64899 = 65462, which leaves 73 bytes. The short string would fit,
    // but the slot for P(1) takes 81 more and brings the file to at least 65543.
    for (int i = 0; i < 7210; ++i) near += "HAN()\r\n";
    const auto ok = compile(near + "PRO(\"/P(1)\")\r\n");
    EXPECT_EQ(ok.status, CompileStatus::fatal) << ok.c.commands.size();
    EXPECT_NE(ok.c.fatal.find("exceed 65535 bytes"), std::string::npos);
}

}  // namespace
