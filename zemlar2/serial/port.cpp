// The serial port driver and its interrupt routines.
#include "zemlar2/serial/port.h"

#include <cstring>

#include "platform/cpu.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/serial/time_base.h"
#include "zemlar2/state/data_segment.h"

namespace zemlar2 {

namespace {

// Carries bytes between a serial chip and the session by interrupt, for the built-in 2661 ports
// and for an 8251-type port on the slave controller. port_save_machine_state has to run first,
// because attaching and restoring both start from the vectors and masks it kept. port_program then
// sets is_8251, which port_attach_interrupt goes by, and port_base, which the interrupt routines
// read. Received bytes pass the Xoff/Xon and wait-character tests on their way into remote_input;
// on the built-in ports, bytes to send come out of tx_pending.
constexpr uint8_t kFirstVector = 0x40;
constexpr uint8_t kMasterVectorBase = 0x40;
constexpr uint8_t kSlaveVectorBase = 0x48;
constexpr uint8_t kCascadeBit = 0x08;

// What the routines load as their data segment (any fixed value: the
// segment is a fixed block here).
constexpr uint16_t kDataSegmentValue = 0x1000;

struct RateCode {
    uint16_t rate;
    uint8_t code;
};

// The 2661's internal baud-rate generator selections.
constexpr RateCode kBuiltInRates[] = {
    {50, 1},   {75, 2},    {110, 3},   {150, 5},   {300, 6},   {600, 7},    {1200, 8},
    {1800, 9}, {2000, 10}, {2400, 11}, {4800, 12}, {9600, 13}, {19200, 14},
};

// Mode factor and RTS (which doubles the clock) of the 8251-type port.
struct UsartRate {
    uint16_t rate;
    // Low two bits of the mode byte: 3 divides the clock by 64, 2 by 16. So 150 baud at factor 3
    // becomes 300 with RTS, 600 at factor 2 and 1200 with both.
    uint8_t mode_factor;
    uint8_t command_rts;
};
constexpr UsartRate kUsartRates[] = {
    {150, 3, 0},
    {300, 3, kCommandRts},
    {600, 2, 0},
    {1200, 2, kCommandRts},
};

PortState& port() {
    return statics().port;
}

// Also corrects the setting, so that it agrees with the chip; each caller then picks its own
// table's value for 300.
void reject_rate() {
    show_message(1, "%d is not a selectable bit rate. Resetting to 300.",
                 static_cast<int>(settings().baud_rate));
    settings().baud_rate = 300;
}

// Stop bits, character length and parity, shared by both chip types.
uint8_t frame_bits() {
    const Settings& s = settings();
    uint8_t bits = s.stop_bits == 1 ? 0x40 : 0xC0;
    // Lengths 5 to 8 become 0 to 3 in bits 2 and 3; bits 0 and 1 stay clear for the caller's clock
    // factor. 8 bits, no parity, 1 stop bit give 40h + 0Ch = 4Ch; 7 bits, even parity, 1 stop bit
    // give 40h + 08h + 30h = 78h.
    bits = static_cast<uint8_t>(bits + ((s.char_bits - 5) & 0x03) * 4);
    if (s.parity == 1) bits = static_cast<uint8_t>(bits + 0x10);
    if (s.parity == 2) bits = static_cast<uint8_t>(bits + 0x30);
    return bits;
}

void program_built_in() {
    Settings& s = settings();
    PortState& p = port();
    int index = s.port_address == 1 ? 0 : 1;
    uint16_t base = index == 0 ? kPortABase : kPortBBase;
    p.is_8251 = 0;
    session().port_base = base;
    SavedChip& saved = p.saved_chip[index];
    // FFh marks a chip not yet saved. Saving at the first selection alone keeps our own values
    // from replacing the ones found when the port is programmed again.
    if (saved.command == 0xFF) {
        // Reading the command register points the chip at mode register 1, so the two reads of one
        // address that follow give mode 1, then mode 2.
        saved.command = platform::port_in(static_cast<uint16_t>(base + 3));
        saved.mode1 = platform::port_in(static_cast<uint16_t>(base + 2));
        saved.mode2 = platform::port_in(static_cast<uint16_t>(base + 2));
    }
    uint8_t mode1 = static_cast<uint8_t>(frame_bits() + 0x02);
    uint8_t code = 0;
    for (const RateCode& r : kBuiltInRates)
        if (r.rate == s.baud_rate) code = r.code;
    if (code == 0) {
        reject_rate();
        code = 6;
    }
    uint8_t mode2 = static_cast<uint8_t>(0x70 + code);
    // The command read after this write makes the next two writes land in mode 1 and mode 2, in
    // that order. The receive enable bit is added after the modes are set, and the last read
    // discards a byte left in the data register.
    platform::port_out(static_cast<uint16_t>(base + 3), s.online_mask);
    (void)platform::port_in(static_cast<uint16_t>(base + 3));
    platform::port_out(static_cast<uint16_t>(base + 2), mode1);
    platform::port_out(static_cast<uint16_t>(base + 2), mode2);
    platform::port_out(static_cast<uint16_t>(base + 3),
                       static_cast<uint8_t>(s.online_mask | kCommandRxEnable));
    (void)platform::port_in(base);
}

void program_usart() {
    Settings& s = settings();
    PortState& p = port();
    uint16_t base = s.port_address;
    session().port_base = base;
    p.is_8251 = 1;
    uint16_t control = static_cast<uint16_t>(base + 1);
    // Three zeros leave any half-written mode sequence; 40h is the internal reset.
    constexpr uint8_t kResetSequence[] = {0x00, 0x00, 0x00, 0x40};
    for (uint8_t b : kResetSequence) platform::port_out(control, b);
    // This chip's control address reads as status, not as the command, so the shadow keeps the
    // command for check_errors to build on: 07h, or 27h with RTS.
    p.command_shadow = kCommandTxEnable | kCommandDtr | kCommandRxEnable;
    const UsartRate* rate = nullptr;
    for (const UsartRate& r : kUsartRates)
        if (r.rate == s.baud_rate) rate = &r;
    if (!rate) {
        reject_rate();
        rate = &kUsartRates[1];
    }
    uint8_t mode = static_cast<uint8_t>(frame_bits() + rate->mode_factor);
    p.command_shadow = static_cast<uint8_t>(p.command_shadow + rate->command_rts);
    // After a reset the chip takes the first control write as the mode and the next as the
    // command, so the order is fixed.
    platform::port_out(control, mode);
    platform::port_out(control, p.command_shadow);
    // The only modem settings this kind of port supports.
    s.carrier_mask = 0x80;
    s.carrier_active_high = 0xFF;
    s.in_handshake_mask = 0;
    s.out_handshake_mask = 0;
}

void put_back_vectors_and_masks() {
    PortState& p = port();
    for (int i = 0; i < 16; ++i)
        platform::set_vector(
            static_cast<uint8_t>(kFirstVector + i),
            platform::FarPointer{p.saved_vectors[i].offset, p.saved_vectors[i].segment});
    platform::port_out(kMasterMaskPort, p.saved_master_mask);
    platform::port_out(kSlaveMaskPort, p.saved_slave_mask);
}

// A received byte that needs nothing but a place in remote_input: stored as
// receive_byte stores it. False, storing nothing, for any other.
bool store_plainly(uint8_t raw) {
    const Settings& s = settings();
    // Control characters are compared without bit 7, so 93h matches an Xoff of 13h, yet a stored
    // byte keeps all its bits.
    uint8_t c7 = raw & 0x7F;
    if (s.honor_xoff_xon && (c7 == s.xoff_in_char || c7 == s.xon_in_char)) return false;
    if (c7 == s.wait_char) return false;
    RingBuffer& ring = session().remote_input;
    if (ring.free == 0) return false;
    // ring.in points at the byte stored last, so it advances before the store. end lies just past
    // the ring: after end - 1 the next place is start.
    uint16_t in = static_cast<uint16_t>(ring.in + 1);
    if (in == ring.end) in = ring.start;
    ring.in = in;
    segment_byte(in) = raw;
    --ring.free;
    return true;
}

// The master routine's work for a run of bytes received without errors
// (see platform::ReceiveRun): each as its own interrupt would store it.
size_t receive_run(uint16_t base, const uint8_t* bytes, size_t count) {
    // The routine serves the programmed port, whichever input it is on.
    if (base != session().port_base) return 0;
    // Stops at the first byte that needs more than storing. For A, B, CR, C with a wait_char of CR
    // it returns 2, leaving CR and C untaken.
    size_t taken = 0;
    while (taken < count && store_plainly(bytes[taken])) ++taken;
    return taken;
}

// The receive half of both routines; returns with the kept status.
void receive_byte(uint16_t base) {
    SessionImage& img = session();
    const Settings& s = settings();
    uint8_t raw = platform::port_in(base);
    if (store_plainly(raw)) return;
    uint8_t c7 = raw & 0x7F;
    if (s.honor_xoff_xon) {
        if (c7 == s.xoff_in_char) {
            img.remote_xoff = 1;
            return;
        }
        if (c7 == s.xon_in_char) {
            img.remote_xoff = 0;
            return;
        }
    }
    if (c7 == s.wait_char) {
        img.waiting_line_end = 0;
        // With transparent_line_end at 0 the awaited character ends the wait and is also stored as
        // data; otherwise it is swallowed here.
        if (s.transparent_line_end != 0) return;
    }
    RingBuffer& ring = img.remote_input;
    // A full ring drops the new byte and keeps the older ones. The test comes after the control
    // characters, so an Xon still works with the ring full.
    if (ring.free == 0) {
        ++img.receive_overflows;
        return;
    }
    uint16_t in = static_cast<uint16_t>(ring.in + 1);
    if (in == ring.end) in = ring.start;
    ring.in = in;
    segment_byte(in) = raw;
    --ring.free;
}

void check_errors(uint8_t status, uint16_t base, bool usart) {
    if (!(status & kStatusErrors)) return;
    ++session().receive_errors;
    if (usart) {
        platform::port_out(static_cast<uint16_t>(base + 1),
                           static_cast<uint8_t>(port().command_shadow | kCommandResetErrors));
    } else {
        uint8_t command = platform::port_in(static_cast<uint16_t>(base + 3));
        platform::port_out(static_cast<uint16_t>(base + 3),
                           static_cast<uint8_t>(command | kCommandResetErrors));
    }
}

// The byte waiting in the transmit slot, the slot then empty; -1 when
// there is none.
int take_pending() {
    Le16& pending = session().tx_pending;
    // The slot is 16 bits wide so that FFFFh can mean empty while every byte value, FFh included,
    // can wait in it.
    if (pending == kTxSlotEmpty) return -1;
    int byte = static_cast<uint8_t>(pending);
    pending = kTxSlotEmpty;
    return byte;
}

// The master routine's transmit half for the board (see
// platform::TransmitTake).
int transmit_take(uint16_t base) {
    if (base != session().port_base) return -2;
    return take_pending();
}

}  // namespace

void port_save_machine_state() {
    PortState& p = port();
    session().tx_pending = kTxSlotEmpty;
    p.saved_master_mask = platform::port_in(kMasterMaskPort);
    p.saved_slave_mask = platform::port_in(kSlaveMaskPort);
    for (int i = 0; i < 16; ++i) {
        platform::FarPointer v = platform::get_vector(static_cast<uint8_t>(kFirstVector + i));
        p.saved_vectors[i].offset = v.offset;
        p.saved_vectors[i].segment = v.segment;
    }
    // A built-in port that is not selected during the run keeps this mark, and
    // port_restore_machine_state then leaves its registers alone.
    for (SavedChip& chip : p.saved_chip) chip.command = 0xFF;
    p.data_segment_value = kDataSegmentValue;
}

void port_program() {
    uint8_t address = settings().port_address;
    if (address == 1 || address == 2) {
        program_built_in();
    } else {
        program_usart();
    }
}

void port_attach_interrupt() {
    PortState& p = port();
    const Settings& s = settings();
    put_back_vectors_and_masks();
    if (!p.is_8251) {
        int input = s.port_address == 1 ? 4 : 5;
        platform::set_receive_run(master_interrupt_routine, receive_run);
        platform::set_transmit_take(master_interrupt_routine, transmit_take);
        platform::set_vector(static_cast<uint8_t>(kMasterVectorBase + input),
                             platform::code_address(master_interrupt_routine));
        // A clear mask bit enables an input. Starting from the saved mask drops the bit opened for
        // an earlier port: with FFh saved, port 2 gives DFh.
        p.master_mask = static_cast<uint8_t>(p.saved_master_mask & ~(1u << input));
        platform::port_out(kMasterMaskPort, p.master_mask);
    } else {
        // Only eight slave inputs exist; the level is taken modulo eight.
        int level = s.port_irq & 7;
        platform::set_vector(static_cast<uint8_t>(kSlaveVectorBase + level),
                             platform::code_address(slave_interrupt_routine));
        // Slave requests reach the processor through master input 3, so both masks are opened.
        // Level 7 uses vector 4Fh and clears bit 7 of the slave mask.
        p.master_mask = static_cast<uint8_t>(p.saved_master_mask & ~kCascadeBit);
        platform::port_out(kMasterMaskPort, p.master_mask);
        p.slave_mask = static_cast<uint8_t>(p.saved_slave_mask & ~(1u << level));
        platform::port_out(kSlaveMaskPort, p.slave_mask);
    }
}

void port_restore_machine_state() {
    PortState& p = port();
    // Interrupts stay off until the end, so that no request meets half-restored vectors or chips.
    platform::interrupts_enable(false);
    put_back_vectors_and_masks();
    const uint16_t bases[2] = {kPortABase, kPortBBase};
    for (int i = 0; i < 2; ++i) {
        const SavedChip& saved = p.saved_chip[i];
        if (saved.command == 0xFF) continue;
        (void)platform::port_in(static_cast<uint16_t>(bases[i] + 3));
        platform::port_out(static_cast<uint16_t>(bases[i] + 2), saved.mode1);
        platform::port_out(static_cast<uint16_t>(bases[i] + 2), saved.mode2);
        platform::port_out(static_cast<uint16_t>(bases[i] + 3), saved.command);
    }
    platform::interrupts_enable(true);
}

bool ring_arrival_within(const RingBuffer& ring, uint16_t ms) {
    // Relies on the interrupt routine moving ring.in during the wait. Bytes that are swallowed as
    // Xoff or Xon, or dropped by a full ring, do not move it and so do not count.
    uint16_t before = ring.in;
    delay_ms(ms);
    return ring.in != before;
}

void master_interrupt_routine() {
    uint16_t base = session().port_base;
    uint8_t status = platform::port_in(static_cast<uint16_t>(base + 1));
    if (status & kStatusRxReady) {
        receive_byte(base);
        check_errors(status, base, false);
    } else if (status & kStatusTxReady) {
        // Receiving takes precedence; a ready transmitter is served later.
        int byte = take_pending();
        if (byte >= 0) {
            platform::port_out(base, static_cast<uint8_t>(byte));
        } else {
            // With nothing to send, TxEnable is cleared, or the idle transmitter would go on
            // requesting interrupts. Further sending needs the bit set again.
            uint8_t command = platform::port_in(static_cast<uint16_t>(base + 3));
            platform::port_out(static_cast<uint16_t>(base + 3),
                               static_cast<uint8_t>(command & ~kCommandTxEnable));
        }
    } else {
        check_errors(status, base, false);
    }
    platform::port_out(kMasterCommandPort, kEndOfInterrupt);
}

void slave_interrupt_routine() {
    uint16_t base = session().port_base;
    uint8_t status = platform::port_in(static_cast<uint16_t>(base + 1));
    if (status & kStatusRxReady) receive_byte(base);
    check_errors(status, base, true);
    platform::port_out(kSlaveCommandPort, kEndOfInterrupt);
    platform::port_out(kSlaveCommandPort, kReadInService);
    // Another slave level may still be in service. The master gets its end of interrupt when the
    // slave's in-service register reads zero, so that it does not close the cascade input too
    // early.
    if (platform::port_in(kSlaveCommandPort) == 0)
        platform::port_out(kMasterCommandPort, kEndOfInterrupt);
}

}  // namespace zemlar2
