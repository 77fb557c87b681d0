// The script language: line forms, keys, arguments, strings, labels and the
// source reader's rules.
#include <string>

#include "support.h"

namespace {

using shared::ArgKind;
using zemcomp::CompileStatus;
using zemcomp_test::compile;
using zemcomp_test::lines;
using zemcomp_test::record_bytes;

// The kinds byte packs three fields: bits 0-1 the branch kind, bits 2-4 the first argument's kind,
// bits 5-7 the second's. So 0x18 holds branch 0, first kind 6 and no second argument.
int kind1(const zemcomp::CommandEntry& e) {
    return (e.record.kinds >> 2) & 7;
}
int kind2(const zemcomp::CommandEntry& e) {
    return (e.record.kinds >> 5) & 7;
}
// As the tests below show, 0 goes on to the next command, 1 is a BRA, 2 a condition alone or after
// IF, and 3 a condition after IFN.
int branch(const zemcomp::CommandEntry& e) {
    return e.record.kinds & 3;
}

// The first error message reported, or "" when there is none.
std::string first_error(const zemcomp::Compilation& c) {
    const std::string head = ": ";
    const size_t at = c.console.find("Error in line ");
    if (at == std::string::npos) return "";
    // The search for the colon starts at the error text, so an earlier ": " in the console output
    // is not taken for it, and the line number between the two is skipped.
    const size_t from = c.console.find(head, at) + head.size();
    // The message runs to the end of its console line; without a newline, substr simply stops at
    // the end of the text.
    return c.console.substr(from, c.console.find('\n', from) - from);
}

TEST(CompilerLines, LongestLineCompilesOneMoreIsFatal) {
    // Five characters of PRO(" plus 120 of text plus two of ") make exactly the 127 a line may
    // hold.
    const std::string text127 = "PRO(\"" + std::string(120, 'x') + "\")";
    ASSERT_EQ(text127.size(), 127u);
    const auto ok = compile(lines({"HAN()", text127}));
    EXPECT_EQ(ok.status, CompileStatus::ok) << ok.c.console;
    EXPECT_EQ(ok.c.strings.at(0), std::string(120, 'x'));

    // One more character makes 128. This ends as fatal, not as errors, and its message is in
    // c.fatal, which first_error does not read.
    const auto bad = compile(lines({"HAN()", text127 + "x", "SCR()"}));
    EXPECT_EQ(bad.status, CompileStatus::fatal);
    EXPECT_EQ(bad.c.fatal, "Line 2 too long.");
    // A comment is a line like any other.
    EXPECT_EQ(compile(lines({";" + std::string(127, 'c')})).c.fatal, "Line 1 too long.");
    EXPECT_EQ(compile(lines({";" + std::string(126, 'c')})).status, CompileStatus::ok);
}

TEST(CompilerLines, IfAndIfnMakeAConditionalPair) {
    const auto r =
        compile(lines({"HAN()", "IF FLA(F(1)) PRO(\"yes\")", "IFN FLA(F(2)) PRO(\"no\")"}));
    ASSERT_EQ(r.status, CompileStatus::ok) << r.c.console;
    // Five commands from the script (HAN, then a condition and a guarded PRO for each IF line) and
    // the three of the default error exit, which is appended because no label 99 is declared.
    ASSERT_EQ(r.c.commands.size(), 5u + 3u);
    EXPECT_EQ(branch(r.c.commands[1]), 2);
    // The condition's target is the command after the guarded one: from command 1 over command 2
    // to 3. IFN does the same from 3 over 4 to 5 and differs only in its branch kind, 3 in place
    // of 2.
    EXPECT_EQ(r.c.commands[1].record.target, 3);
    EXPECT_EQ(branch(r.c.commands[2]), 0);
    EXPECT_EQ(branch(r.c.commands[3]), 3);
    // Nothing follows the last guarded command in the script, so skipping it lands on the first
    // command of the appended error exit.
    EXPECT_EQ(r.c.commands[3].record.target, 5);
    // Both commands made from one IF line carry that line's number.
    EXPECT_EQ(r.c.commands[1].line, 2);
    EXPECT_EQ(r.c.commands[2].line, 2);
}

TEST(CompilerLines, IfNeedsAConditionalCommand) {
    for (const char* line : {"IF BRA(1)", "IF HAN() SCR()", "IFN EXI()"}) {
        // Label 1 is declared so that BRA(1) has a valid target, and the only thing wrong with the
        // line is that its condition is not a conditional command.
        const auto r = compile(lines({"LABEL(1)", line}));
        EXPECT_EQ(r.status, CompileStatus::errors) << line;
        EXPECT_EQ(first_error(r.c), "Conditional statement needed") << line;
    }
}

TEST(CompilerLines, BraToACounterBranchesToThatLabelNumber) {
    // Labels take no place among the commands: HAN is 0, SCR is 1 and BRA is 2, so label 4 marks
    // command 1.
    const auto r = compile(lines({"HAN()", "LABEL(4)", "SCR()", "BRA(C(4))"}));
    ASSERT_EQ(r.status, CompileStatus::ok) << r.c.console;
    const auto& bra = r.c.commands[2];
    EXPECT_EQ(branch(bra), 1);
    // The argument keeps its counter kind (2) and the counter's number, while the target is
    // already fixed at compile time from label 4, whatever value the counter may hold in a run.
    EXPECT_EQ(kind1(bra), 2);
    EXPECT_EQ(bra.record.arg1, 4);
    EXPECT_EQ(bra.record.target, 1);
}

TEST(CompilerLines, ConditionalAloneGoesToLabel99) {
    // Without label 99: the appended default error exit.
    const auto r = compile(lines({"FLA(F(1))"}));
    ASSERT_EQ(r.status, CompileStatus::ok);
    EXPECT_EQ(branch(r.c.commands[0]), 2);
    // The only script command is number 0, so the appended exit starts at 1 and label 99 is bound
    // there.
    EXPECT_EQ(r.c.commands[0].record.target, 1);
    EXPECT_EQ(r.c.labels[99], 1);
    // With label 99 declared.
    const auto d = compile(lines({"HAN()", "LAB(99)", "SCR()", "FLA(F(1))"}));
    ASSERT_EQ(d.status, CompileStatus::ok);
    // A label 99 in the script keeps the default exit out: HAN, SCR and FLA are all there is, and
    // FLA goes to SCR at 1. Many scripts below start with LAB(99) for this reason, so that their
    // counts and strings are their own.
    EXPECT_EQ(d.c.commands.size(), 3u);
    EXPECT_EQ(d.c.commands[2].record.target, 1);
}

TEST(CompilerLines, CommentsOnlyGiveTheDefaultErrorExit) {
    const auto r = compile(lines({"; a script", "", "   ; indented", "\t"}));
    ASSERT_EQ(r.status, CompileStatus::ok);
    ASSERT_EQ(r.c.commands.size(), 3u);
    // A record starts with the kinds byte, the group and the operation. 0x18 is a first argument
    // of kind 6 (a string) at offset 0, and group 0 with operation 7 is PROMPT.
    EXPECT_EQ(record_bytes(r.c, 0), std::vector<uint8_t>({0x18, 0, 7, 0, 0, 0, 0, 0, 0}));
    // Group 3, operation 2 is HANGUP, which takes no arguments, so its kinds byte is 0.
    EXPECT_EQ(record_bytes(r.c, 1), std::vector<uint8_t>({0x00, 3, 2, 0, 0, 0, 0, 0, 0}));
    // 0x10 is a first argument of kind 4, a YES or NO, and its value 0 stands for NO.
    EXPECT_EQ(record_bytes(r.c, 2), std::vector<uint8_t>({0x10, 6, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r.c.strings.at(0), "\nDefault error exit (Label(99))\n");
    // They carry the number of the last line.
    EXPECT_EQ(r.c.commands[0].line, 4);
}

TEST(CompilerLines, OmittedOptionalArgumentsTakeTheirDefaults) {
    const auto r = compile(lines({"LAB(99)", "EXI()", "WRI(\"x\")", "LIN(\"y\",)", "OSA(\"f\")",
                                  "EXI(YES)", "WRI(\"x\",NO)", "OSE(\"f\",F(2))"}));
    ASSERT_EQ(r.status, CompileStatus::ok) << r.c.console;
    // arg says which of the two arguments is checked: 1 or 2.
    struct Want {
        int arg, kind, value;
    };
    // One row for each command after the label, in order. The first four rows are defaults, which
    // differ by command: EXI and OSA take NO, WRI and LIN take YES. The last three are given
    // arguments, so a default cannot overwrite them; F(2) is a flag reference, kind 5 with value
    // 2.
    const Want want[] = {{1, 4, 0}, {2, 4, 1}, {2, 4, 1}, {2, 4, 0},
                         {1, 4, 1}, {2, 4, 0}, {2, 5, 2}};
    for (size_t i = 0; i < 7; ++i) {
        const auto& e = r.c.commands[i];
        EXPECT_EQ(want[i].arg == 1 ? kind1(e) : kind2(e), want[i].kind) << i;
        EXPECT_EQ(want[i].arg == 1 ? e.record.arg1 : e.record.arg2, want[i].value) << i;
    }
}

TEST(CompilerLines, KeysComeFromOneOrTwoWords) {
    struct Case {
        const char* line;
        int group, op;
    };
    // One word counts by its first three letters, in either case, so PROMPT, PRO and prompting are
    // the same key. Two words count by one letter of the first and two of the second: W and MA are
    // enough for WAIT MATCH. Blanks before the parenthesis, and a tab between the words, do not
    // matter.
    const Case cases[] = {
        {"PROMPT(\"a\")", 0, 7},     {"PRO(\"a\")", 0, 7},
        {"prompting (\"a\")", 0, 7}, {"WAIT MATCH(\"a\",5)", 2, 1},
        {"W\tMA(\"a\",)", 2, 1},     {"SET COUNTER(C(1),2)", 0, 3},
        {"hangup()", 3, 2},          {"  HAN ( ) ", 3, 2},
    };
    for (const Case& k : cases) {
        const auto r = compile(lines({"LAB(99)", k.line}));
        ASSERT_EQ(r.status, CompileStatus::ok) << k.line << r.c.console;
        EXPECT_EQ(r.c.commands[0].record.group, k.group) << k.line;
        EXPECT_EQ(r.c.commands[0].record.operation, k.op) << k.line;
    }
}

TEST(CompilerLines, ErrorMessagesByForm) {
    struct Case {
        const char* line;
        const char* message;
    };
    // Each line has LAB(99) before it, and only its first error is compared. Spelling matters: a
    // bad two-word key is reported with a capital C in Command. In SAV(YESS) the YES is accepted
    // and the extra S breaks the structure. The LF in the last row splits the text into two lines,
    // so HAN( fails by itself as it does further up.
    const Case cases[] = {
        {"PR(\"a\")", "Unrecognized command"},
        {"XYZ()", "Unrecognized command"},
        {"WAIT M(\"a\")", "Unrecognized Command"},
        {"(1)", "No command found"},
        {"5", "No command found"},
        {"HAN", "Bad structure"},
        {"HAN(", "No argument expected here."},
        {"HAN(1)", "No argument expected here."},
        {"ADD(C(1) 5)", "Bad structure"},
        {"ADD(C(1),5", "Bad structure"},
        {"ADD(C(1),5,6)", "Bad structure"},
        {"ADD(C(1))", "A number or counter reference expected."},
        {"ADD(C(1),x)", "A number or counter reference expected."},
        {"ADD(C(12),1)", "Counter identifier expected."},
        {"ADD(5,1)", "Counter identifier expected."},
        {"ADD(C( 1),1)", "Counter identifier expected."},
        {"WNI(x)", "Time value expected (or blank for default)"},
        {"SAV(MAYBE)", "YES or NO expected."},
        {"SAV()", "YES or NO expected."},
        {"SAV(YESS)", "Bad structure"},
        {"FLA(C(1))", "Flag identifier expected."},
        {"PRO(5)", "String expected."},
        {"PRO(\"open)", "String expected."},
        {"PRO(\"ends in a slash/", "String expected."},
        {"SPA(C(3),\"x\")", "Parameter identifier expected."},
        {"HAN() x", "Unexpected text on this line"},
        {"IF FLA(F(1)) PRO(\"a\") PRO(\"b\")", "Unexpected text on this line"},
        {"HAN(\n)", "No argument expected here."},
    };
    for (const Case& k : cases) {
        const auto r = compile(lines({"LAB(99)", k.line}));
        EXPECT_EQ(r.status, CompileStatus::errors) << k.line;
        EXPECT_EQ(first_error(r.c), k.message) << k.line;
    }
}

TEST(CompilerArguments, KindsAndValuesByClass) {
    struct Case {
        const char* line;
        int kind_1, value_1, kind_2, value_2;
    };
    // Kind 1 is a plain number or the identifier a command works on, 2 a counter read for its
    // value, 3 an omitted time, 4 YES or NO, 5 a flag read for its value, 6 a string by its
    // offset, 0 no argument. So in SCO(c(1),c(2)) the first counter is kind 1 and the second kind
    // 2. Numbers wrap at 16 bits: 70000 is stored as 4464.
    const Case cases[] = {
        {"SCO(C(1),12)", 1, 1, 1, 12},
        {"SCO(c(1),c(2))", 1, 1, 2, 2},
        {"SCO(C(9),70000)", 1, 9, 1, 70000 % 65536},
        {"WNI()", 3, 0, 0, 0},
        {"WNI(  )", 3, 0, 0, 0},
        {"WNI(7)", 1, 7, 0, 0},
        {"WNI(C(3))", 2, 3, 0, 0},
        {"SAV(YES)", 4, 1, 0, 0},
        {"SAV(true)", 4, 1, 0, 0},
        {"SAV(No)", 4, 0, 0, 0},
        {"SAV(FALSE)", 4, 0, 0, 0},
        {"SAV(F(7))", 5, 7, 0, 0},
        {"FLA(F(0))", 1, 0, 0, 0},
        {"SPA(P(3),\"x\")", 1, 3, 6, 0},
        {"HAN()", 0, 0, 0, 0},
        {"PRO(\"a\")", 6, 0, 0, 0},
    };
    for (const Case& k : cases) {
        const auto r = compile(lines({"LAB(99)", k.line}));
        ASSERT_EQ(r.status, CompileStatus::ok) << k.line << r.c.console;
        const auto& e = r.c.commands[0];
        EXPECT_EQ(kind1(e), k.kind_1) << k.line;
        EXPECT_EQ(e.record.arg1, k.value_1) << k.line;
        EXPECT_EQ(kind2(e), k.kind_2) << k.line;
        EXPECT_EQ(e.record.arg2, k.value_2) << k.line;
    }
}

TEST(CompilerStrings, EscapesAndReferences) {
    struct Case {
        const char* literal;
        std::string bytes;
    };
    // A slash with two hex digits gives that byte (/41 is A); with one digit, as in /4g, it stays
    // as written, like an unknown escape such as /X. References stay in the text with their letter
    // in upper case, but /p(x) has no digit and is left alone. The slash that // gives still forms
    // a reference with the p(4) behind it.
    const Case cases[] = {
        {"A/41/r", "AA\r"},     {"/X", "/X"},
        {"/n/N//", "\n\n/"},    {"say /\"hi/\"", "say \"hi\""},
        {"/4g", "/4g"},         {"/ff/0A", "\xff\n"},
        {"a/p(3)b", "a/P(3)b"}, {"/c(1)/l(2)/p(x)", "/C(1)/L(2)/p(x)"},
        {"//p(4)", "/P(4)"},    {"Mixed Case", "Mixed Case"},
    };
    for (const Case& k : cases) {
        const auto r = compile(lines({"LAB(99)", std::string("PRO(\"") + k.literal + "\")"}));
        ASSERT_EQ(r.status, CompileStatus::ok) << k.literal << r.c.console;
        EXPECT_EQ(r.c.strings.at(0), k.bytes) << k.literal;
    }
}

TEST(CompilerStrings, ReferencesGiveParameterSlotsInOrder) {
    const auto r =
        compile(lines({"LAB(99)", "SPA(P(5),\"/p(2) and /P(5) and /P(9)\")", "KPA(P(0),\"\")"}));
    ASSERT_EQ(r.status, CompileStatus::ok);
    // Slot 0 belongs to parameter 9. The others get the next slot when first met, reading from
    // left to right: 5, then 2, then 0. The repeated P(5) takes no new slot, which makes four in
    // all.
    EXPECT_EQ(r.c.parameter_count, 4);
    EXPECT_EQ(r.c.parameter_map[9], 0);
    EXPECT_EQ(r.c.parameter_map[5], 1);
    EXPECT_EQ(r.c.parameter_map[2], 2);
    EXPECT_EQ(r.c.parameter_map[0], 3);
    // 0xFF marks a parameter the script does not use.
    EXPECT_EQ(r.c.parameter_map[1], 0xFF);
}

TEST(CompilerStrings, EqualLiteralsStaySeparate) {
    // (A literal cannot reach 130 characters: a line holds at most 127, and
    // every escape takes more characters than it gives.)
    const auto same = compile(lines({"LAB(99)", "PRO(\"ab\")", "PRO(\"ab\")"}));
    ASSERT_EQ(same.status, CompileStatus::ok);
    EXPECT_EQ(same.c.strings.size(), 2u);
    // An entry is a length byte, the text and a NUL: 1 + 2 + 1 = 4 bytes for "ab". The second one
    // therefore starts at offset 4, and both together take 8.
    EXPECT_EQ(same.c.commands[1].record.arg1, 4);
    EXPECT_EQ(same.c.string_bytes, 8u);
}

TEST(CompilerLabels, DeclarationErrors) {
    struct Case {
        const char* line;
        const char* message;
    };
    // The range is checked on the number as written: 65537 is refused, though it would wrap to 1
    // in 16 bits. The row with label 7 is well formed and fails only because the script's first
    // line has declared it.
    const Case cases[] = {
        {"LABEL(100)", "Expecting a number from 0-99"},
        {"LABEL(65537)", "Expecting a number from 0-99"},
        {"LABEL(C(1))", "Expecting a number from 0-99"},
        {"LABEL()", "Expecting a number from 0-99"},
        {"LABEL 5", "Bad structure"},
        {"LABEL(5", "Bad structure"},
        {"LAB(5 x)", "Bad structure"},
        {"LABEL(7)", "Label declared twice"},
    };
    for (const Case& k : cases) {
        const auto r = compile(lines({"LAB(7)", "HAN()", k.line}));
        EXPECT_EQ(r.status, CompileStatus::errors) << k.line;
        EXPECT_EQ(first_error(r.c), k.message) << k.line;
    }
    // Text behind the parenthesis is ignored; labels bind to the next command.
    const auto r = compile(
        lines({"HAN()", "label ( 3 ) anything at all", "LAB(4)", "SCR()", "BRA(4)", "BRA(3)"}));
    ASSERT_EQ(r.status, CompileStatus::ok) << r.c.console;
    // Two labels in a row mark the same command, SCR at 1, since neither takes a place of its own.
    EXPECT_EQ(r.c.labels[3], 1);
    EXPECT_EQ(r.c.labels[4], 1);
    EXPECT_EQ(r.c.commands[3].record.target, 1);
}

TEST(CompilerLabels, UndefinedLabelsAreFatal) {
    const auto r = compile(lines({"HAN()", "BRA(7)", "BRA(8)"}));
    EXPECT_EQ(r.status, CompileStatus::fatal);
    EXPECT_EQ(r.c.fatal, "Reference to undefined label 7 in line 2");
    const auto big = compile(lines({"LAB(99)", "BRA(150)"}));
    // BRA accepts a number above 99 while the line is read; it fails later, as a label that cannot
    // have been declared.
    EXPECT_EQ(big.c.fatal, "Reference to undefined label 150 in line 2");
    // Errors stop the compilation before labels are resolved.
    const auto both = compile(lines({"BRA(7)", "XYZ()"}));
    EXPECT_EQ(both.status, CompileStatus::errors);
    EXPECT_TRUE(both.c.fatal.empty());
}

TEST(CompilerSource, LineEndsCtrlZAndBit7) {
    struct Case {
        std::string script;
        size_t commands;  // the script's own, without the default error exit
        int lines_read;
    };
    // Bit 7 is cleared before a byte is looked at, so 0xC1 reads as A, 0x8D as CR, 0x8A as LF and
    // 0x9A as Ctrl-Z. A Ctrl-Z right after a line end adds no line, while one behind text ends a
    // line that counts.
    const Case cases[] = {
        {"HAN()\r\nSCR()", 2, 2},      // a last line without a line end is compiled
        {"HAN()\x1aSCR()\r\n", 1, 1},  // Ctrl-Z ends the file, its line still counts
        {"HAN()\r\nSCR()\x1a", 2, 2},
        {"HAN()\rSCR()\r", 2, 2},  // CR alone ends lines
        {"HAN()\nSCR()\n", 2, 2},  // so does LF alone
        {"HAN()\nSCR()", 2, 2},
        {"HAN()\r\n\nSCR()\r", 2, 3},  // a LF that follows no CR ends an empty line
        {"HAN()\n\nSCR()\n", 2, 3},
        {"SCR()\n\r\nHAN()\r\n", 2, 3},    // LF, then CR LF: two line ends
        {"H\xc1N()\r", 1, 1},              // bit 7 is cleared
        {"HAN()\x8dSCR()\x8d", 2, 2},      // even on CR
        {"HAN()\x8a\x8aSCR()\x8a", 2, 3},  // and on LF
        {"HAN()\r\x9aSCR()\r", 1, 1},      // and on Ctrl-Z
        {"", 0, 0},
    };
    for (const Case& k : cases) {
        // The label line keeps the default error exit out of the counts, even for the empty
        // script, and is the one line added to lines_read below.
        const auto r = compile("LAB(99)\r" + k.script);
        ASSERT_EQ(r.status, CompileStatus::ok) << r.c.console;
        EXPECT_EQ(r.c.commands.size(), k.commands) << k.script;
        EXPECT_EQ(r.c.lines_read, k.lines_read + 1) << k.script;
    }
    // A LF inside a line of a CR-only file ends it now: the one case that reads
    // otherwise than before.
    const auto inside = compile("PRO(\"a\nb\")\r");
    EXPECT_EQ(inside.status, CompileStatus::errors);
    EXPECT_NE(inside.c.console.find("Error in line 1: String expected."), std::string::npos)
        << inside.c.console;
}

// Scripts from Unix editors, and scripts whose last line has no line end,
// compile to the very file the same script with CR LF gives, without a
// warning; the CR LF script itself is unchanged (see the worked example).
TEST(CompilerSource, EveryLineEndGivesTheFileOfCrLf) {
    const std::vector<std::string> script = {
        "LABEL(1)", "PRO(\"Hi/N\")", "", "IF FLA(F(3)) BRA(1)", "ADD(C(1),5)", "EXI()"};
    // Puts the line end between all lines, and after the last one only when last_end is set.
    auto joined = [&](const std::string& end, bool last_end) {
        std::string text;
        for (size_t i = 0; i < script.size(); ++i)
            text += script[i] + (i + 1 < script.size() || last_end ? end : "");
        return text;
    };
    const auto dos = compile(joined("\r\n", true));
    ASSERT_EQ(dos.status, CompileStatus::ok);
    for (const std::string& end : {std::string("\n"), std::string("\r"), std::string("\r\n")}) {
        for (bool last_end : {true, false}) {
            SCOPED_TRACE(testing::Message() << (end == "\n"   ? "LF"
                                                : end == "\r" ? "CR"
                                                              : "CR LF")
                                            << (last_end ? "" : ", no last line end"));
            const auto r = compile(joined(end, last_end));
            ASSERT_EQ(r.status, CompileStatus::ok) << r.c.console;
            // The whole files are compared byte for byte, so the line end must not show in
            // commands, strings or line numbers.
            EXPECT_EQ(r.file, dos.file);
            // The empty line counts, and so does a last line without a line end: six each time.
            EXPECT_EQ(r.c.lines_read, static_cast<int>(script.size()));
            EXPECT_EQ(r.c.console.find("Warning"), std::string::npos) << r.c.console;
        }
    }
}

TEST(CompilerSource, ALongLineOfAnLfScriptNamesItsLine) {
    // The first line ends in LF alone and must still be counted for the message to say 2; 128
    // characters are one too many.
    const auto r = compile("HAN()\n" + std::string(128, ';') + "\nHAN()\n");
    ASSERT_EQ(r.status, CompileStatus::fatal);
    EXPECT_EQ(r.c.fatal, "Line 2 too long.");
    EXPECT_EQ(r.c.console.find("Warning"), std::string::npos) << r.c.console;
    // 127 characters and the LF still make a line.
    EXPECT_EQ(compile(std::string(127, ';') + "\n").status, CompileStatus::ok);
}

TEST(CompilerSource, FeedingInPiecesGivesTheSameResult) {
    const std::string script =
        lines({"LABEL(1)", "PRO(\"Hi/N\")", "IF FLA(F(3)) BRA(1)", "ADD(C(1),5)", "EXI()"});
    const auto whole = compile(script);
    zemcomp::Compilation c;
    zemcomp::compile_begin(&c, &zemcomp_test::table());
    // With one byte per call, no line arrives whole, so all that the reader knows of an unfinished
    // line has to be kept in c between calls. The order is begin, any number of feeds, finish, and
    // only then the image.
    for (char ch : script) zemcomp::compile_feed(&c, reinterpret_cast<const uint8_t*>(&ch), 1);
    ASSERT_EQ(zemcomp::compile_finish(&c), CompileStatus::ok);
    zemcomp::ExecImage image;
    ASSERT_TRUE(zemcomp::build_exec_image(c, &image));
    EXPECT_EQ(zemcomp::exec_image_bytes(image), whole.file);
    // The console text must match too, so progress output may not depend on how the input is cut
    // up.
    EXPECT_EQ(c.console, whole.c.console);
}

}  // namespace
