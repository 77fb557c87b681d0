// Waits in fixed steps take a received byte when it comes, and last exactly
// as long as before when nothing comes.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "serial_line_support.h"
#include "zemlar2/serial/time_base.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/transfer/block_send.h"

namespace {

using namespace serial_support;
using namespace zemlar2;
using platform::LinePort;

class SerialWait : public SerialBoard {
  protected:
    void SetUp() override {
        SerialBoard::SetUp();
        platform::clock_use_virtual(100, platform::DosDate{1990, 5, 1, 0});
        apply_setup_at_start();
    }
    // Virtual hundredths that the call took.
    template <typename Call>
    uint64_t hundredths_of(Call call) {
        uint64_t before = platform::clock_monotonic_hundredths();
        call();
        return platform::clock_monotonic_hundredths() - before;
    }
};

TEST_F(SerialWait, AStepEndsWhenAByteComes) {
    RingBuffer& ring = session().remote_input;
    // Nothing arrives: the whole step, as delay_ms.
    EXPECT_EQ(hundredths_of([&] { delay_ms_or_arrival(10, ring); }), 1u);
    EXPECT_EQ(hundredths_of([&] { delay_ms_or_arrival(500, ring); }), 50u);
    // A byte on the line ends the step before its hundredth is over.
    arrive(LinePort::b, "x");
    EXPECT_EQ(hundredths_of([&] { delay_ms_or_arrival(10, ring); }), 0u);
    EXPECT_EQ(ring_take(ring), "x");
    // One that comes later ends it when it comes.
    platform::scripted_arrive(LinePort::b, platform::clock_monotonic_hundredths() + 7, "y");
    EXPECT_EQ(hundredths_of([&] { delay_ms_or_arrival(500, ring); }), 7u);
    EXPECT_EQ(ring_take(ring), "y");
}

TEST_F(SerialWait, AReplyIsTakenWhenItComesAndTheTimeOutStays) {
    int reply = 0;
    platform::scripted_arrive(LinePort::b, platform::clock_monotonic_hundredths() + 23, "\x06");
    EXPECT_EQ(hundredths_of([&] { reply = wait_for_response(1000); }), 23u);
    EXPECT_EQ(reply, 0x06);
    // With nothing coming: 100 steps of 10 ms, and the -1 of a time-out.
    EXPECT_EQ(hundredths_of([&] { reply = wait_for_response(1000); }), 100u);
    EXPECT_EQ(reply, -1);
}

}  // namespace
