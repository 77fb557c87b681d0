// Helpers for the compiler tests: the real command table, loaded through the
// loader from a file holding the built block, and one-call compilation.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zemcomp/command_table.h"
#include "zemcomp/compiler.h"
#include "zemcomp/table_load.h"

namespace zemcomp_test {

// A fresh temporary folder, removed by the destructor.
struct TempDir {
    std::string path;
    TempDir() {
        char pattern[] = "/tmp/zemcomp_test_XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made ? made : "";
    }
    ~TempDir() {
        if (!path.empty()) (void)std::system(("rm -rf '" + path + "'").c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// Writes bytes to a host file.
inline bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Reads a whole host file; empty when missing.
inline std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

// The bytes of a text.
inline std::vector<uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// True when a host file or folder of that path exists.
inline bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A program file as the build leaves it: the command table's block behind the
// program bytes.
inline std::vector<uint8_t> program_with_table() {
    std::vector<uint8_t> file(1000, 0x90);  // stands for the program image
    const std::vector<uint8_t> block = zemcomp::command_table_block();
    file.insert(file.end(), block.begin(), block.end());
    return file;
}

// The table as the compiler sees it, loaded from such a file.
inline const zemcomp::CommandTable& table() {
    static const zemcomp::CommandTable loaded = [] {
        TempDir dir;
        zemcomp::CommandTable t;
        const std::string path = dir.path + "/ZEMCOMP";
        if (!write_file(path, program_with_table()) ||
            zemcomp::load_command_table(path, &t) != zemcomp::TableLoad::ok)
            t.entries.clear();
        return t;
    }();
    return loaded;
}

// A compiled script.
struct Compiled {
    zemcomp::CompileStatus status;
    zemcomp::Compilation c;
    std::vector<uint8_t> file;  // the execution file when status is ok
};

// Compiles a script and, when it compiled, builds its file.
inline Compiled compile(const std::string& script) {
    Compiled out;
    out.status = zemcomp::compile_text(&out.c, &table(), script);
    zemcomp::ExecImage image;
    if (out.status == zemcomp::CompileStatus::ok && zemcomp::build_exec_image(out.c, &image))
        out.file = zemcomp::exec_image_bytes(image);
    return out;
}

// Lines joined with CR LF, each one ended.
inline std::string lines(std::initializer_list<std::string> text) {
    std::string out;
    for (const std::string& line : text) out += line + "\r\n";
    return out;
}

// The folder of the built programs (ZEMLAR_BIN overrides it).
inline std::string bin_dir() {
    const char* env = std::getenv("ZEMLAR_BIN");
    return env && *env ? env : ZEMCOMP_BIN_DIR;
}

// Bytes as a text.
inline std::string text(const std::vector<uint8_t>& b) {
    return {b.begin(), b.end()};
}

// How a run of the compiler program ended.
struct ProgramRun {
    int status;          // exit status, -1 when it did not exit normally
    std::string output;  // what it printed
};

// Runs a compiler (the built zemcomp unless program is given) in a folder
// with the given arguments and standard input, as a user does from a shell.
inline ProgramRun run_in(const std::string& folder, const std::string& args,
                         const std::string& input = "", const std::string& program = "") {
    const std::string exe = program.empty() ? bin_dir() + "/zemcomp" : program;
    EXPECT_TRUE(write_file(folder + "/.stdin", bytes(input)));
    const std::string command =
        "cd '" + folder + "' && timeout 10 '" + exe + "' " + args + " < .stdin > .stdout 2>&1";
    const int raw = std::system(command.c_str());
    ProgramRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text(read_file(folder + "/.stdout"))};
    std::remove((folder + "/.stdin").c_str());
    std::remove((folder + "/.stdout").c_str());
    return r;
}

// The 9 bytes of command i of a compilation.
inline std::vector<uint8_t> record_bytes(const zemcomp::Compilation& c, size_t i) {
    const auto* p = reinterpret_cast<const uint8_t*>(&c.commands.at(i).record);
    return std::vector<uint8_t>(p, p + 9);
}

}  // namespace zemcomp_test
