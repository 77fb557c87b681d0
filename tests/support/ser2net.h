// A serial port served by ser2net over telnet with the COM-PORT option, for
// tests of rfc2217 lines: socat makes a pseudo-terminal pair standing for
// the cable (ttyA, the port ser2net serves, and ttyB, the far side), and
// ser2net serves ttyA on a free port of 127.0.0.1 with one connection at a
// time (a second caller is told the port is in use).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/loopback.h"
#include "tests/support/monotonic.h"

namespace ser2net {

// The program's path in PATH or the system folders (ser2net is in sbin), or "".
inline std::string find_program(const std::string& name) {
    std::string dirs = getenv("PATH") ? getenv("PATH") : "";
    dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::stringstream list(dirs);
    std::string dir;
    while (std::getline(list, dir, ':')) {
        std::string path = dir + "/" + name;
        if (!dir.empty() && access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

// Why these tests cannot run here, or "" when they can.
inline std::string missing() {
    for (const char* name : {"ser2net", "socat"})
        if (find_program(name).empty())
            return std::string(name) + " is not installed (apt-get install ser2net socat)";
    return "";
}

// Whether something listens on 127.0.0.1:port (the kernel's table, so that
// no probe call takes the server's one connection).
inline bool listening(int port) {
    char local[32];
    snprintf(local, sizeof local, "0100007F:%04X", port);
    std::ifstream table("/proc/net/tcp");
    std::string row;
    while (std::getline(table, row)) {
        std::stringstream fields(row);
        std::string slot, address, remote, state;
        fields >> slot >> address >> remote >> state;
        if (address == local && state == "0A") return true;
    }
    return false;
}

// Runs the program with its arguments, output to `log`; its pid or -1.
inline pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

struct Server {
    std::string dir;    // the temporary folder: the two links, the config, the logs
    std::string tty_a;  // the port ser2net serves
    std::string tty_b;  // the far side of the cable
    int port = 0;       // ser2net's port on 127.0.0.1
    pid_t socat = -1;
    pid_t server = -1;

    // Starts both; false with the reason.
    bool start(std::string* why) {
        char folder[] = "/tmp/zemlar-ser2net-XXXXXX";
        if (!mkdtemp(folder)) {
            *why = "no temporary folder";
            return false;
        }
        dir = folder;
        tty_a = dir + "/ttyA";
        tty_b = dir + "/ttyB";
        socat = spawn(
            {find_program("socat"), "pty,raw,echo=0,link=" + tty_a, "pty,raw,echo=0,link=" + tty_b},
            dir + "/socat.log");
        if (!wait([this] {
                return access(tty_a.c_str(), F_OK) == 0 && access(tty_b.c_str(), F_OK) == 0;
            })) {
            *why = "socat made no pseudo-terminals";
            return false;
        }
        port = loopback::unused_port();
        std::ofstream config(dir + "/s2n.yaml");
        config << "%YAML 1.1\n---\nconnection: &rfc2217pty\n"
               << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
               << "  connector: serialdev," << tty_a << ",9600n81,local\n"
               << "  options:\n    max-connections: 1\n";
        config.close();
        // -u: no lock file of ours in the system's lock folder.
        server = spawn({find_program("ser2net"), "-n", "-d", "-u", "-c", dir + "/s2n.yaml"},
                       dir + "/ser2net.log");
        if (!wait([this] { return listening(port); })) {
            *why = "ser2net does not listen on port " + std::to_string(port) + ": " + log();
            return false;
        }
        return true;
    }
    // What ser2net wrote, for failure messages.
    std::string log() const {
        std::ifstream in(dir + "/ser2net.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void stop() {
        for (pid_t* pid : {&server, &socat}) {
            if (*pid <= 0) continue;
            kill(*pid, SIGTERM);
            waitpid(*pid, nullptr, 0);
            *pid = -1;
        }
        if (dir.empty()) return;
        for (const char* name : {"/s2n.yaml", "/socat.log", "/ser2net.log", "/ttyA", "/ttyB"})
            unlink((dir + name).c_str());
        rmdir(dir.c_str());
        dir.clear();
    }
    ~Server() { stop(); }

  private:
    template <typename Done>
    static bool wait(Done done) {
        long long deadline = monotonic::now_ms() + 5000;
        while (!done()) {
            if (monotonic::now_ms() > deadline) return false;
            usleep(10000);
        }
        return true;
    }
};

}  // namespace ser2net
