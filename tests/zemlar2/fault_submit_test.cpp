// Submit under a full disk, a failed read and a hang-up at every point: a
// capture is written, Submit hands over (ZEMLAR.SAV and the four lines of
// ZEMLAR.BAT), the batch file starts the program again, which continues the
// session and quits. ZEMLAR.BAT is always one of its two whole texts, the
// image is whole when the hand-over happened and gone when it did not, and
// the capture reached its file or the user was told.
#include <gtest/gtest.h>

#include <string>

#include "fault_board.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/lines.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace fault_testing;
using namespace testing_zemlar;
using platform::Fault;

const std::string kCaptured = "line one\r\nline two\r\n";
const std::string kOneLine = "ZEMLAR2 %1\r\n";
const std::string kHandOver = "ZEMLAR2 %1\r\necho hi\r\nA:\r\nZEMLAR\r\n";

class SubmitFaults : public FaultBoard {
  protected:
    // The first run: capture, then Submit; the program quits if Submit fails.
    void hand_over() {
        auto remote_talks = [] {
            uint64_t now = platform::clock_monotonic_hundredths();
            platform::scripted_arrive(platform::LinePort::b, now + 5, kCaptured);
            at_time(now + 60, [] { platform::console_push_key("\x1b~"); });
        };
        first = run({{"Help Menu", Typed("4\r")},
                     {"Set Save Menu", Typed("1\rcap.txt\rQ\r")},
                     {"Save File      : CAP.TXT", Typed("1\r")},
                     {"f8:FKEY", Key("\x1bW"), remote_talks},
                     {"Help Menu", Typed("8\r")},
                     {"Enter DOS command line:", Typed("echo hi\r")},
                     {"Help Menu", Typed("10\r")}});
        batch_after_first = read_file(drive, "ZEMLAR.BAT");
        image_after_first = file_exists(drive, "ZEMLAR.SAV") ? read_file(drive, "ZEMLAR.SAV").size()
                                                             : std::string::npos;
    }
    // The batch file's last line starts the program again, which quits.
    void play() {
        hand_over();
        second = ProgramRun{};
        handed_over = batch_after_first == kHandOver;
        if (handed_over) second = run({{"Help Menu", Typed("10\r")}});
    }

    ProgramRun first, second;
    std::string batch_after_first;
    size_t image_after_first = 0;
    bool handed_over = false;
};

TEST_F(SubmitFaults, TheBatchFileAndTheImageAreWholeOrTheFailureIsTold) {
    Session submit{"submit", [&] { fresh(); }, [&] { play(); }, nullptr};
    submit.judge = [&](Fault fault, uint32_t) {
        std::string cap = read_file(drive, "CAP.TXT");
        EXPECT_FALSE(file_exists(drive, "ZEMLAR.$BA"));
        expect_restored(first);
        expect_restored(second);
        EXPECT_FALSE(first.result.stuck) << first.result.stuck_on;
        EXPECT_FALSE(second.result.stuck) << second.result.stuck_on;
        if (fault == Fault::none) {
            EXPECT_TRUE(handed_over);
            EXPECT_TRUE(second.result.ended);
            EXPECT_EQ(cap, kCaptured + "\x1a");
            EXPECT_TRUE(was_shown(second.shown, "Save File      : CAP.TXT"));
        }
        // Never a batch file cut short or an image without its batch lines.
        EXPECT_TRUE(batch_after_first == kHandOver || batch_after_first == kOneLine)
            << batch_after_first;
        if (handed_over) {
            EXPECT_EQ(image_after_first, sizeof(zemlar2::SessionImage));
        } else {
            EXPECT_EQ(image_after_first, std::string::npos);
        }
        if (second.result.stopped && file_exists(drive, "ZEMLAR.SAV")) {
            // Stopped as the restart began, before it took the image: the
            // next start finds the hand-over as it was left.
            EXPECT_EQ(read_file(drive, "ZEMLAR.BAT"), kHandOver);
            EXPECT_EQ(read_file(drive, "ZEMLAR.SAV").size(), sizeof(zemlar2::SessionImage));
            return Verdict::whole;
        }
        if (handed_over) {
            EXPECT_EQ(read_file(drive, "ZEMLAR.BAT"), kOneLine);
        }
        EXPECT_FALSE(file_exists(drive, "ZEMLAR.SAV"));
        bool submit_failed_told = was_shown(first.shown, "Error while saving program status") ||
                                  was_shown(first.shown, "Could not create batch file on A:");
        bool stopped_first = fault == Fault::hangup_signal && !handed_over;
        if (!handed_over && !stopped_first) {
            EXPECT_TRUE(submit_failed_told);
        }

        bool disk_told = was_shown(first.shown, "WARNING -- DISK FULL; closing CAP.TXT") ||
                         was_shown(first.shown, "Error while closing CAP.TXT") ||
                         was_shown(second.shown, "Error while closing CAP.TXT");
        // A restart that could not read the image starts fresh without a
        // word, as start-up does with an unreadable ZEMLAR.SAV: the capture
        // is in its file, but nobody closes it with its end mark.
        bool fresh_restart = handed_over && !was_shown(second.shown, "Save File      : CAP.TXT");
        if (cap == kCaptured + "\x1a") return Verdict::whole;
        std::string data = cap;
        if (!data.empty() && data.back() == '\x1a') data.pop_back();
        EXPECT_TRUE(is_prefix(data, kCaptured)) << cap;
        if (fault == Fault::hangup_signal) {
            // Ended as Quit ends, before or after the hand-over.
            if (!file_exists(drive, "CAP.TXT")) return Verdict::whole;
            EXPECT_EQ(cap.back(), '\x1a');
            return Verdict::whole;
        }
        if (fault == Fault::read_error && fresh_restart) {
            EXPECT_EQ(cap, kCaptured);
            return Verdict::whole;
        }
        EXPECT_TRUE(disk_told || submit_failed_told) << cap;
        return Verdict::reported;
    };
    EXPECT_GT(sweep(submit, {kDiskFull, kReadError, kHangUp}), 0);
}

}  // namespace
