// Helpers for the compiler tests: the real command table, loaded through the
// loader from a file holding the built block, and one-call compilation.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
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

// The 9 bytes of command i of a compilation.
inline std::vector<uint8_t> record_bytes(const zemcomp::Compilation& c, size_t i) {
    const auto* p = reinterpret_cast<const uint8_t*>(&c.commands.at(i).record);
    return std::vector<uint8_t>(p, p + 9);
}

}  // namespace zemcomp_test
