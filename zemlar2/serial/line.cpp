// Transmit path, flow control and modem control.
#include "zemlar2/serial/line.h"

#include "platform/cpu.h"
#include "platform/idle.h"
#include "zemlar2/screen/keyboard.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/screen/status_line.h"
#include "zemlar2/serial/port.h"
#include "zemlar2/serial/time_base.h"
#include "zemlar2/state/data_segment.h"

namespace zemlar2 {

namespace {

uint16_t base() {
    return session().port_base;
}
uint8_t read_status() {
    return platform::port_in(static_cast<uint16_t>(base() + 1));
}
bool is_8251() {
    return statics().port.is_8251 != 0;
}

// The bytes of remote_input after `out` up to and including `position`,
// when that is one of its unread bytes; 0 when it is not (taken already).
uint16_t unread_up_to(const RingBuffer& ring, uint16_t position) {
    const uint16_t size = static_cast<uint16_t>(ring.end - ring.start);
    if (size == 0) return 0;
    // A reset ring has size - 1 free, so whatever is missing from that is unread.
    const uint16_t unread = static_cast<uint16_t>(size - 1 - ring.free);
    // Distance from out to position, going round the end: with size 256 from offset 0, out 250 and
    // position 4 give 10. That counts only if at least 10 bytes are unread.
    const uint16_t ahead = static_cast<uint16_t>((position + size - ring.out) % size);
    return ahead <= unread ? ahead : 0;
}

// A modem input counts when (status XOR NOT polarity) AND mask is non-zero.
bool signal_present(uint8_t mask, uint8_t active_high) {
    // No mask means no signal is configured, and the input then counts as present.
    if (mask == 0) return true;
    // With several bits in the mask, one active signal is enough. For mask 0x80 active low, the
    // inverted polarity is 0xFF, so a status bit of 0 becomes 1 and counts.
    return ((read_status() ^ static_cast<uint8_t>(~active_high)) & mask) != 0;
}

}  // namespace

// On an 8251 the byte goes straight to the port once the status shows ready. Otherwise it is left
// in the one-byte slot tx_pending, which must first have been emptied elsewhere. Both waits have
// no time limit and poll the keyboard, so typed keys still reach the queue.
int send_char(uint8_t byte) {
    SessionImage& img = session();
    if (is_8251()) {
        while (!(read_status() & kStatusTxReady)) poll_keyboard();
        platform::port_out(base(), byte);
    } else {
        if (settings().in_handshake_mask != 0)
            while (!clear_to_send()) poll_keyboard();
        while (img.tx_pending != kTxSlotEmpty) poll_keyboard();
        // The slot is filled before the transmitter is enabled, so the byte is in place when
        // sending starts.
        img.tx_pending = byte;
        set_command_bits(kCommandTxEnable, kCommandTxEnable);
    }
    if (settings().char_delay_ms != 0) delay_ms(settings().char_delay_ms);
    return 1;
}

bool clear_to_send() {
    return signal_present(settings().in_handshake_mask, settings().in_handshake_high);
}

// With no carrier mask this is true at all times, so the connect clock runs, though
// draw_connect_clock does not highlight it.
bool carrier_present() {
    return signal_present(settings().carrier_mask, settings().carrier_active_high);
}

// Changes only the bits in mask: command 0x27 with mask 0x22 and value 0 becomes 0x05. Interrupts
// stay off between read and write so no other change to the register is lost. On an 8251 it does
// nothing.
void set_command_bits(uint8_t mask, uint8_t value) {
    if (is_8251()) return;
    uint16_t command_port = static_cast<uint16_t>(base() + 3);
    platform::interrupts_enable(false);
    uint8_t command = platform::port_in(command_port);
    platform::port_out(command_port, static_cast<uint8_t>((command & ~mask) | (value & mask)));
    platform::interrupts_enable(true);
}

void set_out_handshake(bool go) {
    Settings& s = settings();
    // Only these two bits may act as handshake lines; the trimmed mask is written back to the
    // settings.
    s.out_handshake_mask = s.out_handshake_mask & 0x22;
    uint8_t mask = s.out_handshake_mask;
    if (mask == 0) return;
    // The levels are complements, and set_command_bits ignores bits outside the mask. For mask
    // 0x20 active high, go sets the bit and stop clears it; active low does the reverse.
    uint8_t send_level = s.out_handshake_high ? mask : static_cast<uint8_t>(~mask);
    uint8_t stop_level = static_cast<uint8_t>(~send_level);
    set_command_bits(mask, go ? send_level : stop_level);
}

// Only the first reason really stops the remote; later ones just add their bit. It then watches up
// to `windows` periods and returns true at the first without an arrival. With windows 0 it returns
// false at once, without waiting.
bool hold_remote(uint8_t reasons, int windows) {
    SessionImage& img = session();
    const Settings& s = settings();
    if (img.hold_reasons == 0) {
        if (s.save_xoff_xon) {
            send_char(s.xoff_out_char);
            // xoff_sent and handshake_dropped record what was really done, so release_remote
            // undoes just that.
            img.xoff_sent = 1;
        }
        if (s.out_handshake_mask != 0) {
            set_out_handshake(false);
            img.handshake_dropped = 1;
        }
        img.hold_reasons = reasons;
        // A line that can hold its far end itself does, so a remote that
        // goes on regardless waits instead of overrunning remote_input.
        if (img.xoff_sent || img.handshake_dropped) platform::port_hold_remote(base(), true);
    } else {
        img.hold_reasons = static_cast<uint8_t>(img.hold_reasons | reasons);
    }
    for (int i = 0; i < windows; ++i)
        if (!ring_arrival_within(img.remote_input, 500)) return true;
    return false;
}

// The remote goes on only when the last reason is gone: if both input and printer were full,
// releasing one leaves it held.
void release_remote(uint8_t reasons) {
    SessionImage& img = session();
    const Settings& s = settings();
    platform::interrupts_enable(true);
    img.hold_reasons = static_cast<uint8_t>(img.hold_reasons & ~reasons);
    if (img.hold_reasons != 0) return;
    if (img.xoff_sent && s.save_xoff_xon) {
        send_char(s.xon_out_char);
        img.xoff_sent = 0;
    }
    if (img.handshake_dropped && s.out_handshake_mask != 0) {
        set_out_handshake(true);
        img.handshake_dropped = 0;
    }
    platform::port_hold_remote(base(), false);
}

// Remembers ring.in, the last byte stored when the end was noticed, as the boundary of the ended
// call. Bytes stored later lie beyond it and are not counted as left over.
void note_ended_call() {
    PortState& p = statics().port;
    const RingBuffer& ring = session().remote_input;
    if (platform::port_call_ended(base())) {
        ++p.calls_ended;
        p.ended_call_left = ring_not_empty(ring) ? 1 : 0;
        p.ended_call_end = ring.in;
    } else if (p.ended_call_left && unread_up_to(ring, p.ended_call_end) == 0) {
        // Shown: the ended call's bytes are all taken.
        p.ended_call_left = 0;
    }
}

void drop_ended_call() {
    note_ended_call();
    PortState& p = statics().port;
    if (!p.ended_call_left) return;
    p.ended_call_left = 0;
    RingBuffer& ring = session().remote_input;
    // Arrivals change the ring too, so the count and the move of out and free must be made as one
    // step.
    platform::interrupts_enable(false);
    const uint16_t gone = unread_up_to(ring, p.ended_call_end);
    if (gone != 0) {
        // Skips to the boundary and gives the space back: out 10 and boundary 25 free 15 bytes.
        // Anything received after the call ended stays unread.
        ring.out = p.ended_call_end;
        ring.free = static_cast<uint16_t>(ring.free + gone);
    }
    platform::interrupts_enable(true);
}

// Hold and release levels lie far apart so the remote is not stopped and started for every few
// bytes. Input is held below 250 free bytes, which leaves room for what still arrives; with a
// 4096-byte buffer it is released above 3896 free. The printer buffer works alike, with 100 for
// both margins.
void check_buffer_levels() {
    SessionImage& img = session();
    const Settings& s = settings();
    note_ended_call();
    if (img.hold_reasons & kHoldInputFull) {
        if (img.remote_input.free > static_cast<uint16_t>(s.remote_buffer_size - 200))
            release_remote(kHoldInputFull);
    } else if (img.remote_input.free < 250) {
        hold_remote(kHoldInputFull, 0);
    }
    if (img.hold_reasons & kHoldPrinterFull) {
        if (img.printer_output.free > static_cast<uint16_t>(s.printer_buffer_size - 100))
            release_remote(kHoldPrinterFull);
    } else if (img.printer_output.free < 100) {
        hold_remote(kHoldPrinterFull, 0);
    }
}

// Puts the two lines at their hang-up levels for a second and a half, then back to the online
// levels. It blocks for that whole time.
void hang_up() {
    if (is_8251()) return;
    delay_ms(10);
    set_command_bits(kCommandDtr | kCommandRts, settings().hangup_mask);
    delay_ms(1500);
    set_command_bits(kCommandDtr | kCommandRts, settings().online_mask);
}

void send_break() {
    uint16_t b = base();
    if (is_8251()) {
        // On an 8251 a read of this port gives the status, not the command, so the command must
        // come from the saved copy. The copy itself is not changed and restores the register after
        // the break.
        uint8_t shadow = statics().port.command_shadow;
        platform::port_out(static_cast<uint16_t>(b + 1),
                           static_cast<uint8_t>(shadow | kCommandBreak));
        delay_ms(1000);
        platform::port_out(static_cast<uint16_t>(b + 1), shadow);
        return;
    }
    uint16_t command_port = static_cast<uint16_t>(b + 3);
    platform::interrupts_enable(false);
    uint8_t command = platform::port_in(command_port);
    // The transmitter is enabled along with the break; the later call clears the break bit alone,
    // so it stays enabled.
    platform::port_out(command_port,
                       static_cast<uint8_t>(command | kCommandBreak | kCommandTxEnable));
    platform::interrupts_enable(true);
    delay_ms(1000);
    set_command_bits(kCommandBreak, 0);
}

// State 0 is at rest, 1 is counting, and 2 means the carrier went away a short while ago. The
// result is the time of day when the clock next needs attention, which get_key passes to
// quiet_until_clock_due.
uint32_t update_connect_clock() {
    SessionImage& img = session();
    bool carrier = carrier_present();
    if (carrier) {
        switch (img.clock_state) {
            case 0:
                img.clock_state = 1;
                img.clock_mark = time_of_day_hundredths();
                img.connect_seconds = 0;
                draw_connect_clock();
                break;
            case 1: {
                // Counts in whole five-second steps: 127 tenths give n = 2, so 10 seconds are
                // added and the mark moves on 1000 hundredths. The other 2.7 seconds stay for the
                // next step.
                int32_t n = tenths_since(img.clock_mark) / 50;
                if (n > 0) {
                    img.connect_seconds += static_cast<uint16_t>(5 * n);
                    img.clock_mark =
                        static_cast<uint32_t>(img.clock_mark + 500u * static_cast<uint32_t>(n));
                    // The mark stays a time of day.
                    if (img.clock_mark >= kHundredthsPerDay)
                        img.clock_mark = img.clock_mark - kHundredthsPerDay;
                    draw_connect_clock();
                }
                // Five seconds on from the mark.
                return (img.clock_mark + 500u) % kHundredthsPerDay;
            }
            default:
                // The carrier came back before the clock was stopped, so the same call goes on and
                // the gap is added to its time.
                img.clock_state = 1;
                img.connect_seconds += static_cast<uint16_t>(tenths_since(img.clock_mark) / 10);
                img.clock_mark = time_of_day_hundredths();
                break;
        }
    } else {
        switch (img.clock_state) {
            case 1:
                img.clock_state = 2;
                // Adds the seconds since the last step; from here the mark holds the moment of the
                // loss.
                img.connect_seconds += static_cast<uint16_t>(tenths_since(img.clock_mark) / 10);
                img.clock_mark = time_of_day_hundredths();
                break;
            case 2:
                // A loss of up to three seconds is ridden out. After that the clock stops, but
                // connect_seconds keeps the call's length until the next carrier clears it.
                if (tenths_since(img.clock_mark) > 30) {
                    img.clock_state = 0;
                    draw_connect_clock();
                    break;
                }
                // Past three seconds, counted in whole tenths.
                return (img.clock_mark + 310u) % kHundredthsPerDay;
            default:
                // No carrier and the clock at rest: nothing is timed.
                return platform::kQuietAnyTime;
        }
    }
    // Reached only when the state has just changed, so no due time is given and the next pass
    // looks at the new state.
    return platform::kQuietNoTime;
}

void quiet_until_clock_due(uint32_t clock_due) {
    // Queued keys, printer bytes or tab spaces still to print are work for the next pass, so the
    // clock's due time is passed on only when none is left.
    const SessionImage& s = session();
    bool waiting =
        ring_not_empty(s.key_queue) || ring_not_empty(s.printer_output) || s.printer_tab_spaces > 0;
    platform::idle_quiet_until(waiting ? platform::kQuietNoTime : clock_due);
}

}  // namespace zemlar2
