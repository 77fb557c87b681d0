// The setup store in ZEMLAR.CNF as a user meets it through the Setup Menu,
// and its bytes on disk.
#include "zemlar2/setup/setup_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/start_options.h"
#include "program_harness.h"
#include "shared/le.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace testing_zemlar;
using namespace zemlar2;

// The 20 is a literal, so this constant pins the place of the bit rate on disk at byte 22 of a
// record. Moving the field within Settings would fail the tests that use it, as files already
// stored could no longer be read correctly.
constexpr size_t kBaudOffset = 2 + 20;  // in a record: lead marker, then Settings
// Unlike the bit rate, the colour offsets follow the struct. They too count on Settings starting
// right behind the two-byte lead marker.
constexpr size_t kForegroundOffset = 2 + offsetof(Settings, foreground_color);
constexpr size_t kBackgroundOffset = 2 + offsetof(Settings, background_color);

const std::string kEsc = "\x1b";

// The first 128 bytes hold the names, and seven slots of 128 bytes follow. Slot 0 starts at 128
// and slot 6 at 896, which ends the file at 1024.
size_t slot(int i) {
    return 128 + 128 * static_cast<size_t>(i);
}

uint16_t word_at(const std::string& bytes, size_t offset) {
    // The low byte comes first on disk. Nothing checks the offset, so callers first assert the
    // size of the file they read.
    return shared::get_le16(reinterpret_cast<const uint8_t*>(bytes.data() + offset));
}

// The bytes of a SetupRecord with the DEFAULT values, the bit rate given and
// both markers set to marker.
std::string record_bytes(uint16_t baud, uint16_t marker = kSetupMarker) {
    // Resets the whole program state, and store_image does so through this function for each
    // setup. A test must therefore check the live settings and session before it builds an
    // expected image.
    fresh_program_state();
    settings().baud_rate = baud;
    session().setup.lead_marker = marker;
    session().setup.trail_marker = marker;
    const auto* p = reinterpret_cast<const char*>(&session().setup);
    // The record is copied as raw bytes. It is 51 bytes long: two markers of two bytes around 47
    // bytes of settings.
    return std::string(p, sizeof(SetupRecord));
}

// A store image with the names (at most 7) and their records.
struct Stored {
    std::string name;
    uint16_t baud;
    uint16_t marker = kSetupMarker;
};
std::string store_image(const std::vector<Stored>& setups) {
    // Starting from zeros matters: a name whose first byte is zero marks a free entry, and the
    // zero behind each name ends it. A name may have ten characters, since its entry is 11 bytes
    // long.
    std::string cnf(1024, '\0');
    for (size_t i = 0; i < setups.size(); ++i) {
        cnf.replace(11 * i, setups[i].name.size(), setups[i].name);
        // Each replace swaps equal lengths, so the image stays at 1024 bytes. An eighth setup
        // would land at 1024, behind the end, and make it grow.
        cnf.replace(slot(static_cast<int>(i)), sizeof(SetupRecord),
                    record_bytes(setups[i].baud, setups[i].marker));
    }
    return cnf;
}

// A row of the setups list: each name in a 15-column place.
std::string list_row(const std::vector<std::string>& names) {
    std::string row;
    // A name longer than 15 characters would make the subtraction wrap to a huge count. Names from
    // the store are at most ten characters long, and an empty string gives the blank place of a
    // free entry.
    for (const std::string& n : names) row += n + std::string(15 - n.size(), ' ');
    return row;
}

// Main menu to the Setup Menu.
Step to_setup_menu() {
    return {"Help Menu", Typed("7\r")};
}

TEST(SetupStore, StoredAsStandardItIsLoadedAtTheNextStart) {
    Drive drive = make_drive();
    // The two edits are made in different menus but stored as one setup. The name is typed in
    // small letters and kept in capitals, and storing it removes the "(modified)" mark.
    RunResult run = run_program({"ZEMLAR2"}, {to_setup_menu(),
                                              {"Hdw. Handshaking  --", Typed("1\r")},
                                              {"Protocol Menu", Typed("1\r1200\rQ\r")},
                                              {"Store Setup       --", Typed("2\r")},
                                              {"Display Menu", Typed("5\r3\r6\r4\rQ\r")},
                                              {"Current setup is DEFAULT  (modified)", {}},
                                              {"", Typed("6\r")},
                                              {"Please enter a name", Typed("standard\r")},
                                              {"Current setup is STANDARD", Typed("Q\r")},
                                              {"Help Menu", {}}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    EXPECT_EQ(run.screen[20].substr(7, 28), "Setup          : STANDARD   ");

    std::string cnf = read_file(drive, "ZEMLAR.CNF");
    // Stops the test when the file is short, because the checks below index into it directly.
    ASSERT_EQ(cnf.size(), 1024u);
    EXPECT_EQ(cnf.substr(0, 9), std::string("STANDARD\0", 9));
    for (int i = 1; i < 7; ++i) EXPECT_EQ(cnf[11 * i], '\0') << "entry " << i;
    EXPECT_EQ(word_at(cnf, slot(0)), 210);
    // The trail marker follows 2 bytes of lead marker and 47 bytes of settings, hence 49. Both
    // markers of a fresh setup hold 210.
    EXPECT_EQ(word_at(cnf, slot(0) + 49), 210);
    EXPECT_EQ(word_at(cnf, slot(0) + kBaudOffset), 1200);
    EXPECT_EQ(cnf[slot(0) + kForegroundOffset], 3);
    EXPECT_EQ(cnf[slot(0) + kBackgroundOffset], 4);
    // The record is the current setup byte for byte.
    EXPECT_EQ(std::memcmp(cnf.data() + slot(0), &session().setup, sizeof(SetupRecord)), 0);

    // A fresh start: STANDARD is back, not modified, and its colours are used.
    settings().baud_rate = 300;
    run = run_program({"ZEMLAR2"}, {});
    EXPECT_EQ(run.screen[20].substr(7, 28), "Setup          : STANDARD   ");
    EXPECT_EQ(settings().baud_rate, 1200);
    EXPECT_EQ(settings().foreground_color, 3);
    EXPECT_EQ(settings().background_color, 4);
    EXPECT_EQ(session().setup_modified, 0);
    EXPECT_EQ(read_file(drive, "ZEMLAR.CNF"), cnf);  // a start only reads it
}

TEST(SetupStore, RecallBringsBackTheValuesAndTheName) {
    Drive drive = make_drive();
    std::string cnf = store_image({{"FAST", 9600}, {"SLOW", 110}});
    write_file(drive, "ZEMLAR.CNF", cnf);
    // This run ends at the name prompt, because the list of setups is gone once a name has been
    // accepted.
    RunResult run = run_program({"ZEMLAR2"}, {to_setup_menu(),
                                              {"Store Setup       --", Typed("7\r")},
                                              {"Enter name of setup to be recalled: ", {}}});
    // The list: DEFAULT first, then the entries in 15-column places.
    EXPECT_EQ(run.screen[5].substr(7, 24), "Currently stored setups:");
    // Four places of 15 columns fill the 60 compared. DEFAULT heads the list although it has no
    // entry in the file, and the last place is blank because only two setups are stored.
    EXPECT_EQ(run.screen[6].substr(9, 60), list_row({"DEFAULT", "FAST", "SLOW", ""}));
    EXPECT_EQ(run.screen[10].substr(7, 36), "(or press ESC to exit this routine.)");

    run = run_program({"ZEMLAR2"}, {to_setup_menu(),
                                    {"Store Setup       --", Typed("7\r")},
                                    {"Enter name of setup to be recalled: ", Typed("slow\r")},
                                    {"Current setup is SLOW", Typed("Q\r")},
                                    {"Help Menu", {}}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    EXPECT_EQ(settings().baud_rate, 110);
    EXPECT_EQ(run.screen[20].substr(7, 24), "Setup          : SLOW   ");
    EXPECT_EQ(read_file(drive, "ZEMLAR.CNF"), cnf);  // recall writes nothing
}

// Checks two ways out of a recall that load nothing: an unknown name, and ESC after a valid name
// has been typed but not entered. The bit rate must still be the default 300, not FAST's 9600.
TEST(SetupStore, RecallingAMissingNameRingsAndAsksAgain) {
    Drive drive = make_drive();
    write_file(drive, "ZEMLAR.CNF", store_image({{"FAST", 9600}}));
    RunResult run =
        run_program({"ZEMLAR2"}, {to_setup_menu(),
                                  {"Store Setup       --", Typed("7\r")},
                                  {"Enter name of setup to be recalled: ", Typed("nothere\r")},
                                  {"The setup, NOTHERE, could not be found.", {}}});
    EXPECT_FALSE(run.stuck);
    EXPECT_TRUE(screen_contains("Enter name of setup to be recalled: "));
    EXPECT_FALSE(screen_contains("Press ESC to continue"));  // no wait: it asks again
    // ESC there leaves the setup as it was.
    run = run_program({"ZEMLAR2"}, {to_setup_menu(),
                                    {"Store Setup       --", Typed("7\r")},
                                    {"Enter name of setup to be recalled: ", Typed("fast")},
                                    {"FAST", Key(kEsc)},
                                    {"Current setup is DEFAULT", {}}});
    EXPECT_FALSE(run.stuck);
    EXPECT_EQ(settings().baud_rate, 300);
}

TEST(SetupStore, RecallingDefaultGivesTheBuiltInSetup) {
    Drive drive = make_drive();
    // Marker 205 is valid but differs from the 210 of a fresh setup. It thus shows whether
    // recalling DEFAULT replaces only the settings or the whole record with its markers.
    write_file(drive, "ZEMLAR.CNF", store_image({{"STANDARD", 9600, 205}}));
    RunResult run = run_program({"ZEMLAR2"}, {{"Setup          : STANDARD", Typed("7\r")},
                                              {"Store Setup       --", Typed("7\r")},
                                              {"to be recalled", Typed("default\r")},
                                              {"Current setup is DEFAULT", {}}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    EXPECT_EQ(settings().baud_rate, 300);
    EXPECT_EQ(session().setup_modified, 0);
    // The markers stay as the recalled STANDARD left them.
    EXPECT_EQ(session().setup.lead_marker, 205);
}

// zemlar --setup NAME: the named setup is recalled at a fresh start.
class StartSetup : public testing::Test {
  protected:
    // The start name outlives a single run_program call. TearDown runs even after a failed
    // assertion, so a name set by one test does not reach the next one.
    void TearDown() override { platform::set_start_setup_name(""); }
};

// STANDARD is stored with 9600 and would be loaded by an ordinary start. Getting 110 shows that
// the start name takes its place. The second start asks for DEFAULT and gets the built-in 300
// although STANDARD is in the file.
TEST_F(StartSetup, TheNamedSetupReplacesStandard) {
    Drive drive = make_drive();
    write_file(drive, "ZEMLAR.CNF", store_image({{"STANDARD", 9600}, {"SLOW", 110}}));
    platform::set_start_setup_name("SLOW");
    RunResult run = run_program({"ZEMLAR2"}, {{"Help Menu", {}}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    EXPECT_EQ(settings().baud_rate, 110);
    EXPECT_EQ(run.screen[20].substr(7, 24), "Setup          : SLOW   ");
    EXPECT_EQ(session().setup_modified, 0);
    // DEFAULT is the built-in setup, stored or not.
    platform::set_start_setup_name("DEFAULT");
    run = run_program({"ZEMLAR2"}, {{"Help Menu", {}}});
    EXPECT_EQ(settings().baud_rate, 300);
    EXPECT_EQ(run.screen[20].substr(7, 27), "Setup          : DEFAULT   ");
}

// An unknown start name falls back to what an ordinary start would do: STANDARD with 9600 if there
// is a store, otherwise DEFAULT with 300. The message waits for ESC first, so the main menu must
// not appear before the key.
TEST_F(StartSetup, AMissingNameIsToldAndTheStartGoesOn) {
    struct Case {
        bool with_store;
        std::string told;
    };
    for (const Case& c : {Case{true, "The setup, NOPE, could not be found."},
                          Case{false, "There is no setup file available."}}) {
        Drive drive = make_drive();
        if (c.with_store) write_file(drive, "ZEMLAR.CNF", store_image({{"STANDARD", 9600}}));
        platform::set_start_setup_name("NOPE");
        RunResult run = run_program(
            {"ZEMLAR2"}, {{c.told, {}}, {"Press ESC to continue", Key(kEsc)}, {"Help Menu", {}}});
        EXPECT_FALSE(run.stuck) << run.stuck_on;
        EXPECT_EQ(settings().baud_rate, c.with_store ? 9600 : 300);
        EXPECT_EQ(run.screen[20].substr(7, 25),
                  c.with_store ? "Setup          : STANDARD" : "Setup          : DEFAULT ");
    }
}

// Valid markers run from 200 to 210, so 199 and 211 are the nearest refused values. In 0xD2D2 each
// byte is 210 on its own, which a check of only one byte would let through.
TEST(SetupStore, RecordsWithBadMarkersAreRefused) {
    for (int marker : {0, 199, 211, 0xD2D2, 0xFFFF}) {
        // Both entries carry the bad marker. STANDARD tests the automatic load at the start and
        // OTHER the recall from the menu, where the warning is followed by the message for a
        // missing name.
        Drive drive = make_drive();
        std::string cnf = store_image({{"STANDARD", 9600, static_cast<uint16_t>(marker)},
                                       {"OTHER", 1200, static_cast<uint16_t>(marker)}});
        write_file(drive, "ZEMLAR.CNF", cnf);
        // At the start the warning waits for ESC, and DEFAULT is used.
        RunResult run =
            run_program({"ZEMLAR2"}, {{"WARNING -- stored data is NOT a valid setup.", Key(kEsc)},
                                      {"Help Menu", Typed("7\r")},
                                      {"Store Setup       --", Typed("7\r")},
                                      {"to be recalled", Typed("other\r")},
                                      {"WARNING -- stored data is NOT a valid setup.", Key(kEsc)},
                                      {"The setup, OTHER, could not be found.", Key(kEsc)},
                                      {"Current setup is DEFAULT", Typed("Q\r")},
                                      {"Setup          : DEFAULT", {}}});
        EXPECT_FALSE(run.stuck) << marker << " " << run.stuck_on;
        EXPECT_EQ(settings().baud_rate, 300) << marker;
        // A refused record is neither repaired nor removed: the file keeps its bytes.
        EXPECT_EQ(read_file(drive, "ZEMLAR.CNF"), cnf) << marker;
    }
    // The bounds of the valid range are accepted.
    for (int marker : {200, 210}) {
        Drive drive = make_drive();
        write_file(drive, "ZEMLAR.CNF",
                   store_image({{"STANDARD", 2400, static_cast<uint16_t>(marker)}}));
        // No steps are needed, as STANDARD is loaded before the main menu shows its name.
        RunResult run = run_program({"ZEMLAR2"}, {});
        EXPECT_EQ(run.screen[20].substr(7, 25), "Setup          : STANDARD") << marker;
        EXPECT_EQ(settings().baud_rate, 2400);
    }
}

// The comparison is made after the name is put in capitals, so "Default" is refused just like
// "DEFAULT". The built-in setup can therefore not be hidden by a stored one of that name.
TEST(SetupStore, StoringDefaultIsRefused) {
    Drive drive = make_drive();
    RunResult run = run_program({"ZEMLAR2"}, {to_setup_menu(),
                                              {"Store Setup       --", Typed("6\r")},
                                              {"Please enter a name", Typed("Default\r")},
                                              {"The name DEFAULT is already used.", Key(kEsc)},
                                              {"Store Setup       --", Typed("Q\r")},
                                              {"Help Menu", {}}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    // The dialog created the file before asking; nothing was stored in it.
    EXPECT_EQ(read_file(drive, "ZEMLAR.CNF"), "");
}

// The eleventh letter brings the message but does not spoil the field: Enter then accepts the ten
// letters before it. Ten characters and their zero fill the 11-byte entry exactly, and a longer
// name would run into the next one.
TEST(SetupStore, ANameOfTenCharactersFitsAnEleventhIsRefused) {
    Drive drive = make_drive();
    RunResult run = run_program({"ZEMLAR2"}, {to_setup_menu(),
                                              {"Store Setup       --", Typed("6\r")},
                                              {"Please enter a name", Typed("abcdefghijk")},
                                              {"Sorry, your response is too long.", Typed("\r")},
                                              {"Current setup is ABCDEFGHIJ", Typed("Q\r")},
                                              {"Help Menu", {}}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    std::string cnf = read_file(drive, "ZEMLAR.CNF");
    ASSERT_EQ(cnf.size(), 1024u);
    EXPECT_EQ(cnf.substr(0, 11), std::string("ABCDEFGHIJ\0", 11));
}

// Anything but a yes, including ESC, must leave the stored 110 alone. The edited 4800 then stays
// in memory, still unsaved, under the name DEFAULT. After a yes the record holds 4800, the name
// becomes SLOW and the modified flag is cleared.
TEST(SetupStore, ReplacingAskesFirstAndNoKeepsTheRecord) {
    struct Case {
        std::vector<std::string> answer;
        uint16_t stored_baud;
    } cases[] = {{Typed("no\r"), 110},
                 {Typed("N\r"), 110},
                 {Key(kEsc), 110},
                 {Typed("yes\r"), 4800},
                 {Typed("y\r"), 4800}};
    for (const Case& c : cases) {
        Drive drive = make_drive();
        write_file(drive, "ZEMLAR.CNF", store_image({{"FIRST", 300}, {"SLOW", 110}}));
        RunResult run = run_program({"ZEMLAR2"}, {to_setup_menu(),
                                                  {"Store Setup       --", Typed("1\r")},
                                                  {"Protocol Menu", Typed("1\r4800\rQ\r")},
                                                  {"Store Setup       --", Typed("6\r")},
                                                  {"Please enter a name", Typed("slow\r")},
                                                  {"SLOW exists, replace it?", c.answer},
                                                  {"Current setup is", Typed("Q\r")},
                                                  {"Help Menu", {}}});
        EXPECT_FALSE(run.stuck) << run.stuck_on;
        std::string cnf = read_file(drive, "ZEMLAR.CNF");
        ASSERT_EQ(cnf.size(), 1024u);
        EXPECT_EQ(word_at(cnf, slot(1) + kBaudOffset), c.stored_baud);
        // Bytes 22 to 32 are the third entry. They stay zero because replacing reuses the entry at
        // 11 and does not take a free one.
        EXPECT_EQ(cnf.substr(22, 11), std::string(11, '\0'));  // no second SLOW
        bool replaced = c.stored_baud == 4800;
        EXPECT_EQ(std::string(session().current_setup_name), replaced ? "SLOW" : "DEFAULT");
        EXPECT_EQ(session().setup_modified, replaced ? 0 : 1);
    }
}

// Six entries are filled beforehand, so the first store takes the last one and the next finds
// none. The failed store must leave SEVENTH as the current name and put no part of EIGHTH into the
// file.
TEST(SetupStore, TheSeventhStoreFitsTheEighthFindsNoRoom) {
    Drive drive = make_drive();
    std::vector<std::string> list;
    // Copied at the name prompt, where the store dialog lists the setups. ESC closes the dialog in
    // that same step, so the list could not be read after the run.
    auto look = [&] { list = screen_rows(); };
    write_file(drive, "ZEMLAR.CNF",
               store_image(
                   {{"S1", 300}, {"S2", 300}, {"S3", 300}, {"S4", 300}, {"S5", 300}, {"S6", 300}}));
    RunResult run = run_program({"ZEMLAR2"}, {to_setup_menu(),
                                              {"Store Setup       --", Typed("6\r")},
                                              {"Please enter a name", Typed("seventh\r")},
                                              {"Current setup is SEVENTH", Typed("6\r")},
                                              {"Please enter a name", Typed("eighth\r")},
                                              {"Sorry, no room in setup file.", Key(kEsc)},
                                              {"Current setup is SEVENTH", Typed("6\r")},
                                              {"Please enter a name", Key(kEsc), look},
                                              {"Current setup is SEVENTH", Typed("Q\r")},
                                              {"Help Menu", {}}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    // All seven in the list: DEFAULT and 0-2 on one row, 3-6 on the next.
    EXPECT_EQ(list[6].substr(9, 60), list_row({"DEFAULT", "S1", "S2", "S3"}));
    EXPECT_EQ(list[7].substr(9, 60), list_row({"S4", "S5", "S6", "SEVENTH"}));
    std::string cnf = read_file(drive, "ZEMLAR.CNF");
    // Entry 6 starts at 11 * 6 = 66, and its record is in slot 6.
    EXPECT_EQ(cnf.substr(66, 8), std::string("SEVENTH\0", 8));
    EXPECT_EQ(word_at(cnf, slot(6)), 210);
    EXPECT_EQ(cnf.find("EIGHTH"), std::string::npos);
}

// Two refusals come first, DEFAULT and an unknown name, and after each the dialog asks again.
// Deleting TWO leaves a gap at entry 1, and an empty answer leaves the dialog. NEW then takes that
// gap, not the free entry behind THREE.
TEST(SetupStore, DeleteFreesTheEntryForTheNextStore) {
    Drive drive = make_drive();
    write_file(drive, "ZEMLAR.CNF", store_image({{"ONE", 1200}, {"TWO", 2400}, {"THREE", 4800}}));
    RunResult run =
        run_program({"ZEMLAR2"}, {to_setup_menu(),
                                  {"Store Setup       --", Typed("8\r")},
                                  {"Name of setup to be deleted:", Typed("default\r")},
                                  {"The DEFAULT setup can not be deleted.", Key(kEsc)},
                                  {"Name of setup to be deleted:", Typed("four\r")},
                                  {"The setup, FOUR, could not be found.", Key(kEsc)},
                                  {"Name of setup to be deleted:", Typed("two\r")},
                                  // The list is drawn again without the deleted name.
                                  {list_row({"DEFAULT", "ONE", "", "THREE"}), Typed("\r")},
                                  {"Current setup is DEFAULT", Typed("6\r")},
                                  {"Please enter a name", Typed("new\r")},
                                  {"Current setup is NEW", Typed("Q\r")},
                                  {"Help Menu", {}}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    std::string cnf = read_file(drive, "ZEMLAR.CNF");
    ASSERT_EQ(cnf.size(), 1024u);
    EXPECT_EQ(cnf.substr(11, 4), std::string("NEW\0", 4));
    EXPECT_EQ(word_at(cnf, slot(1) + kBaudOffset), 300);  // its slot overwritten
    // THREE keeps both its entry and its slot. Name and record are matched by index alone, so
    // moving one without the other would give a name the wrong settings.
    EXPECT_EQ(cnf.substr(22, 6), std::string("THREE\0", 6));
    EXPECT_EQ(word_at(cnf, slot(2) + kBaudOffset), 4800);
}

// Deleting touches the store, not the setup in use. Name and bit rate stay as loaded, and the loss
// shows only at the next start, which falls back to DEFAULT.
TEST(SetupStore, DeletingTheCurrentNameKeepsTheNameShown) {
    Drive drive = make_drive();
    write_file(drive, "ZEMLAR.CNF", store_image({{"STANDARD", 1200}}));
    RunResult run = run_program({"ZEMLAR2"}, {{"Setup          : STANDARD", Typed("7\r")},
                                              {"Store Setup       --", Typed("8\r")},
                                              {"to be deleted:", Typed("standard\r")},
                                              {list_row({"DEFAULT", "", "", ""}), Key(kEsc)},
                                              {"Current setup is STANDARD", Typed("Q\r")},
                                              {"Help Menu", {}}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    // A zero first byte is enough to free an entry, so this is the byte to look at after a delete.
    EXPECT_EQ(read_file(drive, "ZEMLAR.CNF")[0], '\0');
    EXPECT_EQ(settings().baud_rate, 1200);
    // The next start finds no STANDARD.
    run = run_program({"ZEMLAR2"}, {});
    EXPECT_EQ(run.screen[20].substr(7, 24), "Setup          : DEFAULT");
}

// Stores and deletes change a copy in memory, and the file is written when the menu is left. A
// goes to entry 1 and B to entry 2, as OLD still holds entry 0 at that time; deleting OLD then
// frees entry 0 without moving the others.
TEST(SetupStore, TwoStoresAndADeleteAreWrittenOnceWhenTheMenuIsLeft) {
    Drive drive = make_drive();
    std::string before = store_image({{"OLD", 1200}});
    write_file(drive, "ZEMLAR.CNF", before);
    std::string path = drive.folder + "/ZEMLAR.CNF";
    std::vector<std::string> seen;  // the file as it stood at each step
    // The file itself is read at each of the three steps, while changes are pending but the menu
    // is still open.
    auto look = [&] { seen.push_back(read_file(drive, "ZEMLAR.CNF")); };
    RunResult run = run_program({"ZEMLAR2"}, {to_setup_menu(),
                                              {"Store Setup       --", Typed("6\r")},
                                              {"Please enter a name", Typed("a\r")},
                                              {"Current setup is A", Typed("6\r"), look},
                                              {"Please enter a name", Typed("b\r")},
                                              {"Current setup is B", Typed("8\r"), look},
                                              {"to be deleted:", Typed("old\r")},
                                              {list_row({"DEFAULT", "", "A"}), Key(kEsc)},
                                              {"Current setup is B", Typed("Q\r"), look},
                                              {"Help Menu", {}}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    ASSERT_EQ(seen.size(), 3u);
    // Even the last look, taken after both stores and the delete, must find the old bytes.
    for (const std::string& s : seen) EXPECT_EQ(s, before);
    std::string after = read_file(drive, "ZEMLAR.CNF");
    ASSERT_EQ(after.size(), 1024u);
    EXPECT_EQ(after[0], '\0');
    EXPECT_EQ(after.substr(11, 2), std::string("A\0", 2));
    EXPECT_EQ(after.substr(22, 2), std::string("B\0", 2));
}

// Goes through everything that may happen without changing the store: an edit that is not stored,
// a delete that finds no name, and a recall. None of these may cause a write on leaving, even
// though the settings themselves have changed.
TEST(SetupStore, LeavingWithoutAChangeWritesNothing) {
    Drive drive = make_drive();
    std::string cnf = store_image({{"ONE", 1200}});
    write_file(drive, "ZEMLAR.CNF", cnf);
    std::string path = drive.folder + "/ZEMLAR.CNF";
    // An old modification time, which any write would replace.
    struct timeval old_times[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(utimes(path.c_str(), old_times), 0);
    RunResult run = run_program({"ZEMLAR2"}, {to_setup_menu(),
                                              {"Store Setup       --", Typed("1\r")},
                                              {"Protocol Menu", Typed("1\r600\rQ\r")},
                                              {"Store Setup       --", Typed("8\r")},
                                              {"to be deleted:", Typed("nothing\r")},
                                              {"could not be found", Key(kEsc)},
                                              {"to be deleted:", Key(kEsc)},
                                              {"Store Setup       --", Typed("7\r")},
                                              {"to be recalled", Typed("one\r")},
                                              {"Current setup is ONE", Typed("Q\r")},
                                              {"Help Menu", {}}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    EXPECT_EQ(read_file(drive, "ZEMLAR.CNF"), cnf);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Comparing the contents would miss a rewrite with the same bytes. The modification time shows
    // it.
    EXPECT_EQ(st.st_mtime, 946684800);
}

TEST(SetupStore, AShortFileCountsAsNoneUntilAStoreReplacesIt) {
    Drive drive = make_drive();
    // One byte less than the 1024 of the format. STANDARD's name and record are complete in it, so
    // only the length can be the reason for not loading it.
    std::string short_file = store_image({{"STANDARD", 1200}}).substr(0, 1023);
    write_file(drive, "ZEMLAR.CNF", short_file);
    RunResult run = run_program({"ZEMLAR2"}, {{"Setup          : DEFAULT", Typed("7\r")},
                                              {"Store Setup       --", Typed("7\r")},
                                              {"There is no setup file available.", Key(kEsc)},
                                              {"Store Setup       --", Typed("8\r")},
                                              {"There is no setup file available.", Key(kEsc)},
                                              {"Store Setup       --", Typed("Q\r")},
                                              {"Help Menu", {}}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    // Recall and delete both report that there is no file, and neither may touch the short one.
    EXPECT_EQ(read_file(drive, "ZEMLAR.CNF"), short_file);
    // A store starts a new file: the old names are gone.
    run = run_program({"ZEMLAR2"}, {to_setup_menu(),
                                    {"Store Setup       --", Typed("6\r")},
                                    {"Please enter a name", Typed("mine\r")},
                                    {"Current setup is MINE", Typed("Q\r")},
                                    {"Help Menu", {}}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    std::string cnf = read_file(drive, "ZEMLAR.CNF");
    ASSERT_EQ(cnf.size(), 1024u);
    EXPECT_EQ(cnf.substr(0, 5), std::string("MINE\0", 5));
    // STANDARD must not come back: the new store begins empty instead of taking over the bytes
    // that could be read.
    EXPECT_EQ(cnf.find("STANDARD"), std::string::npos);
}

// Only the first 1024 bytes count, so the 3000 behind them do not stop STANDARD from loading. The
// extra bytes stay as long as nothing is stored. The first store writes the plain format, which
// has to cut the file and not just overwrite its beginning.
TEST(SetupStore, AnOversizedFileIsReadAndWrittenBackAsTheFormat) {
    Drive drive = make_drive();
    std::string big = store_image({{"STANDARD", 2400}}) + std::string(3000, 'x');
    write_file(drive, "ZEMLAR.CNF", big);
    RunResult run = run_program({"ZEMLAR2"}, {{"Setup          : STANDARD", Typed("7\r")},
                                              {"Store Setup       --", Typed("Q\r")},
                                              {"Help Menu", {}}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    EXPECT_EQ(settings().baud_rate, 2400);
    EXPECT_EQ(read_file(drive, "ZEMLAR.CNF"), big);  // untouched without a store
    run = run_program({"ZEMLAR2"}, {to_setup_menu(),
                                    {"Store Setup       --", Typed("6\r")},
                                    {"Please enter a name", Typed("two\r")},
                                    {"Current setup is TWO", Typed("Q\r")},
                                    {"Help Menu", {}}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    std::string cnf = read_file(drive, "ZEMLAR.CNF");
    ASSERT_EQ(cnf.size(), 1024u);
    EXPECT_EQ(cnf.substr(0, 9), std::string("STANDARD\0", 9));
    EXPECT_EQ(cnf.substr(11, 4), std::string("TWO\0", 4));
}

// The contents stand for files that no store could have written. The start, the lists, a recall
// and a delete must all get through them, leave the settings at their defaults and not write the
// file.
TEST(SetupStore, GarbageNamesAreShownCutAndNeverCrash) {
    struct Case {
        const char* what;
        std::string cnf;
    } cases[] = {
        {"every byte FFh", std::string(1024, '\xff')},
        {"names without a zero", std::string(77, 'N') + std::string(947, '\0')},
        {"control bytes", std::string(1024, '\x1b')},
    };
    for (const Case& c : cases) {
        Drive drive = make_drive();
        write_file(drive, "ZEMLAR.CNF", c.cnf);
        RunResult run = run_program({"ZEMLAR2"}, {{"Setup          : DEFAULT", Typed("7\r")},
                                                  {"Store Setup       --", Typed("7\r")},
                                                  {"to be recalled", Typed("nnnnnnnnnn\r")},
                                                  {"could not be found", Key(kEsc)},
                                                  {"Store Setup       --", Typed("8\r")},
                                                  {"to be deleted:", Typed("x\r")},
                                                  {"could not be found", Key(kEsc)},
                                                  {"to be deleted:", Key(kEsc)},
                                                  {"Store Setup       --", Typed("Q\r")},
                                                  {"Help Menu", {}}});
        EXPECT_FALSE(run.stuck) << c.what << ": " << run.stuck_on;
        EXPECT_EQ(settings().baud_rate, 300) << c.what;
        EXPECT_EQ(read_file(drive, "ZEMLAR.CNF"), c.cnf) << c.what;
    }
    // Names of 11 characters without their zero: the list shows 10 of each.
    Drive drive = make_drive();
    write_file(drive, "ZEMLAR.CNF", std::string(77, 'N') + std::string(947, '\0'));
    RunResult run = run_program(
        {"ZEMLAR2"},
        {to_setup_menu(), {"Store Setup       --", Typed("7\r")}, {"to be recalled", {}}});
    std::string ten(10, 'N');
    EXPECT_EQ(run.screen[6].substr(9, 60), list_row({"DEFAULT", ten, ten, ten}));
}

TEST(SetupStore, AStoreOnAFullDiskSaysSo) {
    Drive drive = make_drive();
    // The drive is mapped again with room for 600 bytes, less than the 1024 a store needs. The
    // shortage shows only when the menu is left, because until then the store is in memory.
    ASSERT_TRUE(platform::dos_map_drive('A', drive.folder, 600));
    RunResult run =
        run_program({"ZEMLAR2"}, {to_setup_menu(),
                                  {"Store Setup       --", Typed("6\r")},
                                  {"Please enter a name", Typed("big\r")},
                                  {"Current setup is BIG", Typed("Q\r")},
                                  {"There is no room on the disk for the setup file", Key(kEsc)},
                                  {"Help Menu", {}}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    EXPECT_LT(read_file(drive, "ZEMLAR.CNF").size(), 1024u);
}

// No room for a new store: no file is left behind, and the setup keeps the
// name it had, since nothing was stored under the new one. A changed setup
// stays marked as changed.
TEST(SetupStore, AStoreWithNoRoomForANewFileLeavesNoneAndTheOldName) {
    // The changed case edits the bit rate first, so that the flag has something to keep. Both
    // cases must end under the name DEFAULT.
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed" : "unchanged");
        Drive drive = make_drive();
        ASSERT_TRUE(platform::dos_map_drive('A', drive.folder, 600));
        std::vector<Step> steps = {to_setup_menu()};
        if (changed) {
            steps.push_back({"Store Setup       --", Typed("1\r")});
            steps.push_back({"Protocol Menu", Typed("1\r1200\rQ\r")});
        }
        steps.push_back({"Store Setup       --", Typed("6\r")});
        steps.push_back({"Please enter a name", Typed("big\r")});
        // BIG is shown as the current setup while the menu is open, since the store has worked in
        // memory so far. The failed write on leaving has to take that name back.
        steps.push_back({"Current setup is BIG", Typed("Q\r")});
        steps.push_back({"There is no room on the disk for the setup file", Key(kEsc)});
        steps.push_back({"Help Menu", {}});
        RunResult run = run_program({"ZEMLAR2"}, steps);
        EXPECT_FALSE(run.stuck) << run.stuck_on;
        EXPECT_FALSE(file_exists(drive, "ZEMLAR.CNF"));
        // The ten blanks are as important as the text: they show that an unchanged setup is not
        // marked as modified after the failure. Both variants are 36 columns wide.
        EXPECT_EQ(run.screen[20].substr(7, 36), std::string("Setup          : DEFAULT  ") +
                                                    (changed ? "(modified)" : "          "));
    }
}

// Both messages come before any name is asked for, each with its own ESC. Afterwards the Setup
// Menu is back and can be left as usual.
TEST(SetupStore, AFileThatCannotBeCreatedIsReportedTwice) {
    Drive drive = make_drive();
    // A folder by that name: the file neither opens nor can be created.
    ASSERT_EQ(mkdir((drive.folder + "/ZEMLAR.CNF").c_str(), 0755), 0);
    RunResult run = run_program({"ZEMLAR2"}, {to_setup_menu(),
                                              {"Store Setup       --", Typed("6\r")},
                                              {"Error -- no room in directory", Key(kEsc)},
                                              {"Could not create storage file.", Key(kEsc)},
                                              {"Store Setup       --", Typed("Q\r")},
                                              {"Help Menu", {}}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
}

// Offsets of the first non-zero byte in each part of a store file that no
// setup uses ("" when they are all zero).
std::string unused_bytes_not_zero(const std::string& cnf) {
    std::string found;
    // Stops at the first non-zero byte of a part, so a part full of old text adds one offset to
    // the message, not hundreds. The end is exclusive and is not checked against the size, which
    // is why callers assert 1024 bytes first.
    auto check = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            if (cnf[i] != 0) {
                found += std::to_string(i) + " ";
                return;
            }
        }
    };
    // The gap between the seven names, which end at 77, and the first record at 128.
    check(77, 128);
    for (int i = 0; i < 7; ++i) {
        size_t entry = 11 * static_cast<size_t>(i);
        // The length is bounded by 11 because an entry may lack its zero.
        size_t name = strnlen(cnf.data() + entry, 11);
        if (name == 0) {
            // For a free entry both the name's 11 bytes and the whole slot must be zero, so a
            // deleted setup leaves nothing behind.
            check(entry, entry + 11);
            check(slot(i), slot(i) + 128);
        } else {
            // In a used entry the check starts at the zero that ends the name. For ONE in entry 0
            // that means bytes 3 to 10, and in its slot the 77 bytes from 179 to 255 behind the
            // record.
            check(entry + name, entry + 11);
            check(slot(i) + sizeof(SetupRecord), slot(i) + 128);
        }
    }
    return found;
}

// The store's buffer is lent from the save-file memory: what a capture left
// there must not reach ZEMLAR.CNF.
TEST(SetupStore, ANewFileCarriesNoCapturedText) {
    Drive drive = make_drive();
    // Fills the entire save memory with repeated text, so whichever part of it the store borrows
    // holds text beforehand. It runs at the main menu, before the Setup Menu is opened.
    auto captured = [] {
        SessionImage& s = session();
        uint8_t* memory = segment_span(s.save_buffer_start, s.save_capacity);
        ASSERT_NE(memory, nullptr);
        const std::string text = "login: guest\r\nPassword: secret\r\n";
        for (uint32_t i = 0; i < s.save_capacity; ++i)
            memory[i] = static_cast<uint8_t>(text[i % text.size()]);
    };
    RunResult run = run_program({"ZEMLAR2"}, {{"Help Menu", Typed("7\r"), captured},
                                              {"Store Setup       --", Typed("6\r")},
                                              {"Please enter a name", Typed("standard\r")},
                                              {"Current setup is STANDARD", Typed("Q\r")},
                                              {"Help Menu", {}}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    std::string cnf = read_file(drive, "ZEMLAR.CNF");
    ASSERT_EQ(cnf.size(), 1024u);
    // Checked before the comparison of the whole file, because on a failure it names the offsets
    // of the stray bytes.
    EXPECT_EQ(unused_bytes_not_zero(cnf), "");
    EXPECT_EQ(cnf, store_image({{"STANDARD", 300}}));
}

TEST(SetupStore, AWrittenFileHasZerosWhereNoSetupIsAndKeepsItsSetups) {
    Drive drive = make_drive();
    // A file as an earlier program left it: text in every unused part, and
    // a deleted entry whose name and record are still there.
    std::string old = store_image({{"ONE", 1200}, {"OLD", 2400}, {"THREE", 4800}});
    // The 51 bytes from 77 to 127, between the names and the first record.
    old.replace(77, 51, std::string(51, 'x'));
    old.replace(4, 7, "garbage");  // behind ONE's zero
    old[11] = 0;                   // OLD deleted
    // Each slot has 77 bytes behind its 51-byte record. They are filled in all seven slots, used
    // or not.
    for (int i = 0; i < 7; ++i) old.replace(slot(i) + 51, 77, std::string(77, 'y'));
    for (int i = 3; i < 7; ++i) {
        // The first byte of each entry stays zero, so these four remain free although text follows
        // it.
        old.replace(11 * i + 1, 10, std::string(10, 'n'));
        old.replace(slot(i), 51, std::string(51, 'z'));
    }
    write_file(drive, "ZEMLAR.CNF", old);
    // STANDARD takes entry 1, which OLD had left, and THREE is deleted after that. The write
    // therefore has to clear three kinds of leftovers: the old padding, the entries that were free
    // before, and the one freed in this run.
    RunResult run =
        run_program({"ZEMLAR2"}, {to_setup_menu(),
                                  {"Store Setup       --", Typed("1\r")},
                                  {"Protocol Menu", Typed("1\r9600\rQ\r")},
                                  {"Store Setup       --", Typed("6\r")},
                                  {"Please enter a name", Typed("standard\r")},
                                  {"Current setup is STANDARD", Typed("8\r")},
                                  {"to be deleted:", Typed("three\r")},
                                  {list_row({"DEFAULT", "ONE", "STANDARD", ""}), Key(kEsc)},
                                  {"Current setup is STANDARD", Typed("Q\r")},
                                  {"Help Menu", {}}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    std::string cnf = read_file(drive, "ZEMLAR.CNF");
    ASSERT_EQ(cnf.size(), 1024u);
    EXPECT_EQ(unused_bytes_not_zero(cnf), "");
    // THREE's name and record must be zero as well, not just the first byte of its name.
    EXPECT_EQ(cnf, store_image({{"ONE", 1200}, {"STANDARD", 9600}}));

    // Loaded again, both setups are there as stored.
    run = run_program({"ZEMLAR2"}, {{"Setup          : STANDARD", Typed("7\r")},
                                    {"Store Setup       --", Typed("7\r")},
                                    {"to be recalled", Typed("one\r")},
                                    {"Current setup is ONE", Typed("Q\r"),
                                     [] { EXPECT_EQ(settings().baud_rate, 1200); }},
                                    {"Help Menu", {}}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    EXPECT_EQ(read_file(drive, "ZEMLAR.CNF"), cnf);
}

TEST(SetupStore, FindSearchesFromTheLastEntryAndComparesWholeNames) {
    fresh_program_state();
    std::string cnf = store_image({{"SAME", 300}, {"OTHER", 300}, {"SAME", 300}});
    // Offset 33 is entry 3. The eleven letters use it up completely, so no zero separates them
    // from the entry behind.
    cnf.replace(33, 11, "ABCDEFGHIJK");  // entry 3 without its zero
    const auto* buffer = reinterpret_cast<const uint8_t*>(cnf.data());
    // SAME is in entries 0 and 2, and the result 2 shows that the search runs downwards. A
    // duplicate in a later entry therefore hides the earlier one.
    EXPECT_EQ(find_setup("SAME", buffer), 2);
    EXPECT_EQ(find_setup("OTHER", buffer), 1);
    // A stored name that only begins with the searched one is no match. The same rule makes the
    // next check fail to find ten letters in the entry of eleven.
    EXPECT_EQ(find_setup("OTHE", buffer), -1);
    EXPECT_EQ(find_setup("ABCDEFGHIJ", buffer), -1);
    EXPECT_EQ(find_setup("", buffer), -1);  // free entries never match
}

}  // namespace
