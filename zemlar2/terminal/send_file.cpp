/*
 * Feeds an open file to the serial line through a read buffer kept in the session, beside its
 * position, count, handle and stop flags. send_take_file records a file with the buffer empty;
 * send_file_step then draws bytes from send_getc, which goes to the disk when the count is zero,
 * and ends through send_close. Handle zero means no file, and a new file may be taken only after
 * the old one is closed.
 */
#include "zemlar2/terminal/send_file.h"

#include <cstring>

#include "platform/dos.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/screen/status_line.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/serial/port.h"
#include "zemlar2/serial/time_base.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/display.h"
#include "zemlar2/terminal/printer.h"
#include "zemlar2/terminal/terminal_mode.h"

namespace zemlar2 {

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCtrlZ = 0x1A;

void echo_locally(uint8_t byte) {
    if (settings().full_duplex) return;
    show_local(byte);
    if (byte == kCr && !settings().append_lf) show_local(kLf);
}

}  // namespace

int send_getc() {
    SessionImage& s = session();
    uint16_t buffer = segment_address(s.send_read_buffer);
    uint16_t position = s.send_read_position;
    // The read position must lie in the read buffer (a saved session might
    // say otherwise); a count that runs past it is cut.
    if (position < buffer || position >= buffer + kSendBufferBytes) s.send_read_count = 0;
    if (s.send_read_count > buffer + kSendBufferBytes - position)
        s.send_read_count = static_cast<uint16_t>(buffer + kSendBufferBytes - position);
    if (s.send_read_count > 0) {
        --s.send_read_count;
        uint8_t byte = segment_byte(s.send_read_position);
        ++s.send_read_position;
        return byte;
    }
    // Wait for the line to be quiet before the disk is read.
    while (ring_arrival_within(s.remote_input, 200)) {
        printer_step();
        update_connect_clock();
    }
    // The position goes back to the start before the read, so end of file leaves it in range with
    // a zero count, and a later call simply reads again.
    s.send_read_position = buffer;
    platform::DosResult read =
        platform::dos_read(s.send_file_handle, s.send_read_buffer, kSendBufferBytes);
    if (!read.ok() || read.value == 0) return kSendEndOfFile;
    // The first byte is returned directly: a read of 128 bytes leaves a count of 127 and the
    // position one past the start.
    s.send_read_count = static_cast<uint16_t>(read.value - 1);
    s.send_read_position = static_cast<uint16_t>(buffer + 1);
    return s.send_read_buffer[0];
}

// Valid only after send_getc gave a byte, even one that refilled the buffer, since the position is
// then past the start. After kSendEndOfFile it would step out in front of the buffer.
void send_ungetc(uint8_t byte) {
    SessionImage& s = session();
    --s.send_read_position;
    segment_byte(s.send_read_position) = byte;
    ++s.send_read_count;
}

void send_close() {
    SessionImage& s = session();
    if (s.send_file_handle == 0) return;
    (void)platform::dos_close(s.send_file_handle);
    s.send_file_handle = 0;
    s.send_file_name[0] = 0;
    // A stop left over from this file must not hold up the next one.
    s.remote_xoff = 0;
    s.waiting_line_end = 0;
    s.sending = 0;
}

void send_take_file(uint16_t handle, const char* name) {
    SessionImage& s = session();
    s.send_file_handle = handle;
    const size_t length = strnlen(name, kFileNameBytes - 1);
    std::memcpy(s.send_file_name, name, length);
    s.send_file_name[length] = 0;
    // A zero count makes the next send_getc read from the new handle instead of using the old
    // file's bytes.
    s.send_read_count = 0;
    s.send_read_position = segment_address(s.send_read_buffer);
}

void send_file_step() {
    SessionImage& s = session();
    const Settings& st = settings();
    uint8_t key = 0;
    // Keys come before the stop flags are tested, so the resume key can free a send that is
    // waiting.
    if (ring_get(s.key_queue, &key)) {
        // Typing does not reach the remote during a text send.
        if (key > 128) {
            terminal_function_key(key);
            return;
        }
    }
    printer_step();
    if (s.remote_xoff || s.waiting_line_end || !clear_to_send()) return;
    int b = send_getc();
    if (b == kSendEndOfFile || (b == kCtrlZ && !st.image_mode_display)) {
        send_close();
        // Also when no file was open (one that did not reopen after a
        // restart): the send is over either way.
        s.sending = 0;
        build_key_legend();
        draw_status_line(1);
        return;
    }
    if (b != kCr) {
        send_char(static_cast<uint8_t>(b));
        echo_locally(static_cast<uint8_t>(b));
        return;
    }
    // An LF after the CR belongs to this line end and is consumed; another byte goes back for the
    // next pass. At end of file there is nothing to put back.
    int d = send_getc();
    if (d != kLf && d != kSendEndOfFile) send_ungetc(static_cast<uint8_t>(d));
    send_char(kCr);
    if (!st.crlf_to_cr && d == kLf) send_char(kLf);
    if (st.transparent_line_end) send_char(st.transparent_line_end);
    // The file stays open at the next line, so setting the sending flag again continues from
    // there.
    if (st.line_at_a_time) {
        s.sending = 0;
        draw_status_line(1);
        return;
    }
    if (st.wait_char) s.waiting_line_end = 1;
    // Tenths become milliseconds: 15 gives 1500, and the menu's limit of 100 gives 10000, which
    // fits 16 bits.
    if (st.line_delay_tenths) delay_ms(static_cast<uint16_t>(st.line_delay_tenths * 100));
    echo_locally(kCr);
}

}  // namespace zemlar2
