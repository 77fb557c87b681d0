// A serial port on another machine through the telnet COM-PORT option: the
// chip's rate, data bits, parity and stop bits, DTR, RTS and break go to the
// far port as requests, and the server's modem state comes back as the
// chip's DCD, DSR and CTS.
//
// Nothing ever waits for an answer: some servers leave requests unanswered
// (a port without modem lines takes no DTR), and a line that stopped for
// them would hang the program. A request still unanswered after a while is
// told once in the line's state. A server that refuses the option leaves a
// plain telnet line, said once in its state.
//
// The modem state follows the server's notifications only once one of them
// has shown carrier: a port whose modem lines are ignored (a three-wire
// cable, a server told its port is local) reports them all off for good,
// and carrier would then never come although the far port passes data.
// Until then the line has carrier while connected, DSR and CTS on, as any
// telnet line.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "platform/clock.h"
#include "platform/lines.h"

namespace platform::detail {

namespace {

// Telnet verbs and the option.
constexpr uint8_t kDo = 253, kDont = 254, kWont = 252;
constexpr uint8_t kOptComPort = 44;

// Client requests; the server's answers and notices are these plus 100.
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kSetModemStateMask = 11;
constexpr uint8_t kServerOffset = 100;
constexpr uint8_t kNotifyModemState = 7 + kServerOffset;

// SET-CONTROL values.
constexpr uint8_t kBreakOn = 5, kBreakOff = 6;
constexpr uint8_t kDtrOn = 8, kDtrOff = 9;
constexpr uint8_t kRtsOn = 11, kRtsOff = 12;

// Modem state bits.
constexpr uint8_t kCd = 0x80, kDsr = 0x20, kCts = 0x10;

// SET-PARITY values.
constexpr uint8_t kParityNone = 1, kParityOdd = 2, kParityEven = 3;

// A request unanswered this long is told (the server will not answer it).
constexpr uint64_t kAnswerHundredths = 500;

const char* request_name(int code) {
    switch (code) {
        case kSetBaudRate:
            return "SET-BAUDRATE";
        case kSetDataSize:
            return "SET-DATASIZE";
        case kSetParity:
            return "SET-PARITY";
        case kSetStopSize:
            return "SET-STOPSIZE";
        case kSetControl:
            return "SET-CONTROL";
        case kSetModemStateMask:
            return "SET-MODEMSTATE-MASK";
        default:
            return "a request";
    }
}

void request_byte(HostLine* line, uint8_t code, uint8_t value) {
    rfc2217_request(line, code, &value, 1);
}

uint8_t parity_value(char parity) {
    return parity == 'O' ? kParityOdd : parity == 'E' ? kParityEven : kParityNone;
}

// The format's fields the far port has not been told (all before the first).
void send_format(HostLine* line) {
    ComPortState& c = line->com_port;
    const LineFormat& f = line->outputs.format;
    // Rate 0 would ask the server for its rate: a chip with no rate sends none.
    if (f.bit_rate > 0 && (!c.synced || f.bit_rate != c.format.bit_rate)) {
        uint32_t rate = static_cast<uint32_t>(f.bit_rate);
        const uint8_t value[4] = {static_cast<uint8_t>(rate >> 24),
                                  static_cast<uint8_t>(rate >> 16), static_cast<uint8_t>(rate >> 8),
                                  static_cast<uint8_t>(rate)};
        rfc2217_request(line, kSetBaudRate, value, sizeof value);
    }
    if (!c.synced || f.data_bits != c.format.data_bits)
        request_byte(line, kSetDataSize, static_cast<uint8_t>(f.data_bits));
    if (!c.synced || f.parity != c.format.parity)
        request_byte(line, kSetParity, parity_value(f.parity));
    if (!c.synced || f.stop_bits != c.format.stop_bits)
        request_byte(line, kSetStopSize, static_cast<uint8_t>(f.stop_bits));
    c.format = f;
}

void send_controls(HostLine* line) {
    ComPortState& c = line->com_port;
    const LineOutputs& chip = line->outputs;
    if (!c.synced || chip.dtr != c.dtr)
        request_byte(line, kSetControl, chip.dtr ? kDtrOn : kDtrOff);
    if (!c.synced || chip.rts != c.rts)
        request_byte(line, kSetControl, chip.rts ? kRtsOn : kRtsOff);
    if (c.synced ? chip.brk != c.brk : chip.brk)
        request_byte(line, kSetControl, chip.brk ? kBreakOn : kBreakOff);
    c.dtr = chip.dtr;
    c.rts = chip.rts;
    c.brk = chip.brk;
}

void take_modem_state(HostLine* line, uint8_t state) {
    ComPortState& c = line->com_port;
    if (state & kCd) c.following = true;
    if (!c.following || line->fd < 0) return;
    ModemInputs m{(state & kCd) != 0, (state & kDsr) != 0, (state & kCts) != 0};
    if (m == line->modem) return;
    line->modem = m;
    line->changed = true;
}

}  // namespace

bool rfc2217_open(HostLine* line, const std::string& host_port, std::string* error) {
    line->kind = LineKind::rfc2217;
    return net_open(line, host_port, true, error);
}

void rfc2217_request(HostLine* line, uint8_t code, const uint8_t* value, size_t size) {
    // The code, then a value of four bytes at most (a rate).
    uint8_t request[5] = {code};
    size = std::min(size, sizeof request - 1);
    std::copy(value, value + size, request + 1);
    telnet_subnegotiation(line, kOptComPort, request, size + 1);
    ComPortState& c = line->com_port;
    // The oldest request still unanswered is the one timed.
    if (code < std::size(c.asked) && !c.asked[code]) {
        c.asked[code] = true;
        c.asked_at[code] = clock_monotonic_hundredths();
    }
}

void rfc2217_negotiated(HostLine* line, uint8_t verb) {
    ComPortState& c = line->com_port;
    bool agreed = line->telnet.us[kOptComPort];
    if (verb == kDo && agreed && !c.agreed) {
        c.agreed = true;
        c.synced = false;
        if (c.refused) line_set_state(line, "connected");
        c.refused = false;
        rfc2217_update(line);
        return;
    }
    bool refused = verb == kDont || (verb == kWont && !c.agreed);
    if (!refused || c.refused) return;
    c.agreed = false;
    c.refused = true;
    line_set_state(line, "connected; the server refused the COM-PORT option: a plain telnet line");
}

void rfc2217_subnegotiation(HostLine* line, const uint8_t* bytes, size_t count) {
    // bytes[0] is the option; a code without its value is malformed.
    if (count < 2) return;
    uint8_t code = bytes[1];
    if (code == kNotifyModemState && count >= 3) {
        // Some servers answer the mask with the state itself.
        line->com_port.asked[kSetModemStateMask] = false;
        take_modem_state(line, bytes[2]);
        return;
    }
    if (code > kServerOffset && size_t{code} - kServerOffset < std::size(line->com_port.asked))
        line->com_port.asked[code - kServerOffset] = false;
}

bool rfc2217_update(HostLine* line) {
    if (line->fd < 0 || line->fresh) return false;
    ComPortState& c = line->com_port;
    size_t before = line->out.size();
    if (!c.agreed) {
        // A plain telnet line: a break is the telnet BREAK.
        if (line->outputs.brk && !c.brk) telnet_break(line);
        c.brk = line->outputs.brk;
        return line->out.size() != before;
    }
    if (!c.synced) request_byte(line, kSetModemStateMask, kCd | kDsr | kCts);
    send_format(line);
    send_controls(line);
    c.synced = true;
    return line->out.size() != before;
}

void rfc2217_check(HostLine* line, uint64_t now_hundredths) {
    ComPortState& c = line->com_port;
    if (line->fd < 0 || !c.agreed || c.warned) return;
    for (int code = 0; code < static_cast<int>(std::size(c.asked)); ++code) {
        if (!c.asked[code] || now_hundredths < c.asked_at[code] + kAnswerHundredths) continue;
        c.warned = true;
        line_set_state(line,
                       std::string("connected; the server does not answer ") + request_name(code));
        return;
    }
}

}  // namespace platform::detail
