// Command groups 4 and 5 in runs of real scripts: the line store appended
// to the running execution file, its table, and the lines shown, forgotten,
// typed, read from the input file and taken from the directory.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "autopilot_support.h"
#include "autopilot_trace.h"
#include "platform/dos.h"
#include "zemlar2/autopilot/run.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace autopilot_testing;
using testing_zemlar::read_file;
using testing_zemlar::write_file;
using transfer_testing::link;
using zemlar2::session;

using Texts = std::vector<std::string>;

// Makes a store of lines, each line text and its NUL.
std::string store_of(const Texts& lines) {
    std::string store;
    for (const std::string& line : lines) store += line + '\0';
    return store;
}

// A script line that fills the store up to count lines ("line 0"...), with
// counter 1 as its loop counter.
const Texts kFillLoop = {"LAB(1)", "SLI(\"line /C(1)\")", "ADD(C(1),1)",
                         "IF LES(C(1),C(4)) BRA(1)"};

class LineStore : public AutopilotBoard {
  protected:
    // The script as AUTO.$$$; header changes first when given.
    void write(const Texts& lines, const std::function<void(shared::ExecHeader&)>& change = {}) {
        std::string file = compile(lines);
        shared::ExecHeader h = header_of(file);
        compiled_length = file.size();
        if (change) change(h);
        put_header(file, h);
        write_file(drive, "AUTO.$$$", file);
    }
    Texts run(const std::vector<std::pair<uint64_t, std::string>>& keys = {}) {
        const size_t before = trace.shown().size();
        outcome = run_script(60'000, keys);
        EXPECT_FALSE(outcome.timed_out);
        Texts all = trace.shown();
        return Texts(all.begin() + static_cast<long>(before), all.end());
    }
    // What the run appended behind the compiled file.
    std::string store() { return read_file(drive, "AUTO.$$$").substr(compiled_length); }
    // The screen's lines that hold something.
    Texts shown_on_screen() {
        Texts out;
        for (const std::string& line : screen_lines())
            if (!line.empty()) out.push_back(line);
        return out;
    }
    void clear_screen_copy() {
        zemlar2::SessionImage& s = session();
        std::memset(s.screen_copy, 0, sizeof s.screen_copy);
        s.screen_top = 0;
        s.cursor_row = 0;
        s.cursor_column = 0;
    }
    CommandTrace trace;
    RunOutcome outcome;
    size_t compiled_length = 0;
};

TEST_F(LineStore, SliAppendsBehindTheCompiledDataAndLinesReadBack) {
    write({"SLI(\"first\")", "PRO(\"/L(0)\")", "SLI(\"second /C(1)\")", "LSI(C(2))",
           "PRO(\"/C(2) lines, /L(1)\")", "IF LIT(1) PRO(\"1 there\")",
           "IF LIT(2) PRO(\"2 there\")", "EXI(YES)"},
          [](shared::ExecHeader& h) { h.counters[1] = 1; });
    // The second line is read after the first filled the window: it is
    // read afresh, not taken from what the window held.
    EXPECT_EQ(run(), (Texts{"first", "2 lines, second 1", "1 there"}));
    EXPECT_EQ(store(), store_of({"first", "second 1"}));
}

TEST_F(LineStore, AFullStoreRefusesThe129thLine) {
    Texts script = kFillLoop;
    for (const char* line :
         {"IF SLI(\"extra\") PRO(\"stored\")", "LSI(C(2))", "PRO(\"/C(2) /L(3)\")",
          "IF LIT(127) PRO(\"127 there\")", "IF LIT(128) PRO(\"128 there\")", "EXI(YES)"})
        script.push_back(line);
    write(script, [](shared::ExecHeader& h) {
        h.counters[3] = 127;
        h.counters[4] = 128;
    });
    EXPECT_EQ(run(), (Texts{"128 line 127", "127 there"}));
    Texts lines;
    for (int i = 0; i < 128; ++i) lines.push_back("line " + std::to_string(i));
    EXPECT_EQ(store(), store_of(lines));
}

TEST_F(LineStore, CleForgetsLinesFromIOnly) {
    struct Case {
        int line;
        std::string count;
        Texts screen;
    };
    const Case cases[] = {
        {3, "4", {"  0:a", "  1:b", "  2:c", "  3:new"}},
        {200, "4", {"  0:a", "  1:b", "  2:c", "  3:new"}},
        {1, "2", {"  0:a", "  1:new"}},
        {0, "1", {"  0:new"}},
    };
    for (const Case& c : cases) {
        write({"SLI(\"a\")", "SLI(\"b\")", "SLI(\"c\")", "CLE(" + std::to_string(c.line) + ")",
               "SLI(\"new\")", "LSI(C(2))", "PRO(\"/C(2)\")", "SHO(0,128)", "EXI(YES)"});
        clear_screen_copy();
        EXPECT_EQ(run(), Texts{c.count}) << c.line;
        // PRO shows the count on the line where SHO begins.
        Texts screen = c.screen;
        screen[0] = c.count + screen[0];
        EXPECT_EQ(shown_on_screen(), screen) << c.line;
        // Forgotten lines keep their bytes: the next line goes behind them.
        EXPECT_EQ(store(), store_of({"a", "b", "c", "new"})) << c.line;
    }
}

TEST_F(LineStore, ShoShowsNumberedLinesFromI) {
    struct Case {
        std::string command;
        Texts screen;
    };
    const Case cases[] = {
        {"SHO(0,5)", {"  0:one", "  1:two", "  2:three"}},
        {"SHO(1,1)", {"  1:two"}},
        {"SHO(2,0)", {}},
        {"SHO(3,1)", {}},
        {"SHO(200,3)", {}},
        {"SHO(65535,65535)", {}},
    };
    for (const Case& c : cases) {
        write({"SLI(\"one\")", "SLI(\"two\")", "SLI(\"three\")", c.command, "EXI(YES)"});
        clear_screen_copy();
        run();
        EXPECT_EQ(shown_on_screen(), c.screen) << c.command;
    }
}

TEST_F(LineStore, ShoWithATableThatPointsAnywhereShowsWhatIsThere) {
    // A crafted table: a line far past the end of the file, one that starts
    // near the end of the 16-bit offsets, and one in the compiled data.
    write({"SHO(0,3)", "EXI(YES)"}, [](shared::ExecHeader& h) { h.line_count = 3; });
    std::string file = read_file(drive, "AUTO.$$$");
    const uint16_t words[] = {0x7000, 0xFFF0, 0x0000};
    for (int i = 0; i < 3; ++i) {
        file[shared::kLineTableOffset + 2 * i] = static_cast<char>(words[i] & 0xFF);
        file[shared::kLineTableOffset + 2 * i + 1] = static_cast<char>(words[i] >> 8);
    }
    write_file(drive, "AUTO.$$$", file);
    clear_screen_copy();
    run();
    Texts screen = shown_on_screen();
    ASSERT_EQ(screen.size(), 3u);
    EXPECT_EQ(screen[0], "  0:");
    EXPECT_EQ(screen[1], "  1:");
    EXPECT_EQ(screen[2].substr(0, 4), "  2:");
}

// ---- lines typed, read from the input file and from the directory ----

TEST_F(LineStore, KliStoresTheTypedLine) {
    write({"IF KLI(\"Name? \") PRO(\"stored\")", "LSI(C(2))", "PRO(\"/C(2) /L(0)\")", "EXI(YES)"});
    std::vector<std::pair<uint64_t, std::string>> keys;
    const std::string typed = "Ann Smith\r";
    for (size_t i = 0; i < typed.size(); ++i) keys.push_back({10 + i, typed.substr(i, 1)});
    EXPECT_EQ(run(keys), (Texts{"stored", "1 Ann Smith"}));
    EXPECT_EQ(store(), store_of({"Ann Smith"}));
    bool on_screen = false;
    for (const std::string& line : screen_lines()) on_screen |= line == "Name? Ann Smith";
    EXPECT_TRUE(on_screen);
}

TEST_F(LineStore, EscAtKliStoresNothing) {
    write({"KLI(\"Name? \")", "PRO(\"went on\")", "EXI()", "LAB(98)", "LSI(C(2))",
           "PRO(\"escaped /C(2)\")", "EXI(YES)"});
    EXPECT_EQ(run({{10, "A"}, {11, "\x1b"}}), Texts{"escaped 0"});
    EXPECT_EQ(store(), "");
}

class InputLines : public LineStore {
  protected:
    // The test opens the input file once the run has its state block, as
    // RFR would: the script waits in an alarm of 3 s meanwhile.
    void open_input_in_run(const std::string& content) {
        write_file(drive, "IN.TXT", content);
        link().on_tick = [] {
            if (session().run_state == 0 || session().exec_header_address == 0) return;
            shared::ExecHeader& h = zemlar2::exec_header();
            if (h.input_file != 0 || h.pc != 0) return;
            platform::DosResult opened = platform::dos_open("IN.TXT", platform::OpenMode::read);
            if (opened.ok()) h.input_file = opened.value;
        };
    }
    static Texts script(const std::string& rli) {
        return {"IF ALE(\"\",1) PRO(\"key\")", "IF " + rli + " PRO(\"read\")", "LSI(C(2))",
                "PRO(\"/C(2)\")", "EXI(YES)"};
    }
};

TEST_F(InputLines, RliReadsLinesIntoTheStore) {
    const std::string input = "alpha\r\nbeta\r\n\r\ngamma\r\nSTART here\r\ndelta\r\nepsilon\r\n";
    struct Case {
        std::string command;
        Texts shown;
        Texts stored;
    };
    const Case cases[] = {
        // Count 0: up to the first empty line, or the end of the file.
        {"RLI(0,\"\")", {"read", "2"}, {"alpha", "beta"}},
        {"RLI(0,\"START\")", {"read", "2"}, {"delta", "epsilon"}},
        // A count: that many lines, an empty one too, or up to the end.
        {"RLI(2,\"\")", {"read", "2"}, {"alpha", "beta"}},
        {"RLI(3,\"\")", {"read", "3"}, {"alpha", "beta", ""}},
        {"RLI(10,\"gamma\")", {"read", "3"}, {"START here", "delta", "epsilon"}},
        {"RLI(1,\"?TAR\")", {"read", "1"}, {"delta"}},
        // The pattern is not there: nothing is stored.
        {"RLI(5,\"nowhere\")", {"0"}, {}},
    };
    for (const Case& c : cases) {
        open_input_in_run(input);
        write(script(c.command));
        EXPECT_EQ(run(), c.shown) << c.command;
        EXPECT_EQ(store(), store_of(c.stored)) << c.command;
    }
}

TEST_F(InputLines, RliWithoutAnInputFileGivesZero) {
    write(script("RLI(0,\"\")"));
    EXPECT_EQ(run(), Texts{"0"});
    EXPECT_EQ(store(), "");
}

TEST_F(InputLines, RliStopsAtAFullStore) {
    Texts lines;
    std::string input;
    for (int i = 0; i < 10; ++i) input += "input " + std::to_string(i) + "\r\n";
    open_input_in_run(input);
    Texts run_lines = {"IF ALE(\"\",1) PRO(\"key\")"};
    for (const std::string& line : kFillLoop) run_lines.push_back(line);
    for (const char* line : {"IF RLI(0,\"\") PRO(\"read\")", "LSI(C(2))", "PRO(\"/C(2) /L(3)\")",
                             "IF RLI(3,\"\") PRO(\"read on a full store\")", "EXI(YES)"})
        run_lines.push_back(line);
    write(run_lines, [](shared::ExecHeader& h) {
        h.counters[3] = 127;
        h.counters[4] = 126;
    });
    EXPECT_EQ(run(), (Texts{"read", "128 input 1", "read on a full store"}));
    for (int i = 0; i < 126; ++i) lines.push_back("line " + std::to_string(i));
    lines.push_back("input 0");
    lines.push_back("input 1");
    EXPECT_EQ(store(), store_of(lines));
}

TEST_F(LineStore, LdiStoresTheFilesFoundAndCountsThem) {
    write_file(drive, "ONE.TXT", "1");
    write_file(drive, "TWO.TXT", "22");
    write_file(drive, "THREE.DAT", "333");
    write({"IF LDI(\"*.TXT\",C(3)) PRO(\"found\")", "LSI(C(2))", "PRO(\"/C(3) /C(2)\")",
           "IF LDI(\"*.XYZ\",C(3)) PRO(\"found\")", "LSI(C(2))", "PRO(\"/C(3) /C(2)\")",
           "EXI(YES)"});
    EXPECT_EQ(run(), (Texts{"found", "2 2", "0 2"}));
    std::string stored = store();
    // In the order the directory gives them.
    EXPECT_TRUE(stored == store_of({"A:ONE.TXT", "A:TWO.TXT"}) ||
                stored == store_of({"A:TWO.TXT", "A:ONE.TXT"}))
        << stored;
}

// ---- a full disk and the 16-bit offsets ----

TEST_F(LineStore, AFullDiskStoresNothingAndTheRunEndsCleanly) {
    // The drive is full but for five bytes of the file's last cluster: the
    // store starts there (line_bytes says so).
    uint32_t room_ends = 0;
    write({"IF SLI(\"0123456789\") PRO(\"stored long\")", "IF SLI(\"ab\") PRO(\"stored short\")",
           "LSI(C(2))", "PRO(\"/C(2) /L(0)\")", "SLI(\"cdefgh\")", "PRO(\"not here\")", "LAB(99)"},
          [&room_ends](shared::ExecHeader& h) {
              room_ends = (h.line_store_window.area_offset + 1023u) / 1024u * 1024u;
              h.line_bytes = static_cast<uint16_t>(room_ends - 5 - h.line_store_window.area_offset);
          });
    ASSERT_TRUE(platform::dos_map_drive('A', drive.folder, room_ends));
    // The long line does not fit; the short one goes where the store ends,
    // over what the short write left; the last sends the run to label 99,
    // where it ends.
    EXPECT_EQ(run(), (Texts{"stored short", "1 ab"}));
    EXPECT_TRUE(outcome.messages.empty());
    const std::string file = read_file(drive, "AUTO.$$$");
    EXPECT_EQ(file.size(), room_ends);
    EXPECT_EQ(file.substr(room_ends - 5, 3), std::string("ab\0", 3));
    EXPECT_EQ(trace.results("SLI"), (std::vector<int>{0, 1, 0}));
}

TEST_F(LineStore, LdiOnAFullDiskGivesZero) {
    write_file(drive, "ONE.TXT", "1");
    write_file(drive, "TWO.TXT", "2");
    uint32_t room_ends = 0;
    write(
        {"IF LDI(\"*.TXT\",C(3)) PRO(\"stored\")", "LSI(C(2))", "PRO(\"/C(3) /C(2)\")", "EXI(YES)"},
        [&room_ends](shared::ExecHeader& h) {
            room_ends = (h.line_store_window.area_offset + 1023u) / 1024u * 1024u;
            h.line_bytes = static_cast<uint16_t>(room_ends - 5 - h.line_store_window.area_offset);
        });
    // The two small files take a cluster each; the script's file has five
    // bytes left in its last one, too few for "A:ONE.TXT".
    ASSERT_TRUE(platform::dos_map_drive('A', drive.folder, room_ends + 2048));
    EXPECT_EQ(run(), (Texts{"2 0"}));
}

TEST_F(LineStore, NoLinePassesTheSixteenBitOffsets) {
    uint16_t start = 0;
    write({"IF SLI(\"0123456789\") PRO(\"stored long\")", "IF SLI(\"abcd\") PRO(\"stored short\")",
           "IF SLI(\"\") PRO(\"stored empty\")", "LSI(C(2))", "PRO(\"/C(2) /L(0)\")", "EXI(YES)"},
          [&start](shared::ExecHeader& h) {
              // Five bytes left before the file would pass 65535 bytes.
              start = static_cast<uint16_t>(shared::kExecFileLimit - 5 -
                                            h.line_store_window.area_offset);
              h.line_bytes = start;
          });
    EXPECT_EQ(run(), (Texts{"stored short", "1 abcd"}));
    const std::string file = read_file(drive, "AUTO.$$$");
    EXPECT_EQ(file.size(), shared::kExecFileLimit);
    EXPECT_EQ(file.substr(file.size() - 5), std::string("abcd\0", 5));
}

}  // namespace
