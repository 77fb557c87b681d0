// A Hayes-type modem as the chip's far end sees it: the AT command mode, the
// result codes, the S-registers, the +++ escape with its guard times, rings
// and the modem's reaction to DTR. The model touches no host resource: the
// line that carries it (line_modem.cpp) feeds it the chip's bytes and the
// clock, makes the connections it asks for and reports how they went.
//
// Bytes from the chip go to modem_from_chip; what the modem answers the
// chip collects in to_chip, what goes out on the call in to_net. A dial, an
// answer or a hang-up is left in `request` for the line to carry out.
//
// Choices: a command line holds at most kModemLineLength characters after
// AT (a longer one gives ERROR); registers S0-S27 exist, each 0-255 (S3, S4
// and S5 0-127); a ring every kModemRingHundredths; CONNECT is 1 in digits
// whatever the rate; a caller that answers no dial in S7 seconds gives NO
// CARRIER (NO ANSWER is for the @ wait of real modems, which is not here).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The result codes, by their digit form.
enum class ModemResult : uint8_t {
    ok = 0,
    connect = 1,
    ring = 2,
    no_carrier = 3,
    error = 4,
    no_dialtone = 6,
    busy = 7,
    no_answer = 8,
};

// What the modem does with the chip's bytes.
enum class ModemMode : uint8_t {
    command,   // AT commands (a call may be up behind them)
    dialling,  // a dial or an answer under way: any byte aborts it
    online,    // bytes are data of the call, watched for the escape
};

// What the modem asks its line to do.
enum class ModemRequest : uint8_t { none, dial, answer, hang_up };

constexpr int kModemRegisters = 28;             // S0-S27
constexpr size_t kModemLineLength = 255;        // characters of a command line after AT
constexpr uint64_t kModemRingHundredths = 600;  // from one RING to the next
// DTR must stay low this long before the modem acts (&D): a reset that
// drops it for a moment is no hang-up.
constexpr uint64_t kModemDtrHundredths = 10;

// The modem's whole state.
struct Modem {
    uint8_t s[kModemRegisters] = {};  // S-registers
    bool echo = true;                 // E1: command characters echoed
    bool verbose = true;              // V1: results in words
    bool quiet = false;               // Q1: no results at all
    uint8_t x_level = 4;              // X0-X4: which results are told apart
    uint8_t carrier_mode = 1;         // &C: 0 carrier always on, 1 follows the call
    uint8_t dtr_mode = 2;             // &D: 0 ignore, 1 command mode, 2 hang up, 3 reset
    bool can_answer = false;          // the line answers callers (LISTEN)
    int rate = 0;                     // the chip's bit rate, told with CONNECT

    ModemMode mode = ModemMode::command;
    bool call_up = false;  // a call is connected (online or behind command mode)
    bool ringing = false;  // a caller waits to be answered
    uint64_t next_ring = 0;
    uint64_t dial_began = 0;

    // The command line being typed: from its A on; A/ repeats `last_line`.
    std::string line;
    bool line_too_long = false;
    std::string last_line;  // the commands after AT of the last line run

    // The escape: escape characters held back and when the last came.
    int pluses = 0;
    uint64_t plus_at = 0;
    uint64_t last_from_chip = 0;  // when the chip last sent a byte online

    bool dtr = false;
    bool dtr_fell = false;  // DTR is low since dtr_low_since, not yet acted on
    uint64_t dtr_low_since = 0;

    ModemRequest request = ModemRequest::none;
    std::string dial;  // what follows D (T and P left out) for a dial request

    std::string to_chip;  // results and echo for the chip
    std::string to_net;   // data for the call
};

// Power on: factory settings, on hook, nothing pending.
void modem_reset(Modem* m);
// A byte from the chip at `now` (hundredths of the machine's clock).
void modem_from_chip(Modem* m, uint8_t byte, uint64_t now);
// Time passes: escape guard, dial time-out, rings, DTR.
void modem_tick(Modem* m, uint64_t now);
// The chip's DTR as it stands.
void modem_set_dtr(Modem* m, bool up, uint64_t now);
// Whether modem_tick has something to time now.
bool modem_timing(const Modem* m);
// The carrier the chip sees (&C).
bool modem_dcd(const Modem* m);
// Whether a new caller must be turned away (a call is up or being made, or
// one rings already).
bool modem_busy(const Modem* m);

// The line's reports.
// The dial or answer made its connection: CONNECT, online.
void modem_call_made(Modem* m, uint64_t now);
// The dial failed with `why` (NO CARRIER, BUSY, NO DIALTONE).
void modem_call_failed(Modem* m, ModemResult why);
// The far end ended the call: NO CARRIER, command mode.
void modem_call_ended(Modem* m);
// A caller waits to be answered: it rings from now on.
void modem_caller_waits(Modem* m, uint64_t now);
// The ringing caller went away.
void modem_caller_left(Modem* m);

// Where a dial goes.
struct DialTarget {
    std::string host;
    std::string port = "23";
    bool telnet = true;  // raw TCP for phone-book entries marked raw
};
// The target of a dial string: a number of the phone book (its text, lines
// of NUMBER HOST[:PORT] [telnet|raw] with # comments; numbers compare by
// their digits alone) or HOST[:PORT]. False when it is neither.
bool modem_dial_target(const std::string& dial, const std::string& phonebook, DialTarget* target);

// Internals shared by modem.cpp and modem_commands.cpp.
namespace detail {
// Tells the chip a result, as E/V/Q/X say.
void modem_result(Modem* m, ModemResult result);
// Runs the commands of one line (what follows AT).
void modem_run_line(Modem* m, const std::string& commands, uint64_t now);
// Factory settings (&F), the call left as it is.
void modem_factory(Modem* m);
// Goes on hook: the call (or dial) is dropped, command mode.
void modem_hang_up(Modem* m);
// Starts an answer of the ringing caller.
void modem_answer(Modem* m, uint64_t now);
}  // namespace detail

}  // namespace platform
