// The Setup Menu and its option menus: what each form edits, the ranges it
// refuses, and what leaving the menu applies.
#include "zemlar2/setup/setup_menu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/chip2661.h"
#include "platform/cpu.h"
#include "platform/pic8259.h"
#include "program_harness.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/serial/port.h"
#include "zemlar2/setup/option_menus.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace testing_zemlar;
using namespace zemlar2;

// Several steps wait for this text, so it must match the form's message exactly. A typo here would
// leave those runs stuck on a message that never comes.
const char kOutOfRange[] = "Sorry, your response is out of range.";
const std::string kEsc = "\x1b";

// Whether the console row shows text from the column on.
bool shows(int row, int column, const std::string& text) {
    // The slice is cut to the length of the expected text, so whatever follows it in the row is
    // ignored. A row that ends too early gives a shorter slice and thus false, but a column past
    // the row's end makes substr throw.
    return console_row(row).substr(static_cast<size_t>(column), text.size()) == text;
}
bool shows_in(const std::vector<std::string>& screen, int row, int column,
              const std::string& text) {
    // Works like shows, but on a copy of the screen taken during the run. Tests need this when a
    // later step draws another menu over the one they want to check.
    return screen[static_cast<size_t>(row)].substr(static_cast<size_t>(column), text.size()) ==
           text;
}

// A fresh state with the machine saved as at start-up, and the drive.
Drive fresh_setup() {
    Drive drive = make_drive();
    fresh_program_state();
    port_save_machine_state();
    session().default_drive = 1;
    return drive;
}

// Runs the interactive Setup Menu through the steps; its result.
int run_setup_menu(const std::vector<Step>& steps, bool* finished = nullptr) {
    // The menu's tested results are 0 and -1, so -9 can stand for "did not return". It survives
    // when the steps end while setup_menu is still waiting for input.
    int result = -9;
    bool done = call_with_steps(steps, [&] { result = setup_menu(0); });
    // Tests that stop on an open menu leave the pointer out. Those that expect the menu to be left
    // pass it and check it, since a result alone does not tell them where a run got stuck.
    if (finished) *finished = done;
    return result;
}

TEST(SetupMenu, TheMenuScreen) {
    fresh_setup();
    settings().baud_rate = 1200;
    // The flag and the name are set before the menu runs because row 18 is composed from both: the
    // name comes first, then "(modified)" for a non-zero flag.
    session().setup_modified = 1;
    std::strcpy(session().current_setup_name, "STANDARD");
    run_setup_menu({{"Setup Menu", {}}});
    EXPECT_TRUE(shows(2, 7, "Setup Menu"));
    EXPECT_TRUE(shows(5, 7, " 1  Protocol          -- Set communication protocol details"));
    EXPECT_TRUE(shows(9, 7, " 5  Hdw. Handshaking  -- Set hardware handshaking details"));
    EXPECT_TRUE(shows(11, 7, " 6  Store Setup       -- Store current setup"));
    EXPECT_TRUE(shows(13, 7, " 8  Delete Setup      -- Delete stored setup"));
    EXPECT_TRUE(shows(18, 7, "Current setup is STANDARD  (modified) "));
    EXPECT_NE(console_row(15).find("<-- Enter a number"), std::string::npos);
}

// The second value of a case is the result expected from setup_menu. 'T' gives -1 even when typed
// one level down, so an option menu has to pass the wish to leave up to the Setup Menu, while 'Q'
// there only redraws it.
TEST(SetupMenu, QLeavesWithZeroAndTWithMinusOne) {
    struct Case {
        std::vector<Step> steps;
        int result;
    } cases[] = {
        {{{"Setup Menu", Typed("Q\r")}}, 0},
        {{{"Setup Menu", Typed("T\r")}}, -1},
        // 'Q' in an option menu goes back to the Setup Menu; 'T' there leaves.
        {{{"Setup Menu", Typed("1\r")},
          {"Protocol Menu", Typed("Q\r")},
          {"Setup Menu", Typed("Q\r")}},
         0},
        {{{"Setup Menu", Typed("2\r")}, {"Display Menu", Typed("T\r")}}, -1},
        {{{"Setup Menu", Typed("3\r")}, {"Memory Menu", Typed("T\r")}}, -1},
        {{{"Setup Menu", Typed("4\r")}, {"Port Menu", Typed("T\r")}}, -1},
        {{{"Setup Menu", Typed("5\r")}, {"Hdw. Handshaking Menu", Typed("T\r")}}, -1},
    };
    for (const Case& c : cases) {
        fresh_setup();
        bool finished = false;
        EXPECT_EQ(run_setup_menu(c.steps, &finished), c.result);
        EXPECT_TRUE(finished);
    }
}

// Nine is the first number past the eight selections. The steps end with the menu still open, so
// the refusal is still in row 24 when it is checked.
TEST(SetupMenu, SelectionsOutsideOneToEightAreRefused) {
    fresh_setup();
    run_setup_menu({{"Setup Menu", Typed("9\r")}});
    EXPECT_TRUE(shows(24, 0, "Selection must be a number from 1 - 8, 'Q', or 'T'"));
}

// A refused value does not end the item: after ESC the next answer goes to the same item without
// its number being typed again. Item 1 refuses 109 and 9601 and then takes 2400. Item 2 gets 7,
// item 3 refuses 3 and keeps 1 on an empty answer, and items 5 and 6 get no and yes.
TEST(SetupMenu, TheProtocolMenuEditsTheLineAndItsRanges) {
    fresh_setup();
    bool finished = false;
    std::vector<std::string> screen;
    // The copy is made while the Protocol Menu is still up. By the time run_setup_menu returns,
    // the Setup Menu has been drawn over it, so the live console could not be checked for these
    // rows.
    auto look = [&] { screen = screen_rows(); };
    run_setup_menu({{"Setup Menu", Typed("1\r")},
                    {"Protocol Menu", Typed("1\r109\r")},
                    {kOutOfRange, Key(kEsc)},
                    {"Press ESC to leave", Typed("9601\r")},
                    {kOutOfRange, Key(kEsc)},
                    {"Press ESC to leave", Typed("2400\r2\r7\r3\r3\r")},
                    {kOutOfRange, Key(kEsc)},
                    {"Press ESC to leave", Typed("\r5\rno\r6\ryes\r")},
                    {"Yes", {}, look},
                    {"", Typed("Q\r")},
                    {"Setup Menu", Typed("Q\r")}},
                   &finished);
    EXPECT_TRUE(finished);
    const Settings& s = settings();
    EXPECT_EQ(s.baud_rate, 2400);
    EXPECT_EQ(s.char_bits, 7);
    EXPECT_EQ(s.stop_bits, 1);  // 3 was refused, then an empty answer kept it
    EXPECT_EQ(s.full_duplex, 0);
    EXPECT_EQ(s.echo_received, 1);
    EXPECT_EQ(session().setup_modified, 1);
    EXPECT_TRUE(shows_in(screen, 2, 7, "Protocol Menu"));
    EXPECT_TRUE(shows_in(screen, 5, 7, " 1  Bit rate (baud)                          :"));
    EXPECT_TRUE(shows_in(screen, 8, 7, " 4  *Parity type                             :"));
    EXPECT_TRUE(shows_in(screen, 10, 7, " 6  Echo received characters to sender       :"));
    EXPECT_TRUE(
        shows_in(screen, 19, 7, "* Parity types are: 0 for none, 1 for odd, and 2 for even."));
    EXPECT_NE(screen[12].find("<-- Enter a number"), std::string::npos);
}

// Each case names the two ends of a range and their refused neighbours, such as 110 and 9600
// against 109 and 9601. Numbers ending in h are hexadecimal: FFh is 255, so both 256 and 100h are
// one too many. Item 2 of the Port Menu has 7 at both ends, which leaves it a single valid answer.
TEST(SetupMenu, EveryItemAcceptsItsBoundsAndRefusesBeyond) {
    struct Case {
        const char* menu_key;  // Setup Menu selection
        const char* title;
        const char* item;
        const char* low;
        const char* high;
        const char* below;  // nullptr when nothing lies below
        const char* above;
    } cases[] = {
        {"1", "Protocol Menu", "1", "110", "9600", "109", "9601"},
        {"1", "Protocol Menu", "2", "5", "8", "4", "9"},
        {"1", "Protocol Menu", "3", "1", "2", "0", "3"},
        {"1", "Protocol Menu", "4", "0", "2", nullptr, "3"},
        {"2", "Display Menu", "2", "1", "16", "0", "17"},
        {"2", "Display Menu", "5", "0", "7", nullptr, "8"},
        {"2", "Display Menu", "6", "0", "7", nullptr, "8"},
        {"4", "Port Menu", "1", "0", "90h", nullptr, "255"},
        {"4", "Port Menu", "2", "7", "7", "6", "8"},
        {"4", "Port Menu", "3", "0", "FFh", nullptr, "100h"},
        {"4", "Port Menu", "5", "0", "FFh", nullptr, "256"},
        {"4", "Port Menu", "6", "0", "FFh", nullptr, "256"},
        {"5", "Hdw. Handshaking Menu", "1", "0", "FFh", nullptr, "256"},
        {"5", "Hdw. Handshaking Menu", "3", "0", "FFh", nullptr, "256"},
    };
    for (const Case& c : cases) {
        for (const char* refused : {c.below, c.above}) {
            // Ranges that begin at 0 have no lower neighbour to type, so their null entry must be
            // skipped before it is joined to a string.
            if (!refused) continue;
            fresh_setup();
            // The last step types nothing and so leaves the refusal on the screen for the check
            // below.
            run_setup_menu({{"Setup Menu", Typed(std::string(c.menu_key) + "\r")},
                            {c.title, Typed(std::string(c.item) + "\r" + refused + "\r")},
                            {kOutOfRange, {}}});
            EXPECT_TRUE(screen_contains(kOutOfRange)) << c.title << " " << c.item << " " << refused;
        }
        for (const char* accepted : {c.low, c.high}) {
            fresh_setup();
            std::string before = console_row(24);
            bool finished = false;
            // The Q after the value is what proves acceptance. If the value were refused, the form
            // would still be on the item, the Setup Menu would not come back, and finished would
            // be false.
            run_setup_menu({{"Setup Menu", Typed(std::string(c.menu_key) + "\r")},
                            {c.title, Typed(std::string(c.item) + "\r" + accepted + "\rQ\r")},
                            {"Store Setup       --", Typed("Q\r")}},
                           &finished);
            EXPECT_TRUE(finished) << c.title << " " << c.item << " " << accepted;
        }
    }
}

TEST(SetupMenu, PortAddressNinetyHexIsShownAsSuch) {
    fresh_setup();
    // The run stops inside the form, with the values still on display. Item 2 accepts only 7, yet
    // its 0 is shown as it stands: a range is applied to what is typed, not to what is already in
    // the settings.
    run_setup_menu({{"Setup Menu", Typed("4\r")},
                    {"Port Menu", Typed("1\r90h\r")},
                    {"Interrupt level for port", {}}});
    EXPECT_EQ(settings().port_address, 0x90);
    EXPECT_TRUE(shows(5, 54, "90h"));
    EXPECT_TRUE(shows(6, 7, " 2  Interrupt level for port                 :"));
    EXPECT_TRUE(shows(6, 54, "0"));  // the default, outside the range
}

TEST(SetupMenu, YesForAPolarityItemStoresFFh) {
    struct Case {
        const char* menu_key;
        const char* title;
        const char* item;
        // A pointer to member lets one loop set and read a different field for each case.
        uint8_t Settings::*field;
    } cases[] = {
        {"4", "Port Menu", "4", &Settings::carrier_active_high},
        {"5", "Hdw. Handshaking Menu", "2", &Settings::out_handshake_high},
        {"5", "Hdw. Handshaking Menu", "4", &Settings::in_handshake_high},
    };
    for (const Case& c : cases) {
        for (const char* answer : {"no", "yes", "y"}) {
            fresh_setup();
            // 0x5A is neither of the two values an answer may store. A field that the form failed
            // to write would therefore fail for "no" as well as for "yes".
            settings().*c.field = 0x5A;
            std::string item = c.item;
            bool finished = false;
            run_setup_menu({{"Setup Menu", Typed(std::string(c.menu_key) + "\r")},
                            {c.title, Typed(item + "\r" + answer + "\rQ\r")},
                            {"Store Setup       --", Typed("Q\r")}},
                           &finished);
            EXPECT_TRUE(finished);
            EXPECT_EQ(settings().*c.field, answer[0] == 'n' ? 0x00 : 0xFF)
                << c.title << " " << c.item << " " << answer;
        }
    }
    // A yes/no item that is not a polarity keeps 1.
    fresh_setup();
    run_setup_menu({{"Setup Menu", Typed("2\r")},
                    {"Display Menu", Typed("4\ryes\rQ\r")},
                    {"Store Setup       --", Typed("Q\r")}});
    // Contrast with the loop above: the same "yes" is stored here as 1, so code that reads these
    // fields must not expect one common value for true.
    EXPECT_EQ(settings().image_mode_display, 1);
}

TEST(SetupMenu, TheHandshakingMenuShowsItsHelp) {
    fresh_setup();
    run_setup_menu({{"Setup Menu", Typed("5\r")}, {"Hdw. Handshaking Menu", {}}});
    EXPECT_TRUE(
        shows(15, 7, "Outgoing handshaking refers to signals sent to the remote device to"));
    EXPECT_TRUE(shows(18, 7, "  device to control the rate at which ZEMLAR sends files."));
    EXPECT_TRUE(shows(8, 7, " 4    High bit means OK to send to remote    :"));
    EXPECT_NE(console_row(10).find("<-- Enter a number"), std::string::npos);
}

// --- Memory Menu ---

TEST(SetupMenu, TheMemoryMenuShowsWhatRemainsForTheSaveFile) {
    fresh_setup();
    run_setup_menu({{"Setup Menu", Typed("3\r")}, {"Memory Menu", {}}});
    // The two buffers take 3500 bytes together in a fresh state, and the rest of the heap is left
    // for the save file. The subtraction must stay within 16 bits, as the result is cast to
    // uint16_t.
    uint16_t expected = static_cast<uint16_t>(kMemoryTop - kHeapStart - 3500);
    char line[64];
    // The number is right-aligned in five columns, so a short one is padded with blanks on the
    // left, as the menu does it.
    std::snprintf(line, sizeof line, "Memory remaining for save file: %5u", expected);
    EXPECT_EQ(console_row(18).substr(7, std::strlen(line)), line);
    EXPECT_TRUE(shows(5, 7, " 1  Remote input buffer size                 :"));
    EXPECT_NE(console_row(8).find("<-- Enter a number"), std::string::npos);
}

// Two limits meet here. 30001 is refused by the fixed ceiling of 30000 although memory is
// plentiful. With 30000 taken, the printer buffer may have heap - 42000 bytes, and one more would
// leave 11999. At that point nothing is spare, yet typing 30000 again for the remote buffer
// passes, because it is no growth.
TEST(SetupMenu, BuffersGrowOnlyWhileTwelveThousandBytesStay) {
    fresh_setup();
    // Remote to 30000 is allowed (plenty remains); then the printer buffer may
    // take only what leaves 12000 for the save file.
    int32_t heap = kMemoryTop - kHeapStart;
    uint16_t printer_limit = static_cast<uint16_t>(heap - 30000 - 12000);
    std::string at_limit = std::to_string(printer_limit);
    std::string beyond = std::to_string(printer_limit + 1);
    bool finished = false;
    run_setup_menu({{"Setup Menu", Typed("3\r")},
                    {"Memory Menu", Typed("1\r30001\r")},
                    {kOutOfRange, Key(kEsc)},
                    {"Press ESC to leave", Typed("30000\r")},
                    {"30000", Typed("2\r" + beyond + "\r")},
                    {kOutOfRange, Key(kEsc)},
                    {"Press ESC to leave", Typed(at_limit + "\r")},
                    {"save file: 12000", Typed("1\r30000\rQ\r")},
                    {"Store Setup       --", Typed("Q\r")}},
                   &finished);
    EXPECT_TRUE(finished);
    EXPECT_EQ(settings().remote_buffer_size, 30000);
    EXPECT_EQ(settings().printer_buffer_size, printer_limit);
    EXPECT_EQ(memory_remaining(), 12000);
}

// Below 12000 bytes the current size becomes the limit: 20001 is refused for a buffer of 20000,
// while 19000 is taken. The remote buffer behaves the same way with 30001 and 29000.
TEST(SetupMenu, WithLessThanTwelveThousandLeftNoBufferGrows) {
    fresh_setup();
    // Sizes that came from elsewhere (a stored setup) leave less than 12000.
    settings().remote_buffer_size = 30000;
    settings().printer_buffer_size = 20000;
    int32_t remaining = memory_remaining();
    // The rest of the test means nothing unless these sizes really leave too little, so a larger
    // heap must stop it here.
    ASSERT_LT(remaining, 12000);
    Settings in_menu{};
    // The settings are copied while the menu is open. Leaving it lays the buffers out again, which
    // may change the sizes, so the typed values cannot be checked afterwards.
    auto look = [&] { in_menu = settings(); };
    bool finished = false;
    run_setup_menu({{"Setup Menu", Typed("3\r")},
                    {"Memory Menu", Typed("2\r20001\r")},
                    {kOutOfRange, Key(kEsc)},
                    {"Press ESC to leave", Typed("19000\r")},
                    {"19000", Typed("1\r30001\r")},
                    {kOutOfRange, Key(kEsc)},
                    {"Press ESC to leave", Typed("29000\r")},
                    {"29000", {}, look},
                    {"", Typed("Q\r")},
                    {"Store Setup       --", Typed("Q\r")}},
                   &finished);
    EXPECT_TRUE(finished);
    EXPECT_EQ(in_menu.printer_buffer_size, 19000);
    EXPECT_EQ(in_menu.remote_buffer_size, 29000);
    // Laying the buffers out keeps 12000 bytes for the save file in any case.
    EXPECT_GE(memory_remaining(), 12000);
}

// Together the buffers claim 70000 bytes, which makes the remainder negative. The menu has to show
// that as 0, not as a wrapped 16-bit number. The answer 30001 would shrink the 40000-byte buffer,
// but it is still over the fixed ceiling and is refused.
TEST(SetupMenu, BuffersClaimingMoreThanTheHeapShowNothingRemaining) {
    fresh_setup();
    settings().remote_buffer_size = 40000;
    settings().printer_buffer_size = 30000;
    run_setup_menu(
        {{"Setup Menu", Typed("3\r")}, {"Memory Menu", Typed("1\r30001\r")}, {kOutOfRange, {}}});
    EXPECT_TRUE(shows(18, 7, "Memory remaining for save file:     0"));
    EXPECT_TRUE(screen_contains(kOutOfRange));
}

// The limit is the current size plus whatever remains beyond 12000, cut to 30000 and never under
// the minimum. For 20000 remaining and a size of 2500 it is 2500 + 8000 = 10500. For 53844 the sum
// would be 44344, so the ceiling applies.
TEST(SetupMenu, MemoryItemLimits) {
    struct Case {
        // Signed, because stored sizes can add up to more than the heap and the remainder then
        // falls below zero.
        int32_t remaining;
        uint16_t current;
        uint16_t minimum;
        uint16_t limit;
    } cases[] = {
        {53844, 2500, 1000, 30000},  // plenty: the fixed ceiling
        {20000, 2500, 1000, 10500},  // grows by what exceeds 12000
        {12000, 2500, 1000, 2500},   // exactly the save file's share: no growth
        {11999, 2500, 1000, 2500},   // less: no growth, shrinking allowed
        {0, 1000, 250, 1000},
        {-20000, 40000, 1000, 30000},  // too big already: cut to the ceiling
        {5000, 500, 1000, 1000},       // below its minimum: the minimum stays possible
    };
    for (const Case& c : cases)
        EXPECT_EQ(memory_item_limit(c.remaining, c.current, c.minimum), c.limit)
            << c.remaining << " " << c.current;
}

// --- Applying the setup when the menu is left ---

struct Observed {
    bool programmed;    // the port was programmed (its base recorded again)
    bool laid_out;      // the save memory's top was set by a new layout
    bool interrupt_on;  // port B's input unmasked again
};

// Leaves the Setup Menu after the edit keys (ending in the Setup Menu) with
// leave ("Q" or "T"); observes what apply_setup did.
Observed leave_after(const std::string& menu_key, const std::string& title, const std::string& keys,
                     const std::string& leave, int* result) {
    // The setup is applied once before the menu opens, to give a baseline. Without it, leaving the
    // menu could count as a change in itself and every case would look reprogrammed. The result
    // pointer is written without a check and must not be null.
    fresh_setup();
    apply_setup_at_start();
    // Clears the traces of that first setup and masks all eight interrupt inputs. It has to run
    // after the edits but before the leave key takes effect. Whatever is non-zero or unmasked
    // later was then set by leaving the menu.
    auto mark = [] {
        session().port_base = 0;
        session().save_memory_top = 0;
        platform::port_out(kMasterMaskPort, 0xFF);
    };
    *result = run_setup_menu({{"Setup Menu", Typed(menu_key + "\r")},
                              {title, Typed(keys + "Q\r")},
                              {"Store Setup       --", Typed(leave + "\r"), mark}});
    return Observed{session().port_base != 0, session().save_memory_top != 0,
                    (platform::board_master_pic().imr & 0x20) == 0};
}

// What counts is the value, not the act of editing: typing 300 over 300 does not program the port
// again. Line settings touch only the port and buffer sizes only the memory layout, so one must
// not trigger the other. Both ways out, Q and T, apply the changes.
TEST(SetupMenu, LeavingReprogramsOnlyWhatChanged) {
    struct Case {
        std::string menu_key, title, keys;
        bool programmed, laid_out;
    } cases[] = {
        {"2", "Display Menu", "5\r3\r6\r1\r", false, false},  // colours only
        {"1", "Protocol Menu", "1\r1200\r", true, false},
        {"1", "Protocol Menu", "2\r7\r", true, false},
        {"1", "Protocol Menu", "3\r2\r", true, false},
        {"1", "Protocol Menu", "4\r2\r", true, false},
        {"1", "Protocol Menu", "1\r300\r", false, false},  // the same value again
        {"4", "Port Menu", "5\r23h\r", true, false},
        {"4", "Port Menu", "6\r1\r", false, false},  // the hang-up mask is read when used
        {"3", "Memory Menu", "2\r900\r", false, true},
        {"3", "Memory Menu", "1\r3000\r", false, true},
    };
    for (const Case& c : cases) {
        for (const char* leave : {"Q", "T"}) {
            int result = -9;
            Observed o = leave_after(c.menu_key, c.title, c.keys, leave, &result);
            std::string what = c.title + " " + c.keys + " " + leave;
            EXPECT_EQ(result, leave[0] == 'T' ? -1 : 0) << what;
            EXPECT_EQ(o.programmed, c.programmed) << what;
            EXPECT_EQ(o.laid_out, c.laid_out) << what;
            EXPECT_TRUE(o.interrupt_on) << what;  // always attached again
        }
    }
}

TEST(SetupMenu, ANewBitRateReachesTheChip) {
    int result = 0;
    leave_after("1", "Protocol Menu", "1\r1200\r", "Q", &result);
    // Port B's chip runs at the rate now.
    EXPECT_EQ(platform::board_chip(1).mode2 & 0x0F, 8);  // the 2661's 1200 code
    EXPECT_EQ(settings().baud_rate, 1200);
}

}  // namespace
