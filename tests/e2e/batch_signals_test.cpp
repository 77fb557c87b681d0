// The built zemlar and its batch processor as a user meets them: batch files
// that cannot run, Ctrl-C in a batch job, and termination signals, which end
// the program as Quit does and reach a host command that is running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/files.h"
#include "tests/e2e/pty_session.h"

namespace {

using e2e::read_file;
using e2e::write_file;

using e2e::Zemlar;

constexpr const char kQuestion[] = "Terminate batch job (Y/N)?";
constexpr int kNobody = 65534;

bool wait_for(Zemlar& z, const std::string& text, int milliseconds = 5000) {
    return e2e::wait_for(z.master, text, milliseconds, &z.host_output);
}

void type(Zemlar& z, const std::string& keys) {
    ASSERT_TRUE(e2e::type(z.master, keys));
}

// Pumps until the condition holds or the time is up.
template <typename Condition>
bool pump_until(Zemlar& z, Condition condition, int milliseconds = 5000) {
    for (int waited = 0; waited < milliseconds; waited += 50) {
        if (condition()) return true;
        e2e::pump(z.master, 50, &z.host_output);
    }
    return condition();
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Whether a process is still there (a zombie no longer counts).
bool alive(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

long read_pid(const std::string& path) {
    std::ifstream in(path);
    long pid = 0;
    in >> pid;
    return pid;
}

bool exited_with(int status, int code) {
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// Submits a host command from the main menu.
void submit(Zemlar& z, const std::string& command) {
    ASSERT_TRUE(wait_for(z, "Help Menu")) << e2e::screen();
    type(z, "8\r");
    ASSERT_TRUE(wait_for(z, "Enter DOS command line:"));
    type(z, command + "\r");
}

// ---- Batch files that cannot run ----

TEST(BatchFile, OneThatCannotBeReadOrRunIsToldAndEndsWithStatus1) {
    struct Case {
        const char* what;
        void (*prepare)(const std::string& folder);
        const char* told;
    } cases[] = {
        {"empty", [](const std::string& f) { write_file(f + "/ZEMLAR.BAT", ""); },
         "zemlar: batch file ZEMLAR.BAT holds no command"},
        {"only blank and REM lines",
         [](const std::string& f) { write_file(f + "/ZEMLAR.BAT", "\r\nREM nothing\r\n\r\n"); },
         "zemlar: batch file ZEMLAR.BAT holds no command"},
        {"a folder", [](const std::string& f) { mkdir((f + "/ZEMLAR.BAT").c_str(), 0755); },
         "zemlar: batch file ZEMLAR.BAT cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Zemlar z = e2e::new_zemlar_folder();
        c.prepare(z.folder);
        e2e::start_zemlar(&z, {});
        int status = e2e::finish_zemlar(&z);
        EXPECT_TRUE(exited_with(status, 1)) << status;
        EXPECT_NE(z.host_output.find(c.told), std::string::npos) << z.host_output;
        EXPECT_TRUE(e2e::same_terminal(z.after, z.original));
    }
}

TEST(BatchFile, OneThatCannotBeCreatedOrOpenedIsTold) {
    // Permissions do not hold root back: run zemlar as nobody then.
    int uid = geteuid() == 0 ? kNobody : -1;
    struct Case {
        const char* what;
        void (*prepare)(const std::string& folder);
        const char* told;
    } cases[] = {
        {"missing in a read-only folder", [](const std::string& f) { chmod(f.c_str(), 0555); },
         "zemlar: cannot create ZEMLAR.BAT in "},
        {"not readable",
         [](const std::string& f) {
             write_file(f + "/ZEMLAR.BAT", "ZEMLAR2 %1\r\n");
             chmod((f + "/ZEMLAR.BAT").c_str(), 0);
             chmod(f.c_str(), 0755);
         },
         "zemlar: batch file ZEMLAR.BAT cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Zemlar z = e2e::new_zemlar_folder();
        c.prepare(z.folder);
        e2e::start_zemlar(&z, {}, "h19", uid);
        int status = e2e::finish_zemlar(&z);
        EXPECT_TRUE(exited_with(status, 1)) << status;
        EXPECT_NE(z.host_output.find(c.told), std::string::npos) << z.host_output;
    }
}

TEST(BatchFile, ADriveTooFullForANewOneIsTold) {
    Zemlar z = e2e::new_zemlar_folder();
    write_file(z.folder + "/FILLER", std::string(2048, 'f'));
    e2e::start_zemlar(&z, {"--drive", "A=" + z.folder + ",2K"});
    int status = e2e::finish_zemlar(&z);
    EXPECT_TRUE(exited_with(status, 1)) << status;
    EXPECT_NE(z.host_output.find("zemlar: cannot create ZEMLAR.BAT in "), std::string::npos)
        << z.host_output;
}

// A Submit puts a new ZEMLAR.BAT in the old one's place; the batch processor,
// which opens it again by name after every line, runs the new lines.
TEST(BatchFile, TheBatchProcessorFollowsAReplacedFile) {
    Zemlar z = e2e::new_zemlar_folder();
    e2e::start_zemlar(&z, {});
    ASSERT_TRUE(wait_for(z, "Help Menu"));
    struct stat before {};
    ASSERT_EQ(stat((z.folder + "/ZEMLAR.BAT").c_str(), &before), 0);
    submit(z, "echo ran > RAN.TXT");
    ASSERT_TRUE(pump_until(z, [&] { return std::filesystem::exists(z.folder + "/RAN.TXT"); }));
    ASSERT_TRUE(wait_for(z, "Help Menu"));
    struct stat after {};
    ASSERT_EQ(stat((z.folder + "/ZEMLAR.BAT").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(read_file(z.folder + "/ZEMLAR.BAT"), "ZEMLAR2 %1\r\n");
    type(z, "10\r");
    EXPECT_TRUE(exited_with(e2e::finish_zemlar(&z), 0));
}

// ---- Ctrl-C in a batch job ----

// A batch file that chains to itself runs no program that reads the keys;
// Ctrl-C between its lines asks, N goes on, Y ends zemlar.
TEST(BatchCtrlC, ABatchFileThatChainsToItselfCanBeEnded) {
    Zemlar z = e2e::new_zemlar_folder();
    write_file(z.folder + "/ZEMLAR.BAT", "ZEMLAR\r\n");
    e2e::start_zemlar(&z, {});
    e2e::pump(z.master, 200, &z.host_output);
    type(z, "\x03");
    ASSERT_TRUE(wait_for(z, kQuestion));
    // Other keys are passed over; N goes on with the next line.
    type(z, "x");
    e2e::pump(z.master, 100, &z.host_output);
    type(z, "n");
    ASSERT_TRUE(pump_until(z, [&] { return z.host_output.find("? N\r\n") != std::string::npos; }));
    type(z, "\x03");
    ASSERT_TRUE(pump_until(z, [&] { return count_of(z.host_output, kQuestion) == 2; }));
    type(z, "Y");
    int status = e2e::finish_zemlar(&z);
    EXPECT_TRUE(exited_with(status, 130)) << status;
    EXPECT_TRUE(e2e::same_terminal(z.after, z.original));
}

// In a host command the terminal is cooked: Ctrl-C is the command's SIGINT,
// and the question comes once it has ended.
TEST(BatchCtrlC, AHostCommandEndedByCtrlCAsksAfterwards) {
    for (bool terminate : {false, true}) {
        SCOPED_TRACE(terminate ? "Y" : "N");
        Zemlar z = e2e::new_zemlar_folder();
        e2e::start_zemlar(&z, {});
        submit(z, "echo $$ > SH.PID; sleep 100");
        ASSERT_TRUE(pump_until(z, [&] { return read_pid(z.folder + "/SH.PID") != 0; }));
        long sleeper = read_pid(z.folder + "/SH.PID");
        type(z, "\x03");
        ASSERT_TRUE(wait_for(z, kQuestion)) << e2e::screen();
        EXPECT_FALSE(alive(sleeper));
        type(z, terminate ? "y" : "n");
        if (terminate) {
            int status = e2e::finish_zemlar(&z);
            EXPECT_TRUE(exited_with(status, 130)) << status;
            continue;
        }
        // The batch file's next lines start the program again.
        e2e::blank_screen();
        EXPECT_TRUE(wait_for(z, "Help Menu")) << e2e::screen();
        type(z, "10\r");
        EXPECT_TRUE(exited_with(e2e::finish_zemlar(&z), 0));
    }
}

// ---- Termination signals ----

// Each ends the program as Quit does: what capture holds reaches the save
// file, the terminal comes back as it was, and the status tells the signal.
TEST(Signals, EndTheProgramAsQuitDoes) {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        Zemlar z = e2e::new_zemlar_folder();
        e2e::start_zemlar(&z, {"--port-b", "exec:/bin/sh"});
        ASSERT_TRUE(wait_for(z, "Help Menu"));
        type(z, "4\r");
        ASSERT_TRUE(wait_for(z, "Set Save Menu"));
        type(z, "1\r");
        ASSERT_TRUE(wait_for(z, "Press ESC to leave entry unchanged."));
        type(z, "CAP.TXT\r");
        ASSERT_TRUE(pump_until(z, [&] { return std::filesystem::exists(z.folder + "/CAP.TXT"); }));
        ASSERT_TRUE(wait_for(z, "<-- Enter a number"));
        type(z, "T\r");
        ASSERT_TRUE(wait_for(z, "f8:FKEY"));
        type(z, "\x1bW");  // f5: capture on
        ASSERT_TRUE(
            pump_until(z, [&] { return z.host_output.find("\x1bpSAVE") != std::string::npos; }));
        type(z, "echo ab''cd\r");
        ASSERT_TRUE(wait_for(z, "abcd"));
        e2e::pump(z.master, 200, &z.host_output);
        kill(z.pid, sig);
        int status = e2e::finish_zemlar(&z);
        EXPECT_TRUE(exited_with(status, 128 + sig)) << status;
        EXPECT_TRUE(e2e::same_terminal(z.after, z.original));
        std::string saved = read_file(z.folder + "/CAP.TXT");
        EXPECT_NE(saved.find("echo ab''cd"), std::string::npos) << saved;
        EXPECT_NE(saved.find("abcd"), std::string::npos) << saved;
        EXPECT_EQ(saved.back(), '\x1a');
        EXPECT_EQ(z.host_output.find("Thank you for using ZEMLAR"), std::string::npos);
    }
}

// A host command running when the signal comes gets it too, the processes
// it started included, and is killed when it does not end; then zemlar ends.
TEST(Signals, AHostCommandGetsTheSignalAndIsGoneAfterwards) {
    struct Case {
        const char* command;
        int sig;
    } cases[] = {
        {"echo $$ > S; sleep 100 & echo $! > P; wait", SIGTERM},
        {"echo $$ > S; sleep 100 & echo $! > P; wait", SIGUSR1},
        {"trap '' TERM; echo $$ > S; sleep 100 & echo $! > P; wait", SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Zemlar z = e2e::new_zemlar_folder();
        e2e::start_zemlar(&z, {});
        submit(z, c.command);
        ASSERT_TRUE(pump_until(z, [&] { return read_pid(z.folder + "/P") != 0; }));
        long shell = read_pid(z.folder + "/S");
        long sleeper = read_pid(z.folder + "/P");
        ASSERT_TRUE(alive(shell) && alive(sleeper));
        kill(z.pid, c.sig);
        int status = e2e::finish_zemlar(&z);
        EXPECT_TRUE(exited_with(status, 128 + c.sig)) << status;
        EXPECT_FALSE(alive(shell));
        EXPECT_FALSE(alive(sleeper));
        EXPECT_TRUE(e2e::same_terminal(z.after, z.original));
    }
}

}  // namespace
