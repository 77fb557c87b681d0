// The Protocol, Display, Memory, Port and Hdw. Handshaking menus.
#include "zemlar2/setup/option_menus.h"

#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/form.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/state/data_segment.h"

namespace zemlar2 {

namespace {

// Lets the user edit groups of Settings fields through forms whose items point straight at the
// fields, so an answer changes the Settings themselves. Nothing here touches the port or the
// buffers; that happens when apply_setup compares the Settings with a copy kept earlier. The
// Memory Menu differs from the others in that its limits depend on its own answers, so it rebuilds
// its form in a loop.
constexpr int32_t kKeptForSaveFile = 12000;
constexpr uint16_t kLargestBuffer = 30000;
constexpr uint16_t kSmallestRemoteBuffer = 1000;
constexpr uint16_t kSmallestPrinterBuffer = 250;
constexpr uint8_t kPolarityHigh = 0xFF;

// The polarity fields enter the carrier and handshake formulas as masks, so a
// Yes must be all ones.
void widen_polarity(uint8_t& field) {
    // Zero stays zero and 1 becomes FFh; running it again changes nothing.
    if (field != 0) field = kPolarityHigh;
}

}  // namespace

int protocol_menu() {
    Settings& s = settings();
    // The bit rate takes values between the limits that no chip table holds, such as 1000;
    // port_program then resets it to 300. The limits for length, stop bits and parity match what
    // frame_bits can encode.
    const FormItem items[] = {
        {"Bit rate (baud)", kFormWord, &s.baud_rate, 110, 9600},
        {"Bits per character", kFormByte, &s.char_bits, 5, 8},
        {"Stop bits", kFormByte, &s.stop_bits, 1, 2},
        {"*Parity type", kFormByte, &s.parity, 0, 2},
        {"Full duplex enabled", kFormYesNo, &s.full_duplex, 0, 0},
        {"Echo received characters to sender", kFormYesNo, &s.echo_received, 0, 0},
    };
    draw_title_screen("Protocol Menu");
    print_at(19, 7, "* Parity types are: 0 for none, 1 for odd, and 2 for even.");
    return edit_form(items, 6, 1);
}

int display_menu() {
    Settings& s = settings();
    const FormItem items[] = {
        {"Display status line during connect", kFormYesNo, &s.show_status_line, 0, 0},
        {"Tab increment (for display & printing)", kFormByte, &s.tab_increment, 1, 16},
        {"Plain text display", kFormYesNo, &s.plain_text_display, 0, 0},
        {"Image mode display (affects disk saves)", kFormYesNo, &s.image_mode_display, 0, 0},
        {"Foreground color (0 - 7)", kFormByte, &s.foreground_color, 0, 7},
        {"Background color (0 - 7)", kFormByte, &s.background_color, 0, 7},
    };
    draw_title_screen("Display Menu");
    return edit_form(items, 6, 1);
}

int32_t memory_remaining() {
    const Settings& s = settings();
    // Computed in 32 bits so that oversized buffers give a negative result instead of wrapping to
    // a large one.
    return int32_t{kMemoryTop} - kHeapStart - s.remote_buffer_size - s.printer_buffer_size;
}

uint16_t memory_item_limit(int32_t remaining, uint16_t current, uint16_t minimum) {
    int32_t limit;
    if (remaining >= kKeptForSaveFile) {
        // remaining already excludes this buffer, so its current size is added back. With 20000
        // remaining and a size of 2500 the limit is 10500; with 45000 remaining, 35500 is cut to
        // 30000.
        limit = remaining - kKeptForSaveFile + current;
    } else {
        // Less than the save file's share is left: the buffer may shrink but
        // not grow, though an answer at the minimum stays possible.
        limit = current < minimum ? minimum : current;
    }
    return static_cast<uint16_t>(limit < kLargestBuffer ? limit : kLargestBuffer);
}

int memory_menu() {
    Settings& s = settings();
    draw_title_screen("Memory Menu");
    int selection;
    do {
        // Measured afresh on each pass, as growing one buffer lowers the other's limit. With 13000
        // remaining and sizes 2500 and 1000 the limits are 3500 and 2000; once the first is 3500,
        // the second may not exceed 1000.
        int32_t remaining = memory_remaining();
        print_at(18, 7, "Memory remaining for save file: %5u",
                 static_cast<uint16_t>(remaining < 0 ? 0 : remaining));
        const FormItem items[] = {
            {"Remote input buffer size", kFormWord, &s.remote_buffer_size, kSmallestRemoteBuffer,
             memory_item_limit(remaining, s.remote_buffer_size, kSmallestRemoteBuffer)},
            {"Printer output buffer size", kFormWord, &s.printer_buffer_size,
             kSmallestPrinterBuffer,
             memory_item_limit(remaining, s.printer_buffer_size, kSmallestPrinterBuffer)},
        };
        selection = edit_form(items, 2, 0);
    } while (selection > 0);
    return selection;
}

int port_menu() {
    Settings& s = settings();
    // The interrupt level matters for 8251-type ports; ports 1 and 2 use fixed inputs. For an
    // 8251-type port, programming also replaces the two carrier fields entered here.
    const FormItem items[] = {
        {"Port address", kFormHexByte, &s.port_address, 0, 0x90},
        {"Interrupt level for port", kFormByte, &s.port_irq, 7, 7},
        {"Bit mask to detect carrier", kFormHexByte, &s.carrier_mask, 0, 0xFF},
        {"  High signal indicates carrier detect", kFormYesNo, &s.carrier_active_high, 0, 0},
        {"Bit mask to put modem on-line", kFormHexByte, &s.online_mask, 0, 0xFF},
        {"Bit mask to hang up", kFormHexByte, &s.hangup_mask, 0, 0xFF},
    };
    draw_title_screen("Port Menu");
    int result = edit_form(items, 6, 1);
    widen_polarity(s.carrier_active_high);
    return result;
}

int handshaking_menu() {
    Settings& s = settings();
    const FormItem items[] = {
        {"Bit mask for outgoing handshaking", kFormHexByte, &s.out_handshake_mask, 0, 0xFF},
        {"  High bit signals remote to send", kFormYesNo, &s.out_handshake_high, 0, 0},
        {"Bit mask for incoming handshaking", kFormHexByte, &s.in_handshake_mask, 0, 0xFF},
        {"  High bit means OK to send to remote", kFormYesNo, &s.in_handshake_high, 0, 0},
    };
    draw_title_screen("Hdw. Handshaking Menu");
    print_at(15, 7, "Outgoing handshaking refers to signals sent to the remote device to");
    print_at(16, 7, "  control its sending of data to ZEMLAR.");
    print_at(17, 7, "Incoming handshaking refers to signals received from the remote");
    print_at(18, 7, "  device to control the rate at which ZEMLAR sends files.");
    int result = edit_form(items, 4, 1);
    // Has to follow the form, which edits these fields in place. Programming an 8251-type port
    // sets both handshake masks to 0 whatever was entered.
    widen_polarity(s.out_handshake_high);
    widen_polarity(s.in_handshake_high);
    return result;
}

}  // namespace zemlar2
