// The current setup: its defaults, the buffers it lays out and the port it
// programs. The record itself (every line, display, memory, port and
// handshake option, copied whole to and from the setup store) lies with the
// program's state.
#pragma once

#include <cstdint>

#include "zemlar2/state/setup_record.h"

namespace zemlar2 {

// Values of eight fields kept before the Setup Menu, compared afterwards.
struct KeptSettings {
    uint8_t port_address;
    uint16_t baud_rate;
    uint8_t char_bits;
    uint8_t stop_bits;
    uint8_t parity;
    uint8_t online_mask;
    uint16_t remote_buffer_size;
    uint16_t printer_buffer_size;
};

// Writes the built-in DEFAULT values into the Settings (markers untouched).
void load_standard_defaults();
// Lays out remote_input and printer_output below memory_top and recomputes
// the save-file memory's top.
void lay_out_buffers(uint16_t previous_remote_buffer_size);
// Sets save_memory_top and recomputes the save capacity; returns the old top.
uint16_t set_save_memory_top(uint16_t new_top);
// The eight fields as they are now, for a later apply_setup.
KeptSettings keep_settings();
// With interrupts off: the port programmed and the buffers laid out when
// asked, the interrupt routine attached when asked, and the outgoing
// handshake left at its send level (the rest of the program expects it there
// whenever no hold reason is recorded).
void apply_port_settings(bool program, bool lay_out, uint16_t previous_remote_buffer_size,
                         bool attach);
// Applies a changed setup to the port, the buffers and the interrupt routine.
void apply_setup(const KeptSettings& kept);
// At start-up everything is applied: the port programmed, the buffers laid out.
void apply_setup_at_start();
// The start-up load: DEFAULT, or STANDARD from the store given (or none).
void load_setup_at_start(int store_handle, const uint8_t* store_buffer);

}  // namespace zemlar2
