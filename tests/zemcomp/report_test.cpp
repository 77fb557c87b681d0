// What the compiler tells the console: progress dots and error reports.
#include <string>

#include "support.h"

namespace {

using zemcomp::CompileStatus;
using zemcomp_test::compile;
using zemcomp_test::lines;

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search goes on one character behind each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(CompilerReports, ReportShowsTheLineAndAMarkerWhereTheParserStood) {
    const auto r = compile(lines({"HAN()", "\tADD(C(1) 5)"}));
    ASSERT_EQ(r.status, CompileStatus::errors);
    // The tab is repeated in the marker line, which keeps the marker aligned at whatever width the
    // console gives a tab. Nine blanks for "ADD(C(1) " then put it under the 5, where a comma was
    // needed.
    EXPECT_EQ(r.c.console,
              "..\nError in line 2: Bad structure\n"
              "\tADD(C(1) 5)\n"
              "\t         ^\n");
}

TEST(CompilerReports, TwoErrorsOnOneLineGiveOneReport) {
    // A wrong first argument, a wrong second one and text behind: one report,
    // its marker under the first fault.
    const auto r = compile(lines({"ADD(X,Y) more", "SCR()", "HAN(1)"}));
    ASSERT_EQ(r.status, CompileStatus::errors);
    EXPECT_EQ(count(r.c.console, "Error in line"), 2u);
    EXPECT_EQ(count(r.c.console, "Error in line 1:"), 1u);
    EXPECT_NE(
        r.c.console.find("Error in line 1: Counter identifier expected.\nADD(X,Y) more\n    ^\n"),
        std::string::npos)
        << r.c.console;
    EXPECT_NE(r.c.console.find("Error in line 3: No argument expected here.\nHAN(1)\n    ^\n"),
              std::string::npos);
}

TEST(CompilerReports, EveryFaultyLineIsReportedInOrder) {
    const auto r = compile(lines({"XYZ()", "HAN()", "PRO(1)", "LABEL(200)", "; fine"}));
    ASSERT_EQ(r.status, CompileStatus::errors);
    const size_t a = r.c.console.find("Error in line 1: Unrecognized command");
    const size_t b = r.c.console.find("Error in line 3: String expected.");
    const size_t c = r.c.console.find("Error in line 4: Expecting a number from 0-99");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(c, std::string::npos);
    // Positions in the console text stand for the order of reports, so each must lie behind the
    // one before.
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
}

TEST(CompilerReports, ADotPerLineAndALineFeedAfterEvery50) {
    std::string script;
    for (int i = 0; i < 101; ++i) script += "; line\r\n";
    const auto r = compile(script);
    ASSERT_EQ(r.status, CompileStatus::ok);
    // Comment lines earn dots too. 101 lines give two full rows and a single dot, with no line
    // feed behind it because its row is not full.
    EXPECT_EQ(r.c.console, std::string(50, '.') + "\n" + std::string(50, '.') + "\n.");
}

TEST(CompilerReports, LineIsShownAsReadWithItsCase) {
    const auto r = compile(lines({"  Prompt(\"Hello\") x", "wait match(\"a\" 5)"}));
    ASSERT_EQ(r.status, CompileStatus::errors);
    // The text keeps its leading blanks and its case. The marker has 18 blanks before it, the
    // length of everything in front of the x.
    EXPECT_NE(r.c.console.find("Error in line 1: Unexpected text on this line\n  Prompt(\"Hello\") "
                               "x\n                  ^\n"),
              std::string::npos)
        << r.c.console;
    EXPECT_NE(
        r.c.console.find("Error in line 2: Bad structure\nwait match(\"a\" 5)\n               ^\n"),
        std::string::npos)
        << r.c.console;
}

}  // namespace
