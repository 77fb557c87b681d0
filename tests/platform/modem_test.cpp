// The Hayes-type modem model alone: commands, results, the escape and its
// guard times, DTR, carrier and rings, on times the test chooses.
#include "platform/modem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform;

const std::string kOk = "\r\nOK\r\n", kError = "\r\nERROR\r\n", kNoCarrier = "\r\nNO CARRIER\r\n",
                  kRing = "\r\nRING\r\n";

// Plays both neighbours of the modem: the chip, whose bytes go in through type(), and the network
// side, which reads m.request and reports back through calls such as modem_call_made. Nothing here
// waits. Times are plain numbers in hundredths of a second, and a timeout shows when a test calls
// modem_tick with a late enough time.
class ModemModel : public ::testing::Test {
  protected:
    void SetUp() override {
        modem_reset(&m);
        modem_set_dtr(&m, true, 0);
    }
    // The chip sends `bytes` at `at`; what the modem answered.
    std::string type(const std::string& bytes, uint64_t at = 0) {
        // Every byte of the string gets the same time, so "+++" typed at 200 has no gaps between
        // its characters. No tick is made here, so a test that wants a guard time or timeout to
        // run out must call modem_tick itself.
        for (char c : bytes) modem_from_chip(&m, static_cast<uint8_t>(c), at);
        return take();
    }
    std::string take() {
        // Swapping with an empty string also clears the buffer, so each call returns what came
        // since the last one. An answer left untaken would turn up in front of the next one that
        // type() returns.
        std::string answer;
        answer.swap(m.to_chip);
        return answer;
    }
    std::string sent() {
        std::string data;
        data.swap(m.to_net);
        return data;
    }
    // Dials and is connected at `at`, echo off.
    void call_up(uint64_t at = 0) {
        // With echo off, later answers hold result codes and no typed text.
        m.echo = false;
        type("ATDT127.0.0.1\r", at);
        // A failed ASSERT in a helper returns from the helper and not from the test, so the test's
        // own checks still run after it.
        ASSERT_EQ(m.request, ModemRequest::dial);
        // The test takes the request as the network side would; a later check of m.request then
        // sees a new request and not this old dial.
        m.request = ModemRequest::none;
        modem_call_made(&m, at);
        // Drops the CONNECT result so that the tests start from an empty buffer.
        take();
    }
    Modem m;
};

struct CommandCase {
    const char* typed;
    const char* answer;
};

// Limits are tried from both sides: X4 passes and X5 fails, S27=255 passes and S7=256 fails. A
// register query answers with three digits before the line's own result, so ATS0=2S0? gives 002
// and then OK. Under V0 the value loses its leading CR LF and the result is a digit with a bare
// CR.
TEST_F(ModemModel, CommandLinesAnswerAsTheirCommandsSay) {
    const std::vector<CommandCase> cases = {
        {"AT\r", "\r\nOK\r\n"},
        {"at\r", "\r\nOK\r\n"},
        {"aT\r", "\r\nOK\r\n"},
        {"noise AT\r", "\r\nOK\r\n"},  // what precedes AT is no command
        {"ATE1 V1 Q0 X4 M2 L3 &C1 &D3 H0\r", "\r\nOK\r\n"},
        {"ATX5\r", "\r\nERROR\r\n"},
        {"ATM3\r", "\r\nERROR\r\n"},
        {"ATL4\r", "\r\nERROR\r\n"},
        {"ATH2\r", "\r\nERROR\r\n"},
        {"AT&C2\r", "\r\nERROR\r\n"},
        {"AT&D4\r", "\r\nERROR\r\n"},
        {"AT&\r", "\r\nERROR\r\n"},
        {"AT&X\r", "\r\nERROR\r\n"},
        {"ATJ\r", "\r\nERROR\r\n"},
        {"ATI\r", "\r\nERROR\r\n"},
        {"ATS\r", "\r\nERROR\r\n"},
        {"ATS28=1\r", "\r\nERROR\r\n"},
        {"ATS99999999999=1\r", "\r\nERROR\r\n"},
        {"ATS7=256\r", "\r\nERROR\r\n"},
        {"ATS3=128\r", "\r\nERROR\r\n"},
        {"ATS0=2S0?\r", "\r\n002\r\n\r\nOK\r\n"},
        {"ATS7?S12?\r", "\r\n050\r\n\r\n050\r\n\r\nOK\r\n"},
        {"ATS2?\r", "\r\n043\r\n\r\nOK\r\n"},
        {"ATS27=255S27?\r", "\r\n255\r\n\r\nOK\r\n"},
        {"ATV0\r", "0\r"},
        {"ATV0J\r", "4\r"},  // settings before the bad command stay made
        {"ATV0S5?\r", "008\r\n0\r"},
        {"ATQ1\r", ""},
        {"ATQ1J\r", ""},
        {"ATO\r", "\r\nNO CARRIER\r\n"},  // no call to go back to
        {"ATA\r", "\r\nNO CARRIER\r\n"},  // no LISTEN: nobody to answer
        {"ATD\r", "\r\nERROR\r\n"},
        {"ATDT\r", "\r\nERROR\r\n"},
        {"ATZJ\r", "\r\nOK\r\n"},  // the reset modem hears nothing after Z
        {"ATZ5\r", "\r\nERROR\r\n"},
    };
    for (const CommandCase& c : cases) {
        // Settings made by one case must not reach the next: after ATQ1, for one, the following
        // cases would get no answer.
        modem_reset(&m);
        m.echo = false;
        EXPECT_EQ(type(c.typed), c.answer) << c.typed;
    }
}

// One line carries eight settings, and its own result already obeys them: V0 turns the OK into
// "0\r". The later ATZ works the other way round, its result coming in words again because the
// reset is made before the answer.
TEST_F(ModemModel, ChainedCommandsAllTakeEffect) {
    // The line is echoed as typed: E0 counts from its end.
    EXPECT_EQ(type("ATE0V0Q0X2S7=5S12=25&C0&D1\r"), "ATE0V0Q0X2S7=5S12=25&C0&D1\r0\r");
    EXPECT_FALSE(m.echo);
    EXPECT_FALSE(m.verbose);
    EXPECT_EQ(m.x_level, 2);
    EXPECT_EQ(m.s[7], 5);
    EXPECT_EQ(m.s[12], 25);
    EXPECT_EQ(m.carrier_mode, 0);
    EXPECT_EQ(m.dtr_mode, 1);
    // Z and &F bring the factory settings back.
    EXPECT_EQ(type("ATZ\r"), kOk);
    EXPECT_TRUE(m.echo && m.verbose && !m.quiet);
    EXPECT_EQ(m.x_level, 4);
    EXPECT_EQ(m.s[7], 50);
    EXPECT_EQ(m.dtr_mode, 2);
    // Commands run from left to right, so the &F at the end undoes the E0 and the S7=9 before it.
    type("ATE0S7=9&F\r");
    EXPECT_EQ(m.s[7], 50);
    EXPECT_TRUE(m.echo);
}

// The J before each backspace is a command the modem refuses, so an OK proves that it was erased.
// A/ runs as soon as the slash arrives, with no CR, and repeats the whole previous line, here with
// its S7 query.
TEST_F(ModemModel, EchoBackspaceAndRepeat) {
    // E1: every character comes back as typed, the backspace too.
    EXPECT_EQ(type("ATJ\bS7=7\r"), "ATJ\bS7=7\r" + kOk);
    EXPECT_EQ(m.s[7], 7);
    type("ATE0\r");
    EXPECT_EQ(type("ATS7=8S7?\r"), "\r\n008\r\n" + kOk);
    EXPECT_EQ(type("A/"), "\r\n008\r\n" + kOk);
    EXPECT_EQ(type("a/"), "\r\n008\r\n" + kOk);
    // S5 chooses the backspace.
    type("ATS5=127\r");
    EXPECT_EQ(type("ATJ\x7F\r"), kOk);
}

// The limit counts what follows AT: kModemLineLength spaces still give OK and one more gives
// ERROR. The refused line that begins with S7=1 leaves the register at its factory 50.
TEST_F(ModemModel, ALineLongerThanTheBufferIsAnErrorAndTheModemGoesOn) {
    m.echo = false;
    EXPECT_EQ(type("AT" + std::string(kModemLineLength, ' ') + "\r"), kOk);
    EXPECT_EQ(type("AT" + std::string(kModemLineLength + 1, ' ') + "\r"), kError);
    EXPECT_EQ(type("AT" + std::string(1000, 'S') + "\r"), kError);
    EXPECT_EQ(type("ATS7=1" + std::string(1000, '1') + "\r"), kError);
    EXPECT_EQ(m.s[7], 50);
    EXPECT_EQ(type("AT\r"), kOk);
    // A/ after the long line repeats the last line that ran.
    EXPECT_EQ(type("A/"), kOk);
}

// The levels don't simply add up. BUSY is told at X3 and X4, but NO DIALTONE at X2 and X4 and not
// at X3. A reason that the level hides is told as NO CARRIER.
TEST_F(ModemModel, DialResultsAsTheXLevelTellsThem) {
    struct Case {
        int x;
        ModemResult why;
        const char* told;
    };
    const std::vector<Case> cases = {
        {4, ModemResult::busy, "\r\nBUSY\r\n"},
        {3, ModemResult::busy, "\r\nBUSY\r\n"},
        {2, ModemResult::busy, "\r\nNO CARRIER\r\n"},
        {4, ModemResult::no_dialtone, "\r\nNO DIALTONE\r\n"},
        {3, ModemResult::no_dialtone, "\r\nNO CARRIER\r\n"},
        {2, ModemResult::no_dialtone, "\r\nNO DIALTONE\r\n"},
        {1, ModemResult::no_dialtone, "\r\nNO CARRIER\r\n"},
        {4, ModemResult::no_carrier, "\r\nNO CARRIER\r\n"},
    };
    for (const Case& c : cases) {
        modem_reset(&m);
        m.echo = false;
        m.x_level = static_cast<uint8_t>(c.x);
        // A dial line has no answer of its own; the result comes when the outcome is reported. The
        // P and the space after it are not part of m.dial.
        EXPECT_EQ(type("ATDP bbs.example:2323\r"), "");
        EXPECT_EQ(m.request, ModemRequest::dial);
        EXPECT_EQ(m.dial, "bbs.example:2323");
        modem_call_failed(&m, c.why);
        EXPECT_EQ(take(), c.told) << c.x;
        EXPECT_EQ(m.mode, ModemMode::command);
    }
    // In numeric form the same failure is the digit 7 and a CR.
    m.verbose = false;
    m.x_level = 4;
    type("ATD host\r");
    modem_call_failed(&m, ModemResult::busy);
    EXPECT_EQ(take(), "7\r");
}

// ATO returns to the call that the escape left standing and reports CONNECT again, so one call
// serves to try several X levels. Each "+++" comes after at least 100 hundredths of quiet, and
// each tick 200 after it, which satisfies the default guard.
TEST_F(ModemModel, ConnectTellsTheChipsRateFromX1On) {
    m.rate = 9600;
    call_up();
    type("+++", 200);
    modem_tick(&m, 400);
    take();
    EXPECT_EQ(type("ATO\r"), "\r\nCONNECT 9600\r\n");
    type("+++", 600);
    modem_tick(&m, 800);
    take();
    EXPECT_EQ(type("ATX0O\r"), "\r\nCONNECT\r\n");
    type("+++", 1000);
    modem_tick(&m, 1200);
    take();
    // The numeric code carries no rate, even though X1 would add it in words.
    EXPECT_EQ(type("ATX1V0O\r"), "1\r");
}

TEST_F(ModemModel, AKeyOrS7SecondsEndADial) {
    m.echo = false;
    // S7 counts seconds: 3 of them from 1000 end at 1300, so the tick at 1299 must still be
    // silent.
    type("ATS7=3DT127.0.0.1:2323\r", 1000);
    m.request = ModemRequest::none;
    modem_tick(&m, 1299);
    EXPECT_EQ(take(), "");
    EXPECT_TRUE(modem_timing(&m));
    modem_tick(&m, 1300);
    EXPECT_EQ(take(), kNoCarrier);
    // The modem gives up by itself, so it has to ask the network side to drop the attempt still
    // under way.
    EXPECT_EQ(m.request, ModemRequest::hang_up);
    EXPECT_EQ(m.mode, ModemMode::command);
    m.request = ModemRequest::none;
    type("ATD127.0.0.1\r", 2000);
    m.request = ModemRequest::none;
    // A single character is enough to end the dial, without a CR.
    EXPECT_EQ(type("x", 2001), kNoCarrier);
    EXPECT_EQ(m.request, ModemRequest::hang_up);
    EXPECT_EQ(type("AT\r", 2002), kOk);
}

// The chip's bytes online, each at its time, then a tick at `quiet_until`.
struct EscapeCase {
    const char* name;
    std::vector<std::pair<uint64_t, char>> bytes;
    uint64_t quiet_until;
    const char* data;  // what went out on the call
    bool escaped;
};

// Quiet of exactly 100 is enough: the last plus at 220 escapes at 320 but not at 319. In "too
// slow, then framed" the gap from 200 to 350 releases the first plus as data, and the three from
// 350 on, now with quiet before them, escape at 370 + 100 = 470. Pluses that turn out to be data
// go out in order, ahead of what follows them; those of a real escape are not sent.
TEST_F(ModemModel, TheEscapeNeedsItsGuardTimesAndDataPassWhole) {
    // Default guard: S12=50 fiftieths, 100 hundredths; connected at 0.
    const std::vector<EscapeCase> cases = {
        {"framed", {{200, '+'}, {210, '+'}, {220, '+'}}, 320, "", true},
        {"not yet quiet after", {{200, '+'}, {210, '+'}, {220, '+'}}, 319, "", false},
        {"no quiet before", {{150, 'a'}, {200, '+'}, {210, '+'}, {220, '+'}}, 400, "a+++", false},
        {"data right after", {{200, '+'}, {210, '+'}, {220, '+'}, {250, 'x'}}, 600, "+++x", false},
        {"a fourth +", {{200, '+'}, {210, '+'}, {220, '+'}, {230, '+'}}, 600, "++++", false},
        {"two only", {{200, '+'}, {210, '+'}}, 600, "++", false},
        {"too slow, then framed", {{200, '+'}, {350, '+'}, {360, '+'}, {370, '+'}}, 470, "+", true},
        {"inside data",
         {{100, 'a'}, {101, '+'}, {102, '+'}, {103, '+'}, {104, 'b'}},
         600,
         "a+++b",
         false},
    };
    for (const EscapeCase& c : cases) {
        modem_reset(&m);
        modem_set_dtr(&m, true, 0);
        call_up(0);
        for (auto [at, byte] : c.bytes) {
            // Time moves on before the byte that arrives at it, so a gap is seen before the byte
            // that ends it.
            modem_tick(&m, at);
            modem_from_chip(&m, static_cast<uint8_t>(byte), at);
        }
        modem_tick(&m, c.quiet_until);
        EXPECT_EQ(sent(), c.data) << c.name;
        EXPECT_EQ(m.mode, c.escaped ? ModemMode::command : ModemMode::online) << c.name;
        EXPECT_EQ(take(), c.escaped ? kOk : "") << c.name;
        // An escape changes the mode but leaves the call up.
        EXPECT_TRUE(m.call_up) << c.name;
    }
}

// S12=10 means ten fiftieths, 20 hundredths, so "***" at 600 escapes at 620 and not at 619. S2=42
// is the asterisk, after which "+++" passes as data. The O at the end of each settings line goes
// back online with the new values in force.
TEST_F(ModemModel, S2AndS12ChooseTheEscape) {
    call_up(0);
    type("+++", 200);
    modem_tick(&m, 300);
    type("ATS2=42S12=10O\r", 300);
    take();
    type("+++", 400);
    modem_tick(&m, 500);
    EXPECT_EQ(sent(), "+++");
    EXPECT_EQ(m.mode, ModemMode::online);
    type("***", 600);
    modem_tick(&m, 619);
    EXPECT_EQ(m.mode, ModemMode::online);
    modem_tick(&m, 620);
    EXPECT_EQ(m.mode, ModemMode::command);
    EXPECT_EQ(sent(), "");
    // S2 above 127: no escape at all.
    type("ATS2=200O\r", 700);
    take();
    type(std::string(3, static_cast<char>(200)), 900);
    modem_tick(&m, 1100);
    EXPECT_EQ(sent(), std::string(3, static_cast<char>(200)));
    EXPECT_EQ(m.mode, ModemMode::online);
}

// Carrier follows the call and not the mode: it stays on after the escape and drops with ATH or
// when the far end closes.
TEST_F(ModemModel, HangUpAndTheFarEndsClose) {
    call_up(0);
    EXPECT_TRUE(modem_dcd(&m));
    type("+++", 200);
    modem_tick(&m, 300);
    EXPECT_EQ(take(), kOk);
    EXPECT_TRUE(modem_dcd(&m));
    EXPECT_EQ(type("ATH\r", 400), kOk);  // no NO CARRIER for a hang-up asked for
    EXPECT_EQ(m.request, ModemRequest::hang_up);
    EXPECT_FALSE(m.call_up);
    EXPECT_FALSE(modem_dcd(&m));
    call_up(500);
    modem_call_ended(&m);
    EXPECT_EQ(take(), kNoCarrier);
    EXPECT_EQ(m.mode, ModemMode::command);
    EXPECT_FALSE(modem_dcd(&m));
    // &C0: carrier on, call or not.
    type("AT&C0\r");
    EXPECT_TRUE(modem_dcd(&m));
}

// DTR low for exactly kModemDtrHundredths does nothing yet; 150 is long enough. &D1 acts like an
// escape and keeps the call, &D2 hangs up and says so, and &D3 hangs up without a word.
TEST_F(ModemModel, DtrLowLongEnoughActsAsAmpersandDSays) {
    struct Case {
        int d;
        uint64_t low_for;
        bool call_up;
        ModemMode mode;
        const char* told;
    };
    const std::vector<Case> cases = {
        {2, kModemDtrHundredths, true, ModemMode::online, ""},  // a blip
        {0, 150, true, ModemMode::online, ""},
        {1, 150, true, ModemMode::command, "\r\nOK\r\n"},
        {2, 150, false, ModemMode::command, "\r\nNO CARRIER\r\n"},
        {3, 150, false, ModemMode::command, ""},
    };
    for (const Case& c : cases) {
        modem_reset(&m);
        modem_set_dtr(&m, true, 0);
        call_up(0);
        type("+++", 200);
        modem_tick(&m, 300);
        // S7=9 is a marker: it survives unless &D3 resets the settings, which brings back 50.
        type("AT&D" + std::to_string(c.d) + "S7=9O\r", 300);
        take();
        modem_set_dtr(&m, false, 400);
        modem_tick(&m, 400 + c.low_for);
        modem_set_dtr(&m, true, 400 + c.low_for);
        // A late tick with DTR up again shows that a blip leaves nothing behind to act afterwards.
        modem_tick(&m, 1000);
        EXPECT_EQ(m.call_up, c.call_up) << c.d;
        EXPECT_EQ(m.mode, c.mode) << c.d;
        EXPECT_EQ(take(), c.told) << c.d;
        EXPECT_EQ(m.request == ModemRequest::hang_up, !c.call_up) << c.d;
        // &D3 reset the settings too.
        EXPECT_EQ(m.s[7], c.d == 3 ? 50 : 9) << c.d;
    }
}

TEST_F(ModemModel, CallersRingAndAreAnsweredByAtaOrAfterS0Rings) {
    // Without this ATA has nobody to answer and gives NO CARRIER, as in the command table above.
    m.can_answer = true;
    m.echo = false;
    modem_caller_waits(&m, 1000);
    EXPECT_TRUE(modem_busy(&m));
    modem_tick(&m, 1000);
    EXPECT_EQ(take(), kRing);
    modem_tick(&m, 1000 + kModemRingHundredths - 1);
    EXPECT_EQ(take(), "");
    modem_tick(&m, 1000 + kModemRingHundredths);
    EXPECT_EQ(take(), kRing);
    EXPECT_EQ(type("ATS1?\r"), "\r\n002\r\n" + kOk);
    // S0=0: rings go on, unanswered, until ATA.
    for (int i = 0; i < 5; ++i) modem_tick(&m, 3000 + i * kModemRingHundredths);
    EXPECT_EQ(m.request, ModemRequest::none);
    take();
    // ATA, like a dial, stays silent until modem_call_made reports the outcome.
    EXPECT_EQ(type("ATA\r"), "");
    EXPECT_EQ(m.request, ModemRequest::answer);
    m.request = ModemRequest::none;
    modem_call_made(&m, 9000);
    EXPECT_EQ(take(), "\r\nCONNECT\r\n");
    EXPECT_TRUE(modem_dcd(&m));

    // S0=2: answered at the second ring.
    modem_reset(&m);
    m.can_answer = true;
    modem_set_dtr(&m, true, 0);
    // The first ring comes with the tick at time 0 and the second one ring period later, and that
    // second ring raises the answer request.
    m.s[0] = 2;
    modem_caller_waits(&m, 0);
    modem_tick(&m, 0);
    EXPECT_EQ(m.request, ModemRequest::none);
    modem_tick(&m, kModemRingHundredths);
    EXPECT_EQ(m.request, ModemRequest::answer);
    EXPECT_EQ(take(), kRing + kRing);

    // DTR low: no answer; a caller that leaves stops the rings.
    modem_reset(&m);
    m.can_answer = true;
    modem_set_dtr(&m, false, 0);
    // With S0=1 the first ring would be answered if DTR were up.
    m.s[0] = 1;
    modem_caller_waits(&m, 0);
    modem_tick(&m, 0);
    EXPECT_EQ(m.request, ModemRequest::none);
    modem_caller_left(&m);
    take();
    modem_tick(&m, 10 * kModemRingHundredths);
    EXPECT_EQ(take(), "");
    EXPECT_FALSE(modem_busy(&m));
}

struct DialCase {
    const char* dial;
    const char* book;
    // When false, the three fields after it are fillers that the loop does not compare.
    bool found;
    const char* host;
    const char* port;
    bool telnet;
};

// Numbers match by their digits, so "555 12-34" finds 555-1234 and 012345 finds (0)12-345. Without
// a port 23 is used, and 0 and 70000 lie outside the valid range. An IPv6 address needs brackets
// to carry a port: bare ::1 is all host. A target speaks telnet unless its entry says raw.
TEST(ModemDial, HostsAndPhoneBookNumbers) {
    // The cases keep pointers into this string, so it must outlive them unchanged.
    const std::string book =
        "# the numbers we call\n"
        "555-1234   bbs.example:2323\n"
        "(0)12-345  127.0.0.1:6000 raw   # a gateway\n"
        "777        other.example telnet\n"
        "888        bad.example smoke\n"
        "# 999 hidden.example\n";
    const std::vector<DialCase> cases = {
        {"127.0.0.1:2323", "", true, "127.0.0.1", "2323", true},
        {"bbs.example", "", true, "bbs.example", "23", true},
        {"[::1]:99", "", true, "::1", "99", true},
        {"::1", "", true, "::1", "23", true},
        {"5551234", book.c_str(), true, "bbs.example", "2323", true},
        {"555 12-34", book.c_str(), true, "bbs.example", "2323", true},
        {"012345", book.c_str(), true, "127.0.0.1", "6000", false},
        {"777", book.c_str(), true, "other.example", "23", true},
        {"888", book.c_str(), false, "", "", true},  // unknown kind: no entry
        {"999", book.c_str(), false, "", "", true},  // a comment
        {"5551234", "", false, "", "", true},        // no book, and no host
        {"host:0", "", false, "", "", true},
        {"host:70000", "", false, "", "", true},
        {"host:", "", false, "", "", true},
        {"[::1", "", false, "", "", true},
    };
    for (const DialCase& c : cases) {
        DialTarget target;
        EXPECT_EQ(modem_dial_target(c.dial, c.book, &target), c.found) << c.dial;
        if (!c.found) continue;
        EXPECT_EQ(target.host, c.host) << c.dial;
        EXPECT_EQ(target.port, c.port) << c.dial;
        EXPECT_EQ(target.telnet, c.telnet) << c.dial;
    }
}

}  // namespace
