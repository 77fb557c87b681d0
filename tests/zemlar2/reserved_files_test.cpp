// The names received data may never be written under: the system's own
// files, however the name is spelt or wherever it leads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "autopilot_support.h"
#include "platform/dos.h"
#include "platform/lines.h"
#include "program_harness.h"
#include "terminal_support.h"
#include "transfer_support.h"
#include "zemlar2/autopilot/output_file.h"
#include "zemlar2/disks/file_names.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace testing_zemlar;
using platform::LinePort;

const char kBatchLine[] = "ZEMLAR2 %1\r\n";
const char kCannotCreate[] = "Cannot create file (directory full?)";
const std::string kEsc = "\x1b";
const std::string kSaveKey = "\x1bW";
const std::string kLeaveKey = "\x1b~";

// One spelling, the expected verdict and the reason, which is printed when the verdict is wrong.
struct NameCase {
    const char* name;
    bool reserved;
    const char* why;
};

// Builds a folder in which the same file can be reached by several routes: different case,
// subfolders, host links and three drive letters. The tests can then tell a check on the spelling
// from a check on the file that is really reached.
class ReservedFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        drive = make_drive();
        // Host spellings differ from the DOS names on purpose.
        write_file(drive, "zemlar.bat", "ZEMLAR2 %1\r\n");
        write_file(drive, "CAP.TXT", "text");
        ASSERT_EQ(mkdir((drive.folder + "/sub").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((drive.folder + "/OTHER").c_str(), 0755), 0);
        write_file(drive, "sub/real.cnf", "");
        write_file(drive, "sub/notes.txt", "");
        // A link to the batch file, and a store that is itself a link.
        ASSERT_EQ(symlink("zemlar.bat", (drive.folder + "/LINK.TXT").c_str()), 0);
        // The link target is relative to the folder holding the link, so the setup store really
        // lives in sub/real.cnf. Writing to that file under its own name would change the store.
        ASSERT_EQ(symlink("sub/real.cnf", (drive.folder + "/ZEMLAR.CNF").c_str()), 0);
        // B: is the same folder as A:, C: a folder inside it.
        ASSERT_TRUE(platform::dos_map_drive('B', drive.folder));
        ASSERT_TRUE(platform::dos_map_drive('C', drive.folder + "/OTHER"));
    }
    Drive drive;
};

// The system's own files however they are named, and the names beside them.
TEST_F(ReservedFiles, EachNameIsJudgedByWhereItLeads) {
    const NameCase cases[] = {
        {"ZEMLAR.BAT", true, "as the system names it"},
        {"zemlar.bat", true, "lower case"},
        {"Zemlar.Bat", true, "mixed case"},
        {"a:zemlar.bat", true, "with the drive"},
        {"A:\\ZEMLAR.BAT", true, "from the root"},
        {"a:/zemlar.bat", true, "with a slash"},
        {"\\ZEMLAR.BAT", true, "a leading separator"},
        {"b:zemlar.bat", true, "another drive on the same folder"},
        {"SUB\\..\\ZEMLAR.BAT", true, "out of a folder again"},
        {"..\\..\\ZEMLAR.BAT", true, "'..' clamped at the root"},
        {"A:.\\SUB\\.\\..\\ZEMLAR.BAT", true, "dots mixed in"},
        {"ZEMLAR.SAV", true, "the session file, not there yet"},
        {"zemlar.cnf", true, "the setup store"},
        {"AUTO.$$$", true, "the execution file"},
        {"auto.$$$", true, "the execution file, lower case"},
        {"F1LOGIN.RDY", true, "a ready file"},
        {"x.rdy", true, "a ready file, lower case"},
        {"SUB\\SCRIPT.RDY", true, "a ready file in a folder"},
        {"C:ZEMLAR.BAT", true, "the name on another folder's drive"},
        {"SUB\\ZEMLAR.SAV", true, "the name in a folder"},
        {"LINK.TXT", true, "a link to the batch file"},
        {"SUB\\REAL.CNF", true, "the file the store's link leads to"},
        {"sub\\..\\sub\\real.cnf", true, "the same, the long way round"},
        {"CAP.TXT", false, "an ordinary file"},
        {"NEW.TXT", false, "an ordinary new file"},
        {"SUB\\NOTES.TXT", false, "an ordinary file in a folder"},
        {"ZEMLAR", false, "no extension"},
        {"ZEMLAR.BA", false, "a shorter extension"},
        {"ZEMLAR.BAK", false, "another extension"},
        {"ZEMLAR2.BAT", true, "another batch file"},
        {"ZEMLAR.TXT", false, "another extension"},
        {"AUTO.$$", false, "a shorter extension"},
        {"AUTO.TMP", false, "the compiler's work file is not run"},
        {"READY.RDX", false, "not a ready file"},
        {"RDY", false, "RDY as the name"},
        {"SUB", false, "a folder"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(zemlar2::is_reserved_file(c.name), c.reserved) << c.name << ": " << c.why;
}

// A name DOS cannot take is not looked at: its create fails on its own.
TEST_F(ReservedFiles, NamesDosRefusesAreLeftToDos) {
    const char* names[] = {"",
                           " ZEMLAR.BAT",
                           "ZEMLAR.BAT ",
                           "ZEMLAR.BAT.",
                           "ZEMLAR.BATS",
                           "Q:ZEMLAR.BAT",
                           "ZEMLAR.BAT\\X.TXT",
                           "SUB"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(zemlar2::is_reserved_file(name));
        // A false verdict is acceptable for these names only because the create itself must fail.
        // Should DOS start to accept one of them, this check shows that the verdict has to change
        // too.
        platform::DosResult created = platform::dos_create(name);
        EXPECT_FALSE(created.ok());
        // Reached only when the expectation above has failed. Closing the handle keeps it from
        // staying open during the remaining names.
        if (created.ok()) (void)platform::dos_close(created.value);
    }
    // The create calls used spellings close to the real name, so the contents are compared to show
    // that none of them emptied the batch file.
    EXPECT_EQ(read_file(drive, "zemlar.bat"), "ZEMLAR2 %1\r\n");
}

// The refusal must come before the file is created, because creating would already empty an
// existing file. So the batch file must keep its text, FIRST.RDY must not appear on the drive and
// no handle may be recorded in the session.
TEST_F(ReservedFiles, TheAutopilotsOutputFileIsNeverOne) {
    fresh_program_state();
    EXPECT_EQ(zemlar2::open_output_file("a:zemlar.bat"), 0);
    EXPECT_EQ(zemlar2::open_output_file("FIRST.RDY"), 0);
    EXPECT_EQ(zemlar2::session().output_file_handle, 0);
    EXPECT_EQ(read_file(drive, "zemlar.bat"), kBatchLine);
    EXPECT_FALSE(file_exists(drive, "FIRST.RDY"));
    // An ordinary name still opens, which shows that the zeros above come from the names and not
    // from a drive that refuses all output.
    EXPECT_EQ(zemlar2::open_output_file("LOG.TXT"), 1);
    zemlar2::close_output_file();
    EXPECT_TRUE(file_exists(drive, "LOG.TXT"));
}

// ---- Through the program, with a remote on port B ----

// A block sender: one block of text for the first C, then EOT.
const std::string kRemoteText = "echo everything is lost\r\n";
// The peer is a free function without an object of its own, so its progress is kept in these two
// counters. They have to be zeroed before each run.
int blocks_sent = 0;
int acks_seen = 0;
// Plays the sending side from the bytes the program transmits. The first C is answered with block
// 1, the first ACK with EOT, and the ACK for that EOT is only counted. A complete transfer
// therefore ends with one block sent and two ACKs seen. Further C bytes do not bring a second
// block.
void block_sender(LinePort, uint8_t byte) {
    if (byte == transfer_testing::kC && blocks_sent == 0) {
        ++blocks_sent;
        terminal_testing::arrive(transfer_testing::block_frame(1, kRemoteText, true));
    } else if (byte == transfer_testing::kAck && ++acks_seen == 1) {
        terminal_testing::arrive(std::string(1, static_cast<char>(transfer_testing::kEot)));
    }
}

class ReservedFilesProgram : public terminal_testing::TerminalBoard {
  protected:
    // Counters are cleared before the peer is attached, so a byte arriving at once cannot be
    // judged by the state of an earlier run.
    void prepare_remote() override {
        blocks_sent = 0;
        acks_seen = 0;
        platform::scripted_set_peer(LinePort::b, block_sender);
    }
    void TearDown() override {
        // The peer is detached before the base class takes the board down, so bytes sent during
        // that work do not reach block_sender.
        platform::scripted_set_peer(LinePort::b, nullptr);
        TerminalBoard::TearDown();
    }
};

// The fault as it was met: Set Save named ZEMLAR.BAT, capture on, Quit, and
// the batch processor would have run what the remote sent.
TEST_F(ReservedFilesProgram, CapturedTextNeverBecomesTheBatchFile) {
    // The steps follow one session: name the batch file as save file, see it refused, go to the
    // terminal and press SAVE while remote text arrives. With no save file set, SAVE leads back to
    // the naming prompt, which is left with ESC. The last step waits for "none" on the main menu,
    // so it also proves that the refused name was not kept.
    RunResult run = run_program(
        {"ZEMLAR2"}, {{"Help Menu", Typed("4\r")},
                      {"Set Save Menu", Typed("1\rzemlar.bat\r")},
                      {kCannotCreate, Key(kEsc)},
                      {"<-- Enter a number", Typed("Q\r")},
                      {"Help Menu", Typed("1\r")},
                      // SAVE with no save file goes back to naming one.
                      {"f8:FKEY", Key(kSaveKey), [] { terminal_testing::arrive(kRemoteText); }},
                      {"Press ESC to leave entry unchanged.", Key(kEsc)},
                      {"<-- Enter a number", Typed("Q\r")},
                      {"Save File      : none", Typed("10\r")}});
    // A stuck run would leave the file unchanged as well and make the checks below meaningless, so
    // it is ruled out first and the awaited text is printed.
    ASSERT_FALSE(run.stuck) << run.stuck_on;
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(read_file(drive_a, "ZEMLAR.BAT"), kBatchLine);
}

// Tries the block receive with two spellings of the batch file and one ordinary name. The ordinary
// name proves that the transfer works in this setting, so the zero counts of the refused names
// mean something.
TEST_F(ReservedFilesProgram, ABlockReceiveNeverWritesTheBatchFile) {
    struct Case {
        const char* name;
        bool refused;
    } cases[] = {{"zemlar.bat", true}, {"A:ZEMLAR.BAT", true}, {"cap.dat", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each name needs a board set up anew, since the counts and the file contents checked
        // below must come from this run alone.
        fresh();
        std::vector<Step> steps = {
            {"Help Menu", Typed("4\r")},
            {"Set Save Menu", Typed("2\rY\r1\r" + std::string(c.name) + "\r")}};
        if (c.refused) steps.push_back({kCannotCreate, Key(kEsc)});
        steps.push_back({"<-- Enter a number", Typed("Q\r")});
        steps.push_back({"Help Menu", Typed("1\r")});
        steps.push_back({"f8:FKEY", Key(kSaveKey)});
        // The two outcomes part here. A refused name makes SAVE return to the naming prompt, which
        // is left by ESC and Q. An accepted name runs the transfer to its closing message, and the
        // terminal is then left with its own key. Both paths meet again at the main menu.
        if (c.refused) {
            steps.push_back({"Press ESC to leave entry unchanged.", Key(kEsc)});
            steps.push_back({"<-- Enter a number", Typed("Q\r")});
        } else {
            steps.push_back({"File received succesfully.", Key(kEsc)});
            steps.push_back({"f8:FKEY", Key(kLeaveKey)});
        }
        steps.push_back({"Help Menu", Typed("10\r")});
        RunResult run = run_program({"ZEMLAR2"}, steps);
        ASSERT_FALSE(run.stuck) << run.stuck_on;
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(read_file(drive_a, "ZEMLAR.BAT"), kBatchLine);
        if (c.refused) {
            // Nothing asked the remote for a block, nothing was taken.
            EXPECT_EQ(blocks_sent, 0);
            EXPECT_EQ(acks_seen, 0);
        } else {
            // One ACK answers the block and the other answers the EOT, so 2 means the transfer was
            // carried through to its end.
            EXPECT_EQ(acks_seen, 2);
            // A block has a fixed size, so the stored file is compared with the padded text and
            // not with the bare text.
            EXPECT_EQ(read_file(drive_a, "CAP.DAT"), transfer_testing::padded(kRemoteText));
        }
    }
}

// ---- Every way received data could plant a batch file ----

// A batch file that a Submit of "ls" would chain to: the batch processor runs
// LS.BAT when the drive has a file of that name in any spelling.
bool batch_file_for_ls() {
    return !platform::dos_host_path("LS.BAT").empty();
}

struct PlantCase {
    const char* path;
    std::vector<Step> steps;          // from the main menu back to it
    std::vector<std::string> script;  // AUTO.$$$, when the path is a script's
};

// Capture, block receive, slave mode's RECEIVE, the autopilot's OSA and WTO,
// each with another spelling of the name and one through a link: nothing is
// created under it, and the Submit of "ls" that follows finds no LS.BAT.
TEST_F(ReservedFilesProgram, NoReceivedDataBecomesABatchFileThatSubmitRuns) {
    const std::string kLeaveEntry = "Press ESC to leave entry unchanged.";
    const std::string kRemoteCommand = "touch PWNED\r\n";
    auto remote_types = [kRemoteCommand] { terminal_testing::arrive(kRemoteCommand); };
    const PlantCase cases[] = {
        {"Set Save and capture",
         {{"Help Menu", Typed("4\r")},
          {"Set Save Menu", Typed("1\rls.bat\r")},
          {kCannotCreate, Key(kEsc)},
          {"<-- Enter a number", Typed("Q\r")},
          {"Help Menu", Typed("1\r")},
          {"f8:FKEY", Key(kSaveKey), remote_types},
          {kLeaveEntry, Key(kEsc)},
          {"<-- Enter a number", Typed("Q\r")}},
         {}},
        {"Set Save and a block receive",
         {{"Help Menu", Typed("4\r")},
          {"Set Save Menu", Typed("2\rY\r1\rA:LS.BAT\r")},
          {kCannotCreate, Key(kEsc)},
          {"<-- Enter a number", Typed("Q\r")},
          {"Help Menu", Typed("1\r")},
          {"f8:FKEY", Key(kSaveKey)},
          {kLeaveEntry, Key(kEsc)},
          {"<-- Enter a number", Typed("Q\r")}},
         {}},
        {"Set Save through a link",
         {{"Help Menu", Typed("4\r")},
          {"Set Save Menu", Typed("1\rnotes.txt\r")},
          {kCannotCreate, Key(kEsc)},
          {"<-- Enter a number", Typed("Q\r")}},
         {}},
        {"slave mode's RECEIVE",
         {{"Help Menu", Typed("6\r"), [] { terminal_testing::arrive("receive Ls.Bat\r"); }},
          {"Sorry, LS.BAT could not be created.", Typed("done\r")}},
         {}},
        {"slave mode's RECEIVE, the name cut as DOS cuts it",
         {{"Help Menu", Typed("6\r"), [] { terminal_testing::arrive("receive ls.bats\r"); }},
          {"Sorry, LS.BATS could not be created.", Typed("done\r")}},
         {}},
        {"the autopilot's OSA",
         {{"Help Menu", Typed("1\r")},
          {"f8:FKEY", Key("\x1bJ"), remote_types},
          {"the script is done", Key(kLeaveKey)}},
         {"IF OSA(\"a:ls.bat\",NO) SAV(YES)", "WNI(2)", "SAV(NO)",
          "PRO(\"/Nthe script is done/N\")", "EXI(NO)"}},
        {"the autopilot's WTO",
         {{"Help Menu", Typed("1\r")},
          {"f8:FKEY", Key("\x1bJ")},
          {"the script is done", Key(kLeaveKey)}},
         {"IF WTO(\"LS.BAT\") WRI(\"touch PWNED\")", "WTO(\"\")",
          "IF WTO(\"notes.txt\") WRI(\"touch PWNED\")", "WTO(\"\")",
          "PRO(\"/Nthe script is done/N\")", "EXI(NO)"}},
    };
    for (const PlantCase& c : cases) {
        SCOPED_TRACE(c.path);
        fresh();
        // The user's own batch file, empty, and a link to it.
        write_file(drive_a, "MINE.BAT", "");
        ASSERT_EQ(symlink("MINE.BAT", (drive_a.folder + "/NOTES.TXT").c_str()), 0);
        if (!c.script.empty()) autopilot_testing::write_script(drive_a, c.script);
        std::vector<Step> steps = c.steps;
        steps.push_back({"Help Menu", Typed("8\r")});
        steps.push_back({"Enter DOS command line:", Typed("ls\r")});
        RunResult run = run_program({"ZEMLAR2"}, steps);
        EXPECT_FALSE(run.stuck) << run.stuck_on << "\n" << testing::PrintToString(run.screen);
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(read_file(drive_a, "ZEMLAR.BAT"),
                  std::string(kBatchLine) + "ls\r\nA:\r\nZEMLAR\r\n");
        EXPECT_FALSE(batch_file_for_ls());
        EXPECT_EQ(read_file(drive_a, "MINE.BAT"), "");
        // Nothing asked the remote for a block.
        EXPECT_EQ(blocks_sent, 0);
    }
}

}  // namespace
