// The current setup: every line, display, memory, port and handshake option,
// as one fixed record that is copied whole to and from the setup store.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/le.h"

namespace zemlar2 {

using shared::Le16;

// The Settings record, 47 bytes, packed in this order. Yes/no fields are 0 or
// 1; the three polarity fields are 00h or FFh.
struct Settings {
    uint8_t save_block_transfer;
    uint8_t auto_save;
    uint8_t append_lf;
    uint8_t save_xoff_xon;
    uint8_t xoff_out_char;
    uint8_t xon_out_char;
    uint8_t line_ack;
    uint8_t line_end_char;
    uint8_t line_ack_char;
    uint8_t send_block_transfer;
    uint8_t crlf_to_cr;
    Le16 char_delay_ms;
    uint8_t line_delay_tenths;
    uint8_t line_at_a_time;
    uint8_t transparent_line_end;
    uint8_t wait_char;
    uint8_t honor_xoff_xon;
    uint8_t xoff_in_char;
    uint8_t xon_in_char;
    Le16 baud_rate;
    uint8_t char_bits;
    uint8_t stop_bits;
    uint8_t parity;
    uint8_t full_duplex;
    uint8_t echo_received;
    uint8_t show_status_line;
    uint8_t tab_increment;
    uint8_t plain_text_display;
    uint8_t image_mode_display;
    uint8_t foreground_color;
    uint8_t background_color;
    Le16 remote_buffer_size;
    Le16 printer_buffer_size;
    uint8_t port_address;
    uint8_t port_irq;
    uint8_t carrier_mask;
    uint8_t carrier_active_high;
    uint8_t online_mask;
    uint8_t hangup_mask;
    uint8_t out_handshake_mask;
    uint8_t out_handshake_high;
    uint8_t in_handshake_mask;
    uint8_t in_handshake_high;
};
static_assert(sizeof(Settings) == 47);
static_assert(offsetof(Settings, char_delay_ms) == 11);
static_assert(offsetof(Settings, baud_rate) == 20);
static_assert(offsetof(Settings, remote_buffer_size) == 33);
static_assert(offsetof(Settings, printer_buffer_size) == 35);
static_assert(offsetof(Settings, port_address) == 37);
static_assert(offsetof(Settings, in_handshake_high) == 46);

// The marker word the program writes around every record it stores.
constexpr uint16_t kSetupMarker = 210;

// Settings framed by two marker words, as kept in the session and the store.
struct SetupRecord {
    Le16 lead_marker;
    Settings settings;
    Le16 trail_marker;
};
static_assert(sizeof(SetupRecord) == 51);

// A stored record is valid when its lead marker lies in this range.
constexpr bool setup_marker_valid(uint16_t marker) {
    return marker >= 200 && marker <= 210;
}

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
// True when the address lies inside the Settings record.
bool address_in_settings(const void* address);

}  // namespace zemlar2
