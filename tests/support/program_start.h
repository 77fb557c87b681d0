// Where the in-process runs of the program start, in the tests and the fuzz
// targets alike: the state a fresh start leaves on the virtual clock, and
// port B programmed on a scripted line.
#pragma once

#include <cstring>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/lines.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/keyboard.h"
#include "zemlar2/serial/port.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/state/data_segment.h"

namespace program_start {

// A zeroed data segment with the DEFAULT setup and the buffers laid out, the
// virtual clock at noon, the screen cleared.
inline void fresh_program_state() {
    // A run the last test left in the middle of drawing the 25th line ends.
    platform::console_program_ended();
    std::memset(&zemlar2::data_segment, 0, sizeof zemlar2::data_segment);
    platform::clock_use_virtual(12 * 360000, platform::DosDate{2026, 12, 22, 2});
    zemlar2::reset_console();
    zemlar2::load_standard_defaults();
    zemlar2::clear_screen();
    zemlar2::session().save_buffer_start = zemlar2::kHeapStart;
    zemlar2::session().save_fill = zemlar2::kHeapStart;
    zemlar2::bind_key_queue();
    zemlar2::lay_out_buffers(0);
}

// Fresh chips, port B on a scripted line whose far end is peer, programmed
// and on its interrupt; interrupts on.
inline void attach_scripted_port_b(platform::ScriptedPeer peer) {
    platform::interrupts_enable(false);
    platform::lines_reset_configuration();
    platform::machine_reset();
    platform::scripted_attach(platform::LinePort::b);
    platform::scripted_set_peer(platform::LinePort::b, peer);
    zemlar2::port_save_machine_state();
    zemlar2::port_program();
    zemlar2::port_attach_interrupt();
    platform::interrupts_enable(true);
}

}  // namespace program_start
