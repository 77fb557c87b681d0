/*
 * Drains the printer ring without waiting: each call returns at once if the printer is not ready,
 * and otherwise sends at most one character, owed tab spaces first.
 */
#include "zemlar2/terminal/printer.h"

#include "platform/dos.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/state/data_segment.h"

namespace zemlar2 {

void printer_step() {
    if (!(platform::rom_printer_status() & 0x8000)) return;
    SessionImage& s = session();
    if (s.printer_tab_spaces > 0) {
        platform::dos_printer_output(' ');
        --s.printer_tab_spaces;
        return;
    }
    uint8_t byte = 0;
    if (!ring_get(s.printer_output, &byte)) return;
    if (byte == 9) {
        // A zero increment would divide by zero; such a setup tabs by one.
        uint8_t increment = settings().tab_increment ? settings().tab_increment : 1;
        // The first space goes out in this call, the rest later: at column 3 with increment 8, 4
        // are owed and the column ends at 3 + 4 + 1 = 8.
        auto pad = static_cast<uint8_t>(increment - 1 - (s.printer_column % increment));
        s.printer_tab_spaces = pad;
        s.printer_column = static_cast<uint8_t>(s.printer_column + pad);
        byte = ' ';
    } else if (byte == 13 || byte == 12) {
        s.printer_column = 0;
    }
    platform::dos_printer_output(byte);
    if (byte >= 0x20) ++s.printer_column;
}

}  // namespace zemlar2
