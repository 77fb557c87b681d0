// The telnet protocol, as a terminal client speaks it and as the server
// that answers a caller does: data with IAC doubled both ways, and option
// negotiation. A client accepts the remote's BINARY, ECHO and SGA and offers
// its own BINARY and SGA; a server offers its ECHO, SGA and BINARY and asks
// for the caller's BINARY, so that an ordinary client goes into character
// mode and leaves the echo to us, and accepts the caller's BINARY and SGA.
// Everything else is refused. Each option changes state at most once per
// request, so no answer can start a loop; subnegotiations and unknown
// commands are skipped (a subnegotiation that goes on too long is dropped
// and the stream goes on as data). An rfc2217 line also offers COM-PORT-OPTION
// and asks for the server's BINARY and SGA; its option's answers and
// subnegotiations go to line_rfc2217.cpp.
#include <cstdint>

#include "platform/lines.h"

namespace platform::detail {

namespace {

constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kBrk = 243;

constexpr uint8_t kOptBinary = 0;
constexpr uint8_t kOptEcho = 1;
constexpr uint8_t kOptSga = 3;
constexpr uint8_t kOptComPort = 44;

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kNul = 0x00;

void command(HostLine* line, uint8_t verb, uint8_t option) {
    line->out.push_back(static_cast<char>(kIac));
    line->out.push_back(static_cast<char>(verb));
    line->out.push_back(static_cast<char>(option));
}

// Options the remote may perform for us: the echo is the server's.
bool accept_his(const TelnetState& t, uint8_t option) {
    return option == kOptBinary || option == kOptSga || (option == kOptEcho && !t.server);
}
// Options we perform.
bool accept_ours(const TelnetState& t, uint8_t option) {
    return option == kOptBinary || option == kOptSga || (option == kOptEcho && t.server) ||
           (option == kOptComPort && t.com_port);
}

// A byte of the subnegotiation under way, kept while there is room.
void keep_sb(TelnetState& t, uint8_t b) {
    if (t.sb_kept < kTelnetKeptSubnegotiation) t.sb[t.sb_kept] = b;
    if (t.sb_kept <= kTelnetKeptSubnegotiation) ++t.sb_kept;
}

void negotiate(HostLine* line, uint8_t verb, uint8_t option) {
    TelnetState& t = line->telnet;
    switch (verb) {
        case kWill:
            if (!accept_his(t, option))
                command(line, kDont, option);
            else if (!t.him[option]) {
                t.him[option] = true;
                // The answer to our own request needs no answer.
                if (!t.him_asked[option]) command(line, kDo, option);
            }
            t.him_asked[option] = false;
            break;
        case kWont:
            if (t.him[option]) {
                t.him[option] = false;
                command(line, kDont, option);
            }
            t.him_asked[option] = false;
            break;
        case kDo:
            if (!accept_ours(t, option))
                command(line, kWont, option);
            else if (!t.us[option]) {
                t.us[option] = true;
                // The answer to our own offer needs no answer.
                if (!t.us_offered[option]) command(line, kWill, option);
            }
            t.us_offered[option] = false;
            break;
        case kDont:
            if (t.us[option]) {
                t.us[option] = false;
                command(line, kWont, option);
            }
            t.us_offered[option] = false;
            break;
        default:
            break;
    }
    if (option == kOptComPort && t.com_port) rfc2217_negotiated(line, verb);
}

}  // namespace

void telnet_start(HostLine* line, bool server) {
    TelnetState& t = line->telnet;
    t = TelnetState{};
    t.server = server;
    if (!server) {
        for (uint8_t option : {kOptBinary, kOptSga}) {
            t.us_offered[option] = true;
            command(line, kWill, option);
        }
        if (line->kind != LineKind::rfc2217) return;
        line->com_port = ComPortState{};
        // The far port's bytes must pass as they are, 0xFF and CR included.
        t.com_port = t.us_offered[kOptComPort] = true;
        command(line, kWill, kOptComPort);
        for (uint8_t option : {kOptBinary, kOptSga}) {
            t.him_asked[option] = true;
            command(line, kDo, option);
        }
        return;
    }
    for (uint8_t option : {kOptEcho, kOptSga, kOptBinary}) {
        t.us_offered[option] = true;
        command(line, kWill, option);
    }
    t.him_asked[kOptBinary] = true;
    command(line, kDo, kOptBinary);
}

size_t telnet_receive(HostLine* line, uint8_t* bytes, size_t count) {
    TelnetState& t = line->telnet;
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        switch (t.rx) {
            case TelnetRx::cr:
                t.rx = TelnetRx::data;
                // CR NUL is a bare carriage return on a non-binary stream;
                // a caller's CR LF is its Return key, one CR to the program.
                if (b == kNul || (b == kLf && t.server)) break;
                [[fallthrough]];
            case TelnetRx::data:
                if (b == kIac) {
                    t.rx = TelnetRx::iac;
                    break;
                }
                bytes[kept++] = b;
                if (b == kCr && !t.him[kOptBinary]) t.rx = TelnetRx::cr;
                break;
            case TelnetRx::iac:
                switch (b) {
                    case kIac:
                        bytes[kept++] = b;
                        t.rx = TelnetRx::data;
                        break;
                    case kWill:
                        t.rx = TelnetRx::will;
                        break;
                    case kWont:
                        t.rx = TelnetRx::wont;
                        break;
                    case kDo:
                        t.rx = TelnetRx::do_;
                        break;
                    case kDont:
                        t.rx = TelnetRx::dont;
                        break;
                    case kSb:
                        t.rx = TelnetRx::sb;
                        t.sb_length = t.sb_kept = 0;
                        break;
                    default:
                        t.rx = TelnetRx::data;
                        break;  // NOP, GA, DM, stray SE...
                }
                break;
            case TelnetRx::will:
                negotiate(line, kWill, b), t.rx = TelnetRx::data;
                break;
            case TelnetRx::wont:
                negotiate(line, kWont, b), t.rx = TelnetRx::data;
                break;
            case TelnetRx::do_:
                negotiate(line, kDo, b), t.rx = TelnetRx::data;
                break;
            case TelnetRx::dont:
                negotiate(line, kDont, b), t.rx = TelnetRx::data;
                break;
            case TelnetRx::sb:
                if (++t.sb_length > kTelnetLongestSubnegotiation)
                    t.rx = TelnetRx::data;
                else if (b == kIac)
                    t.rx = TelnetRx::sb_iac;
                else
                    keep_sb(t, b);
                break;
            case TelnetRx::sb_iac:
                // IAC SE ends it; IAC IAC is a data byte inside it. Anything else
                // is a malformed subnegotiation: give up on it.
                t.rx = (b == kIac) ? TelnetRx::sb : TelnetRx::data;
                if (b == kIac) keep_sb(t, b);
                if (b == kSe && t.com_port && t.sb_kept <= kTelnetKeptSubnegotiation &&
                    t.sb_kept > 0 && t.sb[0] == kOptComPort)
                    rfc2217_subnegotiation(line, t.sb, t.sb_kept);
                break;
        }
    }
    return kept;
}

void telnet_send(HostLine* line, uint8_t byte) {
    line->out.push_back(static_cast<char>(byte));
    if (byte == kIac) line->out.push_back(static_cast<char>(kIac));
    if (byte == kCr && !line->telnet.us[kOptBinary]) line->out.push_back(static_cast<char>(kNul));
}

void telnet_subnegotiation(HostLine* line, uint8_t option, const uint8_t* value, size_t size) {
    for (uint8_t b : {kIac, kSb, option}) line->out.push_back(static_cast<char>(b));
    for (size_t i = 0; i < size; ++i) {
        line->out.push_back(static_cast<char>(value[i]));
        if (value[i] == kIac) line->out.push_back(static_cast<char>(kIac));
    }
    line->out.push_back(static_cast<char>(kIac));
    line->out.push_back(static_cast<char>(kSe));
}

bool speaks_telnet(const HostLine* line) {
    return line->kind == LineKind::telnet || line->kind == LineKind::rfc2217;
}

void telnet_break(HostLine* line) {
    line->out.push_back(static_cast<char>(kIac));
    line->out.push_back(static_cast<char>(kBrk));
}

}  // namespace platform::detail
