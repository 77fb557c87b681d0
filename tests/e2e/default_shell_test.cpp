// The default line, port B's login shell, as a user meets it in terminal
// mode: full-screen programs take the host's keys, and the shell sends
// nothing an H19 cannot show.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "tests/e2e/files.h"
#include "tests/e2e/pty_session.h"

namespace {

namespace fs = std::filesystem;

// zemlar on the default line with bash as the login shell, in a home of its
// own whose .bashrc gives a prompt to wait for.
struct ShellSession {
    e2e::Zemlar z = e2e::new_zemlar_folder();
    std::string home = z.folder + "/home";

    ShellSession(const char* profile, const std::string& user_inputrc) {
        fs::create_directory(home);
        e2e::write_file(home + "/.bashrc", "PS1='ready> '\n");
        if (!user_inputrc.empty()) e2e::write_file(home + "/.inputrc", user_inputrc);
        // Only the child is to see them: set while zemlar starts, then put back.
        std::vector<std::pair<std::string, std::string>> saved;
        for (const char* name : {"HOME", "SHELL", "INPUTRC"}) {
            const char* value = getenv(name);
            saved.emplace_back(name, value ? value : "");
        }
        setenv("HOME", home.c_str(), 1);
        setenv("SHELL", "/bin/bash", 1);
        unsetenv("INPUTRC");
        e2e::start_zemlar(&z, {"--port-b", "pty"}, profile);
        for (const auto& [name, value] : saved) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ShellSession() {
        if (z.master >= 0) e2e::finish_zemlar(&z);
    }

    // Pumps until text shows in what zemlar wrote from `from` on (the ansi
    // profile's output, which the H19 screen model cannot follow).
    bool output_has(const std::string& text, size_t from = 0, int milliseconds = 5000) {
        for (int waited = 0; waited < milliseconds; waited += 20) {
            if (z.host_output.find(text, from) != std::string::npos) return true;
            e2e::pump(z.master, 20, &z.host_output);
        }
        return z.host_output.find(text, from) != std::string::npos;
    }
    void type(const std::string& keys) { ASSERT_TRUE(e2e::type(z.master, keys)); }
    // Types the keys and waits for what they make zemlar write.
    bool answer(const std::string& keys, const std::string& text) {
        size_t from = z.host_output.size();
        type(keys);
        return output_has(text, from);
    }
};

bool have_bash_and_less() {
    return access("/bin/bash", X_OK) == 0 && access("/usr/bin/less", X_OK) == 0;
}

// The host terminal's ANSI cursor keys page in less, which TERM=h19 tells
// to expect an H19's.
TEST(DefaultShell, LessPagesWithTheArrowKeys) {
    if (!have_bash_and_less()) GTEST_SKIP() << "needs /bin/bash and /usr/bin/less";
    ShellSession s("ansi", "");
    ASSERT_TRUE(s.output_has("Help Menu"));
    // Raw display (Setup, Display, item 3 No), then terminal mode.
    ASSERT_TRUE(s.answer("7\r", "Setup Menu"));
    ASSERT_TRUE(s.answer("2\r", "Display Menu"));
    ASSERT_TRUE(s.answer("3\r", "Press ESC to leave entry unchanged."));
    s.type("N\r");
    e2e::pump(s.z.master, 300, &s.z.host_output);
    ASSERT_TRUE(s.answer("T\r", "ready> "));
    // The shell started with plain text display, as TERM=dumb.
    ASSERT_TRUE(s.answer("export TERM=h19\r", "ready> "));
    ASSERT_TRUE(s.answer("seq -f 'line%03g' 100 | less\r", "line023")) << s.z.host_output;
    // Down twice shows lines 24 and 25; Up brings line 2 back, Home line 1.
    ASSERT_TRUE(s.answer("\x1b[B", "line024")) << s.z.host_output;
    ASSERT_TRUE(s.answer("\x1b[B", "line025")) << s.z.host_output;
    ASSERT_TRUE(s.answer("\x1b[A", "line002")) << s.z.host_output;
    ASSERT_TRUE(s.answer("\x1b[H", "line001")) << s.z.host_output;
    ASSERT_TRUE(s.answer("q", "ready> "));
    // F10 leaves terminal mode.
    ASSERT_TRUE(s.answer("\x1b[21~", "Help Menu"));
    s.type("10\r");
    EXPECT_TRUE(s.output_has("Thank you for using ZEMLAR"));
}

// `top` leaves with the cursor addressed to row 24 (ESC Y 8 SP with
// TERM=h19), on an H19 terminal whose 25th line the program has enabled:
// the next prompt, the shell's `clear` and what follows stay in the work
// area, the 25th line keeps the legend, and the work area scrolls.
TEST(DefaultShell, TopThenClearLeavesTheLegendAndScrolling) {
    if (access("/bin/bash", X_OK) != 0 || access("/usr/bin/top", X_OK) != 0)
        GTEST_SKIP() << "needs /bin/bash and /usr/bin/top";
    ShellSession s("h19", "");
    auto shows = [&s](const std::string& text) {
        return e2e::wait_for(s.z.master, text, 5000, &s.z.host_output);
    };
    ASSERT_TRUE(shows("Help Menu"));
    // Raw display (Setup, Display, item 3 No), then terminal mode.
    s.type("7\r");
    ASSERT_TRUE(shows("Setup Menu"));
    s.type("2\r");
    ASSERT_TRUE(shows("Display Menu"));
    s.type("3\r");
    ASSERT_TRUE(shows("Press ESC to leave entry unchanged."));
    s.type("N\r");
    e2e::pump(s.z.master, 300, &s.z.host_output);
    s.type("T\r");
    ASSERT_TRUE(shows("ready> ")) << e2e::screen();
    // The shell started with plain text display, as TERM=dumb.
    s.type("export TERM=h19\r");
    e2e::pump(s.z.master, 300, &s.z.host_output);
    s.type("top -d 1\r");
    ASSERT_TRUE(shows("Tasks:")) << e2e::screen();
    s.type("q");
    e2e::pump(s.z.master, 500, &s.z.host_output);
    s.type("clear; seq -f 'row%02g' 40\r");
    ASSERT_TRUE(shows("row40")) << e2e::screen();
    e2e::pump(s.z.master, 300, &s.z.host_output);
    EXPECT_NE(platform::console_row_text(24).find("AUTO"), std::string::npos) << e2e::screen();
    bool above = false;
    for (int row = 18; row < 24; ++row)
        if (platform::console_row_text(row).find("row40") != std::string::npos) above = true;
    EXPECT_TRUE(above) << e2e::screen();
    EXPECT_EQ(e2e::screen().find("row01"), std::string::npos) << e2e::screen();
    s.type("\x1b~");
    ASSERT_TRUE(shows("Help Menu"));
    s.type("10\r");
}

// With plain text display (the DEFAULT setup) every code the shell sends
// shows; its first prompt is clean, and the user's own readline settings
// still hold.
TEST(DefaultShell, FirstPromptShowsNoBracketedPasteCodes) {
    if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "needs /bin/bash";
    ShellSession s("h19", "set bell-style visible\n");
    ASSERT_TRUE(e2e::wait_for(s.z.master, "Help Menu", 5000, &s.z.host_output));
    s.type("1\r");
    ASSERT_TRUE(e2e::wait_for(s.z.master, "ready> ", 5000, &s.z.host_output)) << e2e::screen();
    e2e::pump(s.z.master, 300, &s.z.host_output);
    EXPECT_FALSE(e2e::screen_has("[?2004")) << e2e::screen();
    EXPECT_EQ(s.z.host_output.find("?2004"), std::string::npos);
    s.type("locale charmap; bind -v | grep -e bracketed -e bell-style\r");
    ASSERT_TRUE(e2e::wait_for(s.z.master, "set enable-bracketed-paste", 5000, &s.z.host_output))
        << e2e::screen();
    e2e::pump(s.z.master, 300, &s.z.host_output);
    EXPECT_TRUE(e2e::screen_has("ANSI_X3.4-1968")) << e2e::screen();
    EXPECT_TRUE(e2e::screen_has("set enable-bracketed-paste off")) << e2e::screen();
    EXPECT_TRUE(e2e::screen_has("set bell-style visible")) << e2e::screen();
    EXPECT_FALSE(e2e::screen_has("[?2004")) << e2e::screen();
    s.type("\x1b~");
    ASSERT_TRUE(e2e::wait_for(s.z.master, "Help Menu", 5000, &s.z.host_output));
    s.type("10\r");
    EXPECT_TRUE(e2e::wait_for(s.z.master, "Thank you for using ZEMLAR", 5000, &s.z.host_output));
}

}  // namespace
