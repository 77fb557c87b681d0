// The example scripts in examples/: DOS text that opens with a comment
// block, compiled by the built zemcomp without an error or a warning into an
// execution file laid out as the script's own text says.
#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "shared/exec_file.h"
#include "support.h"

namespace {

namespace zt = zemcomp_test;

const std::string kExamples = ZEMLAR_EXAMPLES_DIR;
// The scripts the documentation walks through.
const char* const kDocumented[] = {"COUNT.AP", "EXETRIP.AP", "LOGIN.AP", "RUNCHECK.AP",
                                   "UPLOAD.AP"};

// The names of the .AP files in the examples folder, sorted.
std::vector<std::string> example_scripts() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(kExamples.c_str())) {
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".AP") == 0)
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The lines of a text, each ended by CR LF; what follows the last CR LF is
// returned as a last line of its own.
std::vector<std::string> dos_lines(const std::string& script) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = script.find("\r\n", start)) != std::string::npos; start = end + 2)
        out.push_back(script.substr(start, end - start));
    if (start < script.size()) out.push_back(script.substr(start));
    return out;
}

// What a script's text says of its execution file, read without the
// compiler: how many commands it holds and which command each label marks.
struct Shape {
    int commands = 0;
    int labels[100];
};

Shape shape_of(const std::vector<std::string>& lines) {
    Shape s;
    std::fill(std::begin(s.labels), std::end(s.labels), -1);
    for (const std::string& line : lines) {
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line[i] == ';') continue;
        std::string word;
        while (i < line.size() && std::isalpha(static_cast<unsigned char>(line[i])))
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(line[i++])));
        if (word == "LABEL" || word == "LAB") {
            s.labels[std::stoi(line.substr(line.find('(', i) + 1))] = s.commands;
            continue;
        }
        // An IF line holds the condition and the command it guards.
        s.commands += word == "IF" || word == "IFN" ? 2 : 1;
    }
    // Without a label 99 of its own, the default error exit is appended.
    if (s.labels[99] < 0) {
        s.labels[99] = s.commands;
        s.commands += 3;
    }
    return s;
}

// The console output of a clean compilation of a script of that many lines.
std::string clean_output(size_t line_count) {
    std::string dots;
    for (size_t i = 1; i <= line_count; ++i) dots += i % 50 == 0 ? ".\n" : ".";
    return "\nZEMCOMP vers. 2.10\n\n" + dots + "\nNo errors -- output stored in AUTO.$$$\n";
}

// The offsets at which the string area's entries start; empty when the
// entries do not fill the area exactly, each with its NUL.
std::set<uint16_t> string_entries(const std::vector<uint8_t>& file, uint16_t area) {
    std::set<uint16_t> starts;
    size_t at = area;
    while (at < file.size()) {
        const size_t length = file[at];
        if (at + length + 2 > file.size() || file[at + length + 1] != 0) return {};
        starts.insert(static_cast<uint16_t>(at - area));
        at += length + 2;
    }
    return starts;
}

TEST(ExampleScripts, AreDosTextOpeningWithAComment) {
    const std::vector<std::string> names = example_scripts();
    for (const char* name : kDocumented)
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string script = zt::text(zt::read_file(kExamples + "/" + name));
        ASSERT_GE(script.size(), 2u);
        EXPECT_EQ(script.substr(script.size() - 2), "\r\n");
        size_t lone_lf = std::string::npos;
        for (size_t lf = script.find('\n'); lf != std::string::npos && lone_lf == std::string::npos;
             lf = script.find('\n', lf + 1))
            if (lf == 0 || script[lf - 1] != '\r') lone_lf = lf;
        EXPECT_EQ(lone_lf, std::string::npos) << "a LF without CR";
        const std::vector<std::string> lines = dos_lines(script);
        EXPECT_EQ(lines.front().rfind(';', 0), 0u) << "no comment block first";
        for (const std::string& line : lines) EXPECT_LE(line.size(), 127u) << line;
    }
}

TEST(ExampleScripts, CompileCleanlyIntoTheLayoutTheirTextGives) {
    const std::vector<std::string> names = example_scripts();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string script = zt::text(zt::read_file(kExamples + "/" + name));
        const std::vector<std::string> lines = dos_lines(script);
        const Shape shape = shape_of(lines);

        zt::TempDir dir;
        ASSERT_TRUE(zt::write_file(dir.path + "/" + name, zt::bytes(script)));
        const zt::ProgramRun r = zt::run_in(dir.path, name.substr(0, name.size() - 3));
        EXPECT_EQ(r.status, 0);
        // Exactly this: no error, no warning about line ends.
        EXPECT_EQ(r.output, clean_output(lines.size()));

        const std::vector<uint8_t> file = zt::read_file(dir.path + "/AUTO.$$$");
        ASSERT_GE(file.size(), shared::kParameterAreaOffset);
        shared::ExecHeader h;
        std::memcpy(&h, file.data(), sizeof h);

        // Parameter 9 in slot 0, the other slots handed out one each.
        std::set<uint8_t> slots;
        uint16_t p = 0;
        for (uint8_t slot : h.parameter_map)
            if (slot != shared::kNoSlot) {
                slots.insert(slot);
                ++p;
            }
        EXPECT_EQ(h.parameter_map[9], 0);
        EXPECT_EQ(slots.size(), p);
        EXPECT_EQ(*slots.rbegin() + 1, p);
        EXPECT_EQ(h.parameter_window.area_offset, shared::kParameterAreaOffset);
        EXPECT_EQ(h.parameter_window.size, shared::kParameterSlotSize * p);
        EXPECT_EQ(h.line_table_window.area_offset, shared::kLineTableOffset);
        EXPECT_EQ(h.line_table_window.size, shared::kLineTableSize);

        // The commands the text holds, then the strings up to the file's end.
        const uint16_t commands = h.command_window.area_offset;
        const uint16_t strings = h.string_window.area_offset;
        EXPECT_EQ(commands, shared::kParameterAreaOffset + shared::kParameterSlotSize * p);
        ASSERT_GE(strings, commands);
        EXPECT_EQ((strings - commands) % shared::kExecCommandSize, 0);
        const uint16_t n = shared::exec_command_count(h);
        EXPECT_EQ(n, shape.commands);
        EXPECT_EQ(h.line_store_window.area_offset, file.size());
        ASSERT_GE(file.size(), strings);
        const std::set<uint16_t> entries = string_entries(file, strings);
        EXPECT_FALSE(entries.empty());

        for (const shared::AreaWindow* w :
             {&h.command_window, &h.parameter_window, &h.string_window, &h.line_table_window,
              &h.line_store_window})
            EXPECT_EQ(w->loaded, shared::kNotLoaded);
        EXPECT_EQ(h.pc, 0);
        EXPECT_EQ(h.default_time, shared::kCompiledDefaultTime);
        EXPECT_EQ(h.line_count, 0);
        EXPECT_EQ(h.escape_label, shape.labels[98] < 0 ? shared::kNoEscapeLabel : shape.labels[98]);
        for (size_t i = shared::kLineTableOffset; i < shared::kParameterAreaOffset; ++i)
            ASSERT_EQ(file[i], 0xFF) << "line table byte " << i;
        for (size_t i = shared::kParameterAreaOffset; i < commands; ++i)
            ASSERT_EQ(file[i], 0) << "parameter byte " << i;

        for (uint16_t i = 0; i < n; ++i) {
            shared::ExecCommand c;
            std::memcpy(&c, file.data() + commands + i * shared::kExecCommandSize, sizeof c);
            SCOPED_TRACE("command " + std::to_string(i));
            EXPECT_LE(c.group, 9);
            switch (shared::exec_branch_kind(c)) {
                case shared::BranchKind::next:
                    EXPECT_EQ(c.target, 0);
                    break;
                case shared::BranchKind::always:
                    // BRA: to the command its label marks.
                    ASSERT_LT(c.arg1, 100);
                    EXPECT_EQ(c.target, shape.labels[c.arg1]);
                    break;
                default:
                    EXPECT_LE(c.target, n);
                    break;
            }
            for (auto [kind, value] : {std::pair{shared::exec_arg1_kind(c), uint16_t(c.arg1)},
                                       std::pair{shared::exec_arg2_kind(c), uint16_t(c.arg2)}}) {
                EXPECT_NE(kind, shared::ArgKind{7});
                if (kind == shared::ArgKind::sarg) {
                    EXPECT_EQ(entries.count(value), 1u) << value;
                }
            }
        }
    }
}

}  // namespace
