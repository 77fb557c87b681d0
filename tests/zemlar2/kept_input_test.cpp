// What the remote sent and the program had not shown when it handed over (a
// Submit, the Autopilot menu's compile, EXE) is there for it after the
// restart: ZEMLAR.SAV carries it behind the image. A ZEMLAR.SAV of the image
// alone still loads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "autopilot_support.h"
#include "platform/process.h"
#include "zemlar2/autopilot/autopilot.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/serial/time_base.h"
#include "zemlar2/startup/program.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace autopilot_testing;
using testing_zemlar::file_exists;
using testing_zemlar::read_file;
using testing_zemlar::write_file;
using zemlar2::session;

const std::string kBanner = "Welcome to the host\r\nlogin: ";
constexpr size_t kImageBytes = sizeof(zemlar2::SessionImage);

// Bytes waiting in remote_input, in order, without taking them.
std::string waiting_input() {
    const zemlar2::RingBuffer& r = session().remote_input;
    std::string out;
    for (uint16_t p = r.out; p != r.in;) {
        p = static_cast<uint16_t>(p + 1);
        if (p == r.end) p = r.start;
        out.push_back(static_cast<char>(zemlar2::segment_byte(p)));
    }
    return out;
}

class KeptInput : public AutopilotBoard {
  protected:
    void SetUp() override {
        AutopilotBoard::SetUp();
        write_file(drive, "ZEMLAR.BAT", "ZEMLAR2 %1\r\n");
        session().default_drive = 1;
    }
    // The banner comes while nothing shows it (the user is in a menu): it
    // waits in remote_input.
    void banner_arrives() {
        transfer_testing::peer_send(kBanner);
        transfer_testing::run_transfer(
            [] {
                zemlar2::delay_ms(500);
                return 0;
            },
            1000);
        ASSERT_EQ(waiting_input(), kBanner);
    }
    // A hand-over; true when it ended the program.
    static bool hand_over(const char* command) {
        try {
            (void)zemlar2::submit_command(command, 0);
        } catch (const platform::ProcessEnd&) {
            return true;
        }
        return false;
    }
};

// A Submit (as the Autopilot menu's compile makes it): the restart has the
// banner waiting, and terminal mode shows it.
TEST_F(KeptInput, ABannerWaitingAtASubmitIsThereAfterTheRestart) {
    banner_arrives();
    ASSERT_TRUE(hand_over("ZEMCOMP LOGIN --map"));
    const std::string image = read_file(drive, "ZEMLAR.SAV");
    // The image as always, then the mark, the count and the bytes.
    ASSERT_EQ(image.size(), kImageBytes + 4 + kBanner.size());
    EXPECT_EQ(image.substr(kImageBytes, 2), "RI");
    EXPECT_EQ(static_cast<uint8_t>(image[kImageBytes + 2]), kBanner.size());
    EXPECT_EQ(image.substr(kImageBytes + 4), kBanner);

    testing_zemlar::RunResult run = testing_zemlar::run_program(
        {"ZEMLAR2"}, {{"Help Menu", testing_zemlar::Typed("1\r")}, {"login:", {}}});
    EXPECT_FALSE(run.stuck) << testing_zemlar::screen_rows()[0];
    EXPECT_TRUE(testing_zemlar::screen_contains("Welcome to the host"));
    EXPECT_FALSE(file_exists(drive, "ZEMLAR.SAV"));
}

// EXE: the script's WMA after the restart sees the banner that came before
// the hand-over.
TEST_F(KeptInput, ABannerWaitingAtAnExeIsSeenByTheScriptAfterIt) {
    write_script(drive, {"EXE(\"echo x\")", "WMA(\"login:\",5)", "PRO(\"/Nseen/N\")", "EXI()"});
    banner_arrives();
    bool ended = false;
    transfer_testing::run_transfer(
        [&] {
            try {
                zemlar2::run_autopilot();
            } catch (const platform::ProcessEnd&) {
                ended = true;
            }
            return 0;
        },
        6'000);
    ASSERT_TRUE(ended);
    EXPECT_GT(read_file(drive, "ZEMLAR.SAV").size(), kImageBytes);

    Trace trace;
    testing_zemlar::RunResult run = testing_zemlar::run_program({"ZEMLAR2", "AUTO"}, {}, 1000);
    EXPECT_FALSE(run.stuck);
    EXPECT_EQ(trace.result_of(1), 1) << trace.lines_of(1).size();
    EXPECT_EQ(trace.text_of(2), "\nseen\n");
}

// An image alone (as written before the bytes were kept), or followed by
// something that is not kept input, restarts with an empty remote_input;
// kept bytes beyond what the buffer holds are dropped, the oldest kept.
TEST_F(KeptInput, OlderAndOddSessionFilesStillLoad) {
    banner_arrives();
    ASSERT_TRUE(hand_over("echo x"));
    const std::string saved = read_file(drive, "ZEMLAR.SAV");
    const std::string image = saved.substr(0, kImageBytes);
    struct Case {
        const char* what;
        std::string file;
        std::string expected;
    };
    std::string big = image + "RI";
    big.push_back(static_cast<char>(0x30));
    big.push_back(static_cast<char>(0x75));  // 30000 bytes said, 1000 there
    const std::string thousand = std::string(1000, 'b');
    big += thousand;
    const Case cases[] = {
        {"the image alone", image, ""},
        {"something else behind it", image + "garbage", ""},
        {"a count beyond the bytes there", big, thousand},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(drive, "ZEMLAR.SAV", c.file);
        testing_zemlar::RunResult run = testing_zemlar::run_program({"ZEMLAR2"}, {}, 10);
        EXPECT_FALSE(run.ended);
        EXPECT_FALSE(file_exists(drive, "ZEMLAR.SAV"));
        // What fits the buffer, from the start.
        const std::string waiting = waiting_input();
        EXPECT_EQ(waiting, c.expected.substr(0, waiting.size()));
        EXPECT_EQ(waiting.size(),
                  std::min<size_t>(c.expected.size(), zemlar2::settings().remote_buffer_size - 1u));
    }
}

}  // namespace
