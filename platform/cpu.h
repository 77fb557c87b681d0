// The processor side of the machine: the interrupt flag, the 256-entry
// interrupt vector table, I/O port access and interrupt delivery.
//
// There are no threads. Interrupts are delivered at service points: every
// platform call made with the interrupt flag set (port I/O, DOS and ROM
// calls, time reads, enabling interrupts) first moves pending host input into
// the serial chips and then runs the vector's routine for every unmasked,
// asserted, not-in-service controller input, with the flag cleared while the
// routine runs, as the processor does.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/faults.h"

namespace platform {

// A real-mode far pointer as it stands in the vector table.
struct FarPointer {
    uint16_t offset;
    uint16_t segment;
    bool operator==(const FarPointer&) const = default;
};

// An interrupt routine of a program (saves nothing itself: the platform does).
using InterruptRoutine = void (*)();

// STI / CLI. Enabling is a service point.
void interrupts_enable(bool on);
bool interrupts_enabled();

// IN / OUT. Both are service points.
uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);

// A hosted service beside the chips: the program says that it holds back the
// remote of the serial port at this I/O base (it sent XOFF, or put its
// outgoing handshake at the stop level), or that it lets it go again. A line
// with flow control of its own then takes nothing from the host meanwhile,
// so the far end waits instead of overrunning the program's buffer. A
// service point.
void port_hold_remote(uint16_t base, bool held);
// A hosted service beside the chips, like port_hold_remote: whether a call on
// the line of the serial port at this I/O base ended (the far end closed, a
// hang-up or a DTR drop let it go) since the program last asked. What the
// machine held of the call (bytes read ahead, the far end's unread ones) is
// gone already; what the program's own buffer holds of it is for the program
// to drop. A service point.
bool port_call_ended(uint16_t base);

// What a program's receive routine does with characters that arrived
// without errors, for a run of them at once: stores them as the routine
// would, one interrupt each (the chip at `base` read for status and data,
// then an end of interrupt), and returns how many it took. It stops before
// the first one the routine treats otherwise (a flow-control character, a
// full buffer...), which then comes by an interrupt of its own. The board
// hands such runs over when nothing else could interrupt meanwhile, and
// keeps the chip and the controllers as the interrupts would have left them.
using ReceiveRun = size_t (*)(uint16_t base, const uint8_t* bytes, size_t count);
void set_receive_run(InterruptRoutine routine, ReceiveRun run);
// The same for the routine's transmit half, for an interrupt of a chip
// whose transmitter is ready and whose receiver is empty: the character
// the routine would write to the chip at `base` (its slot then empty), -1
// when it has none (it then turns the transmitter off), or -2 when the
// routine would serve another chip (nothing taken). The board then makes
// the routine's port accesses itself, without decoding them.
using TransmitTake = int (*)(uint16_t base);
void set_transmit_take(InterruptRoutine routine, TransmitTake take);
// Tests: whether the board hands runs over and takes characters to send
// (on), or runs the routine for every interrupt (off), to compare the two.
void board_receive_runs(bool on);
// Tests: what went by those roads since the machine was reset.
struct BoardShortcuts {
    uint64_t bytes_in_runs = 0;    // received bytes handed over in runs
    uint64_t transmits_taken = 0;  // transmit interrupts served by the board
};
BoardShortcuts board_shortcuts();

// The vector table in low memory; it outlives program runs, like hardware.
FarPointer get_vector(uint8_t number);
void set_vector(uint8_t number, FarPointer pointer);
// The far pointer by which a program's routine is entered (code segment and
// offset); the same routine always gets the same pointer.
FarPointer code_address(InterruptRoutine routine);
// Whether a vector points at a routine of a program.
bool vector_has_routine(uint8_t number);
// An INT the machine itself issues (DOS's INT 23h at a break): runs the
// program's routine behind the vector with the flag as it stands; false,
// running nothing, when the vector points at no routine of a program.
bool call_vector_routine(uint8_t number);

namespace detail {
// Service points that may pass without a look at the board: nothing that
// could raise a request happened since the last one looked, and the lines
// are due again only after these; all of them while the flag is clear. A
// request that may have changed opens it for a delivery alone, the lines
// keeping what was left of their count.
// A stop signal zeroes it (hence the type).
extern volatile std::sig_atomic_t quiet_service_points;
void service_point_look();
}  // namespace detail

// Moves host input into the chips and delivers pending interrupts when the
// flag is set; also ends the machine when a termination signal arrived.
// The busy loops make several of these in every pass, so the common case
// (nothing to do) costs a test.
inline void service_point() {
    if (detail::faults_watching) detail::fault_service_point();
    int quiet = detail::quiet_service_points;
    if (quiet > 0) {
        detail::quiet_service_points = quiet - 1;
        return;
    }
    detail::service_point_look();
}

// The next service point looks at the lines (the host woke the machine).
void service_soon();

// Power-on state: controllers masked, vectors at the ROM's default routine,
// chips reset. Host lines stay attached.
void machine_reset();

// ---- The board as it stands, for tests (no side effects) ----

struct Pic8259;
struct Chip2661;
struct Usart8251;
// The master (F2h/F3h) and slave (F0h/F1h) controllers.
const Pic8259& board_master_pic();
const Pic8259& board_slave_pic();
// Built-in chip 0 (port A, E8h) or 1 (port B, ECh).
const Chip2661& board_chip(int index);
// The USART (meaningful when one is configured).
const Usart8251& board_usart();
// One port access as the processor made it.
struct PortAccess {
    bool write;
    uint16_t port;
    uint8_t value;  // written, or what the read returned
    bool operator==(const PortAccess&) const = default;
};
// Starts (or stops) recording every port_in and port_out in order; off by
// default, when it costs one test of a flag.
void port_trace(bool on);
// The accesses recorded since the last take, removed from the record.
std::vector<PortAccess> port_trace_take();
// Holds input 0-7 of the master or the slave controller at a level, as a
// device the board does not model would (tests); inputs wired to the chips
// and the cascade keep following them.
void board_device_request(bool slave, int input, bool level);
// Segment of the far pointers that code_address hands out.
constexpr uint16_t kCodeSegment = 0x1000;
// Segment of the ROM's default interrupt routines (offset = vector number).
constexpr uint16_t kRomSegment = 0xF000;

}  // namespace platform
