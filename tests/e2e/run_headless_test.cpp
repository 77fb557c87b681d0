// zemlar --run as jobs run it, with pipes for its standard streams: the
// screen lines on standard output, the exit status by how the run ended,
// the events as JSON Lines, questions answered from standard input, a
// hand-over inside the run, and many runs side by side that never meet.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "shared/exec_file.h"
#include "tests/e2e/files.h"
#include "tests/e2e/json_lines.h"
#include "tests/e2e/pty_session.h"
#include "tests/e2e/run_support.h"
#include "tests/support/loopback.h"
#include "tests/support/monotonic.h"
#include "tests/support/stamps.h"

namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

// A folder with a script in it, removed at the end of the test.
struct Folder {
    // Made with the object and removed with it, so a Folder should not be copied: the first of the
    // two to go would delete the files of the other.
    std::string path = e2e::temp_folder("zemlar-run-");
    ~Folder() { fs::remove_all(path); }
    void script(const std::string& name, const Lines& lines) const {
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        e2e::write_file(path + "/" + name, text);
    }
    std::string file(const std::string& name) const { return e2e::read_file(path + "/" + name); }
};

// The events file's objects; a failure for a line that is no JSON object.
std::vector<e2e::JsonObject> events_of(const std::string& text) {
    // A line that does not parse is reported by EXPECT and its object kept all the same, so count
    // and order still match the file's lines. ASSERT would not compile here, as it returns from
    // the function without a value.
    std::vector<e2e::JsonObject> objects;
    for (const std::string& line : e2e::lines_of(text)) {
        e2e::JsonObject o;
        EXPECT_TRUE(e2e::parse_json_object(line, &o)) << line;
        objects.push_back(o);
    }
    return objects;
}

// The tests compare values as text whatever their JSON type, numbers and null as "1" and "null".
// "(none)" marks a missing member, so that it is told apart from an empty text.
std::string member(const e2e::JsonObject& o, const std::string& name) {
    auto it = o.find(name);
    return it == o.end() ? "(none)" : it->second.text;
}

// ---- exit statuses ----

TEST(RunStatus, EachEndHasItsStatusAndItsEndObject) {
    struct Case {
        const char* name;
        Lines script;
        std::vector<std::string> options;
        int status;
        const char* reason;
    };
    // The text WMA waits for cannot come with port B set to none, so its time runs out and the run
    // goes to the error exit, label 99: the compiler's own gives status 1, one that the script
    // defines goes on with the script's commands. The exit counter decides for runs that end by
    // EXI or after the last command, modulo 256: 300 gives 300 - 256 = 44. At the default error
    // exit the status stays 1, though counter 9 holds 0.
    const Case cases[] = {
        {"EXI", {"PRO(\"x\")", "EXI()"}, {}, 0, "exi"},
        // Without a label 99 of its own the compiler's default error exit
        // follows the last command; with one at the end nothing does.
        {"after the last command", {"SCO(C(1),2)", "LABEL(99)"}, {}, 0, "last"},
        {"into the default error exit", {"SCO(C(1),2)"}, {}, 1, "error-exit"},
        {"default error exit", {"WMA(\"never\",1)", "EXI()"}, {}, 1, "error-exit"},
        {"a label 99 of its own",
         {"WMA(\"never\",1)", "EXI()", "LABEL(99)", "EXI()"},
         {},
         0,
         "exi"},
        {"ESC at a question", {"KPA(P(1),\"Name?\")", "EXI()"}, {}, 1, "esc"},
        {"counter 9", {"SCO(C(9),7)", "EXI()"}, {"--exit-counter", "9"}, 7, "exi"},
        {"counter mod 256", {"SCO(C(3),300)", "LABEL(99)"}, {"--exit-counter", "3"}, 44, "last"},
        {"counter 0 is 0", {"SCO(C(9),0)", "EXI()"}, {"--exit-counter", "9"}, 0, "exi"},
        {"no counter at an error exit",
         {"SCO(C(9),0)", "WMA(\"never\",1)", "EXI()"},
         {"--exit-counter", "9"},
         1,
         "error-exit"},
    };
    for (const Case& c : cases) {
        Folder f;
        f.script("S.AP", c.script);
        std::vector<std::string> args{"--run", "S.AP", "--port-b", "none", "--events", "E.JSON"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        e2e::Job job = e2e::run_job(args, f.path);
        EXPECT_EQ(e2e::exit_status(job), c.status) << c.name << "\n" << job.err_text;
        std::vector<e2e::JsonObject> events = events_of(f.file("E.JSON"));
        ASSERT_FALSE(events.empty()) << c.name;
        const e2e::JsonObject& end = events.back();
        EXPECT_EQ(member(end, "event"), "end") << c.name;
        EXPECT_EQ(member(end, "reason"), c.reason) << c.name;
        EXPECT_EQ(member(end, "status"), std::to_string(c.status)) << c.name;
        // Ended as Quit ends it: nothing left for a restart.
        EXPECT_FALSE(fs::exists(f.path + "/ZEMLAR.SAV")) << c.name;
    }
}

// The zemcomp of the same build makes a valid execution file, and one byte of it is then changed.
// Unlike FAKE.RDY in the bad-input tests, which is refused with status 2, this file still passes
// for an execution file, so it counts as a run that ended: status 1, with an end event.
TEST(RunStatus, AnInvalidExecutionFileIsStatusOne) {
    Folder f;
    f.script("X.AP", {"PRO(\"a\")", "PRO(\"b\")", "EXI()"});
    const std::string zemcomp = fs::path(e2e::zemlar_binary()).parent_path() / "zemcomp";
    ASSERT_EQ(std::system(("cd " + f.path + " && " + zemcomp + " X /K >/dev/null").c_str()), 0);
    std::string ready = f.file("X.RDY");
    shared::ExecHeader h{};
    ASSERT_GT(ready.size(), sizeof h);
    std::memcpy(&h, ready.data(), sizeof h);
    // The second record names a group that no command has.
    const size_t second = h.command_window.area_offset + shared::kExecCommandSize;
    // Records lie one after another from area_offset, so the one of index 1 begins
    // kExecCommandSize further on; its second byte is the one changed.
    ASSERT_LT(second + 1, ready.size());
    ready[second + 1] = 10;
    e2e::write_file(f.path + "/BAD.RDY", ready);
    e2e::Job job =
        e2e::run_job({"--run", "BAD.RDY", "--port-b", "none", "--events", "E.JSON"}, f.path);
    EXPECT_EQ(e2e::exit_status(job), 1) << job.err_text;
    std::vector<e2e::JsonObject> events = events_of(f.file("E.JSON"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(member(events.back(), "reason"), "invalid");
    EXPECT_EQ(member(events.back(), "status"), "1");
    EXPECT_NE(member(events.back(), "why"), "(none)");
}

TEST(RunStatus, ASignalEndsTheRunAsQuitDoes) {
    Folder f;
    f.script("LONG.AP",
             {"OSA(\"LONG.CAP\")", "SAV(YES)", "PRO(\"waiting/N\")", "WNI(60)", "EXI()"});
    e2e::Job job =
        e2e::start_job({"--run", "LONG.AP", "--port-b", "none", "--events", "E.JSON"}, f.path);
    // Once the run waits (its line is out), the signal.
    const long long deadline = monotonic::now_ms() + 20'000;
    // Read by hand until the line is there, and kept in job.out_text so that the output read here
    // is not lost. The signal has to wait for it: sent sooner, it could reach zemlar before its
    // handler is in place, and the default action would end the program without an end event.
    while (job.out_text.find("waiting") == std::string::npos && monotonic::now_ms() < deadline) {
        char buffer[256];
        pollfd p{job.out, POLLIN, 0};
        if (poll(&p, 1, 50) == 1) {
            ssize_t n = read(job.out, buffer, sizeof buffer);
            if (n > 0) job.out_text.append(buffer, static_cast<size_t>(n));
        }
    }
    ASSERT_NE(job.out_text.find("waiting"), std::string::npos);
    kill(job.pid, SIGTERM);
    e2e::finish_jobs({&job});
    // SIGTERM is 15, so the status is 143, as a shell reports it. The end event is what shows that
    // zemlar took the signal itself: a program killed outright could not have written it.
    EXPECT_EQ(e2e::exit_status(job), 128 + SIGTERM);
    std::vector<e2e::JsonObject> events = events_of(f.file("E.JSON"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(member(events.back(), "reason"), "signal");
    EXPECT_EQ(member(events.back(), "signal"), std::to_string(SIGTERM));
    EXPECT_EQ(member(events.back(), "status"), std::to_string(128 + SIGTERM));
    // The capture was closed as Quit closes it.
    EXPECT_TRUE(fs::exists(f.path + "/LONG.CAP"));
    EXPECT_FALSE(fs::exists(f.path + "/ZEMLAR.SAV"));
}

// ---- standard output, the log and the events ----

TEST(RunOutput, TheScreenLinesGoToStandardOutputAndTheLog) {
    Folder f;
    // Each /N ends a line. "blanks cut" has two, which gives the line without its trailing blanks
    // and then an empty one; "standing" has none and is still open while WNI(2) waits.
    f.script("SHOW.AP", {"PRO(\"first line/N\")", "PRO(\"blanks cut   /N/N\")", "PRO(\"standing\")",
                         "WNI(2)", "PRO(\" and on/N\")", "EXI()"});
    e2e::Job job = e2e::run_job(
        {"--run", "SHOW.AP", "--port-b", "none", "--log", "RUN.LOG", "--timestamps"}, f.path);
    ASSERT_EQ(e2e::exit_status(job), 0) << job.err_text;
    Lines out = e2e::lines_of(job.out_text);
    Lines bare;
    for (const std::string& line : out) {
        std::string rest;
        ASSERT_TRUE(stamps::since_start(line, &rest)) << line;
        bare.push_back(rest);
    }
    // A line that stood a second is written, and again once it is finished.
    EXPECT_EQ(bare, (Lines{"first line", "blanks cut", "", "standing", "standing and on"}))
        << job.out_text;
    // Equal to the byte, stamps included, so a line must have the same stamp in both places.
    EXPECT_EQ(f.file("RUN.LOG"), job.out_text);
    struct stat st {};
    ASSERT_EQ(stat((f.path + "/RUN.LOG").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RunOutput, EventsAreJsonLinesOfEveryCommandLineAndTheEnd) {
    Folder f;
    // Five script lines make six commands, as the IF line counts for its EQU and its PRO. /E9 puts
    // in the byte E9h, which the command event gives as an accented letter; the line event has
    // only 7 bits of it, E9h & 7Fh = 69h, the letter i, hence "cafi".
    f.script("EV.AP", {"SPA(P(1),\"caf/E9 /\"quoted/\"\")", "PRO(\"/P(1)/N\")", "OSA(\"CAP.TXT\")",
                       "IF EQU(C(1),0) PRO(\"zero/N\")", "EXI()"});
    e2e::Job job = e2e::run_job(
        {"--run", "EV.AP", "--port-b", "none", "--events", "EV.JSONL", "--trace", "EV.TRACE"},
        f.path);
    ASSERT_EQ(e2e::exit_status(job), 0) << job.err_text;
    std::vector<e2e::JsonObject> events = events_of(f.file("EV.JSONL"));
    Lines kinds;
    for (const e2e::JsonObject& o : events) {
        kinds.push_back(member(o, "event"));
        EXPECT_TRUE(o.count("t")) << member(o, "event");
    }
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(kinds.back(), "end");
    // Commands in order, with what each saw.
    std::vector<const e2e::JsonObject*> commands;
    for (const e2e::JsonObject& o : events)
        if (member(o, "event") == "command") commands.push_back(&o);
    ASSERT_EQ(commands.size(), 6u) << f.file("EV.JSONL");
    EXPECT_EQ(member(*commands[0], "key"), "SPA");
    EXPECT_EQ(member(*commands[1], "key"), "PRO");
    // The text as the command saw it, expanded; its byte E9h as Latin-1.
    EXPECT_EQ(member(*commands[1], "args"), "[\"caf\u00e9 \\\"quoted\\\"\\n\"]");
    EXPECT_EQ(member(*commands[1], "result"), "1");
    EXPECT_EQ(member(*commands[1], "next"), "2");
    EXPECT_EQ(member(*commands[1], "line"), "2");
    EXPECT_EQ(member(*commands[5], "key"), "EXI");
    EXPECT_EQ(member(*commands[5], "next"), "null");
    // The capture opened, and the screen line with the parameter.
    bool capture = false, line = false;
    for (const e2e::JsonObject& o : events) {
        capture = capture || (member(o, "event") == "capture" && member(o, "file") == "CAP.TXT");
        // The screen shows 7 bits, as the H19 does.
        line = line || (member(o, "event") == "line" && member(o, "text") == "cafi \"quoted\"");
    }
    EXPECT_TRUE(capture);
    EXPECT_TRUE(line) << f.file("EV.JSONL");
    for (const char* name : {"EV.JSONL", "EV.TRACE"}) {
        struct stat st {};
        ASSERT_EQ(stat((f.path + "/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

TEST(RunOutput, AClosedOrBrokenStandardOutputLeavesTheRunAndItsStatus) {
    Folder f;
    Lines script;
    for (int i = 0; i < 300; ++i) script.push_back("PRO(\"line " + std::to_string(i) + "/N\")");
    script.push_back("SCO(C(9),5)");
    script.push_back("EXI()");
    f.script("MANY.AP", script);
    // The reader goes away at once: writes to the pipe fail (EPIPE).
    e2e::Job job = e2e::start_job(
        {"--run", "MANY.AP", "--port-b", "none", "--exit-counter", "9", "--log", "L.TXT"}, f.path);
    close(job.out);
    job.out = -1;
    e2e::finish_jobs({&job});
    EXPECT_EQ(e2e::exit_status(job), 5) << job.err_text;
    EXPECT_NE(f.file("L.TXT").find("line 299\n"), std::string::npos);
    // Standard output closed before the start.
    const std::string command = "cd " + f.path + " && " + e2e::zemlar_binary() +
                                " --run MANY.AP --port-b none --exit-counter 9 >&- 2>/dev/null";
    // The shell closes descriptor 1 before it starts zemlar, so a file opened there may be given
    // that number; the run must still reach its end with the counter's status.
    const int closed = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(closed) && WEXITSTATUS(closed) == 5) << closed;
}

// ---- questions from standard input ----

TEST(RunInput, EachQuestionTakesALineOfStandardInput) {
    Folder f;
    // KPA takes the first line, "Ada", into P(1) and KCO the second, "3", into counter 9, which
    // --exit-counter 9 makes the exit status.
    f.script("ASK.AP", {"KPA(P(1),\"Name: \")", "KCO(C(9),\"Verdict: \")",
                        "PRO(\"/NHello /P(1)/N\")", "EXI()"});
    const std::string input = "Ada\n3\n";
    e2e::Job job = e2e::run_job({"--run", "ASK.AP", "--port-b", "none", "--exit-counter", "9"},
                                f.path, &input);
    EXPECT_EQ(e2e::exit_status(job), 3) << job.err_text;
    Lines out = e2e::lines_of(job.out_text);
    EXPECT_NE(std::find(out.begin(), out.end(), "Name: Ada"), out.end()) << job.out_text;
    EXPECT_NE(std::find(out.begin(), out.end(), "Hello Ada"), out.end()) << job.out_text;
}

// ---- a hand-over inside the run ----

TEST(RunHandOver, AnExeBelongsToTheSameRun) {
    Folder f;
    // Counter 9 starts at 4 and becomes 5 only if it outlives the hand-over and the command has
    // left OUT.TXT in the run's folder.
    f.script("TRIP.AP", {"SCO(C(9),4)", "EXE(\"echo from the command > OUT.TXT\")",
                         "IF RFR(\"OUT.TXT\") ADD(C(9),1)", "EXI()"});
    e2e::Job job = e2e::run_job(
        {"--run", "TRIP.AP", "--port-b", "none", "--exit-counter", "9", "--events", "E.JSON"},
        f.path);
    EXPECT_EQ(e2e::exit_status(job), 5) << job.err_text;
    std::vector<e2e::JsonObject> events = events_of(f.file("E.JSON"));
    Lines kinds;
    for (const e2e::JsonObject& o : events)
        if (member(o, "event") != "line") kinds.push_back(member(o, "event"));
    // SCO and EXE come before the hand-over; after the resume the IF line gives two commands, RFR
    // and ADD, and EXI the third, all in the one events file.
    EXPECT_EQ(kinds, (Lines{"command", "command", "handover", "resume", "command", "command",
                            "command", "end"}));
    for (const e2e::JsonObject& o : events) {
        if (member(o, "event") == "handover") {
            EXPECT_EQ(member(o, "command"), "echo from the command > OUT.TXT");
        }
        if (member(o, "event") == "resume") {
            EXPECT_EQ(member(o, "status"), "0");
        }
    }
    EXPECT_FALSE(fs::exists(f.path + "/ZEMLAR.SAV"));
}

// ---- many runs side by side ----

// A peer that asks for a login and answers a command, echoing what it is
// sent as a host does; or one that never says anything.
void serve(int listener, bool speaks, std::atomic<int>* answered) {
    // Each wait for the caller has a limit, so the thread ends and can be joined even if no caller
    // comes or the caller falls silent.
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 60'000) != 1) return;
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    auto say = [fd](const std::string& text) { (void)!write(fd, text.data(), text.size()); };
    // The next line it is sent, echoed; "" when the caller went.
    auto hear = [fd, &say](bool echo) {
        std::string line;
        // The 30 s are for the whole line, not for each byte. The line ends at a carriage return,
        // which is not part of it, and line feeds are passed over: "user3\r\n" gives "user3", and
        // the next call skips the line feed.
        long long deadline = monotonic::now_ms() + 30'000;
        while (monotonic::now_ms() < deadline) {
            pollfd q{fd, POLLIN, 0};
            if (poll(&q, 1, 100) != 1) continue;
            char c = 0;
            if (read(fd, &c, 1) != 1) return std::string();
            if (c == '\r') {
                if (echo) say("\r\n");
                return line;
            }
            if (c == '\n') continue;
            // The login name gets into the run's log through this echo; the password is heard
            // without it.
            if (echo) say(std::string(1, c));
            line.push_back(c);
        }
        return std::string();
    };
    if (speaks) {
        say("Welcome to the lab\r\nlogin: ");
        std::string user = hear(true);
        say("Password: ");
        (void)hear(false);
        say("\r\n$ ");
        // Anything but the expected command is left unanswered and uncounted, so a caller that got
        // out of step fails at its own WMA and in the total.
        if (hear(true) == "uptime") {
            say("up 42 days, load for " + user + "\r\n$ ");
            ++*answered;
        }
        (void)hear(true);
    } else {
        char c;
        pollfd q{fd, POLLIN, 0};
        while (poll(&q, 1, 60'000) == 1 && read(fd, &c, 1) == 1) {
        }
    }
    close(fd);
}

TEST(RunFleet, RunsSideBySideNeverMeet) {
    // The line that the wait for "load for /P(1)" matched is then in P(9), and the script writes
    // it to RESULT.TXT; WTO("") ends the writing.
    const Lines login = {"WMA(\"login: \",10)",
                         "LIN(\"/P(1)/R\",NO)",
                         "WMA(\"Password: \",10)",
                         "LIN(\"secret/R\",NO)",
                         "WMA(\"$ \",10)",
                         "LIN(\"uptime/R\",NO)",
                         "WMA(\"load for /P(1)\",10)",
                         "WTO(\"RESULT.TXT\")",
                         "WRI(\"/P(9)\")",
                         "WTO(\"\")",
                         "LIN(\"exit/R\",NO)",
                         "WNI(1)",
                         "EXI()"};
    constexpr int kSpeaking = 8;
    struct Run {
        Folder folder;
        int listener = -1;
        int port = 0;
        e2e::Job job;
    };
    // Made at its full size and not to be resized: growing would copy the paths and delete the
    // folders along with the old elements. The jobs list below also holds addresses in it.
    std::vector<Run> runs(kSpeaking + 2);
    std::atomic<int> answered{0};
    std::vector<std::thread> peers;
    for (size_t i = 0; i < runs.size(); ++i) {
        Run& r = runs[i];
        // Listening before the run starts, so its connection is not refused even if the peer
        // thread has not reached accept yet.
        r.listener = loopback::listen_on_free_port(&r.port);
        ASSERT_GE(r.listener, 0);
        Lines script = login;
        // The name each one logs in as is its own.
        script.insert(script.begin(), "SPA(P(1),\"user" + std::to_string(i) + "\")");
        // With the SPA put in front as command 0, the wait for the login prompt is command 1. Both
        // silent peers leave it unanswered: run 8 gives up after 2 and goes to its error exit,
        // while run 9 would wait 60 but has --timeout 2, so there the time-out comes first.
        if (i == kSpeaking) script[1] = "WMA(\"login: \",2)";
        if (i == kSpeaking + 1) script[1] = "WMA(\"login: \",60)";
        r.folder.script("LAB.AP", script);
        peers.emplace_back(serve, r.listener, i < kSpeaking, &answered);
    }
    std::vector<e2e::Job*> jobs;
    for (size_t i = 0; i < runs.size(); ++i) {
        Run& r = runs[i];
        std::vector<std::string> args{
            "--run", "LAB.AP",  "--port-b", "tcp:127.0.0.1:" + std::to_string(r.port),
            "--log", "RUN.LOG", "--events", "RUN.JSONL"};
        if (i == kSpeaking + 1) args.insert(args.end(), {"--timeout", "2"});
        r.job = e2e::start_job(args, r.folder.path);
        jobs.push_back(&r.job);
    }
    // The order matters: the peers end when their callers have gone, and the listeners may be
    // closed only when no thread waits on them any more.
    e2e::finish_jobs(jobs, 120'000);
    for (std::thread& t : peers) t.join();
    for (Run& r : runs) close(r.listener);
    EXPECT_EQ(answered.load(), kSpeaking);
    for (int i = 0; i < kSpeaking; ++i) {
        const Run& r = runs[static_cast<size_t>(i)];
        const std::string me = "user" + std::to_string(i);
        EXPECT_EQ(e2e::exit_status(r.job), 0) << i << "\n" << r.job.err_text;
        // The last byte, 1Ah or Ctrl-Z, ends a text file in the CP/M and DOS manner.
        EXPECT_EQ(r.folder.file("RESULT.TXT"), "up 42 days, load for " + me + "\r\n\x1a") << i;
        const std::string log = r.folder.file("RUN.LOG");
        EXPECT_NE(log.find("login: " + me + "\n"), std::string::npos) << log;
        // The neighbour's name must be absent; for run 7 that is (7 + 1) % 8 = 0, user0.
        EXPECT_EQ(log.find("login: user" + std::to_string((i + 1) % kSpeaking) + "\n"),
                  std::string::npos);
        EXPECT_EQ(r.job.out_text, log) << i;
        std::vector<e2e::JsonObject> events = events_of(r.folder.file("RUN.JSONL"));
        ASSERT_FALSE(events.empty()) << i;
        EXPECT_EQ(member(events.back(), "reason"), "exi") << i;
    }
    const Run& mute = runs[kSpeaking];
    EXPECT_EQ(e2e::exit_status(mute.job), 1) << mute.job.err_text;
    std::vector<e2e::JsonObject> events = events_of(mute.folder.file("RUN.JSONL"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(member(events.back(), "reason"), "error-exit");
    EXPECT_EQ(member(events.back(), "index"), "1");
    const Run& late = runs[kSpeaking + 1];
    EXPECT_EQ(e2e::exit_status(late.job), 124) << late.job.err_text;
    const long long took = late.job.ended_ms - late.job.started_ms;
    EXPECT_GE(took, 2000);
    EXPECT_LT(took, 30000) << "about 2 s, on a busy machine somewhat more";
    events = events_of(late.folder.file("RUN.JSONL"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(member(events.back(), "reason"), "timeout");
    EXPECT_EQ(member(events.back(), "status"), "124");
}

}  // namespace
