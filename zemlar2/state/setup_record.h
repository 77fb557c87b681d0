// The Settings record and the SetupRecord that frames it: the current setup
// as the session image holds it and the setup store keeps it.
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

}  // namespace zemlar2
