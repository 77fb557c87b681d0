// The zemcomp program as a user runs it from a shell, in a temporary folder.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "shared/exec_file.h"
#include "shared/source_map.h"
#include "support.h"

namespace {

using zemcomp_test::bin_dir;
using zemcomp_test::bytes;
using zemcomp_test::exists;
using zemcomp_test::lines;
using zemcomp_test::ProgramRun;
using zemcomp_test::read_file;
using zemcomp_test::run_in;
using zemcomp_test::TempDir;
using zemcomp_test::text;
using zemcomp_test::write_file;

// Five source lines that compile to eight commands: LABEL makes none, the IF line makes two, and
// three more form the default error exit at the end. Tests below expect the fixed file size 674
// for this text, so a change here means changing those numbers too.
const std::string kScript =
    lines({"LABEL(1)", "PRO(\"Hi/N\")", "IF FLA(F(3)) BRA(1)", "ADD(C(1),5)", "EXI()"});

// The printed text is compared whole, not searched, so banner, progress dots and closing message
// must match to the byte. There is one dot for each source line, five here, however many commands
// the lines make.
TEST(ZemcompProgram, CompilesAScriptIntoAutoFile) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.path + "/MYSCRIPT.AP", bytes(kScript)));
    const ProgramRun r = run_in(dir.path, "myscript");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "\nZEMCOMP vers. 2.10\n\n.....\nNo errors -- output stored in AUTO.$$$\n");
    EXPECT_EQ(read_file(dir.path + "/AUTO.$$$"), zemcomp_test::compile(kScript).file);
    // The expected bytes above come from the compiler run in-process; this fixed size is a second
    // check that does not depend on it.
    EXPECT_EQ(read_file(dir.path + "/AUTO.$$$").size(), 674u);
}

TEST(ZemcompProgram, ScriptWithLfLineEndsCompilesAsTheDosText) {
    TempDir dir;
    // The last line has no line end at all, yet it must still count as a line: two dots, and the
    // same bytes as the text with CR LF after both lines.
    const std::string lf_only = "PRO(\"Hi/N\")\nEXI()";
    ASSERT_TRUE(write_file(dir.path + "/UNIX.AP", bytes(lf_only)));
    const ProgramRun r = run_in(dir.path, "unix");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "\nZEMCOMP vers. 2.10\n\n..\nNo errors -- output stored in AUTO.$$$\n");
    EXPECT_EQ(read_file(dir.path + "/AUTO.$$$"),
              zemcomp_test::compile("PRO(\"Hi/N\")\r\nEXI()\r\n").file);
}

// --map writes the script line of each command beside the output; the map
// is tied to the commands by their count and a check of their bytes.
TEST(ZemcompProgram, MapNamesTheLineOfEachCommand) {
    struct Case {
        const char* arguments;
        const char* output;
        const char* map;
    };
    // The map takes its base name from the output file, so it is AUTO.MAP for a work file and
    // follows the script's name with /K. The option is taken in either case and on either side of
    // the script name.
    const Case cases[] = {
        {"myscript --map", "AUTO.$$$", "AUTO.MAP"},
        {"--MAP myscript", "AUTO.$$$", "AUTO.MAP"},
        {"myscript /K --map", "MYSCRIPT.RDY", "MYSCRIPT.MAP"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.arguments);
        TempDir dir;
        // Line 3 is a comment, line 4 an IF line of two commands.
        const std::string script =
            lines({"LABEL(1)", "PRO(\"Hi/N\")", "; a comment", "IF FLA(F(3)) BRA(1)", "EXI()"});
        ASSERT_TRUE(write_file(dir.path + "/MYSCRIPT.AP", bytes(script)));
        const ProgramRun r = run_in(dir.path, k.arguments);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, std::string("\nZEMCOMP vers. 2.10\n\n.....\nNo errors -- output "
                                        "stored in ") +
                                k.output + "\n");
        const std::vector<uint8_t> exec = read_file(dir.path + "/" + k.output);
        const std::vector<uint8_t> map = read_file(dir.path + "/" + k.map);
        // One 16-bit line number follows the header for each of the seven commands. The assertion
        // must come before the copy below, which would read past the end of a missing or short
        // map.
        ASSERT_EQ(map.size(), sizeof(shared::SourceMapHeader) + 2 * 7u);
        shared::SourceMapHeader head;
        std::memcpy(&head, map.data(), sizeof head);
        // The mark is taken as exactly four characters, so it needs no terminating zero; the
        // script name below is compared as a C string and does need one.
        EXPECT_EQ(std::string(head.mark, 4), "ZMAP");
        EXPECT_EQ(head.version, 1);
        EXPECT_EQ(head.commands, 7);
        EXPECT_STREQ(head.script, "MYSCRIPT.AP");
        // The header is read in place, so this pointer is good only while exec lives and keeps its
        // size.
        const shared::ExecHeader* h = reinterpret_cast<const shared::ExecHeader*>(exec.data());
        EXPECT_EQ(head.check,
                  shared::command_area_check(exec.data() + h->command_window.area_offset,
                                             7 * shared::kExecCommandSize));
        // PRO, FLA and BRA of the IF line, EXI, then the default error exit
        // on the last line.
        std::vector<int> expected = {2, 4, 4, 5, 5, 5, 5};
        // Entry i lies 2 * i bytes behind the header: for i = 3, the EXI command, that is 6 bytes
        // on, and the value there must be 5.
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(shared::get_le16(map.data() + sizeof head + 2 * i), expected[i]) << i;
    }
}

// A compilation without --map takes away a map of ours that no longer fits,
// never a file of the user's that bears a map's name; --map does not write
// over such a file either.
TEST(ZemcompProgram, MapsThatNoLongerFitGoButUserFilesStay) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.path + "/MYSCRIPT.AP", bytes(kScript)));
    ASSERT_EQ(run_in(dir.path, "myscript --map").status, 0);
    // Without this the later check that the map is gone would pass even if it had never been
    // written.
    ASSERT_TRUE(exists(dir.path + "/AUTO.MAP"));
    // A plain compilation replaces AUTO.$$$: its old map goes.
    ASSERT_EQ(run_in(dir.path, "myscript").status, 0);
    EXPECT_FALSE(exists(dir.path + "/AUTO.MAP"));
    // A permanent one deletes AUTO.$$$, and AUTO.MAP with it.
    ASSERT_EQ(run_in(dir.path, "myscript --map").status, 0);
    ASSERT_EQ(run_in(dir.path, "myscript /K").status, 0);
    EXPECT_FALSE(exists(dir.path + "/AUTO.MAP"));
    EXPECT_FALSE(exists(dir.path + "/MYSCRIPT.MAP"));
    // The user's own MYSCRIPT.MAP is neither removed nor written over.
    ASSERT_TRUE(write_file(dir.path + "/MYSCRIPT.MAP", bytes("my own map of the town")));
    // This run would delete the file if it took it for one of ours; the comparison after the next
    // run covers both runs, since neither may change the contents.
    ASSERT_EQ(run_in(dir.path, "myscript /K").status, 0);
    const ProgramRun r = run_in(dir.path, "myscript /K --map");
    // A map that cannot be written is only a warning: the compilation still succeeds.
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Warning: MYSCRIPT.MAP is not a source map"), std::string::npos)
        << r.output;
    EXPECT_EQ(read_file(dir.path + "/MYSCRIPT.MAP"), bytes("my own map of the town"));
    EXPECT_TRUE(exists(dir.path + "/MYSCRIPT.RDY"));
}

TEST(ZemcompProgram, PermanentFileReplacesTheWorkFile) {
    for (const char* option : {"/K", "/k"}) {
        TempDir dir;
        ASSERT_TRUE(write_file(dir.path + "/MYSCRIPT.AP", bytes(kScript)));
        ASSERT_TRUE(write_file(dir.path + "/AUTO.$$$", bytes("stale")));
        // The extension typed is dropped and the name put in capitals: MyScript.txt leads to
        // MYSCRIPT.AP for the script and MYSCRIPT.RDY for the output.
        const ProgramRun r = run_in(dir.path, std::string("MyScript.txt ") + option);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("\nNo errors -- output stored in MYSCRIPT.RDY\n"),
                  std::string::npos)
            << r.output;
        EXPECT_FALSE(exists(dir.path + "/AUTO.$$$")) << option;
        EXPECT_EQ(read_file(dir.path + "/MYSCRIPT.RDY").size(), 674u) << option;
    }
}

TEST(ZemcompProgram, ScriptWithErrorsLeavesEarlierOutputAlone) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.path + "/BAD.AP", bytes(lines({"HAN()", "XYZ()"}))));
    ASSERT_TRUE(write_file(dir.path + "/AUTO.$$$", bytes("old work file")));
    ASSERT_TRUE(write_file(dir.path + "/BAD.RDY", bytes("old ready file")));
    // A scratch file left from before must go even when the compilation fails. It is written only
    // once, so the second pass starts without it, while the other two files must survive both
    // passes.
    ASSERT_TRUE(write_file(dir.path + "/AUTO.TMP", bytes("scratch")));
    for (const char* args : {"bad", "bad /k"}) {
        // The carriage return answers the prompt of the fatal exit.
        const ProgramRun r = run_in(dir.path, args, "\r");
        EXPECT_EQ(r.status, 1);
        // The second dot is printed before the error, so the faulty line is counted too. Three
        // blanks put the caret below the opening parenthesis, just behind the unknown name.
        EXPECT_NE(r.output.find("..\nError in line 2: Unrecognized command\nXYZ()\n   ^\n"),
                  std::string::npos)
            << r.output;
        // The fatal exit with an empty message keeps the reports on the screen.
        EXPECT_NE(r.output.find("^\n\n\nPress RETURN to continue."), std::string::npos) << r.output;
        EXPECT_EQ(text(read_file(dir.path + "/AUTO.$$$")), "old work file");
        EXPECT_EQ(text(read_file(dir.path + "/BAD.RDY")), "old ready file");
        EXPECT_FALSE(exists(dir.path + "/AUTO.TMP"));
    }
}

TEST(ZemcompProgram, CommandLineFaults) {
    TempDir dir;
    // A good script is present so that the option cases can fail only through their options.
    ASSERT_TRUE(write_file(dir.path + "/MYSCRIPT.AP", bytes(kScript)));
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"", "\nNo script file specified.\nPress RETURN to continue."},
        {"myscript /x", "\nUnrecognized command line option: /X\nPress RETURN to continue."},
        {"myscript /K /quiet",
         "\nUnrecognized command line option: /QUIET\nPress RETURN to continue."},
        {"myscript other", "\nUnrecognized command line option: OTHER\nPress RETURN to continue."},
        {"nothere", "\nCould not open NOTHERE.AP\nPress RETURN to continue."},
        {"B:nothere", "\nCould not open B:NOTHERE.AP\nPress RETURN to continue."},
    };
    for (const Case& k : cases) {
        // Standard input is empty here, so the prompt meets the end of input; the program must
        // still end with status 1 and not wait.
        const ProgramRun r = run_in(dir.path, k.args);
        EXPECT_EQ(r.status, 1) << k.args;
        EXPECT_NE(r.output.find(k.message), std::string::npos) << k.args << ": " << r.output;
        EXPECT_FALSE(exists(dir.path + "/AUTO.$$$")) << k.args;
    }
}

TEST(ZemcompProgram, ScriptNameMayCarryDriveAndFolders) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir.path + "/sub").c_str(), 0755), 0);
    ASSERT_TRUE(write_file(dir.path + "/sub/LOGIN.AP", bytes(kScript)));
    // The single quotes are for the shell that run_in starts; without them it would take the
    // backslashes away.
    const ProgramRun r = run_in(dir.path, "'a:\\sub\\login.scr'");
    EXPECT_EQ(r.status, 0) << r.output;
    // The work file goes to the folder the program runs in, not beside the script; the ready file
    // of the next run goes beside the script.
    EXPECT_EQ(read_file(dir.path + "/AUTO.$$$").size(), 674u);
    const ProgramRun k = run_in(dir.path, "A:sub/login /K");
    EXPECT_EQ(k.status, 0) << k.output;
    EXPECT_NE(k.output.find("output stored in A:SUB/LOGIN.RDY"), std::string::npos) << k.output;
    EXPECT_EQ(read_file(dir.path + "/sub/LOGIN.RDY").size(), 674u);
    // The first run left this file, so its absence shows that the /K run deleted it.
    EXPECT_FALSE(exists(dir.path + "/AUTO.$$$"));
}

TEST(ZemcompProgram, FatalExitTakesOneKeyAndGoesOn) {
    TempDir dir;
    // More input than one key: the rest stays unread, nothing hangs.
    const ProgramRun r = run_in(dir.path, "", "xyz");
    EXPECT_EQ(r.status, 1);
    // The key is echoed right behind the prompt, which shows that x was read; the next check shows
    // that y was not.
    EXPECT_NE(r.output.find("Press RETURN to continue.x"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("xy"), std::string::npos);
}

TEST(ZemcompProgram, FatalCompileErrorsEndWithoutOutput) {
    TempDir dir;
    // The long line is nothing but a comment, so the length limit holds for comments too, and 128
    // characters are already over it.
    ASSERT_TRUE(write_file(dir.path + "/LONG.AP", bytes(lines({"HAN()", std::string(128, ';')}))));
    ASSERT_TRUE(write_file(dir.path + "/UNDEF.AP", bytes(lines({"BRA(12)"}))));
    std::string big = "LAB(99)\r\n";
    for (int i = 0; i < 8000; ++i) big += "HAN()\r\n";
    ASSERT_TRUE(write_file(dir.path + "/BIG.AP", bytes(big)));
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"long", "\nLine 2 too long.\nPress RETURN to continue."},
        {"undef", "\nReference to undefined label 12 in line 1\nPress RETURN to continue."},
        {"big /k", "\nScript too large: its execution file would exceed 65535 bytes (line 7221)\n"},
    };
    for (const Case& k : cases) {
        const ProgramRun r = run_in(dir.path, k.args);
        EXPECT_EQ(r.status, 1) << k.args;
        EXPECT_NE(r.output.find(k.message), std::string::npos) << k.args << ": " << r.output;
        EXPECT_FALSE(exists(dir.path + "/AUTO.$$$")) << k.args;
        EXPECT_FALSE(exists(dir.path + "/BIG.RDY")) << k.args;
    }
}

TEST(ZemcompProgram, TableIsReadFromItsOwnFile) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.path + "/MYSCRIPT.AP", bytes(kScript)));
    const std::vector<uint8_t> exe = read_file(bin_dir() + "/zemcomp");
    // Guards the step back of 768 bytes from the end just below, which needs a file at least that
    // long; a missing program reads as empty and stops here.
    ASSERT_GT(exe.size(), 768u);
    // The installed file ends with the block the build step wrote.
    EXPECT_EQ(std::vector<uint8_t>(exe.end() - 768, exe.end()), zemcomp::command_table_block());

    struct Case {
        const char* name;
        std::vector<uint8_t> tail;  // appended behind a copy of the program
        const char* message;
    };
    const Case cases[] = {
        {"count 0", {0x00, 0x00, 0xD2, 0x00}, "\nError in command table\n"},
        {"wrong check", {0x43, 0x00, 0xD3, 0x00}, "\nError in command table\n"},
    };
    for (const Case& k : cases) {
        // Each case starts from the unchanged program, so its four bytes become the very end of
        // the file and the good block no longer stands there.
        std::vector<uint8_t> copy = exe;
        copy.insert(copy.end(), k.tail.begin(), k.tail.end());
        const std::string path = dir.path + "/zc_copy";
        ASSERT_TRUE(write_file(path, copy));
        // write_file creates the copy without execute permission, and the shell could not start
        // it.
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
        const ProgramRun r = run_in(dir.path, "myscript", "", path);
        EXPECT_EQ(r.status, 1) << k.name;
        EXPECT_NE(r.output.find(k.message), std::string::npos) << k.name << ": " << r.output;
        EXPECT_FALSE(exists(dir.path + "/AUTO.$$$")) << k.name;
        std::remove(path.c_str());
    }
}

}  // namespace

namespace {

TEST(ZemcompProgram, HelpAndVersionAreAnsweredNotCompiled) {
    TempDir dir;
    ProgramRun r = run_in(dir.path, "--help");
    EXPECT_EQ(r.status, 0) << r.output;
    // A reverse search from position 0 can match only at the very start, so this also proves that
    // no banner comes before the usage line.
    EXPECT_EQ(r.output.rfind("Usage: zemcomp SCRIPT [/K] [--map]\n", 0), 0u) << r.output;
    EXPECT_EQ(r.output.find("Press RETURN"), std::string::npos) << r.output;
    r = run_in(dir.path, "--version");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "zemcomp 2.10\n");
    EXPECT_FALSE(exists(dir.path + "/AUTO.$$$"));
}

}  // namespace
