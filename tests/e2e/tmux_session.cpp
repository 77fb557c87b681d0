/*
 * Runs the tmux command line once for each request and reads its answer through a pipe, so nothing
 * stays connected between calls. tmux_start makes the folder and socket name that the later calls
 * pass back to reach the same session, always named z. The wait functions poll with fresh captures
 * until their text comes or goes, and tmux_stop ends the session.
 */
#include "tests/e2e/tmux_session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/e2e/pty_session.h"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Runs tmux on the session's server with the arguments; what it printed.
std::string run_tmux(const std::string& socket, const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return "";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        // The empty configuration keeps a user's own tmux settings from changing the tests.
        std::vector<std::string> words{"tmux", "-L", socket, "-f", "/dev/null"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execvp("tmux", argv.data());
        _exit(127);
    }
    // While the parent held a write end, the read loop would never see end of file.
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    // The output is drained before waitpid, as a child blocked on a full pipe would never exit.
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return text;
}

// A shell word for the pane's command line.
std::string quoted(const std::string& word) {
    std::string q = "'";
    // A single quote closes the word, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'.
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

template <typename Holds>
bool wait_until(int milliseconds, Holds holds) {
    auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // The condition is tested before the clock, so even a wait of 0 ms checks once.
        if (holds()) return true;
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

bool have_tmux() {
    return access("/usr/bin/tmux", X_OK) == 0 || access("/usr/local/bin/tmux", X_OK) == 0;
}

TmuxZemlar tmux_start(const std::vector<std::string>& options, int rows,
                      const std::vector<std::string>& environment) {
    static std::atomic<int> sessions{0};
    TmuxZemlar t;
    t.folder = temp_folder("zemlar-tmux-");
    // The process id separates test programs running at once, the counter the sessions within one.
    t.socket = "zemlar-test-" + std::to_string(getpid()) + "-" + std::to_string(sessions++);
    std::string command = "env LANG=C.UTF-8";
    for (const std::string& e : environment) command += " " + quoted(e);
    command += " " + quoted(zemlar_binary());
    for (const std::string& o : options) command += " " + quoted(o);
    // The pane stays when zemlar ends, so that its last screen can be read.
    command += "; exec sleep 600";
    // tmux hands the single command string to a shell, hence the quoted words and the working
    // semicolon; -d lets the call return without attaching.
    run_tmux(t.socket, {"new-session", "-d", "-s", "z", "-x", "80", "-y", std::to_string(rows),
                        "-c", t.folder, command});
    return t;
}

void tmux_stop(TmuxZemlar* t) {
    // An empty socket marks a session never started or already stopped, so a second stop does
    // nothing.
    if (t->socket.empty()) return;
    run_tmux(t->socket, {"kill-server"});
    std::error_code ignored;
    std::filesystem::remove_all(t->folder, ignored);
    t->socket.clear();
}

std::string tmux_screen(const TmuxZemlar& t) {
    return run_tmux(t.socket, {"capture-pane", "-p", "-t", "z"});
}

std::string tmux_screen_attributes(const TmuxZemlar& t) {
    return run_tmux(t.socket, {"capture-pane", "-p", "-e", "-t", "z"});
}

std::string tmux_row(const TmuxZemlar& t, int row) {
    std::string r = std::to_string(row);
    std::string text = run_tmux(t.socket, {"capture-pane", "-p", "-t", "z", "-S", r, "-E", r});
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string tmux_title(const TmuxZemlar& t) {
    std::string title = run_tmux(t.socket, {"display-message", "-p", "-t", "z", "#{pane_title}"});
    if (!title.empty() && title.back() == '\n') title.pop_back();
    return title;
}

bool tmux_wait(const TmuxZemlar& t, const std::string& text, int milliseconds) {
    return wait_until(milliseconds, [&] { return tmux_screen(t).find(text) != std::string::npos; });
}

bool tmux_wait_title(const TmuxZemlar& t, const std::string& text, int milliseconds) {
    return wait_until(milliseconds, [&] { return tmux_title(t).find(text) != std::string::npos; });
}

bool tmux_wait_gone(const TmuxZemlar& t, const std::string& text, int milliseconds) {
    return wait_until(milliseconds, [&] { return tmux_screen(t).find(text) == std::string::npos; });
}

void tmux_keys(const TmuxZemlar& t, const std::vector<std::string>& keys) {
    std::vector<std::string> args{"send-keys", "-t", "z"};
    args.insert(args.end(), keys.begin(), keys.end());
    run_tmux(t.socket, args);
}

void tmux_text(const TmuxZemlar& t, const std::string& text) {
    // With -l, the text Enter is typed as five letters, not pressed as a key.
    run_tmux(t.socket, {"send-keys", "-t", "z", "-l", text});
}

void tmux_resize(const TmuxZemlar& t, int rows) {
    run_tmux(t.socket, {"resize-window", "-t", "z", "-x", "80", "-y", std::to_string(rows)});
}

bool tmux_ended(const TmuxZemlar& t) {
    // The shell replaces itself with sleep once zemlar exits, so that name in the pane is the
    // sign.
    return run_tmux(t.socket, {"list-panes", "-t", "z", "-F", "#{pane_current_command}"})
               .find("sleep") != std::string::npos;
}

}  // namespace e2e
