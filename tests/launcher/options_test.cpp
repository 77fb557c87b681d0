// zemlar's command line: the usual conventions of serial tools.
#include "launcher/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/launcher/parse_args.h"

namespace {

using launcher_test::parse;
using launcher_test::Parsed;

// The line handed over for port B, "" when none.
std::string port_b_line(const launcher::Options& options) {
    std::string line;
    // A later --port-b entry overwrites an earlier one here, so the last is what is compared.
    for (const launcher::LineOption& l : options.lines)
        if (l.name == "--port-b") line = l.value;
    return line;
}

TEST(Options, UnknownOptionsAreErrors) {
    // The device after it is valid, so the failure comes from the option. --baudrate must not pass
    // as --baud, and -bogus is refused whether read as a word or as -b with the rate "ogus".
    for (const char* bad : {"-x", "--bogus", "-q", "--baudrate=9600", "-bogus"}) {
        Parsed p = parse({bad, "/dev/ttyUSB0"});
        EXPECT_FALSE(p.ok) << bad;
        EXPECT_FALSE(p.error.empty()) << bad;
    }
}

TEST(Options, DoubleDashEndsTheOptions) {
    // --trace still takes its value before the --; behind it even --help is a plain word, which is
    // why help stays false.
    Parsed p = parse({"--trace", "T.LOG", "--", "-b", "--help", "AUTO"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_FALSE(p.options.help);
    EXPECT_EQ(p.options.trace, "T.LOG");
    EXPECT_EQ(p.options.arguments, (std::vector<std::string>{"-b", "--help", "AUTO"}));
    EXPECT_TRUE(p.options.lines.empty());
}

TEST(Options, PlainArgumentsStayBatchArguments) {
    // A lone "-" is an argument, not an option without a name.
    Parsed p = parse({"AUTO", "-", "/dev/ttyUSB0"});
    ASSERT_TRUE(p.ok) << p.error;
    // Only the first ARGUMENT is looked at for a device.
    EXPECT_EQ(p.options.arguments, (std::vector<std::string>{"AUTO", "-", "/dev/ttyUSB0"}));
    EXPECT_TRUE(p.options.lines.empty());
}

TEST(Options, DeviceAsFirstArgumentIsPortB) {
    // The words given, and the port B line they must lead to; "" would mean that no line was
    // handed over.
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        // Without -b a bare device runs at 115200 8N1, as USB consoles do.
        {{"/dev/ttyUSB0"}, "tty:/dev/ttyUSB0,115200"},
        {{"/dev/pts/5", "AUTO"}, "tty:/dev/pts/5,115200"},
        {{"-b", "115200", "/dev/ttyUSB0"}, "tty:/dev/ttyUSB0,115200"},
        {{"/dev/ttyUSB0", "-b", "9600"}, "tty:/dev/ttyUSB0,9600"},
        {{"--baud", "57600", "/dev/ttyS1"}, "tty:/dev/ttyS1,57600"},
        {{"--baud=38400", "/dev/ttyS1"}, "tty:/dev/ttyS1,38400"},
        {{"-b115200", "/dev/ttyACM0"}, "tty:/dev/ttyACM0,115200"},
        {{"--", "/dev/ttyACM0"}, "tty:/dev/ttyACM0,115200"},
        // A setup named: the device follows the chip, at the setup's rate.
        {{"--setup", "bbs", "/dev/ttyUSB0"}, "tty:/dev/ttyUSB0"},
        {{"/dev/ttyUSB0", "--setup=BBS", "AUTO"}, "tty:/dev/ttyUSB0"},
        // -b wins over both.
        {{"--setup", "bbs", "-b", "9600", "/dev/ttyUSB0"}, "tty:/dev/ttyUSB0,9600"},
    };
    for (const Case& c : cases) {
        // The rate may come before or after the device, so the parser can join the two only once
        // it has seen all the words: {"/dev/ttyUSB0", "-b", "9600"} still gives
        // tty:/dev/ttyUSB0,9600.
        Parsed p = parse(c.args);
        ASSERT_TRUE(p.ok) << c.line << ": " << p.error;
        EXPECT_EQ(port_b_line(p.options), c.line);
        // The device is not a batch argument; what follows it is.
        for (const std::string& a : p.options.arguments) EXPECT_EQ(a.rfind("/dev/", 0), a.npos);
    }
    // The device is taken out of the arguments, so AUTO moves up to be the first of them.
    EXPECT_EQ(parse({"/dev/pts/5", "AUTO"}).options.arguments, std::vector<std::string>{"AUTO"});
    // A line named by --port-b is left as given: tty:DEVICE follows the chip.
    EXPECT_EQ(port_b_line(parse({"--port-b", "tty:/dev/ttyUSB0"}).options), "tty:/dev/ttyUSB0");
}

TEST(Options, BadRatesAndRatesWithoutDeviceAreErrors) {
    // Three groups: a rate that is no positive number or is missing, a rate with no device to
    // apply to (AUTO is none), and port B named twice, by --port-b and by a device.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"-b", "fast", "/dev/ttyUSB0"},
             {"-b", "0", "/dev/ttyUSB0"},
             {"-b", "-9600", "/dev/ttyUSB0"},
             {"/dev/ttyUSB0", "-b"},
             {"-b", "115200"},
             {"-b", "115200", "AUTO"},
             {"--port-b", "pty", "/dev/ttyUSB0"},
         }) {
        Parsed p = parse(args);
        // The message reads args[1], so a case added here needs at least two words.
        EXPECT_FALSE(p.ok) << args[0] << " " << args[1];
        EXPECT_FALSE(p.error.empty());
    }
}

TEST(Options, SetupNameIsTakenInUpperCase) {
    Parsed p = parse({"--setup", "bbs"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.setup, "BBS");
    EXPECT_EQ(parse({"--setup=Default"}).options.setup, "DEFAULT");
    EXPECT_TRUE(parse({}).options.setup.empty());
    // Too short, too long and not printable: a name has 1 to 10 characters, ELEVENCHARS has 11,
    // and a tab is a control character.
    for (const char* bad : {"", "ELEVENCHARS", "A\tB"}) EXPECT_FALSE(parse({"--setup", bad}).ok);
    EXPECT_FALSE(parse({"--setup"}).ok);
}

TEST(Options, HelpSaysWhatTheTerminalModeKeysDo) {
    // Looked up as pieces of the text, so the help may be laid out anew as long as these wordings
    // stay unbroken on a line.
    std::string help = launcher::help_text();
    for (const char* label : {"f0 AUTO", "f1 PRINT", "f2 FF", "f3 SEND", "f4 RESUME", "f5 SAVE",
                              "f6 STORE", "f8 FKEY", "leaves terminal mode", "(Quit) ends ZEMLAR",
                              "-b, --baud RATE", "--setup NAME", "run at 115200 bit/s 8N1"})
        EXPECT_NE(help.find(label), std::string::npos) << label;
}

}  // namespace
