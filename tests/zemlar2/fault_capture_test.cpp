// A capture in terminal mode under every fault at every point: the save
// file is made in Set Save, SAVE starts the capture, STORE writes the first
// part, leaving terminal mode the second, and Quit closes the file. The
// file holds every byte that was shown while capture was on, or the user
// was told why not.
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

std::string lines_of(const char* word, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(word) + " " + std::to_string(i) + "\r\n";
    return text;
}

const std::string kFirst = lines_of("alpha", 8);
const std::string kSecond = lines_of("bravo", 8);
const std::string kCaptured = kFirst + kSecond;

// Bytes in a ring, not yet taken.
uint16_t waiting_in(const zemlar2::RingBuffer& ring) {
    return static_cast<uint16_t>(ring.end - ring.start - 1 - ring.free);
}

class CaptureFaults : public FaultBoard {
  protected:
    ProgramRun session() {
        auto remote_talks = [] {
            uint64_t now = platform::clock_monotonic_hundredths();
            platform::scripted_arrive(platform::LinePort::b, now + 5, kFirst);
            platform::scripted_arrive(platform::LinePort::b, now + 50, kSecond);
            at_time(now + 40, [] { platform::console_push_key("\x1bP"); });   // STORE
            at_time(now + 150, [] { platform::console_push_key("\x1b~"); });  // leave
        };
        std::vector<std::string> name = Typed("1\rcap.txt\rQ\r");
        return run({{"Help Menu", Typed("4\r")},
                    {"Set Save Menu", name},
                    {"Save File      : CAP.TXT", Typed("1\r")},
                    {"f8:FKEY", Key("\x1bW"), remote_talks},
                    {"Help Menu", Typed("10\r")}});
    }
};

TEST_F(CaptureFaults, EveryByteShownIsInTheFileOrTheLossIsTold) {
    ProgramRun r;
    std::string whole;
    Session capture{"capture", [&] { fresh(); }, [&] { r = session(); }, nullptr};
    capture.judge = [&](Fault fault, uint32_t n) {
        std::string file = read_file(drive, "CAP.TXT");
        const zemlar2::SessionImage& s = zemlar2::session();
        if (fault == Fault::none) {
            whole = file;
            EXPECT_TRUE(r.result.ended);
            EXPECT_EQ(file, kCaptured + "\x1a");
            expect_restored(r);
            return Verdict::whole;
        }
        expect_restored(r);
        EXPECT_FALSE(r.result.stuck) << r.result.stuck_on;
        if (file == whole) return Verdict::whole;
        bool disk_full_told = was_shown(r.shown, "WARNING -- DISK FULL; closing CAP.TXT") ||
                              was_shown(r.shown, "Error while closing CAP.TXT");
        std::string data = file;
        if (!data.empty() && data.back() == '\x1a') data.pop_back();
        switch (fault) {
            case Fault::disk_full:
                // What reached the disk is a true front part, and the loss was told.
                EXPECT_TRUE(is_prefix(data, kCaptured)) << data;
                EXPECT_TRUE(disk_full_told);
                break;
            case Fault::line_drop:
                // Everything before the drop was shown and is kept.
                EXPECT_EQ(file, kCaptured.substr(0, n - 1) + "\x1a");
                return Verdict::whole;
            case Fault::line_corrupt: {
                // One byte changed (or taken as a control), the rest kept,
                // and the receive error counted for the main menu.
                size_t at = n - 1;
                EXPECT_EQ(data.substr(0, at), kCaptured.substr(0, at));
                EXPECT_GE(data.size() + 1, kCaptured.size());
                size_t tail = kCaptured.size() - at - 1;
                EXPECT_EQ(data.substr(data.size() - tail), kCaptured.substr(at + 1));
                EXPECT_TRUE(was_shown(r.shown, "Errors received: 1"));
                break;
            }
            case Fault::line_flood: {
                // The burst is kept up to what the buffer could hold; any
                // byte the full buffer lost is told as an overflow.
                EXPECT_EQ(data.substr(0, n), kCaptured.substr(0, n));
                size_t burst = data.find_first_not_of('F', n);
                if (burst == std::string::npos) burst = data.size();
                std::string rest = data.substr(burst);
                bool all_kept = burst - n == platform::kFloodBytes && rest == kCaptured.substr(n);
                if (!all_kept) {
                    EXPECT_TRUE(was_shown(r.shown, "Memory Overflow!"));
                }
                break;
            }
            case Fault::hangup_signal: {
                // Ended as Quit ends: what capture took (all that was shown)
                // is in the file, closed with its mark.
                uint32_t received = counted_in_play().received;
                uint32_t taken = received ? received - waiting_in(s.remote_input) : 0;
                if (file.empty()) {
                    EXPECT_EQ(taken, 0u);
                } else {
                    EXPECT_EQ(file, kCaptured.substr(0, taken) + "\x1a");
                }
                return Verdict::whole;
            }
            default:
                ADD_FAILURE() << "no such fault in this session";
                break;
        }
        return Verdict::reported;
    };
    EXPECT_GT(sweep(capture, {kDiskFull, kReadError, kLineDrop, kLineFlood, kLineCorrupt, kHangUp}),
              0);
}

}  // namespace
