// The profile file: sessions by name, read as the command line's options.
#include "launcher/profiles.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/options.h"
#include "tests/launcher/parse_args.h"

namespace {

// No test reads the profile file of whoever runs it.
class NoUserProfiles : public ::testing::Environment {
  public:
    // The last argument, 1, overwrites a value already set. The folder does not exist, so the
    // default path leads to no file unless a test sets the variable itself.
    void SetUp() override { setenv("XDG_CONFIG_HOME", "/nonexistent/zemlar-tests", 1); }
};
// The variable is there for its initializer: it registers the environment before main() runs the
// tests, and googletest then calls SetUp ahead of the first one. googletest owns the object, so it
// must not be deleted here.
const auto* const kNoUserProfiles = ::testing::AddGlobalTestEnvironment(new NoUserProfiles);

std::string scratch_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zemlar-profiles-XXXXXX");
    // mkdtemp writes the real name over the Xs, so it needs the string's own buffer. The result
    // points into `pattern` and is copied into the returned string before that goes away.
    return mkdtemp(pattern.data());
}

void write(const std::string& path, const std::string& text) {
    // The stream is a temporary, closed at the end of the statement, so the text is in the file
    // before the next parse. An old file is emptied first; binary keeps \r and 00h as given.
    std::ofstream(path, std::ios::binary) << text;
}

using launcher_test::parse;
using launcher_test::Parsed;

std::string line_of(const launcher::Options& options, const std::string& name) {
    // The first entry of that name counts. "" also stands for no entry at all, which is how the
    // tests below check that a line is absent.
    for (const launcher::LineOption& l : options.lines)
        if (l.name == name) return l.value;
    return "";
}

// Three sessions as a user keeps them, with comments, blanks and CR LF.
constexpr const char kThree[] =
    "# my sessions\n"
    "\n"
    "[bbs]\n"
    "port-b = telnet:bbs.example.org:23\r\n"
    "setup = bbs\n"
    "console = h19\n"
    "  folder   =   ~/zemlar/bbs  \n"
    "; the club's printer\n"
    "printer = |lpr -P club\n"
    "\n"
    "[router]\n"
    "device = /dev/serial/by-id/usb-FTDI-if00\n"
    "baud = 9600\n"
    "drive = B=~/configs,360K\n"
    "drive = C=backups\n"
    "run = ~/scripts/SAVE.AP\n"
    "[lab.2]\n"
    "port-a = tcp-listen:2323\n"
    "usart = 90h=none\n"
    "phonebook = numbers.txt\n"
    "printer = out/printer.txt\n";

class Profiles : public ::testing::Test {
  protected:
    // Each test gets a folder and a profile file of its own, so one may rewrite the file without
    // touching another. HOME is fixed because ~ in a value expands to it: ~/zemlar/bbs must become
    // /home/tester/zemlar/bbs.
    void SetUp() override {
        folder = scratch_folder();
        file = folder + "/profiles";
        write(file, kThree);
        setenv("HOME", "/home/tester", 1);
    }
    // Removes the folder but leaves the environment alone: a test that changes XDG_CONFIG_HOME has
    // to put it back itself.
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string folder, file;
};

TEST_F(Profiles, EachOfThreeIsStartedWithItsOptions) {
    Parsed bbs = parse({"--profiles", file, "bbs", "AUTO"});
    ASSERT_TRUE(bbs.ok) << bbs.error;
    EXPECT_EQ(bbs.options.profile_name, "bbs");
    // This line ends in CR LF in the file; the \r must not end up in the port.
    EXPECT_EQ(line_of(bbs.options, "--port-b"), "telnet:bbs.example.org:23");
    EXPECT_EQ(bbs.options.setup, "BBS");
    EXPECT_EQ(bbs.options.profile, platform::ConsoleProfile::h19);
    // Written with blanks before the key, around the = and at the end, all of which are dropped.
    EXPECT_EQ(bbs.options.folder, "/home/tester/zemlar/bbs");
    EXPECT_EQ(bbs.options.printer, "|lpr -P club");
    // The name is not a batch argument; what follows it is.
    EXPECT_EQ(bbs.options.arguments, std::vector<std::string>{"AUTO"});

    // --profiles comes after --profile here: the file is read once the whole command line is
    // known, so their order does not matter.
    Parsed router = parse({"--profile", "router", "--profiles=" + file});
    ASSERT_TRUE(router.ok) << router.error;
    // The keys device and baud make one line together, as a device and -b do on the command line.
    EXPECT_EQ(line_of(router.options, "--port-b"), "tty:/dev/serial/by-id/usb-FTDI-if00,9600");
    ASSERT_EQ(router.options.drives.size(), 2u);
    EXPECT_EQ(router.options.drives[0].letter, 'B');
    EXPECT_EQ(router.options.drives[0].folder, "/home/tester/configs");
    // "B=~/configs,360K" splits into letter, folder and size; K is 1024 bytes, so the capacity is
    // 368640.
    EXPECT_EQ(router.options.drives[0].capacity, 360u * 1024);
    // Relative paths stay as written: they are in the folder the session starts in.
    EXPECT_EQ(router.options.drives[1].folder, "backups");
    EXPECT_EQ(router.options.run, "/home/tester/scripts/SAVE.AP");
    EXPECT_EQ(router.options.drives[1].origin, file + ":15: ");
    EXPECT_EQ(launcher::origin_of(router.options, "run"), file + ":16: ");

    Parsed lab = parse({"--profiles", file, "lab.2"});
    ASSERT_TRUE(lab.ok) << lab.error;
    EXPECT_EQ(line_of(lab.options, "--port-a"), "tcp-listen:2323");
    EXPECT_EQ(line_of(lab.options, "--usart"), "90h=none");
    EXPECT_EQ(line_of(lab.options, "--phonebook"), "numbers.txt");
    EXPECT_EQ(line_of(lab.options, "--port-b"), "");
    EXPECT_EQ(lab.options.printer, "out/printer.txt");
    EXPECT_TRUE(lab.options.arguments.empty());
}

TEST_F(Profiles, TheCommandLineWins) {
    // The options stand before the name bbs and still win, so it is not a matter of which comes
    // last.
    Parsed p = parse({"--profiles", file, "--port-b", "pty", "--console", "ansi", "--setup",
                      "DEFAULT", "--printer", "none", "bbs"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(line_of(p.options, "--port-b"), "pty");
    EXPECT_EQ(p.options.profile, platform::ConsoleProfile::ansi);
    EXPECT_EQ(p.options.setup, "DEFAULT");
    EXPECT_EQ(p.options.printer, "none");
    EXPECT_EQ(p.options.folder, "/home/tester/zemlar/bbs");  // not given: the profile's
    // An origin is the place in the profile file; a value from the command line has none.
    EXPECT_TRUE(launcher::origin_of(p.options, "printer").empty());

    // A drive per letter; port B's line by --port-b drops the device and its rate.
    p = parse({"--profiles", file, "--drive", "B=/tmp", "--port-b", "none", "router"});
    ASSERT_TRUE(p.ok) << p.error;
    // B: is replaced and C: kept. Were the two lists just joined, there would be three drives.
    ASSERT_EQ(p.options.drives.size(), 2u);
    EXPECT_EQ(p.options.drives[0].folder, "/tmp");
    EXPECT_EQ(p.options.drives[1].letter, 'C');
    EXPECT_EQ(line_of(p.options, "--port-b"), "none");

    // A device of the command line keeps the profile's rate unless -b is given.
    p = parse({"--profile", "router", "--profiles", file, "/dev/ttyACM0"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(line_of(p.options, "--port-b"), "tty:/dev/ttyACM0,9600");
    // Without a profile, -b and no device is an error; here the profile's device is what the rate
    // applies to.
    p = parse({"--profile", "router", "--profiles", file, "-b", "115200"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(line_of(p.options, "--port-b"), "tty:/dev/serial/by-id/usb-FTDI-if00,115200");
    // A device replaces the profile's port-b line.
    p = parse({"--profiles", file, "--profile", "bbs", "--device", "/tmp/link"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(line_of(p.options, "--port-b"), "tty:/tmp/link");  // bbs has a setup
    // line_of would show the new device even with the profile's telnet line left behind it, so the
    // count is what proves that line gone.
    EXPECT_EQ(p.options.lines.size(), 1u);
}

TEST_F(Profiles, AFirstArgumentIsAProfileOnlyWhenTheFileHasIt) {
    // Not a section of the file: a batch argument as ever.
    Parsed p = parse({"--profiles", file, "AUTO", "bbs"});
    ASSERT_TRUE(p.ok) << p.error;
    // The second word is a section, but only the first is looked up, and AUTO stands there.
    EXPECT_EQ(p.options.arguments, (std::vector<std::string>{"AUTO", "bbs"}));
    EXPECT_TRUE(p.options.lines.empty());
    // After --, and after a device, never.
    p = parse({"--profiles", file, "--", "bbs"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.arguments, std::vector<std::string>{"bbs"});
    p = parse({"--profiles", file, "/dev/ttyUSB0", "bbs"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.arguments, std::vector<std::string>{"bbs"});
    EXPECT_EQ(line_of(p.options, "--port-b"), "tty:/dev/ttyUSB0,115200");
    // With --profile, a first argument that names a section stays one too.
    p = parse({"--profiles", file, "--profile", "lab.2", "bbs"});
    ASSERT_TRUE(p.ok) << p.error;
    // One profile is already chosen, so bbs is passed on and not taken as a second.
    EXPECT_EQ(p.options.arguments, std::vector<std::string>{"bbs"});
    // No profile file where the default says: the argument stays.
    p = parse({"bbs"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.arguments, std::vector<std::string>{"bbs"});
}

TEST_F(Profiles, TheDefaultFileIsUnderXdgConfigHome) {
    std::filesystem::create_directories(folder + "/config/zemlar");
    write(folder + "/config/zemlar/profiles", "[home]\nport-b = none\n");
    // This holds for the whole process, not just for this test; it is set back further down.
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    EXPECT_EQ(launcher::default_profiles_path(), folder + "/config/zemlar/profiles");
    // No --profiles here: the name is found through the default path alone.
    Parsed p = parse({"home"});
    EXPECT_TRUE(p.ok) << p.error;
    EXPECT_EQ(line_of(p.options, "--port-b"), "none");
    Parsed list = parse({"--profiles-list"});
    EXPECT_TRUE(list.ok) << list.error;
    EXPECT_EQ(list.options.profile_names, std::vector<std::string>{"home"});
    // Unset or relative: ~/.config.
    setenv("XDG_CONFIG_HOME", "config", 1);
    // A relative XDG_CONFIG_HOME counts as unset, as the XDG Base Directory Specification has it,
    // so the path falls back to HOME.
    EXPECT_EQ(launcher::default_profiles_path(), "/home/tester/.config/zemlar/profiles");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(launcher::default_profiles_path(), "/home/tester/.config/zemlar/profiles");
    // Back to the value the global environment gave, for the tests that follow. The checks before
    // this are EXPECT, not ASSERT, so a failure among them does not skip this line.
    setenv("XDG_CONFIG_HOME", "/nonexistent/zemlar-tests", 1);
    // No file: nothing to list, and --profile NAME is told.
    list = parse({"--profiles-list"});
    // A missing default file is no error when listing, but it is one when --profile asks for a
    // name, as below.
    EXPECT_TRUE(list.ok) << list.error;
    EXPECT_TRUE(list.options.profile_names.empty());
    Parsed named = parse({"--profile", "home"});
    EXPECT_FALSE(named.ok);
    EXPECT_EQ(named.error, "/nonexistent/zemlar-tests/zemlar/profiles: no such profile file");
}

TEST_F(Profiles, ListsTheNamesInTheFilesOrder) {
    Parsed p = parse({"--profiles", file, "--profiles-list"});
    ASSERT_TRUE(p.ok) << p.error;
    // Not sorted: by name, lab.2 would come before router.
    EXPECT_EQ(p.options.profile_names, (std::vector<std::string>{"bbs", "router", "lab.2"}));
}

// Each bad form is one message: the file, the line and why.
TEST_F(Profiles, EachBadFormIsRefusedWithItsFileLineAndReason) {
    struct Case {
        std::string text;
        std::vector<std::string> args;  // after --profiles FILE
        std::string message;            // after "FILE"
    };
    // The sections are numbered by line from 1 and most faults lie in [a]. The case with 00h gives
    // its length, 16, because a string made from a plain literal would stop at that byte. In
    // "23\r\t" the \r is not at the end of the line, so it is no part of a CR LF and is refused as
    // 0Dh. The [a] given twice is refused although [b] is the one chosen.
    const Case cases[] = {
        {"[bbs]\nport-b = none\n", {"--profile", "nope"}, ": no profile [nope] (the file has bbs)"},
        {"", {"--profile", "x"}, ": no profile [x] (the file has none)"},
        {"[a]\nhello\n",
         {"a"},
         ":2: not understood: a line is a [NAME], a KEY = VALUE or a # comment"},
        {"port-b = none\n[a]\n", {"a"}, ":1: port-b comes before any [NAME] section"},
        {"[a]\nbogus = 1\n",
         {"a"},
         ":2: unknown key \"bogus\" (port-a, port-b, usart, device, baud, setup, console, "
         "printer, drive, phonebook, run, folder)"},
        {"[a]\nprofile = b\n", {"a"}, ":2: unknown key \"profile\""},
        {"[a]\nsetup =\n", {"a"}, ":2: setup wants a value"},
        {"[a]\nsetup = X\nsetup = Y\n", {"a"}, ":3: setup again in [a] (first at line 2)"},
        {"[a]\n[b]\n[a]\n", {"b"}, ":3: [a] again (first at line 1)"},
        {"[a\n", {"a"}, ":1: a section's [NAME] ends with ]"},
        {"[-x]\n", {"x"}, ":1: \"-x\" is no profile name"},
        {"[a b]\n", {"x"}, ":1: \"a b\" is no profile name"},
        {std::string("[a]\nsetup = A\0B\n", 16),
         {"a"},
         ":2: a line holds the control character 00h"},
        {"[a]\nport-b = tcp:host:23\r\t\n", {"a"}, ":2: a line holds the control character 0Dh"},
        {"[a]\nsetup = \x1b[1m\n", {"a"}, ":2: a line holds the control character 1Bh"},
        // A bad value in the section chosen, by its option's own parser.
        {"[a]\nconsole = vt100\n", {"a"}, ":2: console wants ansi or h19, not \"vt100\""},
        {"[a]\ndevice = /dev/x\nbaud = fast\n",
         {"a"},
         ":3: baud wants a rate in bit/s, not \"fast\""},
        {"[a]\nsetup = ELEVENCHARS\n",
         {"a"},
         ":2: setup wants the name of a stored setup (1-10 characters), not \"ELEVENCHARS\""},
        {"[a]\ndrive = B\n", {"a"}, ":2: drive wants L=FOLDER[,SIZE], not \"B\""},
        {"[a]\ndrive = B=/x,big\n", {"a"}, ":2: drive: \"big\" is not a size (360K, 2M, ...)"},
        {"[a]\ndrive = B=/x\ndrive = b=/y\n", {"a"}, ":3: drive B: again in [a]"},
        {"[a]\nbaud = 9600\n", {"a"}, ":2: baud is the rate of a device: [a] names none"},
        {"[a]\nport-b = none\ndevice = /dev/x\n",
         {"a"},
         ":3: port B's line is named twice in [a]: by port-b and device"},
        // A bad line outside the section chosen still refuses the file.
        {"[a]\nport-b = none\n[b]\nnonsense\n", {"a"}, ":4: not understood"},
    };
    for (const Case& c : cases) {
        // Replaces kThree, and then the text of the case before, so no case sees another's
        // sections.
        write(file, c.text);
        std::vector<std::string> args = {"--profiles", file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Parsed p = parse(args);
        EXPECT_FALSE(p.ok) << c.text;
        // Set for faults of the profile file, so that they can be told from a wrong command line.
        EXPECT_TRUE(p.options.profile_fault) << c.text;
        // rfind from 0 tests for a beginning, so a case may give just the first part of a message,
        // as ": no profile" could for a longer one; the last case stops at "not understood". The
        // file's path in front is part of the match.
        EXPECT_EQ(p.error.rfind(file + c.message, 0), 0u) << p.error;
    }
}

TEST_F(Profiles, AFileThatIsNoProfileFileIsRefused) {
    // The fixture's folder exists, so this is refused for being a folder and not for being
    // missing.
    EXPECT_EQ(parse({"--profiles", folder, "a"}).error, folder + ": a folder, not a file");
    EXPECT_EQ(parse({"--profiles", folder + "/none", "a"}).error,
              folder + "/none: no such profile file");
    // One byte over the limit. The text is a single # comment and would otherwise be a valid line,
    // so the size is what gets it refused.
    write(file, std::string(launcher::kProfilesMostBytes + 1, '#'));
    EXPECT_EQ(parse({"--profiles", file, "a"}).error, file + ": larger than 1 MiB");
}

}  // namespace
