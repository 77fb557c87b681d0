// Printer output: displayed text queued in printer_output drains to the
// printer one byte per call whenever the printer is ready, tabs expanded.
#pragma once

namespace zemlar2 {

// Moves at most one byte (or one tab space) to the printer.
void printer_step();

}  // namespace zemlar2
