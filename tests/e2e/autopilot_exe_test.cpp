// An autopilot script that runs a DOS command in mid-run, through the built
// zemlar and zemcomp as a user does it: compiled from the Autopilot menu,
// started with F9 in terminal mode, and going on after the restart with the
// state it had before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/files.h"
#include "tests/e2e/pty_session.h"

namespace {

using e2e::screen;

constexpr const char kAutoKey[] =
    "\x1d"
    "0";  // Ctrl-] 0, F9 (f0) for any terminal
constexpr const char kLeaveKey[] =
    "\x1d"
    "x";  // Ctrl-] x, F10

// Pumps until the file exists (and holds something) or the time is up.
bool wait_for_file(e2e::Zemlar& z, const std::string& name, int milliseconds) {
    const std::string path = z.folder + "/" + name;
    for (int waited = 0; waited < milliseconds; waited += 50) {
        if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 0) return true;
        e2e::pump(z.master, 50, &z.host_output);
    }
    return false;
}

// Pumps until the file is gone or the time is up.
bool wait_for_no_file(e2e::Zemlar& z, const std::string& name, int milliseconds) {
    const std::string path = z.folder + "/" + name;
    for (int waited = 0; waited < milliseconds; waited += 50) {
        if (!std::filesystem::exists(path)) return true;
        e2e::pump(z.master, 50, &z.host_output);
    }
    return false;
}

TEST(AutopilotExe, TheScriptGoesOnAfterTheCommandWithItsCounterAndParameter) {
    e2e::Zemlar z = e2e::new_zemlar_folder();
    e2e::write_file(z.folder + "/EXETEST.AP",
                    "SCO(C(1),41)\r\n"
                    "ADD(C(1),1)\r\n"
                    "SPA(P(2),\"kept\")\r\n"
                    "EXE(\"echo hello > EXEOUT.TXT\")\r\n"
                    "PRO(\"/Nafter: /C(1) /P(2)/N\")\r\n"
                    "EXI(NO)\r\n");
    // Port B on the default line, a shell on a pseudo-terminal.
    e2e::start_zemlar(&z, {"--port-b", "pty"});
    auto wait_for = [&](const std::string& text) {
        return e2e::wait_for(z.master, text, 10000, &z.host_output);
    };
    ASSERT_TRUE(wait_for("Help Menu")) << screen();
    ASSERT_TRUE(e2e::type(z.master, "5\r"));
    ASSERT_TRUE(wait_for("Enter name of autopilot file:")) << screen();
    ASSERT_TRUE(e2e::type(z.master, "EXETEST\r"));
    ASSERT_TRUE(wait_for("Create permanent execution file?")) << screen();
    ASSERT_TRUE(e2e::type(z.master, "N\r"));
    // The hand-over runs the compiler, and the program comes back.
    ASSERT_TRUE(wait_for_file(z, "AUTO.$$$", 10000)) << screen();
    ASSERT_TRUE(wait_for("Help Menu")) << screen();

    ASSERT_TRUE(e2e::type(z.master, "1\r"));
    e2e::pump(z.master, 500, &z.host_output);
    ASSERT_TRUE(e2e::type(z.master, kAutoKey));
    // EXE hands the command over; the batch file runs it and starts the
    // program again with AUTO, which goes on after the EXE and ends with
    // EXI(NO), which deletes AUTO.$$$.
    ASSERT_TRUE(wait_for_file(z, "EXEOUT.TXT", 10000)) << screen();
    EXPECT_EQ(e2e::read_file(z.folder + "/EXEOUT.TXT"), "hello\n");
    EXPECT_TRUE(wait_for_no_file(z, "AUTO.$$$", 10000)) << screen();
    EXPECT_TRUE(wait_for("after: 42 kept")) << screen();
    EXPECT_FALSE(std::filesystem::exists(z.folder + "/ZEMLAR.SAV"));
    EXPECT_EQ(e2e::read_file(z.folder + "/ZEMLAR.BAT"), "ZEMLAR2 %1\r\n");

    ASSERT_TRUE(e2e::type(z.master, kLeaveKey));
    ASSERT_TRUE(wait_for("Help Menu")) << screen();
    ASSERT_TRUE(e2e::type(z.master, "10\r"));
    EXPECT_GE(e2e::finish_zemlar(&z), 0);
}

}  // namespace
