// A board for the serial driver's tests: scripted lines on both built-in
// ports (and on a USART when a test asks for one), a fresh data segment with
// the DEFAULT setup, and the machine state saved as the program saves it
// first thing at start-up.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/lines.h"
#include "program_harness.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/serial/port.h"
#include "zemlar2/state/data_segment.h"

namespace serial_support {

// The USART's base and slave input in the tests that use one.
constexpr uint16_t kUsartBase = 0x60;
constexpr int kUsartIrq = 5;

// Puts the board at power-on with scripted lines, and the program's state
// as after port_save_machine_state on a fresh data segment.
inline void fresh_board(bool with_usart) {
    platform::interrupts_enable(false);
    platform::port_trace(false);
    platform::lines_close_all();
    platform::lines_reset_configuration();
    if (with_usart) {
        std::string error;
        char value[32];
        std::snprintf(value, sizeof value, "0x%X=none,irq=%d", kUsartBase, kUsartIrq);
        EXPECT_TRUE(platform::lines_configure("--usart", value, &error)) << error;
    }
    platform::machine_reset();
    platform::scripted_attach(platform::LinePort::a);
    platform::scripted_attach(platform::LinePort::b);
    if (with_usart) platform::scripted_attach(platform::LinePort::usart);
    testing_zemlar::fresh_program_state();
    zemlar2::port_save_machine_state();
}

// Puts everything back for the next test.
inline void close_board() {
    platform::interrupts_enable(false);
    platform::port_trace(false);
    platform::lines_close_all();
    platform::lines_reset_configuration();
    platform::machine_reset();
}

// Runs service points: each moves at most one waiting byte into each chip.
inline void pump(int service_points) {
    for (int i = 0; i < service_points; ++i) platform::service_point();
}

// Bytes that arrive on a scripted line now.
inline void arrive(platform::LinePort port, const std::string& bytes) {
    platform::scripted_arrive(port, platform::clock_monotonic_hundredths(), bytes);
}

// What a ring holds, without taking it.
inline std::string ring_text(const zemlar2::RingBuffer& ring) {
    std::string text;
    uint16_t at = ring.out;
    while (at != ring.in) {
        at = static_cast<uint16_t>(at + 1);
        if (at == ring.end) at = ring.start;
        text.push_back(static_cast<char>(zemlar2::segment_byte(at)));
    }
    return text;
}

// Takes everything from a ring.
inline std::string ring_take(zemlar2::RingBuffer& ring) {
    std::string text;
    uint8_t byte = 0;
    while (zemlar2::ring_get(ring, &byte)) text.push_back(static_cast<char>(byte));
    return text;
}

// Test fixture: the board without a USART, started fresh for every test.
class SerialBoard : public ::testing::Test {
  protected:
    void SetUp() override { fresh_board(false); }
    void TearDown() override { close_board(); }
};

}  // namespace serial_support
