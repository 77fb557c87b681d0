// An idle program on a live line: at the main menu and in terminal mode the
// only timed work is the connect clock, so the machine sleeps until it is due
// (a second at most) instead of waking every hundredth; the clock still moves
// on the exact hundredth and a key is answered in the hundredth after it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/lines.h"
#include "program_harness.h"
#include "tests/support/loopback.h"
#include "zemlar2/screen/console_kit.h"

namespace {

using namespace testing_zemlar;
using platform::LinePort;

// What the idle moments saw: when the connect clock's text changed, and when
// a key typed was answered (the screen changed, or the key reached the peer).
struct Watch {
    bool on = false;
    std::string clock_text;
    std::vector<uint32_t> clock_changes;  // virtual hundredths
    std::vector<std::string> at_key;      // the screen when the key was typed
    uint32_t key_at = 0;
    uint32_t answered_at = 0;
    int peer = -1;  // watched for the key when not -1
};
Watch watch;

void look() {
    if (!watch.on) return;
    std::string clock = console_row(zemlar2::kMessageRow).substr(74);
    if (clock != watch.clock_text) {
        watch.clock_text = clock;
        watch.clock_changes.push_back(platform::clock_hundredths());
    }
    if (watch.at_key.empty() || watch.answered_at != 0) return;
    char byte = 0;
    bool answered = watch.peer >= 0 ? recv(watch.peer, &byte, 1, MSG_DONTWAIT) == 1
                                    : screen_rows() != watch.at_key;
    if (answered) watch.answered_at = platform::clock_hundredths();
}

class IdleOnALiveLine : public ::testing::Test {
  protected:
    void SetUp() override {
        static bool hooked = false;
        if (!hooked) platform::idle_add_hook(look);
        hooked = true;
        watch = Watch{};
        int port = 0;
        listener = loopback::listen_on_free_port(&port);
        ASSERT_GE(listener, 0);
        std::string error;
        ASSERT_TRUE(
            platform::line_open(LinePort::b, "tcp:127.0.0.1:" + std::to_string(port), &error))
            << error;
        peer = accept(listener, nullptr, nullptr);
        ASSERT_GE(peer, 0);
        drive = make_drive();
    }
    void TearDown() override {
        watch.on = false;
        platform::line_close(LinePort::b);
        platform::scripted_attach(LinePort::b);
        if (peer >= 0) close(peer);
        if (listener >= 0) close(listener);
    }
    int listener = -1;
    int peer = -1;
    Drive drive;
};

TEST_F(IdleOnALiveLine, TheMachineSleepsTillTheConnectClockIsDueAndItStaysExact) {
    uint64_t sleeps = 0;
    std::vector<Step> steps{{"Help Menu", {}, [&] {
                                 watch.on = true;
                                 sleeps = platform::idle_sleeps();
                             }}};
    // Twenty seconds at the main menu with the carrier up.
    RunResult run = run_program({"ZEMLAR2"}, steps, 2000);
    ASSERT_FALSE(run.stuck) << run.stuck_on;
    uint64_t slept = platform::idle_sleeps() - sleeps;
    EXPECT_LE(slept, 40u) << "a sleep a second, and one more where the clock is due";
    // Every five seconds on the hundredth, however long the sleeps between.
    ASSERT_GE(watch.clock_changes.size(), 4u);
    for (size_t i = 2; i < watch.clock_changes.size(); ++i)
        EXPECT_EQ(watch.clock_changes[i] - watch.clock_changes[i - 1], 500u) << i;
}

TEST_F(IdleOnALiveLine, AKeyTypedInALongSleepIsTakenInTheNextHundredth) {
    struct Case {
        const char* where;
        std::vector<Step> before;
        std::vector<std::string> key;
        bool to_the_line;  // else it changes the screen
    };
    const Case cases[] = {
        {"main menu", {{"Help Menu", {}}}, Typed("5"), false},
        {"terminal mode", {{"Help Menu", Typed("1\r")}, {"", {}}}, Typed("x"), true},
    };
    for (const Case& c : cases) {
        watch = Watch{};
        if (c.to_the_line) watch.peer = peer;
        std::vector<Step> steps = c.before;
        // Long enough at rest for the sleeps to last their second.
        steps.push_back({"", {}, [] { watch.on = true; }});
        for (int i = 0; i < 300; ++i) steps.push_back({"", {}});
        steps.push_back({"", c.key, [] {
                             watch.at_key = screen_rows();
                             watch.key_at = platform::clock_hundredths();
                         }});
        RunResult run = run_program({"ZEMLAR2"}, steps, 300);
        ASSERT_FALSE(run.stuck) << c.where;
        ASSERT_NE(watch.answered_at, 0u) << c.where << ": the key changed nothing";
        EXPECT_LE(watch.answered_at - watch.key_at, 1u) << c.where;
    }
}

}  // namespace
