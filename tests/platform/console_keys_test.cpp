// Host keys into H19 key groups, and how DOS function 06h hands them out.
#include "platform/console_keys.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/console.h"

namespace {

using platform::ConsoleProfile;
using platform::detail::KeyDecoder;
using platform::detail::KeyGroups;

// Decodes host bytes, letting the Esc time-out pass at the end.
std::vector<std::string> decode(const std::string& bytes) {
    KeyDecoder decoder{};
    platform::detail::keys_reset(decoder);
    KeyGroups groups;
    for (char ch : bytes) platform::detail::keys_feed(decoder, static_cast<uint8_t>(ch), groups);
    // Releases what the decoder still holds, so a sequence cut short, such as ESC [ 1 2, comes
    // back as one group instead of being lost.
    platform::detail::keys_expire(decoder, groups);
    return std::vector<std::string>(groups.begin(), groups.end());
}

struct KeyCase {
    std::string host;
    std::string h19;
};

// The same H19 key is reached from several host encodings: f1 is ESC O P, ESC [ 11~ or ESC [[ A,
// and each gives ESC S. Shifted keys give ESC 1 and a letter, A for F1 up to L for F12. The
// numbers have gaps, so they can't be computed by a plain offset: 25 and 26 are C and D, but 28 is
// E and 31 is G.
const std::vector<KeyCase> kFunctionKeys = {
    // xterm / VTE / tmux
    {"\x1bOP", "\x1bS"},
    {"\x1bOQ", "\x1bT"},
    {"\x1bOR", "\x1bU"},
    {"\x1bOS", "\x1bV"},
    {"\x1b[15~", "\x1bW"},
    {"\x1b[17~", "\x1bP"},
    {"\x1b[18~", "\x1bQ"},
    {"\x1b[19~", "\x1bR"},
    {"\x1b[20~", "\x1bJ"},
    {"\x1b[21~", "\x1b~"},
    {"\x1b[24~", "\x1b|"},
    {"\x1b[1;2P",
     "\x1b"
     "1A"},
    {"\x1b[1;2Q",
     "\x1b"
     "1B"},
    {"\x1b[1;2R",
     "\x1b"
     "1C"},
    {"\x1b[1;2S",
     "\x1b"
     "1D"},
    {"\x1b[15;2~",
     "\x1b"
     "1E"},
    {"\x1b[17;2~",
     "\x1b"
     "1F"},
    {"\x1b[18;2~",
     "\x1b"
     "1G"},
    {"\x1b[19;2~",
     "\x1b"
     "1H"},
    {"\x1b[20;2~",
     "\x1b"
     "1I"},
    {"\x1b[21;2~",
     "\x1b"
     "1J"},
    {"\x1b[23;2~",
     "\x1b"
     "1K"},
    {"\x1b[24;2~",
     "\x1b"
     "1L"},
    {"\x1bO2P",
     "\x1b"
     "1A"},
    // rxvt
    {"\x1b[11~", "\x1bS"},
    {"\x1b[12~", "\x1bT"},
    {"\x1b[13~", "\x1bU"},
    {"\x1b[14~", "\x1bV"},
    {"\x1b[23$",
     "\x1b"
     "1K"},
    {"\x1b[24$",
     "\x1b"
     "1L"},
    // Linux console
    {"\x1b[[A", "\x1bS"},
    {"\x1b[[B", "\x1bT"},
    {"\x1b[[C", "\x1bU"},
    {"\x1b[[D", "\x1bV"},
    {"\x1b[[E", "\x1bW"},
    {"\x1b[25~",
     "\x1b"
     "1C"},
    {"\x1b[26~",
     "\x1b"
     "1D"},
    {"\x1b[28~",
     "\x1b"
     "1E"},
    {"\x1b[29~",
     "\x1b"
     "1F"},
    {"\x1b[31~",
     "\x1b"
     "1G"},
    {"\x1b[32~",
     "\x1b"
     "1H"},
    {"\x1b[33~",
     "\x1b"
     "1I"},
    {"\x1b[34~",
     "\x1b"
     "1J"},
};

TEST(ConsoleKeys, FunctionKeysOfTheUsualTerminals) {
    for (const KeyCase& c : kFunctionKeys) {
        SCOPED_TRACE(testing::PrintToString(c.host));
        EXPECT_EQ(decode(c.host), std::vector<std::string>{c.h19});
    }
}

// kcuu1, kcud1, kcuf1, kcub1 and khome of the h19 entry, from the host's
// normal and application cursor modes and the Home of the Linux console and
// rxvt; each key one group, so the program takes it as one key.
TEST(ConsoleKeys, CursorKeysAndHomeAsAnH19SendsThem) {
    std::vector<KeyCase> cases = {{"\x1b[1~", "\x1bH"}, {"\x1b[7~", "\x1bH"}};
    // Five letters with two introducers add ten cases to the two above. ESC [ A and ESC O A both
    // have to give ESC A.
    for (char letter : std::string("ABCDH"))
        for (const char* introducer : {"\x1b[", "\x1bO"})
            cases.push_back({introducer + std::string(1, letter), {'\x1b', letter}});
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.host));
        // The x shows that the decoder ended the key at its last byte: had it held on to the
        // sequence, x would be joined to it or missing.
        EXPECT_EQ(decode(c.host + "x"), (std::vector<std::string>{c.h19, "x"}));
    }
    using V = std::vector<std::string>;
    EXPECT_EQ(decode("\x1b[A\x1b[A\x1bOB"), (V{"\x1b"
                                               "A",
                                               "\x1b"
                                               "A",
                                               "\x1b"
                                               "B"}));
    // The H19 keyboard's own codes, from an h19 host, stay as they are.
    EXPECT_EQ(decode("\x1b"
                     "A"
                     "\x1bH"),
              (V{"\x1b"
                 "A",
                 "\x1bH"}));
}

TEST(ConsoleKeys, OtherKeysAsTheHostSendsThem) {
    using V = std::vector<std::string>;
    // A complete sequence without an H19 counterpart passes through unchanged and as one group.
    // Splitting it would make the program take its bytes for separate keys.
    EXPECT_EQ(decode("\x1b[23~"), V{"\x1b[23~"});  // F11 has no H19 key
    EXPECT_EQ(decode("\x1b[1;5P"), V{"\x1b[1;5P"});
    EXPECT_EQ(decode("\x1b[F"), V{"\x1b[F"});  // End, Page Up: none on an H19
    EXPECT_EQ(decode("\x1b[5~"), V{"\x1b[5~"});
    EXPECT_EQ(decode("\x1b[1;5A"), V{"\x1b[1;5A"});  // Ctrl+Up: the H19 has no such key
    EXPECT_EQ(decode("\x1bS"), V{"\x1bS"});          // an H19 keyboard's own f1
    EXPECT_EQ(decode("ab\r"), (V{"a", "b", "\r"}));
}

TEST(ConsoleKeys, CtrlBracketPrefix) {
    const std::vector<KeyCase> kPrefixed = {
        {"0", "\x1bJ"},
        {"1", "\x1bS"},
        {"2", "\x1bT"},
        {"3", "\x1bU"},
        {"4", "\x1bV"},
        {"5", "\x1bW"},
        {"6", "\x1bP"},
        {"7", "\x1bQ"},
        {"8", "\x1bR"},
        {"x", "\x1b~"},
        {"b", "\x1b|"},
        {"A",
         "\x1b"
         "1A"},
        {"F",
         "\x1b"
         "1F"},
        {"L",
         "\x1b"
         "1L"},
        {"\x1d", "\x1d"},
        // The machine's own key (the 25th line shown on a terminal of 24 rows).
        {"s", "\x1ds"},
        {"M", "M"},
        {"9", "9"},
        {"\r", "\r"},
        {"\x1bOP", "\x1bS"},
    };
    for (const KeyCase& c : kPrefixed) {
        SCOPED_TRACE(testing::PrintToString(c.host));
        EXPECT_EQ(decode("\x1d" + c.host + "z"), (std::vector<std::string>{c.h19, "z"}));
    }
}

TEST(ConsoleKeys, LoneEscAfterTheTimeOut) {
    KeyDecoder decoder{};
    platform::detail::keys_reset(decoder);
    KeyGroups groups;
    platform::detail::keys_feed(decoder, 27, groups);
    // No clock runs in this test: keys_expire stands for the time-out. Until it is called the Esc
    // stays in the decoder, since it could be the start of a longer sequence.
    EXPECT_TRUE(groups.empty());
    EXPECT_TRUE(platform::detail::keys_waiting(decoder));
    platform::detail::keys_expire(decoder, groups);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0], "\x1b");
    // A sequence split over two reads is still one key.
    for (char ch : std::string("\x1b[1"))
        platform::detail::keys_feed(decoder, static_cast<uint8_t>(ch), groups);
    // There is no keys_expire between the two halves, so the decoder keeps ESC [ 1 and completes
    // it to ESC [ 15~. The groups add up over the test, hence the size of 2 with the first Esc.
    for (char ch : std::string("5~"))
        platform::detail::keys_feed(decoder, static_cast<uint8_t>(ch), groups);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1], "\x1bW");
}

TEST(ConsoleKeys, EscFollowedByAControlByteOrEsc) {
    using V = std::vector<std::string>;
    EXPECT_EQ(decode("\x1b\r"), (V{"\x1b", "\r"}));
    // The second Esc can't continue the first, so the first is released as a key of its own and
    // the second begins the sequence for f1. No time-out is needed for that.
    EXPECT_EQ(decode("\x1b\x1bOP"), (V{"\x1b", "\x1bS"}));
    EXPECT_EQ(decode("\x1b[1\r"), (V{"\x1b[1", "\r"}));
    EXPECT_EQ(decode("\x1b[12"), V{"\x1b[12"});  // cut short by the time-out
}

void open_memory() {
    std::string error;
    ASSERT_TRUE(platform::console_open(ConsoleProfile::memory, -1, -1, &error)) << error;
}

// Keeps the zero bytes, which mark the end of a key or an empty keyboard. The tests compare where
// they fall.
std::string take_bytes(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes.push_back(static_cast<char>(platform::dos_direct_console_input()));
    return bytes;
}

TEST(ConsoleKeyboard, NothingBetweenTwoKeysOfOneRead) {
    open_memory();
    platform::console_push_host_input("\x1bOPa\x1b[A");
    // Each group is followed by one zero: ESC S 0, a 0, ESC A 0 make 8 bytes. The expected string
    // needs its explicit length because a plain literal would end at the first zero.
    EXPECT_EQ(take_bytes(8), std::string("\x1bS\0a\0\x1b"
                                         "A\0",
                                         8));
    EXPECT_EQ(platform::dos_direct_console_input(), 0);
}

TEST(ConsoleKeyboard, LoneEscWaitsForTheTimeOut) {
    open_memory();
    platform::console_push_host_input("\x1b");
    EXPECT_EQ(platform::dos_direct_console_input(), 0);
    platform::console_input_timeout();
    // The Esc, the zero that ends its group, and a zero because nothing is left.
    EXPECT_EQ(take_bytes(3), std::string("\x1b\0\0", 3));
}

TEST(ConsoleKeyboard, CursorReportComesFirst) {
    open_memory();
    platform::console_push_key("x");
    // '%' and '*' address row 5 and column 10, and ESC n asks for the position. The report has the
    // same ESC Y form and overtakes the x that was pushed before it: 4 bytes and a zero, then x
    // and a zero, 7 in all.
    for (char ch : std::string("\x1bY%*\x1bn")) platform::console_out(static_cast<uint8_t>(ch));
    EXPECT_EQ(take_bytes(7), std::string("\x1bY%*\0x\0", 7));
}

TEST(ConsoleKeyboard, InputEchoInMemory) {
    open_memory();
    platform::console_push_key("q");
    EXPECT_EQ(platform::dos_console_input_echo(), 'q');
    EXPECT_EQ(platform::console_screen().cells[0][0].ch, 'q');
    EXPECT_EQ(platform::dos_console_input_echo(), 0);  // nothing more can come
}

TEST(ConsoleKeyboard, KeyMapTextNamesEveryKey) {
    std::string text = platform::console_key_map_text();
    for (const char* key :
         {"F1-F8", "F9", "F10", "F12", "Shift+F1-F12", "Ctrl-] 0", "Ctrl-] x", "Ctrl-] b",
          "Ctrl-] A-L", "Ctrl-] s", "Ctrl-] Ctrl-]", "ESC S T U V W P Q R", "ESC A B C D", "Home"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
}

// The key bytes the program reads from a host terminal, up to count of them
// (a bounded number of reads).
std::string read_keys(size_t count) {
    std::string keys;
    // Zeros are skipped, so the result shows no borders between keys. The limit of 200 reads makes
    // a missing key a failed comparison instead of an endless loop.
    for (int i = 0; i < 200 && keys.size() < count; ++i) {
        uint8_t b = platform::dos_direct_console_input();
        if (b != 0) keys.push_back(static_cast<char>(b));
    }
    return keys;
}

// A pseudo-terminal of the given size to stand for the host terminal.
void open_host_terminal(unsigned short rows, unsigned short columns, int* master, int* slave) {
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = columns;
    ASSERT_EQ(openpty(master, slave, nullptr, nullptr, &ws), 0);
}

// Through a real pseudo-terminal: raw mode while open, settings back after.
TEST(ConsolePty, RestoresTheHostTerminal) {
    int master = -1;
    int slave = -1;
    // An ASSERT inside the helper would return from the helper alone; this wrapper ends the test
    // as well, before it uses descriptors that were not opened.
    ASSERT_NO_FATAL_FAILURE(open_host_terminal(30, 100, &master, &slave));
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    std::string error;
    ASSERT_TRUE(platform::console_open(ConsoleProfile::ansi, slave, slave, &error)) << error;
    termios during{};
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    // With these flags off, keys arrive byte by byte, are not echoed, and Ctrl-C is input rather
    // than a signal. OPOST off keeps the terminal driver from changing line feeds on the way out.
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(during.c_oflag & OPOST, 0u);
    for (char ch : std::string("\x1bx1\x1bY8 hi")) platform::console_out(static_cast<uint8_t>(ch));
    ASSERT_EQ(write(master, "\x1b[24~", 5), 5);
    EXPECT_EQ(read_keys(2), "\x1b|");
    platform::console_close();
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    std::string seen;
    char buffer[4096];
    pollfd p{master, POLLIN, 0};
    // The slave is still open, so a read without data would block. The loop ends when nothing has
    // arrived for 100 ms; by then it holds the bytes from opening to closing.
    while (poll(&p, 1, 100) > 0) {
        ssize_t n = read(master, buffer, sizeof(buffer));
        if (n <= 0) break;
        seen.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_NE(seen.find("\x1b[1;24r"), std::string::npos);
    EXPECT_NE(seen.find("\x1b[25;1Hhi"), std::string::npos);
    EXPECT_NE(seen.find("\x1b[r\x1b[0m\x1b[?25h\x1b(B"), std::string::npos);
    close(master);
    close(slave);
    // Puts the shared console back on the memory profile, so that later tests don't start from
    // descriptors closed above.
    open_memory();
}

// The ansi profile's host terminal sends ANSI cursor keys; the program (and
// through it the remote) gets an H19's.
TEST(ConsolePty, AnsiHostCursorKeysArriveAsH19Keys) {
    int master = -1;
    int slave = -1;
    ASSERT_NO_FATAL_FAILURE(open_host_terminal(25, 80, &master, &slave));
    std::string error;
    ASSERT_TRUE(platform::console_open(ConsoleProfile::ansi, slave, slave, &error)) << error;
    ASSERT_EQ(write(master, "\x1b[B\x1bOA\x1b[H", 9), 9);
    EXPECT_EQ(read_keys(6),
              "\x1b"
              "B"
              "\x1b"
              "A"
              "\x1bH");
    platform::console_close();
    close(master);
    close(slave);
    open_memory();
}

// Smaller than 80x24 is refused with its size named, and the terminal is
// left as it was; 80x24 is taken (the 25th line then goes to the title).
TEST(ConsolePty, TooSmallTerminalIsRefused) {
    struct Size {
        unsigned short rows, columns;
        bool taken;
    };
    for (Size size : {Size{23, 80, false}, Size{30, 79, false}, Size{24, 80, true}}) {
        std::string named =
            std::to_string(size.rows) + " rows and " + std::to_string(size.columns) + " columns";
        SCOPED_TRACE(named);
        int master = -1;
        int slave = -1;
        ASSERT_NO_FATAL_FAILURE(open_host_terminal(size.rows, size.columns, &master, &slave));
        termios before{};
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        std::string error;
        EXPECT_EQ(platform::console_open(ConsoleProfile::ansi, slave, slave, &error), size.taken);
        if (!size.taken) {
            EXPECT_NE(error.find(named), std::string::npos) << error;
            EXPECT_NE(error.find("at least 24 rows and 80 columns"), std::string::npos) << error;
            termios after{};
            ASSERT_EQ(tcgetattr(slave, &after), 0);
            EXPECT_EQ(after.c_lflag, before.c_lflag);
        }
        platform::console_close();
        close(master);
        close(slave);
        open_memory();
    }
}

// An H19 host gets the bytes unchanged, except ESC n: the model answers it, so
// the terminal's own answer cannot arrive as a second one.
TEST(ConsolePty, H19HostGetsTheBytesUnchanged) {
    int master = -1;
    int slave = -1;
    // No window size is given, and the h19 profile has to open all the same.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::string error;
    ASSERT_TRUE(platform::console_open(ConsoleProfile::h19, slave, slave, &error)) << error;
    for (char ch : std::string("\x1bY%*\x1bpA\x1bn\x1bqB"))
        platform::console_out(static_cast<uint8_t>(ch));
    // Sends what is still buffered before the master is read; with nothing sent, that read would
    // block.
    platform::console_flush();
    char buffer[256];
    ssize_t n = read(master, buffer, sizeof(buffer));
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "\x1bY%*\x1bpA\x1bqB");
    // The cursor starts at column 10 and printing A moves it to 11, reported as '+' (11 + 32 =
    // 43). The B comes after ESC n and doesn't count.
    EXPECT_EQ(take_bytes(4), "\x1bY%+");
    platform::console_close();
    close(master);
    close(slave);
    open_memory();
}

}  // namespace
