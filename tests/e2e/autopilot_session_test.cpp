// The autopilot as a new user meets it, with the built zemlar and zemcomp on
// a pseudo-terminal: a script written in the folder, compiled through the
// Autopilot menu, run by the AUTO key against a shell on port B; a
// permanent ready file run by its function key; the trace.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.h"
#include "tests/support/lrzsz.h"

namespace {

using e2e::screen_has;

// Lines joined with CR LF, as a script is kept.
std::string script(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Text as a script's string writes it: a / before each / and each ".
std::string literal(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '/' || c == '"') out.push_back('/');
        out.push_back(c);
    }
    return out;
}

void put(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
}

std::string get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Autopilot {
    e2e::Zemlar z = e2e::new_zemlar_folder();
    std::string trace =
        z.folder + "/../" + std::filesystem::path(z.folder).filename().string() + ".trace";

    void start(const std::vector<std::string>& more = {}) {
        std::vector<std::string> options = {"--port-b", "exec:PS1='$ ' exec /bin/sh -i", "--trace",
                                            trace};
        options.insert(options.end(), more.begin(), more.end());
        e2e::start_zemlar(&z, options);
    }
    bool wait_for(const std::string& text, int milliseconds = 10'000) {
        return e2e::wait_for(z.master, text, milliseconds, &z.host_output);
    }
    void type(const std::string& keys) { ASSERT_TRUE(e2e::type(z.master, keys)); }
    // Main menu 5, the name, the answer; back at the main menu afterwards.
    void prepare(const std::string& name, const std::string& answer) {
        ASSERT_TRUE(wait_for("Help Menu"));
        type("5\r");
        ASSERT_TRUE(wait_for("Enter name of autopilot file:"));
        type(name + "\r");
        ASSERT_TRUE(wait_for("Create permanent execution file?"));
        type(answer + "\r");
        // The compiler runs in between and ZEMLAR comes back.
        e2e::pump(z.master, 500, &z.host_output);
        ASSERT_TRUE(wait_for("Help Menu", 20'000)) << e2e::screen();
    }
    // An ESC that comes while the script still runs is the script's, and
    // the key after it is lost: the leave key is pressed until it leaves.
    void leave_terminal() {
        bool left = false;
        for (int attempt = 0; attempt < 5 && !left; ++attempt) {
            e2e::pump(z.master, 500, &z.host_output);
            type("\x1b~");
            left = wait_for("Help Menu", 3000);
        }
        ASSERT_TRUE(left) << e2e::screen();
    }
    ~Autopilot() { std::filesystem::remove(trace); }
};

TEST(AutopilotSession, ACompiledScriptDrivesTheShellThroughTheAutoKey) {
    Autopilot a;
    put(a.z.folder, "ASK.AP",
        script({"WTO(\"LOG.TXT\")", "LIN(\"PS1='o''k> '/R\")", "WMA(\"ok> \",10)",
                "LIN(\"echo $((6*7))/R\")", "WMA(\"42\",10)", "WRI(\"got /P(9)\")",
                "PRO(\"/Nthe script is done/N\")", "EXI(YES)"}));
    a.start();
    a.prepare("ASK", "N");
    EXPECT_TRUE(std::filesystem::exists(a.z.folder + "/AUTO.$$$"));
    a.type("1\r");
    e2e::pump(a.z.master, 500, &a.z.host_output);
    a.type("\x1bJ");  // F9, the AUTO key
    ASSERT_TRUE(a.wait_for("the script is done", 20'000)) << e2e::screen();
    a.leave_terminal();
    a.type("10\r");
    int status = e2e::finish_zemlar(&a.z);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The output file, closed with its ^Z at Quit.
    EXPECT_EQ(get(a.z.folder + "/LOG.TXT"), "got 42\r\n\x1a");
    // The trace has each command once, with the texts as they were used.
    std::string trace = get(a.trace);
    // The menu's compile wrote the map: each line names its script line.
    EXPECT_NE(trace.find("run of AUTO.$$$ from 0 (ASK.AP)\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("    5 WRI \"got 42\" 1 = 1 -> 6 ; line 6\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("    7 EXI 1 = 1 -> end ; line 8\nend: EXI ; line 8\n"), std::string::npos)
        << trace;
}

// OSA with block transfer and SAV: the script has the shell send a file with
// sx and receives it unattended. sx runs behind socat's socket pair, which it
// cannot empty as it empties a terminal's input (tests/support/lrzsz.h).
TEST(AutopilotSession, SavReceivesAFileFromSxUnattended) {
    if (!lrzsz::have_lrzsz()) GTEST_SKIP() << "lrzsz's sx and rx are not installed";
    if (!lrzsz::have_socat()) GTEST_SKIP() << "socat is not installed";
    Autopilot a;
    std::string data;
    for (int i = 0; i < 300; ++i) data += static_cast<char>((i * 7 + 3) & 0xFF);
    put(a.z.folder, "DATA.BIN", data);
    put(a.z.folder, "RECV.AP",
        script({"LIN(\"PS1='o''k> '/R\")", "WMA(\"ok> \",10)", "OSA(\"GOT.BIN\",YES)",
                "LIN(\"" + literal(lrzsz::behind_socket_pair("sx DATA.BIN")) + "/R\")",
                "IF SAV(YES) PRO(\"/Nreceived by the script/N\")", "WMA(\"ok> \",30)",
                "PRO(\"/Nthe script is done/N\")", "EXI(YES)"}));
    a.start();
    a.prepare("RECV", "N");
    a.type("1\r");
    e2e::pump(a.z.master, 500, &a.z.host_output);
    a.type("\x1bJ");
    ASSERT_TRUE(a.wait_for("the script is done", 60'000)) << e2e::screen();
    EXPECT_TRUE(screen_has("received by the script")) << e2e::screen();
    a.leave_terminal();
    a.type("10\r");
    e2e::finish_zemlar(&a.z);
    // Whole blocks, the last filled out with ^Z.
    std::string got = get(a.z.folder + "/GOT.BIN");
    ASSERT_EQ(got.size(), 384u);
    EXPECT_EQ(got.substr(0, data.size()), data);
    EXPECT_EQ(got.substr(data.size()), std::string(84, '\x1a'));
}

TEST(AutopilotSession, APermanentFileRunsFromItsFunctionKey) {
    Autopilot a;
    put(a.z.folder, "F1HELLO.AP", script({"PRO(\"/Nhello from F1/N\")", "EXI(YES)"}));
    a.start();
    a.prepare("F1HELLO", "Y");
    EXPECT_TRUE(std::filesystem::exists(a.z.folder + "/F1HELLO.RDY"));
    a.type("1\r");
    e2e::pump(a.z.master, 500, &a.z.host_output);
    a.type(
        "\x1d"
        "A");  // Ctrl-] A, as Shift+F1
    ASSERT_TRUE(a.wait_for("hello from F1", 20'000)) << e2e::screen();
    a.leave_terminal();
    a.type("10\r");
    e2e::finish_zemlar(&a.z);
    // The ready file's map came with it: the trace names the lines.
    EXPECT_TRUE(std::filesystem::exists(a.z.folder + "/F1HELLO.MAP"));
    const std::string trace = get(a.trace);
    EXPECT_NE(trace.find("    0 PRO \"\\nhello from F1\\n\" = 1 -> 1 ; line 1\n"),
              std::string::npos)
        << trace;
}

// A line that talks at once (a host's login banner) while the user is in the
// menus: the Autopilot menu's compile hands over, and the banner is still
// there for the script's WMA after the restart.
TEST(AutopilotSession, ABannerThatCameBeforeTheCompileIsThereForTheScript) {
    Autopilot a;
    put(a.z.folder, "BANNER.AP",
        script({"WMA(\"login:\",10)", "PRO(\"/Nbanner seen/N\")", "EXI()"}));
    e2e::start_zemlar(&a.z, {"--port-b",
                             "exec:printf 'Welcome to the host\\r\\nlogin: '; touch SENT; "
                             "exec sleep 120",
                             "--trace", a.trace});
    ASSERT_TRUE(a.wait_for("Help Menu"));
    for (int i = 0; i < 200 && !std::filesystem::exists(a.z.folder + "/SENT"); ++i)
        e2e::pump(a.z.master, 50, &a.z.host_output);
    ASSERT_TRUE(std::filesystem::exists(a.z.folder + "/SENT"));
    a.prepare("BANNER", "N");
    a.type("1\r");
    ASSERT_TRUE(a.wait_for("login:")) << e2e::screen();
    a.type("\x1bJ");
    ASSERT_TRUE(a.wait_for("banner seen", 20'000)) << e2e::screen();
    EXPECT_TRUE(screen_has("Welcome to the host")) << e2e::screen();
    a.leave_terminal();
    a.type("10\r");
    e2e::finish_zemlar(&a.z);
    const std::string trace = get(a.trace);
    EXPECT_NE(trace.find("    0 WMA \"login:\" 10 = 1 -> 1 ; line 1\n"), std::string::npos)
        << trace;
}

// The compiler started through the Autopilot menu writes within the drive's
// size as ZEMLAR does: with about 8 KiB left, the script does not fit, the
// compiler says so, and no execution file is left, cut or whole.
TEST(AutopilotSession, ACompileOnAFullDriveSaysDiskFull) {
    Autopilot a;
    std::vector<std::string> lines;
    for (int i = 0; i < 400; ++i)
        lines.push_back("PRO(\"line " + std::to_string(i) + " of the big script, with text/N\")");
    lines.push_back("EXI()");
    put(a.z.folder, "BIG.AP", script(lines));
    const auto clusters = [](uintmax_t bytes) { return (bytes + 1023) / 1024; };
    uintmax_t used =
        clusters(std::filesystem::file_size(a.z.folder + "/BIG.AP")) + 1;  // ZEMLAR.BAT
    put(a.z.folder, "FILL.BIN", std::string((64 - 8 - used) * 1024, 'f'));
    a.start({"--drive", "A=" + a.z.folder + ",64K"});
    ASSERT_TRUE(a.wait_for("Help Menu"));
    a.type("5\r");
    ASSERT_TRUE(a.wait_for("Enter name of autopilot file:"));
    a.type("BIG\r");
    ASSERT_TRUE(a.wait_for("Create permanent execution file?"));
    a.type("N\r");
    ASSERT_TRUE(a.wait_for("Press RETURN to continue.", 20'000)) << e2e::screen();
    EXPECT_TRUE(screen_has("Disk full")) << e2e::screen();
    a.type("\r");
    ASSERT_TRUE(a.wait_for("Help Menu", 20'000)) << e2e::screen();
    EXPECT_FALSE(std::filesystem::exists(a.z.folder + "/AUTO.$$$"));
    EXPECT_FALSE(std::filesystem::exists(a.z.folder + "/AUTO.TMP"));
    uintmax_t total = 0;
    for (const auto& e : std::filesystem::directory_iterator(a.z.folder))
        if (e.is_regular_file()) total += clusters(e.file_size()) * 1024;
    EXPECT_LE(total, 64u * 1024);
    a.type("10\r");
    e2e::finish_zemlar(&a.z);
}

}  // namespace
