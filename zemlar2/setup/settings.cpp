// The built-in defaults, the buffer layout and applying a setup.
#include "zemlar2/setup/settings.h"

#include <cstring>

#include "platform/cpu.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/serial/port.h"
#include "zemlar2/setup/setup_store.h"
#include "zemlar2/state/data_segment.h"

namespace zemlar2 {

namespace {

// The smallest ring that can hold a byte.
constexpr uint16_t kMinimumRing = 2;
// What stays for the save-file memory whatever the sizes say, as the Memory
// Menu keeps it.
constexpr uint16_t kMinimumSaveMemory = 12000;

// Keeps both buffers inside the heap. Sizes that would not fit (from a
// damaged session image or a stored setup) are cut, and the setting with them.
void fit_buffer_sizes() {
    Settings& s = settings();
    constexpr uint16_t room = kMemoryTop - kHeapStart - kMinimumSaveMemory;
    // The lower limits come first, then the remote buffer is cut so that at least 2 bytes are
    // left, and the printer buffer gets at most the rest. If room were 40000, sizes 45000 and 1000
    // would become 39998 and 2.
    if (s.remote_buffer_size < kMinimumRing) s.remote_buffer_size = kMinimumRing;
    if (s.printer_buffer_size < kMinimumRing) s.printer_buffer_size = kMinimumRing;
    if (s.remote_buffer_size > room - kMinimumRing) s.remote_buffer_size = room - kMinimumRing;
    if (s.printer_buffer_size > room - s.remote_buffer_size)
        s.printer_buffer_size = static_cast<uint16_t>(room - s.remote_buffer_size);
}

}  // namespace

void load_standard_defaults() {
    Settings& s = settings();
    // Clears whatever the assignments below do not name, so nothing of an earlier setup survives.
    std::memset(&s, 0, sizeof s);
    s.save_block_transfer = 0;
    s.auto_save = 1;
    s.append_lf = 0;
    s.save_xoff_xon = 1;
    s.xoff_out_char = 0x13;
    s.xon_out_char = 0x11;
    s.line_ack = 0;
    s.line_end_char = 0;
    s.line_ack_char = 0;
    s.send_block_transfer = 0;
    s.crlf_to_cr = 1;
    s.char_delay_ms = 0;
    s.line_delay_tenths = 0;
    s.line_at_a_time = 0;
    s.transparent_line_end = 0;
    s.wait_char = 0x0D;
    s.honor_xoff_xon = 0;
    s.xoff_in_char = 0x13;
    s.xon_in_char = 0x11;
    s.baud_rate = 300;
    s.char_bits = 8;
    s.stop_bits = 1;
    s.parity = 0;
    s.full_duplex = 1;
    s.echo_received = 0;
    s.show_status_line = 1;
    s.tab_increment = 8;
    s.plain_text_display = 1;
    s.image_mode_display = 0;
    s.foreground_color = 7;
    s.background_color = 0;
    s.remote_buffer_size = 2500;
    s.printer_buffer_size = 1000;
    // The second built-in port, at base ECh; port_irq is not used for it.
    s.port_address = 0x02;
    s.port_irq = 0;
    s.carrier_mask = 0x40;
    s.carrier_active_high = 0xFF;
    // DTR (02h) plus RTS (20h); program_built_in adds the receive enable bit, giving 26h.
    s.online_mask = 0x22;
    s.hangup_mask = 0x00;
    s.out_handshake_mask = 0x00;
    s.out_handshake_high = 0xFF;
    s.in_handshake_mask = 0x00;
    s.in_handshake_high = 0xFF;
}

void lay_out_buffers(uint16_t previous_remote_buffer_size) {
    SessionImage& img = session();
    const Settings& s = settings();
    // Must precede the arithmetic: s refers to the same Settings, so the sizes used below are the
    // cut ones.
    fit_buffer_sizes();
    uint16_t remote_start = static_cast<uint16_t>(kMemoryTop - s.remote_buffer_size);
    // The remote ring ends at kMemoryTop, so with its size unchanged its place is too, and it is
    // left alone with any unread bytes. The printer ring is bound again on every call.
    if (s.remote_buffer_size != previous_remote_buffer_size)
        ring_bind(img.remote_input, remote_start, kMemoryTop);
    uint16_t printer_start = static_cast<uint16_t>(remote_start - s.printer_buffer_size);
    ring_bind(img.printer_output, printer_start, remote_start);
    set_save_memory_top(printer_start);
}

uint16_t set_save_memory_top(uint16_t new_top) {
    SessionImage& img = session();
    uint16_t old_top = img.save_memory_top;
    img.save_memory_top = new_top;
    img.save_capacity = static_cast<uint16_t>(new_top - img.save_buffer_start);
    // The sum is taken in 32 bits, as it can pass 65535. With save_fill at 20000, 30000 left and a
    // new top of 45000, the space left becomes 25000. Raising the top again does not give that
    // space back.
    if (static_cast<uint32_t>(img.save_fill) + img.save_space_left > new_top)
        img.save_space_left = static_cast<uint16_t>(new_top - img.save_fill);
    return old_top;
}

// Take this copy before the Settings are edited; apply_setup finds what changed by comparing
// against it.
KeptSettings keep_settings() {
    const Settings& s = settings();
    return KeptSettings{s.port_address, s.baud_rate,   s.char_bits,          s.stop_bits,
                        s.parity,       s.online_mask, s.remote_buffer_size, s.printer_buffer_size};
}

void apply_port_settings(bool program, bool lay_out, uint16_t previous_remote_buffer_size,
                         bool attach) {
    const Settings& s = settings();
    // Interrupts stay off while the chip, rings and vectors change. Programming comes first
    // because it sets is_8251 for the attach step and may clear out_handshake_mask, which is
    // tested last.
    platform::interrupts_enable(false);
    if (program) port_program();
    if (lay_out) lay_out_buffers(previous_remote_buffer_size);
    if (attach) port_attach_interrupt();
    // The outgoing handshake starts at the send level: the rest of the
    // program expects it there whenever no hold reason is recorded.
    if (s.out_handshake_mask != 0 && session().hold_reasons == 0) set_out_handshake(true);
    platform::interrupts_enable(true);
}

void apply_setup(const KeptSettings& kept) {
    const Settings& s = settings();
    // port_irq is not compared, but a new level still takes effect, since the interrupt is
    // attached again on every call.
    bool program = s.port_address != kept.port_address || s.baud_rate != kept.baud_rate ||
                   s.char_bits != kept.char_bits || s.stop_bits != kept.stop_bits ||
                   s.parity != kept.parity || s.online_mask != kept.online_mask;
    bool lay_out = s.remote_buffer_size != kept.remote_buffer_size ||
                   s.printer_buffer_size != kept.printer_buffer_size;
    apply_port_settings(program, lay_out, kept.remote_buffer_size, true);
}

void apply_setup_at_start() {
    // A previous size of 0 can't equal a fitted size, which is at least 2, so the remote ring is
    // bound. port_save_machine_state must have run before this.
    apply_port_settings(true, true, 0, true);
}

void load_setup_at_start(int store_handle, const uint8_t* store_buffer) {
    SessionImage& img = session();
    load_standard_defaults();
    const char* name = "DEFAULT";
    // The defaults are already loaded, so they serve when the store is not open or recall_setup
    // fails. The port and buffers are left to apply_setup_at_start.
    if (store_handle > 0 && recall_setup("STANDARD", store_buffer)) name = "STANDARD";
    std::strcpy(img.current_setup_name, name);
    img.setup_modified = 0;
}

}  // namespace zemlar2
