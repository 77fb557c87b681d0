// The processor side and the board: interrupt flag, vector table, port
// decoding to the controllers and chips, and delivery at service points.
#include "platform/cpu.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/chip2661.h"
#include "platform/idle.h"
#include "platform/lines.h"
#include "platform/pic8259.h"
#include "platform/process.h"
#include "platform/usart8251.h"

namespace platform {

namespace {

constexpr uint16_t kChipABase = 0xE8;
constexpr uint16_t kChipBBase = 0xEC;
constexpr uint16_t kSlavePicBase = 0xF0;
constexpr uint16_t kMasterPicBase = 0xF2;
constexpr int kChipAInput = 4;  // master inputs
constexpr int kChipBInput = 5;
constexpr int kCascadeInput = 3;
constexpr uint8_t kMasterVectorBase = 0x40;
constexpr uint8_t kSlaveVectorBase = 0x48;
constexpr uint8_t kUnassignedPort = 0xFF;

// What the ROM left in the built-in chips at power-on: 9600 bit/s, 8 data
// bits, no parity, one stop bit, DTR and RTS on. The program saves this at
// start and puts it back at exit, so a hand-over keeps the modem on line.
constexpr uint8_t kRomMode1 = 0x4E;
constexpr uint8_t kRomMode2 = 0x7D;
constexpr uint8_t kRomCommand = kCmd2661Dtr | kCmd2661Rts;

// Interrupts delivered by one service point at most, nested ones included:
// an input whose routine never clears the condition cannot hang the machine.
constexpr int kMaxDeliveries = 32;
// Nesting of routines that enable interrupts themselves.
constexpr int kMaxNesting = 4;

// Host lines are looked at every few service points, and then move up to
// that many received bytes (each through its own interrupt): a busy loop
// makes several platform calls per pass, and looking at the lines at every
// one of them cost more than the bytes themselves. Scripted lines (the
// tests' peers) are looked at every time, a byte at a time, as their
// timings are written.
constexpr int kPointsPerPump = 16;
constexpr int kBytesPerPump = kPointsPerPump;
// Looks that find nothing stretch the quiet after them, up to this: a line
// held back by XOFF, or a silent one, is asked less often. A byte, a
// request or an idle sleep brings the short quiet back.
constexpr int kLongestQuiet = 64;

struct Board {
    bool interrupt_flag = false;
    FarPointer vectors[256];
    Pic8259 master, slave;
    Chip2661 chips[2];
    Usart8251 usart;
    bool usart_present = false;
    uint16_t usart_base = 0;
    int usart_irq = 7;
    int nesting = 0;
    int deliveries_left = 0;  // in the outermost service point under way
    int quiet_after_look = kPointsPerPump - 1;
    // Service points left before the lines are looked at again. A request
    // that may have changed opens the gate at once, but only for a delivery:
    // the lines keep their own count, so that a program that sends (two
    // interrupts a byte) does not pump every line for each of them.
    int lines_quiet = 0;
    // Something that can change a request or a controller register happened
    // since the last look found nothing to deliver (port access, a byte in
    // or out of a chip, a device request); while clear, delivery is skipped.
    bool requests_changed = true;
    // Bytes the first round of a look took as a run (see pump_chip).
    int first_run = 0;
    uint8_t other_master = 0;  // request levels of board_device_request's devices
    uint8_t other_slave = 0;
};

Board board;
std::vector<InterruptRoutine> routines;
// By routine, as code_address numbers them (nullptr: none).
std::vector<ReceiveRun> receive_runs;
std::vector<TransmitTake> transmit_takes;
bool receive_runs_on = true;
BoardShortcuts shortcuts;

// While the flag is clear no service point can deliver: they all pass
// (a stop request ends the quiet, see process.cpp), and the quiet of the
// moment is kept for when the flag is set again. Anything that may raise a
// request meanwhile ends that kept quiet.
constexpr int kFlagClearQuiet = INT_MAX;
int quiet_when_set = 0;

void set_interrupt_flag(bool on) {
    if (on == board.interrupt_flag) return;
    board.interrupt_flag = on;
    if (on) {
        detail::quiet_service_points = quiet_when_set;
    } else {
        quiet_when_set = detail::quiet_service_points;
        detail::quiet_service_points = kFlagClearQuiet;
    }
}

// The next service point with the flag set delivers what is requested; the
// quiet the lines had left is kept for the points after it.
void deliver_soon() {
    if (board.interrupt_flag) {
        int gate = detail::quiet_service_points;
        if (gate <= 0) return;
        board.lines_quiet = gate;
        detail::quiet_service_points = 0;
    } else if (quiet_when_set > 0) {
        board.lines_quiet = quiet_when_set;
        quiet_when_set = 0;
    }
}

void mark_requests_changed() {
    board.requests_changed = true;
    deliver_soon();
}

// The next service point with the flag set looks at the lines too.
void lines_due() {
    board.lines_quiet = 0;
    if (board.interrupt_flag)
        detail::quiet_service_points = 0;
    else
        quiet_when_set = 0;
}

// The program took the received character: the chip can take the next one,
// so the lines are looked at as the next service point delivers.
void mark_receiver_read() {
    board.requests_changed = true;
    lines_due();
}

// A byte reached a chip: its request may rise, and the machine keeps
// running until the program has had time to take it.
void byte_arrived() {
    mark_requests_changed();
    note_received();
}

bool tracing = false;
std::vector<PortAccess> trace;
bool powered_on = false;

void power_on();
uint8_t port_read(uint16_t port);
void port_write(uint16_t port, uint8_t value);

void ensure_powered() {
    if (!powered_on) power_on();
}

LinePort chip_port(int index) {
    return index == 0 ? LinePort::a : LinePort::b;
}

LineOutputs chip_outputs(const Chip2661& chip) {
    LineOutputs o;
    o.dtr = chip2661_dtr(&chip);
    o.rts = chip2661_rts(&chip);
    o.brk = chip2661_break(&chip);
    o.format = chip2661_format(&chip);
    return o;
}

LineOutputs usart_outputs(const Usart8251& usart) {
    LineOutputs o;
    o.dtr = usart_dtr(&usart);
    o.rts = usart_rts(&usart);
    o.brk = usart_break(&usart);
    o.format = usart_format(&usart);
    return o;
}

// Offers a written character to the line; the chip keeps it if refused.
void chip_transmit(int index) {
    uint8_t byte;
    Chip2661* chip = &board.chips[index];
    if (chip2661_transmit_waiting(chip, &byte) && line_send(chip_port(index), byte)) {
        chip2661_transmit_done(chip);
        mark_requests_changed();
        note_activity();
    }
}

void usart_transmit() {
    uint8_t byte;
    if (usart_transmit_waiting(&board.usart, &byte) && line_send(LinePort::usart, byte)) {
        usart_transmit_done(&board.usart);
        mark_requests_changed();
        note_activity();
    }
}

// The request lines as they stand, into both controllers at once: the
// chips and the cascade are wired to the master, the USART to the slave,
// the other devices to the inputs left over.
void update_inputs() {
    uint8_t slave = board.other_slave;
    if (board.usart_present) {
        uint8_t bit = static_cast<uint8_t>(1u << (board.usart_irq & 7));
        slave = static_cast<uint8_t>(usart_interrupt(&board.usart) ? slave | bit : slave & ~bit);
    }
    pic_set_inputs(&board.slave, slave);
    constexpr uint8_t kWired = (1u << kChipAInput) | (1u << kChipBInput) | (1u << kCascadeInput);
    unsigned master = board.other_master & ~kWired;
    if (chip2661_interrupt(&board.chips[0])) master |= 1u << kChipAInput;
    if (chip2661_interrupt(&board.chips[1])) master |= 1u << kChipBInput;
    if (slave && pic_pending(&board.slave) >= 0) master |= 1u << kCascadeInput;
    pic_set_inputs(&board.master, static_cast<uint8_t>(master));
}

// A byte the line has read ahead, into the chip.
bool chip_take_byte(Chip2661* chip, LinePort port) {
    uint8_t byte, errors;
    if (!chip2661_can_receive(chip) || !line_receive(port, &byte, &errors)) return false;
    chip2661_receive(chip, byte, errors);
    byte_arrived();
    return true;
}

bool usart_take_byte() {
    uint8_t byte, errors;
    if (!usart_can_receive(&board.usart) || !line_receive(LinePort::usart, &byte, &errors))
        return false;
    usart_receive(&board.usart, byte, errors);
    byte_arrived();
    return true;
}

int run_chip(int index, int most);

// One chip's line: modem inputs in, at most one received byte in (or a run
// of them), output on. True when a byte was received.
bool pump_chip(int index) {
    LinePort port = chip_port(index);
    Chip2661* chip = &board.chips[index];
    switch (line_work(port, chip2661_can_receive(chip))) {
        case LineWork::nothing:
            if (chip->transmit_full) chip_transmit(index);
            return false;
        case LineWork::byte: {
            // A burst may be a run from its first byte on, unless the USART,
            // pumped after the chips, could come in between.
            if (!board.usart_present) {
                board.first_run = run_chip(index, kBytesPerPump);
                if (board.first_run > 0) return true;
            }
            bool received = chip_take_byte(chip, port);
            if (chip->transmit_full) chip_transmit(index);
            return received;
        }
        case LineWork::pump:
            break;
    }
    line_pump(port);
    if (line_fresh(port)) line_apply(port, chip_outputs(*chip));
    ModemInputs m = line_modem(port);
    chip2661_set_modem(chip, m.dcd, m.dsr);
    bool received = chip_take_byte(chip, port);
    chip_transmit(index);
    return received;
}

bool pump_usart() {
    switch (line_work(LinePort::usart, usart_can_receive(&board.usart))) {
        case LineWork::nothing:
            usart_transmit();
            return false;
        case LineWork::byte: {
            bool received = usart_take_byte();
            usart_transmit();
            return received;
        }
        case LineWork::pump:
            break;
    }
    line_pump(LinePort::usart);
    if (line_fresh(LinePort::usart)) line_apply(LinePort::usart, usart_outputs(board.usart));
    // The board wires the line's carrier to the DSR input.
    usart_set_modem(&board.usart, line_modem(LinePort::usart).dcd);
    bool received = usart_take_byte();
    usart_transmit();
    return received;
}

// The rest of a burst on a chip's line: the next byte read ahead straight
// into the chip, or the whole pump when the line has more to say.
bool burst_chip(int index) {
    Chip2661* chip = &board.chips[index];
    uint8_t byte;
    if (!chip2661_can_receive(chip) || !line_next_ahead(chip_port(index), &byte))
        return pump_chip(index);
    chip2661_receive(chip, byte, 0);
    byte_arrived();
    return true;
}

ReceiveRun receive_run_of(uint8_t vector) {
    FarPointer p = board.vectors[vector];
    if (p.segment != kCodeSegment || p.offset >= receive_runs.size()) return nullptr;
    return receive_runs[p.offset];
}

// The rest of a burst on a chip, as a run for its routine's receive run: the
// bytes read ahead that the program takes plainly, at most `most`. Only
// when each byte's interrupt would be the only one: nothing in service or
// requested, the chip's input unmasked, the chip without errors or a
// character to send, nothing tracing the ports. Returns the bytes taken;
// 0 leaves the byte to the general road.
int run_chip(int index, int most) {
    Chip2661* chip = &board.chips[index];
    const int input = index == 0 ? kChipAInput : kChipBInput;
    const unsigned bit = 1u << input;
    if (!receive_runs_on || tracing || board.requests_changed || board.nesting != 0 ||
        board.master.isr != 0 || (board.master.imr & bit) || chip->transmit_full ||
        (chip->status & kStat2661Errors) || chip2661_interrupt(chip) ||
        !chip2661_can_receive(chip) || detail::faults_watching)
        return 0;
    ReceiveRun run = receive_run_of(static_cast<uint8_t>(kMasterVectorBase + input));
    if (run == nullptr) return 0;
    const uint8_t* ahead = nullptr;
    size_t count = std::min(line_ahead(chip_port(index), &ahead), static_cast<size_t>(most));
    if (count == 0) return 0;
    // As the receive holding register hands them over.
    uint8_t bytes[kBytesPerPump];
    const uint8_t mask = chip2661_data_mask(chip);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(ahead[i] & mask);
    const uint16_t base = index == 0 ? kChipABase : kChipBBase;
    size_t taken = run(base, bytes, count);
    if (taken == 0) return 0;
    line_ahead_taken(chip_port(index), taken);
    shortcuts.bytes_in_runs += taken;
    // The chip and the board as the last interrupt left them: its character
    // received and read, the lines due, the requests as they now stand.
    chip2661_receive(chip, bytes[taken - 1], 0);
    (void)chip2661_read(chip, 0);
    for (size_t i = 0; i < taken; ++i) note_received();
    board.lines_quiet = 0;
    detail::quiet_service_points = 0;
    update_inputs();
    return static_cast<int>(taken);
}

// The lines in `which` (bits 0 and 1: the chips, bit 2: the USART) once
// each, as the first round of a look or a later round of its burst; the
// bits of those that received a byte.
constexpr unsigned kAllLines = 7;
unsigned pump_lines(unsigned which, bool later_round) {
    bool (*chip_round)(int) = later_round ? burst_chip : pump_chip;
    unsigned received = 0;
    if ((which & 1) && chip_round(0)) received |= 1;
    if ((which & 2) && chip_round(1)) received |= 2;
    if ((which & 4) && board.usart_present && pump_usart()) received |= 4;
    return received;
}

// The ROM's routine behind every vector nobody has set: end the interrupt
// on the controller(s) it came through.
void rom_default(uint16_t vector) {
    if (vector >= kSlaveVectorBase && vector < kSlaveVectorBase + 8) {
        pic_write(&board.slave, 0, kPicEoiNonSpecific);
        pic_write(&board.slave, 0, kPicReadIsr);
        if (pic_read(&board.slave, 0) == 0) pic_write(&board.master, 0, kPicEoiNonSpecific);
    } else if (vector >= kMasterVectorBase && vector < kMasterVectorBase + 8) {
        pic_write(&board.master, 0, kPicEoiNonSpecific);
    }
}

void call_vector(uint8_t vector) {
    FarPointer p = board.vectors[vector];
    if (p.segment == kCodeSegment && p.offset < routines.size())
        routines[p.offset]();
    else if (p.segment == kRomSegment)
        rom_default(p.offset);
    // Anything else points at no code of ours: treated as a bare return.
}

void chip_write(int index, int offset, uint8_t value);
uint8_t chip_read(int index, int offset);

// The transmit half of a chip's routine that gave its TransmitTake, made
// by the board: the status read (nothing to complete: the holding register
// is empty), the character written, or the transmitter turned off by a
// read-modify-write of the command register, then the end of interrupt.
// False, having done nothing, when the routine itself must run.
bool take_transmit(uint8_t vector, int input) {
    if (input != kChipAInput && input != kChipBInput) return false;
    FarPointer p = board.vectors[vector];
    if (!receive_runs_on || tracing || detail::faults_watching || board.nesting != 1 ||
        p.segment != kCodeSegment || p.offset >= transmit_takes.size() ||
        transmit_takes[p.offset] == nullptr)
        return false;
    const int index = input == kChipAInput ? 0 : 1;
    const Chip2661& chip = board.chips[index];
    if (chip.transmit_full || (chip.status & kStat2661RxRdy) || !(chip.status & kStat2661TxRdy))
        return false;
    const uint16_t base = index == 0 ? kChipABase : kChipBBase;
    int byte = transmit_takes[p.offset](base);
    if (byte == -2) return false;
    // As port_in and port_out make each access (a write marks first).
    if (byte >= 0) {
        mark_requests_changed();
        chip_write(index, 0, static_cast<uint8_t>(byte));
    } else {
        uint8_t command = chip_read(index, 3);
        mark_requests_changed();
        chip_write(index, 3, static_cast<uint8_t>(command & ~kCmd2661TxEn));
    }
    mark_requests_changed();
    pic_end_of_interrupt(&board.master);
    ++shortcuts.transmits_taken;
    return true;
}

void deliver() {
    if (!board.requests_changed) return;
    if (board.nesting == 0) board.deliveries_left = kMaxDeliveries;
    while (board.deliveries_left > 0) {
        --board.deliveries_left;
        update_inputs();
        int input = pic_acknowledge(&board.master);
        if (input < 0) {
            board.requests_changed = false;
            return;
        }
        uint8_t vector = static_cast<uint8_t>(kMasterVectorBase + input);
        if (input == kCascadeInput) {
            int slave_input = pic_acknowledge(&board.slave);
            // A request gone before the acknowledge reads as the lowest input.
            vector = static_cast<uint8_t>(kSlaveVectorBase + (slave_input < 0 ? 7 : slave_input));
        }
        // The processor clears the flag on entry; the return restores it.
        set_interrupt_flag(false);
        ++board.nesting;
        try {
            if (!take_transmit(vector, input)) call_vector(vector);
        } catch (...) {
            --board.nesting;
            set_interrupt_flag(true);
            throw;
        }
        --board.nesting;
        set_interrupt_flag(true);
    }
}

// The command bits the line follows (the others are the chip's own).
constexpr uint8_t kLineCommandBits = kCmd2661Dtr | kCmd2661Rts | kCmd2661Break;

void chip_write(int index, int offset, uint8_t value) {
    Chip2661* chip = &board.chips[index];
    uint8_t command_before = chip->command;
    chip2661_write(chip, offset, value);
    if (offset == 0) {
        // On a line that sends in batches the character goes when the
        // program next looks at the chip (its status, its command register),
        // at the next look at the lines, or before the machine sleeps: as a
        // transmitter busy for a moment with the one before. A program that
        // keeps sending then has each byte taken by one interrupt, as on a
        // line with a speed.
        if (!line_batches_output(chip_port(index))) chip_transmit(index);
        return;
    }
    // Transmit enable goes on and off for every byte sent; the line hears of
    // the command register only when a line of its own changed.
    if (offset != 3 || ((command_before ^ chip->command) & kLineCommandBits) != 0)
        line_apply(chip_port(index), chip_outputs(*chip));
    // Mode register 2 written: the program has (re)programmed the port.
    if (offset == 2 && chip->pointer == ModePointer::mode1) line_reprogrammed(chip_port(index));
    // A character held while the transmitter was off goes once it is on.
    if (offset == 3 && chip->transmit_full) chip_transmit(index);
}

uint8_t chip_read(int index, int offset) {
    // The status shows TxRDY only once the line has taken the character.
    if (offset == 1 && board.chips[index].transmit_full) chip_transmit(index);
    return chip2661_read(&board.chips[index], offset);
}

void usart_port_write(int offset, uint8_t value) {
    bool mode_byte = offset == 1 && board.usart.next == UsartControl::mode;
    usart_write(&board.usart, offset, value);
    if (offset == 0) {
        usart_transmit();
        return;
    }
    line_apply(LinePort::usart, usart_outputs(board.usart));
    if (mode_byte) line_reprogrammed(LinePort::usart);
}

uint8_t usart_port_read(int offset) {
    if (offset == 1) usart_transmit();
    return usart_read(&board.usart, offset);
}

// Before the machine sleeps, nothing waits in a transmitter.
void chips_transmit() {
    for (int index = 0; index < 2; ++index)
        if (board.chips[index].transmit_full) chip_transmit(index);
}

void power_on() {
    powered_on = true;
    // Ahead of the lines' own hook, which writes what this hands them.
    idle_add_hook(chips_transmit);
    // Flag clear, and nothing kept for when it is set.
    board.interrupt_flag = false;
    quiet_when_set = 0;
    detail::quiet_service_points = kFlagClearQuiet;
    for (int v = 0; v < 256; ++v)
        board.vectors[v] = FarPointer{static_cast<uint16_t>(v), kRomSegment};
    pic_reset(&board.master);
    pic_reset(&board.slave);
    for (Chip2661& chip : board.chips) {
        chip2661_reset(&chip);
        chip.mode1 = kRomMode1;
        chip.mode2 = kRomMode2;
        chip.command = kRomCommand;
    }
    usart_reset(&board.usart);
    board.usart_present = lines_usart(&board.usart_base, &board.usart_irq);
    board.nesting = 0;
    board.lines_quiet = 0;
    shortcuts = BoardShortcuts{};
    mark_requests_changed();
    board.other_master = 0;
    board.other_slave = 0;
    line_apply(LinePort::a, chip_outputs(board.chips[0]));
    line_apply(LinePort::b, chip_outputs(board.chips[1]));
    if (board.usart_present) line_apply(LinePort::usart, usart_outputs(board.usart));
}

}  // namespace

void interrupts_enable(bool on) {
    ensure_powered();
    set_interrupt_flag(on);
    if (on) service_point();
}

bool interrupts_enabled() {
    return board.interrupt_flag;
}

namespace {

[[gnu::noinline, gnu::cold]] void record_access(bool write, uint16_t port, uint8_t value) {
    trace.push_back(PortAccess{write, port, value});
}

}  // namespace

uint8_t port_in(uint16_t port) {
    service_point();
    uint8_t value = port_read(port);
    if (tracing) [[unlikely]]
        record_access(false, port, value);
    return value;
}

void port_out(uint16_t port, uint8_t value) {
    service_point();
    if (tracing) [[unlikely]]
        record_access(true, port, value);
    port_write(port, value);
}

void port_hold_remote(uint16_t base, bool held) {
    service_point();
    if (base == kChipABase)
        line_hold(LinePort::a, held);
    else if (base == kChipBBase)
        line_hold(LinePort::b, held);
    else if (board.usart_present && base == board.usart_base)
        line_hold(LinePort::usart, held);
    else
        return;
    // What waited may come at once.
    if (!held) service_soon();
}

bool port_call_ended(uint16_t base) {
    service_point();
    if (base == kChipABase) return line_take_call_end(LinePort::a);
    if (base == kChipBBase) return line_take_call_end(LinePort::b);
    if (board.usart_present && base == board.usart_base) return line_take_call_end(LinePort::usart);
    return false;
}

void port_trace(bool on) {
    tracing = on;
    if (!on) trace.clear();
}

std::vector<PortAccess> port_trace_take() {
    std::vector<PortAccess> taken;
    taken.swap(trace);
    return taken;
}

namespace {

// The two chips answer at E8h-EBh and ECh-EFh, the register in the low bits.
bool is_chip_port(uint16_t port) {
    return port >= kChipABase && port < kChipBBase + 4;
}
int chip_of_port(uint16_t port) {
    return port >= kChipBBase ? 1 : 0;
}

bool is_usart_port(uint16_t port) {
    return board.usart_present && (port == board.usart_base || port == board.usart_base + 1);
}

uint8_t port_read(uint16_t port) {
    // Only a data read changes a request (it empties the receiver); a status
    // read completes a transmit at most, which says so itself. The busy
    // loops and the interrupt routines read a status every time.
    if (is_chip_port(port)) {
        int offset = port & 3;
        if (offset == 0) mark_receiver_read();
        return chip_read(chip_of_port(port), offset);
    }
    if (is_usart_port(port)) {
        if (port == board.usart_base) mark_receiver_read();
        return usart_port_read(port - board.usart_base);
    }
    if (port == kSlavePicBase || port == kSlavePicBase + 1)
        return pic_read(&board.slave, port - kSlavePicBase);
    if (port == kMasterPicBase || port == kMasterPicBase + 1)
        return pic_read(&board.master, port - kMasterPicBase);
    return kUnassignedPort;
}

void port_write(uint16_t port, uint8_t value) {
    mark_requests_changed();
    // The routines' end of interrupt, twice for every byte sent.
    if (port == kMasterPicBase && value == kPicEoiNonSpecific) {
        pic_end_of_interrupt(&board.master);
        return;
    }
    if (is_chip_port(port))
        chip_write(chip_of_port(port), port & 3, value);
    else if (port == kSlavePicBase || port == kSlavePicBase + 1)
        pic_write(&board.slave, port - kSlavePicBase, value);
    else if (port == kMasterPicBase || port == kMasterPicBase + 1)
        pic_write(&board.master, port - kMasterPicBase, value);
    else if (is_usart_port(port))
        usart_port_write(port - board.usart_base, value);
}

}  // namespace

FarPointer get_vector(uint8_t number) {
    ensure_powered();
    return board.vectors[number];
}

void set_vector(uint8_t number, FarPointer pointer) {
    ensure_powered();
    board.vectors[number] = pointer;
}

FarPointer code_address(InterruptRoutine routine) {
    for (size_t i = 0; i < routines.size(); ++i)
        if (routines[i] == routine) return FarPointer{static_cast<uint16_t>(i), kCodeSegment};
    routines.push_back(routine);
    return FarPointer{static_cast<uint16_t>(routines.size() - 1), kCodeSegment};
}

void set_receive_run(InterruptRoutine routine, ReceiveRun run) {
    FarPointer p = code_address(routine);
    if (receive_runs.size() <= p.offset) receive_runs.resize(p.offset + 1u, nullptr);
    receive_runs[p.offset] = run;
}

void set_transmit_take(InterruptRoutine routine, TransmitTake take) {
    FarPointer p = code_address(routine);
    if (transmit_takes.size() <= p.offset) transmit_takes.resize(p.offset + 1u, nullptr);
    transmit_takes[p.offset] = take;
}

void board_receive_runs(bool on) {
    receive_runs_on = on;
}

BoardShortcuts board_shortcuts() {
    return shortcuts;
}

bool vector_has_routine(uint8_t number) {
    ensure_powered();
    FarPointer p = board.vectors[number];
    return p.segment == kCodeSegment && p.offset < routines.size();
}

bool call_vector_routine(uint8_t number) {
    if (!vector_has_routine(number)) return false;
    routines[board.vectors[number].offset]();
    return true;
}

namespace detail {

volatile std::sig_atomic_t quiet_service_points = 0;

void service_point_look() {
    check_stop_request();
    ensure_powered();
    if (!board.interrupt_flag || board.nesting >= kMaxNesting) return;
    if (lines_scripted()) {
        pump_lines(kAllLines, false);
        deliver();
        return;
    }
    // Only a request to deliver: the lines are not due yet.
    if (board.lines_quiet > 0) {
        int left = board.lines_quiet - 1;
        board.lines_quiet = 0;
        deliver();
        if (board.requests_changed)
            board.lines_quiet = left;
        else
            quiet_service_points = left;
        return;
    }
    // After the first round only the lines that had a byte are asked again.
    board.first_run = 0;
    unsigned which = pump_lines(kAllLines, false);
    bool received = which != 0;
    deliver();
    for (int i = std::max(1, board.first_run); i < kBytesPerPump && which; ++i) {
        // One chip busy alone, the common case: a run at once.
        if (which == 1 || which == 2) {
            int taken = run_chip(static_cast<int>(which) - 1, kBytesPerPump - i);
            if (taken > 0) {
                i += taken - 1;
                continue;
            }
        }
        which = pump_lines(which, true);
        deliver();
    }
    int& quiet = board.quiet_after_look;
    quiet = received ? kPointsPerPump - 1 : std::min(2 * quiet + 1, kLongestQuiet - 1);
    // Whatever raises a request from here on opens the gate for a delivery.
    if (board.requests_changed)
        board.lines_quiet = quiet;
    else
        quiet_service_points = quiet;
}

}  // namespace detail

void service_soon() {
    board.quiet_after_look = kPointsPerPump - 1;
    lines_due();
}

void machine_reset() {
    power_on();
}

void board_device_request(bool slave, int input, bool level) {
    ensure_powered();
    uint8_t& levels = slave ? board.other_slave : board.other_master;
    uint8_t bit = static_cast<uint8_t>(1u << (input & 7));
    levels = static_cast<uint8_t>(level ? levels | bit : levels & ~bit);
    mark_requests_changed();
}

const Pic8259& board_master_pic() {
    return board.master;
}
const Pic8259& board_slave_pic() {
    return board.slave;
}
const Chip2661& board_chip(int index) {
    return board.chips[index & 1];
}
const Usart8251& board_usart() {
    return board.usart;
}

}  // namespace platform
