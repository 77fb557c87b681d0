// zemlar --run with a SCRIPT it cannot run, and runs that only a time-out
// ends: one line on stderr and status 2 with nothing written to the drive;
// status 124 when --timeout runs out, the program ended as Quit does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/files.h"
#include "tests/e2e/pty_session.h"
#include "tests/e2e/run_support.h"

namespace {

namespace fs = std::filesystem;

// Sorted, because a directory iterator gives its entries in no fixed order and the lists are
// compared whole, before a run and after it.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One folder serves every case, and its list of names is the check: a run that left a start file,
// a session image or a half-made file behind would change the list for its own case and the ones
// after.
TEST(RunBadInput, AScriptThatCannotRunIsStatusTwoAndLeavesTheDriveAlone) {
    const std::string folder = e2e::temp_folder("zemlar-run-bad-");
    e2e::write_file(folder + "/BROKEN.AP", "LIN(\"unclosed/R\"\r\nNOSUCH(1)\r\n");
    // The length is given because the text holds a NUL, where a plain C string would stop: 4 odd
    // bytes and the 7 of " binary" make 11.
    e2e::write_file(folder + "/NOISE.DAT", std::string("\x01\x02\0\x7f binary", 11));
    e2e::write_file(folder + "/FAKE.RDY", "this is text, not an execution file\r\n");
    fs::create_directory(folder + "/SUB");
    // Opening a FIFO to read blocks until a writer comes, and none does here, so a run that simply
    // opened its script would hang.
    ASSERT_EQ(mkfifo((folder + "/PIPE.AP").c_str(), 0600), 0);
    const std::vector<std::string> before = names_in(folder);
    struct Case {
        std::string script;
        std::string says;
    };
    const Case cases[] = {
        {"MISSING.AP", "zemlar: MISSING.AP: No such file or directory"},
        {"SUB", "zemlar: SUB: a folder, not a script"},
        {"NOISE.DAT", "zemlar: NOISE.DAT: not a script (neither text nor an execution file)"},
        {"PIPE.AP", "zemlar: PIPE.AP: not a file"},
        {"FAKE.RDY", "zemlar: FAKE.RDY: not an execution file"},
        {"BROKEN.AP", "zemlar: BROKEN.AP does not compile"},
    };
    for (const Case& c : cases) {
        e2e::Job job = e2e::run_job({"--run", c.script, "--port-b", "none"}, folder);
        EXPECT_EQ(e2e::exit_status(job), 2) << c.script << "\n" << job.err_text;
        std::vector<std::string> said = e2e::lines_of(job.err_text);
        ASSERT_FALSE(said.empty()) << c.script;
        // Only the last line is compared, since BROKEN.AP has the compiler's report above it.
        EXPECT_EQ(said.back(), c.says) << job.err_text;
        EXPECT_EQ(job.out_text, "") << c.script;
        EXPECT_EQ(names_in(folder), before) << c.script;
    }
    // The compiler's own report comes before, on stderr.
    e2e::Job job = e2e::run_job({"--run", "BROKEN.AP", "--port-b", "none"}, folder);
    EXPECT_NE(job.err_text.find("Error in line"), std::string::npos) << job.err_text;
    // Bad options are the same status, before anything is looked at.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--run"},
                                                 {"--run", "X.AP", "--timeout", "0"},
                                                 {"--run", "X.AP", "--exit-counter", "10"},
                                                 {"--headless"},
                                                 {"--run", "X.AP", "--timestamps=uptime"}}) {
        e2e::Job bad = e2e::run_job(args, folder);
        EXPECT_EQ(e2e::exit_status(bad), 2) << args.back() << bad.err_text;
        EXPECT_EQ(names_in(folder), before);
    }
    fs::remove_all(folder);
}

TEST(RunBadInput, AFullDriveTakesNoHalfScript) {
    const std::string folder = e2e::temp_folder("zemlar-run-full-");
    const std::string drive = e2e::temp_folder("zemlar-run-full-a-");
    std::string text;
    for (int i = 0; i < 400; ++i) text += "PRO(\"line " + std::to_string(i) + "/N\")\r\n";
    e2e::write_file(folder + "/BIG.AP", text + "EXI()\r\n");
    e2e::Job job = e2e::run_job(
        {"--drive", "A=" + drive + ",2K", "--run", "BIG.AP", "--port-b", "none"}, folder);
    EXPECT_EQ(e2e::exit_status(job), 2) << job.err_text;
    EXPECT_NE(e2e::lines_of(job.err_text).back().find("cannot write AUTO.$$$"), std::string::npos)
        << job.err_text;
    EXPECT_EQ(names_in(drive), std::vector<std::string>{});
    fs::remove_all(folder);
    fs::remove_all(drive);
}

TEST(RunBadInput, AnUnreadableScriptIsStatusTwo) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const std::string folder = e2e::temp_folder("zemlar-run-bad-");
    e2e::write_file(folder + "/SECRET.AP", "EXI()\r\n");
    // With mode 0 an open by the owner is refused, yet remove_all still works: deleting a file
    // needs rights on its folder, not on the file.
    chmod((folder + "/SECRET.AP").c_str(), 0);
    e2e::Job job = e2e::run_job({"--run", "SECRET.AP", "--port-b", "none"}, folder);
    EXPECT_EQ(e2e::exit_status(job), 2);
    EXPECT_EQ(e2e::lines_of(job.err_text).back(), "zemlar: SECRET.AP: Permission denied");
    EXPECT_FALSE(fs::exists(folder + "/ZEMLAR.BAT"));
    fs::remove_all(folder);
}

// BRA(1) goes back to LABEL(1), so no command ends this run. The lower bound catches a time-out
// that fires early, the upper one leaves room for a busy machine.
TEST(RunBadInput, OnlyTheTimeOutEndsARunThatNeverEnds) {
    const std::string folder = e2e::temp_folder("zemlar-run-forever-");
    e2e::write_file(folder + "/FOREVER.AP",
                    "OSA(\"FOREVER.CAP\")\r\nSAV(YES)\r\nLABEL(1)\r\nWNI(30)\r\nBRA(1)\r\n");
    e2e::Job job =
        e2e::run_job({"--run", "FOREVER.AP", "--port-b", "none", "--timeout", "2"}, folder);
    EXPECT_EQ(e2e::exit_status(job), 124) << job.err_text;
    const long long took = job.ended_ms - job.started_ms;
    EXPECT_GE(took, 2000);
    EXPECT_LT(took, 20000);
    // Ended as Quit ends it: the save file closed, no session image left.
    EXPECT_TRUE(fs::exists(folder + "/FOREVER.CAP"));
    EXPECT_FALSE(fs::exists(folder + "/ZEMLAR.SAV"));
    fs::remove_all(folder);
}

// The command sleeps 30 s and the run must be over within 20, so the time-out has to end the
// command too and not wait for it. In SLOW.LOG "before" shows that the script got as far as EXE,
// and the missing "after" that it was not taken up again.
TEST(RunBadInput, TheTimeOutCountsTheHandOversAndEndsTheirCommand) {
    const std::string folder = e2e::temp_folder("zemlar-run-exe-");
    e2e::write_file(folder + "/SLOW.AP",
                    "WTO(\"SLOW.LOG\")\r\nWRI(\"before\")\r\nEXE(\"sleep 30\")\r\n"
                    "WRI(\"after\")\r\nEXI()\r\n");
    e2e::Job job = e2e::run_job({"--run", "SLOW.AP", "--port-b", "none", "--timeout", "2"}, folder);
    EXPECT_EQ(e2e::exit_status(job), 124) << job.err_text;
    EXPECT_LT(job.ended_ms - job.started_ms, 20000);
    // The program came back after the command and ended as Quit does: no
    // session image is left for the next start, and the run went no further.
    EXPECT_FALSE(fs::exists(folder + "/ZEMLAR.SAV"));
    std::string log = e2e::read_file(folder + "/SLOW.LOG");
    EXPECT_NE(log.find("before"), std::string::npos) << log;
    EXPECT_EQ(log.find("after"), std::string::npos) << log;
    fs::remove_all(folder);
}

}  // namespace
