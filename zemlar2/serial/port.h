// The serial port driver: saves the interrupt and chip state found at
// start-up, programs the selected port from the Settings, installs the
// interrupt routine that fills remote_input and feeds the transmitter, and
// puts everything back at exit.
#pragma once

#include <cstdint>

#include "zemlar2/screen/ring.h"

namespace zemlar2 {

// I/O ports of the interrupt controllers.
constexpr uint16_t kMasterCommandPort = 0xF2;
constexpr uint16_t kMasterMaskPort = 0xF3;
constexpr uint16_t kSlaveCommandPort = 0xF0;
constexpr uint16_t kSlaveMaskPort = 0xF1;
constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr uint8_t kReadInService = 0x0B;

// I/O bases of the built-in ports.
constexpr uint16_t kPortABase = 0xE8;
constexpr uint16_t kPortBBase = 0xEC;

// Status bits common to both chip types.
constexpr uint8_t kStatusTxReady = 0x01;
constexpr uint8_t kStatusRxReady = 0x02;
constexpr uint8_t kStatusErrors = 0x38;  // parity, overrun, framing

// Command bits common to both chip types.
constexpr uint8_t kCommandTxEnable = 0x01;
constexpr uint8_t kCommandDtr = 0x02;
constexpr uint8_t kCommandRxEnable = 0x04;
constexpr uint8_t kCommandBreak = 0x08;
constexpr uint8_t kCommandResetErrors = 0x10;
constexpr uint8_t kCommandRts = 0x20;

constexpr uint16_t kTxSlotEmpty = 0xFFFF;

// First thing at start-up: keeps the masks, vectors 40h-4Fh and marks the
// chips' registers as not yet saved.
void port_save_machine_state();
// Programs the selected port from the Settings (callers disable interrupts).
void port_program();
// Puts back the saved vectors and masks, then installs our routine.
void port_attach_interrupt();
// At exit: vectors, masks and the registers of both built-in ports as found.
void port_restore_machine_state();
// Whether something arrived in a ring during a wait of ms milliseconds.
bool ring_arrival_within(const RingBuffer& ring, uint16_t ms);
// The interrupt routines (exposed for tests).
void master_interrupt_routine();
void slave_interrupt_routine();

}  // namespace zemlar2
