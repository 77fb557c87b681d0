// Pseudo-terminal lines: a program (the login shell or /bin/sh -c COMMAND)
// on a new pseudo-terminal with TERM=h19 and an 80x24 window; the login
// shell also with settings an H19 can show, and the terminal type the
// program's display stands for when the program says (TERM=dumb for plain
// text, whose escape sequences would show as letters). Carrier is present
// while the child lives and the terminal is open; a dead child leaves the
// line dead, but for a login shell, which starts again at the next DTR rise.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/lines.h"

extern char** environ;

namespace platform::detail {

namespace {

constexpr unsigned short kRows = 24;
constexpr unsigned short kColumns = 80;
constexpr char kH19[] = "h19";

TerminalTypeSource terminal_type_source = nullptr;

// The terminal type a login shell starting now is told.
std::string shell_terminal_type() {
    const char* type = terminal_type_source ? terminal_type_source() : nullptr;
    return type && *type ? type : kH19;
}

std::string login_shell() {
    const char* shell = getenv("SHELL");
    if (shell && *shell) return shell;
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_shell && *pw->pw_shell) return pw->pw_shell;
    return "/bin/sh";
}

// The readline file the user's shell would read by itself: $INPUTRC, else
// ~/.inputrc, else /etc/inputrc; empty when there is none.
std::string users_inputrc() {
    const char* own = getenv("INPUTRC");
    if (own && *own) return own;
    const char* home = getenv("HOME");
    if (home && *home && access((std::string(home) + "/.inputrc").c_str(), R_OK) == 0)
        return "~/.inputrc";  // readline expands it, blanks in HOME included
    if (access("/etc/inputrc", R_OK) == 0) return "/etc/inputrc";
    return "";
}

// Writes the login shell's readline settings into a new private folder: the
// user's own, then bracketed paste off, whose codes an H19 shows as text.
// A dumb terminal's shell also learns the keys the H19 keyboard sends for
// the cursor keys and Home, which no terminal description tells it.
// The folder, or empty when it could not be made.
std::string make_shell_settings(const std::string& term) {
    const char* tmp = getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/zemlar-shell-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return "";
    std::string text;
    std::string own = users_inputrc();
    if (!own.empty()) text += "$include " + own + "\n";
    text += "set enable-bracketed-paste off\n";
    if (term != kH19)
        text +=
            "\"\\eA\": previous-history\n\"\\eB\": next-history\n\"\\eC\": forward-char\n"
            "\"\\eD\": backward-char\n\"\\eH\": beginning-of-line\n";
    std::string path = folder + "/inputrc";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool written =
        fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) close(fd);
    if (!written) {
        unlink(path.c_str());
        rmdir(folder.c_str());
        return "";
    }
    return folder;
}

void remove_shell_settings(HostLine* line) {
    if (line->shell_folder.empty()) return;
    unlink((line->shell_folder + "/inputrc").c_str());
    rmdir(line->shell_folder.c_str());
    line->shell_folder.clear();
}

bool is_locale_variable(const char* entry) {
    return strncmp(entry, "LANG=", 5) == 0 || strncmp(entry, "LC_", 3) == 0;
}

// The child's environment: ours with TERM=term (a command may set its own).
// The login shell also gets the C locale, whose 7-bit codeset is what an
// H19 shows (programs then draw no UTF-8 frames), and the readline settings
// in shell_folder when they could be made. A command keeps the rest as the
// user has it.
std::vector<std::string> child_environment(bool is_login_shell, const std::string& shell_folder,
                                           const std::string& term) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        if (strncmp(*e, "TERM=", 5) == 0 || strncmp(*e, "LINES=", 6) == 0 ||
            strncmp(*e, "COLUMNS=", 8) == 0)
            continue;
        if (is_login_shell && is_locale_variable(*e)) continue;
        if (!shell_folder.empty() && strncmp(*e, "INPUTRC=", 8) == 0) continue;
        env.emplace_back(*e);
    }
    env.emplace_back("TERM=" + term);
    if (is_login_shell) {
        env.emplace_back("LANG=C");
        env.emplace_back("LC_ALL=C");
    }
    if (!shell_folder.empty()) env.emplace_back("INPUTRC=" + shell_folder + "/inputrc");
    return env;
}

// In the child, before exec: only async-signal-safe calls.
[[noreturn]] void run_child(const char* slave_name, char* const* argv, char* const* envp,
                            int report_fd) {
    setsid();
    int slave = open(slave_name, O_RDWR);
    if (slave < 0) {
        int e = errno;
        (void)!write(report_fd, &e, sizeof e);
        _exit(127);
    }
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    // Dispositions and the mask survive exec; give the child plain ones.
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU})
        signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv, envp);
    int e = errno;
    (void)!write(report_fd, &e, sizeof e);
    _exit(127);
}

// The child terminal's settings, read once a hundredth at most: a remote held
// back by XOFF hears it often.
const termios& child_flow(HostLine* line) {
    uint64_t now = clock_monotonic_hundredths();
    if (now != line->child_flow_at) {
        if (tcgetattr(line->fd, &line->child_flow) != 0) line->child_flow.c_iflag = 0;
        line->child_flow_at = now;
    }
    return line->child_flow;
}

// Starts the program on a new pseudo-terminal; an empty command runs the
// login shell.
bool pty_start(HostLine* line, const std::string& command, std::string* error) {
    std::vector<std::string> args;
    if (command.empty())
        args.push_back(login_shell());
    else
        args = {"/bin/sh", "-c", command};

    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char slave_name[128];
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, slave_name, sizeof slave_name) != 0) {
        *error = std::string("cannot make a pseudo-terminal: ") + strerror(errno);
        if (master >= 0) close(master);
        return false;
    }
    winsize ws{};
    ws.ws_row = kRows;
    ws.ws_col = kColumns;
    ioctl(master, TIOCSWINSZ, &ws);

    // The child reports a failed exec through a pipe closed by a good one.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        *error = std::string("cannot start ") + args[0] + ": " + strerror(errno);
        close(master);
        return false;
    }
    // Without its settings the shell still runs, as the user's own would.
    std::string term = command.empty() ? shell_terminal_type() : kH19;
    if (command.empty()) line->shell_folder = make_shell_settings(term);
    std::vector<std::string> env = child_environment(command.empty(), line->shell_folder, term);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        run_child(slave_name, argv.data(), envp.data(), report[1]);
    }
    close(report[1]);
    if (pid < 0) {
        *error = std::string("cannot start ") + args[0] + ": " + strerror(errno);
        close(report[0]);
        close(master);
        remove_shell_settings(line);
        return false;
    }
    int child_errno = 0;
    ssize_t got;
    do got = read(report[0], &child_errno, sizeof child_errno);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof child_errno)) {
        waitpid(pid, nullptr, 0);
        close(master);
        remove_shell_settings(line);
        *error = "cannot run " + args[0] + ": " + strerror(child_errno);
        return false;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    line->kind = LineKind::pty;
    line->fd = master;
    line->child = pid;
    line->modem = ModemInputs{true, true, true};
    line->changed = true;
    line_rewatch(line);
    // A login shell says its terminal type: how a user who switches the
    // display mode knows which one the shell has.
    line_set_state(line, command.empty() ? "running, TERM=" + term : "running");
    return true;
}

}  // namespace

bool pty_open(HostLine* line, const std::string& command, std::string* error) {
    line->login_shell = command.empty();
    if (!command.empty() || terminal_type_source == nullptr) return pty_start(line, command, error);
    // The login shell waits until the program has programmed its port, so
    // that its terminal type is the program's display of then. A shell that
    // cannot run is told now all the same, before the screen is taken.
    std::string shell = login_shell();
    if (access(shell.c_str(), X_OK) != 0) {
        *error = "cannot run " + shell + ": " + strerror(errno);
        return false;
    }
    line->kind = LineKind::pty;
    line->modem = ModemInputs{};
    line_set_state(line, "not started yet");
    return true;
}

bool pty_shell_due(const HostLine* line) {
    return line->kind == LineKind::pty && line->login_shell && line->child < 0;
}

void pty_restart(HostLine* line) {
    if (!pty_shell_due(line)) return;
    // What the last shell left unread goes with its terminal.
    line_drop(line);
    remove_shell_settings(line);
    std::string error;
    if (!pty_start(line, "", &error)) line_set_state(line, error);
}

bool pty_flow_control(HostLine* line, uint8_t byte) {
    // A terminal doing XON/XOFF swallows its start and stop characters. The
    // machine swallows them in its place and holds the line itself: it stops
    // taking what the child writes (bytes already read ahead included, as
    // on a wire), and the child blocks once the terminal's buffers are full.
    // Passed on, a stop character can cost output: the kernel drops a "\r\n"
    // that the terminal makes of "\n" when the stop lands as it is written.
    if (byte != 0x13 && byte != 0x11 && !line->stopped) return false;
    const termios& t = child_flow(line);
    if (!(t.c_iflag & IXON)) {
        if (line->stopped) {
            line->stopped = false;
            line_rewatch(line);
        }
        return false;
    }
    bool was_stopped = line->stopped;
    bool swallowed = true;
    if (byte == t.c_cc[VSTOP]) {
        line->stopped = true;
    } else if (byte == t.c_cc[VSTART]) {
        line->stopped = false;
    } else {
        // Any other byte restarts a terminal with IXANY, and goes on as input.
        if (t.c_iflag & IXANY) line->stopped = false;
        swallowed = false;
    }
    if (line->stopped != was_stopped) line_rewatch(line);
    return swallowed;
}

void pty_check_child(HostLine* line) {
    // A child that turned XON/XOFF off since it was stopped is not held.
    if (line->stopped && line->fd >= 0 && !(child_flow(line).c_iflag & IXON)) {
        line->stopped = false;
        line_rewatch(line);
    }
    if (line->child < 0) return;
    int status = 0;
    pid_t r = waitpid(line->child, &status, WNOHANG);
    if (r == 0) return;
    // Exited (or reaped elsewhere): the carrier goes and does not come back.
    // Output it left behind stays readable until the terminal closes.
    line->child = -1;
    line->modem = ModemInputs{};
    line_set_state(line, "ended");
}

void pty_close(HostLine* line) {
    // Closing the master hangs up the child's terminal.
    line_drop(line);
    remove_shell_settings(line);
    if (line->child < 0) return;
    for (int i = 0; i < 50; ++i) {
        if (waitpid(line->child, nullptr, WNOHANG) != 0) {
            line->child = -1;
            return;
        }
        if (i == 10) kill(line->child, SIGHUP);
        usleep(2000);
    }
    kill(line->child, SIGKILL);
    waitpid(line->child, nullptr, 0);
    line->child = -1;
}

}  // namespace platform::detail

namespace platform {

void lines_set_terminal_type(TerminalTypeSource source) {
    detail::terminal_type_source = source;
}

}  // namespace platform
