// The command runs in its own process group in the terminal's foreground,
// so that the keys' signals (Ctrl-C, Ctrl-\, Ctrl-Z) reach it alone and a
// signal passed on reaches every process it started. When zemlar is not in
// its terminal's foreground, the command stays in zemlar's group and the
// signal goes to the command alone.
#include "launcher/host_command.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <initializer_list>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/process.h"

namespace launcher {

namespace {

// How long a command may take to end after a signal was passed on.
constexpr int kGraceMilliseconds = 3000;

// The signals zemlar stops for and passes on; SIGINT belongs to the command
// while it runs (Ctrl-C), so zemlar ignores it then.
constexpr int kPassedOn[] = {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE};

// Makes a process group the terminal's foreground; SIGTTOU, which a call
// from the background raises, is held off meanwhile.
void give_terminal(pid_t group) {
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &before);
    (void)tcsetpgrp(STDIN_FILENO, group);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// In the child, before exec: only async-signal-safe calls.
[[noreturn]] void run_child(const std::vector<char*>& args, const char* folder, bool own_group) {
    if (own_group) {
        setpgid(0, 0);
        signal(SIGTTOU, SIG_IGN);
        (void)tcsetpgrp(STDIN_FILENO, getpid());
    }
    // Dispositions set to ignore and the mask survive exec; give plain ones.
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGCHLD, SIGTTOU}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (folder[0] && chdir(folder) != 0) _exit(127);
    execv(args[0], args.data());
    _exit(127);
}

int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

void on_child_signal(int) {}

// Waits for the command to end. The signals that matter are held off
// between the looks and let in only while ppoll sleeps, so none is missed.
int wait_for_command(pid_t child, bool own_group) {
    pid_t target = own_group ? -child : child;
    struct sigaction wake {
    }, old_chld{};
    wake.sa_handler = on_child_signal;
    sigemptyset(&wake.sa_mask);
    sigaction(SIGCHLD, &wake, &old_chld);
    sigset_t held, unheld;
    sigemptyset(&held);
    sigaddset(&held, SIGCHLD);
    for (int sig : kPassedOn) sigaddset(&held, sig);
    // The timer of a run's time-out is the machine's own stop.
    sigaddset(&held, SIGALRM);
    sigprocmask(SIG_BLOCK, &held, &unheld);
    int status = 0;
    bool passed_on = false;
    bool killed = false;
    int64_t deadline = 0;
    for (;;) {
        pid_t r = waitpid(child, &status, (own_group ? WUNTRACED : 0) | WNOHANG);
        if (r == child && WIFSTOPPED(status)) {
            // Ctrl-Z: zemlar stops with its command, as one job, and both go
            // on when continued (an orphaned zemlar is not stopped).
            give_terminal(getpgrp());
            raise(SIGTSTP);
            give_terminal(child);
            kill(-child, SIGCONT);
            continue;
        }
        if (r == child || (r < 0 && errno != EINTR)) break;
        if (platform::stop_request() && !passed_on) {
            kill(target, platform::stop_signal_for_commands());
            passed_on = true;
            deadline = now_ms() + kGraceMilliseconds;
        }
        timespec left_time{};
        timespec* timeout = nullptr;
        if (passed_on && !killed) {
            int64_t left = deadline - now_ms();
            if (left <= 0) {
                kill(target, SIGKILL);
                killed = true;
                continue;
            }
            left_time.tv_sec = left / 1000;
            left_time.tv_nsec = (left % 1000) * 1'000'000;
            timeout = &left_time;
        }
        ppoll(nullptr, 0, timeout, &unheld);
    }
    sigprocmask(SIG_SETMASK, &unheld, nullptr);
    sigaction(SIGCHLD, &old_chld, nullptr);
    return status;
}

}  // namespace

int run_host(const std::vector<std::string>& argv) {
    // A stop that came before the command starts it not at all.
    platform::check_stop_request();
    if (platform::stop_request()) return 0;
    std::string folder =
        platform::dos_drive_folder(static_cast<uint8_t>(platform::dos_get_default_drive() + 1));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    platform::console_suspend();
    bool own_group = tcgetpgrp(STDIN_FILENO) == getpgrp();
    struct sigaction ignore {
    }, old_int{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    int status = 0;
    pid_t child = fork();
    if (child == 0) run_child(args, folder.c_str(), own_group);
    if (child > 0) {
        if (own_group) {
            setpgid(child, child);
            give_terminal(child);
        }
        status = wait_for_command(child, own_group);
        if (own_group) give_terminal(getpgrp());
    }
    sigaction(SIGINT, &old_int, nullptr);
    platform::check_stop_request();
    platform::console_resume();
    return status;
}

bool ended_by_ctrl_c(int status) {
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
}

}  // namespace launcher
