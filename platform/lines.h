// The host side of the serial chips: what each chip's line is connected to.
//
// Three sockets: port A (the 2661 at E8h), port B (the 2661 at ECh) and the
// USART. Each holds one host line, chosen by zemlar's options and opened once
// when zemlar starts, before any program runs; the lines then live for the
// whole process, so a program that ends and is started again finds them as
// they were.
//
//   --port-a LINE   --port-b LINE   --usart BASE=LINE[,irq=N]   --phonebook FILE
//   LINE is one of:
//     none              no carrier, nothing arrives, sent bytes vanish
//     pty               the user's login shell on a new pseudo-terminal
//     exec:COMMAND      /bin/sh -c COMMAND on a new pseudo-terminal
//     tty:DEVICE        a serial device (termios, modem lines, lock file, flock);
//                       a device that goes away (a USB adapter pulled) drops
//                       the carrier and is opened again as it was once its
//                       path is back
//     tty:DEVICE,RATE[,8N1]  the same at a fixed rate and framing (data bits
//                       5-8, parity N, E or O, stop bits 1 or 2; 8N1 when
//                       left out), whatever the chip is programmed to
//     tcp:HOST:PORT     a raw TCP connection
//     telnet:HOST:PORT  a TCP connection speaking the telnet protocol
//     rfc2217:HOST:PORT a serial port on another machine: a telnet connection
//                       whose COM-PORT option carries the chip's rate, format,
//                       DTR, RTS and break, and brings its modem inputs back
//     tcp-listen:[ADDRESS:]PORT     waits for a caller on a raw TCP port
//     telnet-listen:[ADDRESS:]PORT  the same, a telnet server to the caller
//     modem[:LISTEN]    a Hayes-type modem: AT commands, ATD HOST[:PORT] or a
//                       number of the phone book (--phonebook FILE) over
//                       telnet or raw TCP, +++ and ATO, callers on LISTEN
//                       ([ADDRESS:]PORT) ring and are answered by ATA or S0
//   Defaults: port A none, port B pty, no USART. BASE is the USART's I/O
//   base (hex with 0x or a trailing h, else decimal); irq is its slave
//   controller input (0-7, default 7).
//
// Programs on a pseudo-terminal get TERM=h19 and an 80x24 window; carrier is
// present while the child lives. The login shell of a `pty` line gets the
// terminal type the program's display stands for (lines_set_terminal_type):
// it then starts once the program has programmed its port, and one that
// ended starts again when DTR rises (the end of a hang-up) or the port is
// programmed anew, each with the type of that moment. A tcp or telnet line has carrier while
// connected; dropping DTR closes the connection, and once DTR rises again
// (or the program programs the chip anew) a connection that ended, by the
// remote or by a hang-up, is made again. A listening line (ADDRESS
// 127.0.0.1 unless given) listens from its open on: it takes one caller at a
// time while DTR is up, has carrier while the caller is connected (DSR and
// CTS always, as a set that is switched on), tells a second caller the line
// is busy and closes it, and after a hang-up or the caller's end listens
// again. Received bytes wait on the host side until the chip can take them,
// so nothing is lost in the machine.
#pragma once

#include <netdb.h>
#include <sys/socket.h>
#include <termios.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/chip2661.h"  // LineFormat
#include "platform/modem.h"

namespace platform {

// The three sockets.
enum class LinePort : uint8_t { a = 0, b = 1, usart = 2 };
constexpr int kLinePorts = 3;

// The modem inputs the line shows its chip.
struct ModemInputs {
    bool dcd = false;  // carrier detect
    bool dsr = false;  // data set ready
    bool cts = false;  // clear to send
    bool operator==(const ModemInputs&) const = default;
};

// ---- Options and life cycle (the launcher) ----

// Takes one of --port-a, --port-b, --usart or --phonebook with its value; false with a
// message when the value is not understood. Nothing is opened yet.
[[nodiscard]] bool lines_configure(const std::string& option_name, const std::string& value,
                                   std::string* error);
// Reads the phone book and opens every configured line once; a line that
// cannot be opened adds one line of text to *report and its socket stays
// unconnected. False when the phone book or a line named by an option failed
// (the user asked for it: zemlar ends), true when only a default one did, or
// none.
[[nodiscard]] bool lines_open_all(std::string* report);
// Closes every line (hangs up, reaps children, removes lock files).
void lines_close_all();
// The open lines that answer callers on an address other than a loopback
// one, one "port A: LINE" per line of text (zemlar warns of them: such
// callers reach the drives without a login).
std::string lines_answering_others();
// A program is about to start: no line stays held for the one before it (a
// program that continues a held session holds its line again).
void lines_release_holds();
// The USART's base and slave input, or false when no USART is configured.
bool lines_usart(uint16_t* base, int* irq);
// Forgets the configuration (tests): defaults again, no USART.
void lines_reset_configuration();
// Folder for UUCP-style lock files (default /var/lock; tests use their own).
void lines_set_lock_dir(const std::string& folder);
// What the login shell of a `pty` line is told its terminal is (TERM), asked
// as the shell starts; without one (nullptr, the default) it is h19 and the
// shell starts as the line opens.
using TerminalTypeSource = const char* (*)();
void lines_set_terminal_type(TerminalTypeSource source);

// ---- One socket ----

// Opens LINE (syntax above) on a socket, closing what was there.
[[nodiscard]] bool line_open(LinePort port, const std::string& line, std::string* error);
// Closes the socket's line; it becomes `none`.
void line_close(LinePort port);
// The host descriptor of the line, or -1 (tests inspect a tty with it).
int line_fd(LinePort port);
// Process id of a pseudo-terminal's child, or -1.
int line_child(LinePort port);

// ---- Chip side (the machine board) ----

// Reads what the host has ready, writes pending output, follows the child,
// the connection and the modem lines. Cheap when nothing happened.
void line_pump(LinePort port);
// Takes the next received byte with the error bits (PE 08h, OE 10h, FE 20h)
// that come with it; false when nothing is waiting.
bool line_receive(LinePort port, uint8_t* byte, uint8_t* error_bits);
// Hands a byte to the line; false when the line cannot take it now (the chip
// keeps it and offers it again).
bool line_send(LinePort port, uint8_t byte);
// Current modem inputs.
ModemInputs line_modem(LinePort port);
// What the chip last told the line (for tests).
struct LineOutputs {
    bool dtr = false;
    bool rts = false;
    bool brk = false;
    int breaks = 0;  // breaks begun
    LineFormat format;
};
LineOutputs line_outputs(LinePort port);
// The chip's outputs as they stand: DTR, RTS, break and the format of its
// mode registers. Acts on what changed (on everything after an open):
// dropping DTR hangs up a network line, a break begins on a rising edge.
void line_apply(LinePort port, const LineOutputs& chip);
// The program wrote the chip's mode registers (it programs the port): a
// tcp or telnet line whose connection ended connects again if DTR is up,
// and a login shell not started yet, or ended, starts.
void line_reprogrammed(LinePort port);
// True until the outputs were applied to a newly opened line.
bool line_fresh(LinePort port);
// What a pump would find to do now: nothing (the board skips it), only a
// read-ahead byte to hand to a chip that can take it (line_receive alone),
// or work for line_pump (output to write, input to read ahead, a periodic
// check due, a line just opened or dropped).
enum class LineWork : uint8_t { nothing, byte, pump };
LineWork line_work(LinePort port, bool chip_can_receive);
// The next byte the line has read ahead, for a chip that can take it, when
// nothing else holds it back (the rest of a burst); false when there is none
// so (line_work and line_receive then decide).
bool line_next_ahead(LinePort port, uint8_t* byte);
// The same for a run: the bytes line_next_ahead would hand out one by one
// from here, in place (0 when it would hand out none). line_ahead_taken
// says how many of them the chip took.
size_t line_ahead(LinePort port, const uint8_t** bytes);
void line_ahead_taken(LinePort port, size_t count);
// The program holds its remote back (XOFF sent, or its outgoing handshake at
// the stop level) or lets it go. A line with flow control of its own (a
// pseudo-terminal, a network connection) then takes nothing from the host
// meanwhile, so the host's buffers or TCP's window hold the far end; what
// the program sent (its XOFF too) still goes out. Other lines ignore it: on
// a wire the remote itself decides.
void line_hold(LinePort port, bool held);
// Whether a call on the line ended (its far end closed, a hang-up or a DTR
// drop let it go, the device or the child went away) since this was last
// asked; asking clears it. What the machine held of that call is gone with
// it; what the program still holds of it is the program's to drop.
bool line_take_call_end(LinePort port);
// The current port's line and its state, as the host terminal's title shows
// it: "port B tcp:bbs.example:23 connected". The current port is the one the
// program last programmed (port B until then).
std::string lines_title();
// Whether any socket holds a scripted line (the board then looks at the
// lines at every service point).
bool lines_scripted();
// Whether the line gathers what the chip sends into batches of its own (a
// pseudo-terminal, a connection), so that a character may wait in the
// chip's holding register until the program next looks at the chip; a
// device written byte by byte and a test's scripted line take each one as
// it is written.
bool line_batches_output(LinePort port);

// ---- Scripted line (tests): the peer is the test itself ----

// Called with each byte the chip transmits; may queue replies.
using ScriptedPeer = void (*)(LinePort port, uint8_t byte);

// Attaches a scripted line (carrier and DSR present, nothing queued).
void scripted_attach(LinePort port);
// Bytes that arrive at the given clock_monotonic_hundredths() time.
void scripted_arrive(LinePort port, uint64_t at_hundredths, const std::string& bytes);
// Sets the modem inputs.
void scripted_set_modem(LinePort port, ModemInputs inputs);
// Error bits (PE/OE/FE) carried by the next received byte.
void scripted_inject_error(LinePort port, uint8_t error_bits);
// Everything transmitted so far, removed from the capture.
std::string scripted_take_sent(LinePort port);
// A function that sees each transmitted byte (nullptr: none).
void scripted_set_peer(LinePort port, ScriptedPeer peer);
// While false the line refuses transmitted bytes (a stalled host).
void scripted_set_accepting(LinePort port, bool accepting);
// Bytes queued that have not yet reached the chip.
size_t scripted_pending(LinePort port);
// The far end goes: what it queued and has not yet reached the chip goes
// with it, and the line tells of the call's end (line_take_call_end).
void scripted_end_call(LinePort port);
// Whether the far end waits while the program holds the remote, as a
// pseudo-terminal's child or a connection's peer does (off when attached):
// its bytes then stay queued until the hold ends.
void scripted_set_flow_control(LinePort port, bool own);

// ---- Internals shared by the line_*.cpp files ----
namespace detail {

enum class LineKind : uint8_t { none, pty, tty, tcp, telnet, scripted, rfc2217, modem };

constexpr size_t kLineInputBuffer = 4096;  // one read() fills at most this
constexpr size_t kLineOutputLimit = 4096;  // the chip waits beyond this

// Telnet receive parser and option state.
enum class TelnetRx : uint8_t { data, cr, iac, will, wont, do_, dont, sb, sb_iac };
// A subnegotiation longer than this is dropped and what follows is data
// again: one never closed must not swallow the rest of the connection.
constexpr uint16_t kTelnetLongestSubnegotiation = 512;
// The first bytes of a subnegotiation kept for the options that read one.
constexpr uint8_t kTelnetKeptSubnegotiation = 8;
struct TelnetState {
    TelnetRx rx = TelnetRx::data;
    bool server = false;        // we answered a call: the server's side of the options
    uint16_t sb_length = 0;     // bytes of the subnegotiation under way
    bool us[256] = {};          // options we perform (agreed)
    bool us_offered[256] = {};  // WILL sent, answer not yet seen
    bool him[256] = {};         // options the remote performs (agreed)
    bool him_asked[256] = {};   // DO sent, answer not yet seen

    bool com_port = false;  // we offer COM-PORT-OPTION (an rfc2217 line)
    uint8_t sb_kept = 0;    // bytes of the subnegotiation kept in sb (IAC IAC as one)
    uint8_t sb[kTelnetKeptSubnegotiation] = {};  // its first bytes: the option, then the value
};

// What an rfc2217 line has told the far port and heard from it.
struct ComPortState {
    bool agreed = false;  // the server said DO COM-PORT-OPTION
    bool synced = false;  // format and controls below were sent on this connection
    LineFormat format;    // as last sent
    bool dtr = false, rts = false, brk = false;  // as last sent
    bool following = false;      // the server has shown carrier: its modem state is the chip's
    bool asked[16] = {};         // per request code: sent, no answer seen yet
    uint64_t asked_at[16] = {};  // when it was sent (clock hundredths)
    bool warned = false;         // the state has told of a request never answered
    bool refused = false;        // the state has told that the server refused the option
};

// A byte a scripted peer sends, and when.
struct ScriptedByte {
    uint64_t at;
    uint8_t byte;
};

// How a serial device's modem inputs are followed: never again (a device
// without them, such as a pseudo-terminal: they stay on), by a thread that
// waits for their changes, or by asking now and then (a device that cannot
// wait for them).
enum class TtyModem : uint8_t { fixed, waited, polled };

// A serial device line's own state besides the descriptor.
struct TtyState {
    bool gone = false;  // the device went away; its path is tried now and then
    TtyModem modem = TtyModem::fixed;
    uint64_t next_look = UINT64_MAX;  // clock_monotonic_hundredths of the next timed look
    uint64_t sleeps_seen = 0;         // idle_sleeps() when it was last asked about
    int waiter = -1;                  // the modem waiter's slot (line_tty_modem.cpp), or -1
    int wake_fd = -1;                 // readable when the waiter saw a change or ended
    size_t batch_seen = 0;            // bytes waiting in out at the line's last look
    bool batch_ended = false;         // they had not grown since the look before
};

// A modem line's connections besides the call itself (which is the line's fd).
struct ModemCall {
    int connecting = -1;                      // a dial's socket, its connect under way
    int ringing = -1;                         // a caller that rings, not yet answered
    bool telnet = true;                       // the call speaks telnet
    std::string target;                       // HOST:PORT dialled, for the title
    std::vector<sockaddr_storage> addresses;  // the host's addresses not yet tried
    int failure = 0;                          // errno of the last address that failed
    unsigned looks = 0;                       // line_work's looks, to space the timer checks
};

// One socket's host line.
struct HostLine {
    LineKind kind = LineKind::none;
    std::string spec;  // as given, for messages
    int fd = -1;
    int listener = -1;            // a line that answers calls: its listening socket
    bool answers_others = false;  // the listener is on an address beyond the loopback
    short listener_watched = 0;   // events registered for the listener
    int child = -1;               // pseudo-terminal child, until reaped
    std::string shell_folder;     // the login shell's private settings folder, removed at close
    bool login_shell = false;     // a pty line with the user's login shell
    ModemInputs modem;            // what the chip sees
    uint8_t in[kLineInputBuffer];
    size_t in_pos = 0;                    // next byte for the chip
    size_t in_len = 0;                    // end of the bytes read ahead
    std::string out;                      // accepted from the chip, not yet written
    uint32_t out_since = 0;               // clock_hundredths_begun when out was last empty
    bool write_blocked = false;           // the last write could not take all of out
    LineOutputs outputs;                  // last told by the chip
    bool fresh = true;                    // outputs not yet applied to this host line
    uint64_t tick = UINT64_MAX;           // hundredth of the last slow check
    uint64_t dtr_low_since = UINT64_MAX;  // when DTR fell (network hang-up)
    short watched = 0;                    // events registered for idle waits
    std::string lock_path;                // tty lock file we own
    std::string device;          // tty: the path given, opened again when the device comes back
    LineFormat fixed;            // tty:DEVICE,RATE: the device's format (rate 0: the chip's)
    bool saved_termios = false;  // tty settings found at open
    termios saved{};             // the tty settings, restored at close
    TtyState tty;                // a tty line's device, modem inputs and comings and goings
    TelnetState telnet;
    ComPortState com_port;  // an rfc2217 line's option state
    std::deque<ScriptedByte> script;
    uint8_t inject = 0;
    std::string sent;
    ScriptedPeer peer = nullptr;
    bool accepting = true;
    bool scripted_flow = false;           // held like a pty (scripted_set_flow_control)
    bool stopped = false;                 // a pty child is held by its stop character
    bool held = false;                    // the program holds the remote (line_hold)
    termios child_flow{};                 // the child terminal's settings, as last read
    uint64_t child_flow_at = UINT64_MAX;  // clock hundredth they were read in
    unsigned pumps = 0;                   // pumps since the line opened, to space the slow checks
    bool slow_due = false;                // the next pump makes the slow checks
    bool changed = false;                 // dropped since the last pump: the chip must see it
    bool call_ended = false;              // a call ended, not yet told (line_take_call_end)
    bool reconnect_due = false;           // DTR rose (or the chip was programmed) on an ended call
    std::string state;                    // what the line is doing, for the title
    Modem hayes;                          // a modem line's modem
    ModemCall call;                       // and its connections
};

// The socket's line.
HostLine* host_line(LinePort port);
// From the first line opened on: the lines bound how long an idle machine
// sleeps, and a pty child's end wakes it.
void lines_limit_idle();
// Whether the line takes nothing from the host now: a pty child stopped by
// its stop character, or a line held for the program (line_hold).
bool line_holding(const HostLine* line);
// A connection held for the program (not read meanwhile) whose far end may
// have gone (the last poll said so), or has gone (asked now): a caller who
// flooded and hung up. Such a call ends at once, not when the program lets
// the line go: what the caller left unread goes with the connection, and a
// line that answers calls takes the next caller.
bool line_held_call_may_be_gone(const HostLine* line);
bool line_held_call_gone(HostLine* line);
// Registers the descriptor for idle waits as its state asks.
void line_rewatch(HostLine* line);
// Records what the line is doing now ("connected", "closed by the remote"...)
// and shows it in the title when the line is the current port's.
void line_set_state(HostLine* line, const std::string& state);
// "port A", "port B" or "USART".
const char* line_port_name(LinePort port);
// Closes the descriptor and marks the carrier gone (a remote that went away).
void line_drop(HostLine* line);
// Writes what waits in line->out as far as the peer takes it.
void line_flush(HostLine* line);

// Pseudo-terminal lines (line_pty.cpp). An empty command runs the login shell.
[[nodiscard]] bool pty_open(HostLine* line, const std::string& command, std::string* error);
void pty_check_child(HostLine* line);
// A login shell that has not started, or has ended: true when it is to be
// started now (pty_restart).
bool pty_shell_due(const HostLine* line);
// Starts the login shell again, with the terminal type of this moment.
void pty_restart(HostLine* line);
// A byte the chip sends to a pty child: true when it is the child
// terminal's own start or stop character, which the machine acts on in the
// terminal's place (holding what the child writes) and does not send.
bool pty_flow_control(HostLine* line, uint8_t byte);
void pty_close(HostLine* line);

// Serial devices (line_tty.cpp). A fixed format (rate not 0) replaces the chip's.
[[nodiscard]] bool tty_open(HostLine* line, const std::string& device, const LineFormat& fixed,
                            std::string* error);
// Whether the host has a termios speed for the rate.
bool tty_rate_supported(int rate);
void tty_apply_format(HostLine* line);
// The termios flags and speed for a format (a rate without a constant keeps
// the speed as it was).
void tty_format_termios(const LineFormat& format, termios* t);
void tty_apply_outputs(HostLine* line);
void tty_send_break(HostLine* line);
void tty_close(HostLine* line);
// The device went away (a read or write error, a hang-up): the descriptor
// is closed, the carrier drops, the title says so, and the path is tried
// again every half second; the lock file stays ours meanwhile.
void tty_gone(HostLine* line);
// Whether the line has a timed look or a modem change due (line_work).
bool tty_look_due(HostLine* line);
// The timed looks: modem inputs asked or read after a change, the gone
// device's path tried again.
void tty_check(HostLine* line, uint64_t now_hundredths);
// The most hundredths an idle machine may sleep for the line.
uint32_t tty_idle_limit(const HostLine* line, uint64_t now_hundredths);

// Modem inputs (line_tty_modem.cpp).
// Asks for them once; a device without them has them fixed (all on),
// one with them gets a thread that waits for their changes, or is asked
// ten times a second when it cannot wait.
void tty_modem_start(HostLine* line);
// Ends the waiting (before the descriptor is closed).
void tty_modem_stop(HostLine* line);
// A change the waiter saw, or a timed look: the inputs are read again.
// False when the device has gone.
bool tty_modem_check(HostLine* line, uint64_t now_hundredths);
// The modem calls of the host, replaceable for tests: get as TIOCMGET,
// wait as TIOCMIWAIT (0, or -1 with errno; EINTR when interrupted).
struct TtyModemCalls {
    int (*get)(int fd, int* bits);
    int (*wait)(int fd, int bits);
};
// nullptr: the host's own again.
void tty_set_modem_calls(const TtyModemCalls* calls);

// Lock files and holders (line_tty_lock.cpp).
// The lock file's name for a device: LCK..pts_5 for /dev/pts/5.
std::string tty_lock_name(const std::string& device);
// Lock folder (lines_set_lock_dir).
const std::string& tty_lock_dir();
void tty_set_lock_dir(const std::string& folder);
// Takes the device's lock file (none when no lock folder may be used);
// false with a message naming the holder when another process has it.
bool tty_take_lock(HostLine* line, const std::string& device, std::string* error);
// Whether the lock file taken is still ours, taking it again when it went.
bool tty_keep_lock(HostLine* line, std::string* error);
void tty_remove_lock(HostLine* line);
// "pid N (name)" for a process, the name from /proc when it can be read.
std::string tty_process_text(long pid);
// The process that holds a flock on the open device, from /proc/locks, or 0.
long tty_flock_holder(int fd);
// A process (not this one) that has the device open, from /proc, or 0.
long tty_open_holder(const std::string& device);

// Network lines (line_net.cpp): HOST:PORT, connected or an error.
[[nodiscard]] bool net_open(HostLine* line, const std::string& host_port, bool telnet,
                            std::string* error);
// Whether the far end of the line's connection has closed (or failed),
// though what it sent before may still wait unread: a line that is not
// reading (held for the program) ends such a call at once.
bool far_end_gone(const HostLine* line);
// Connects an outgoing tcp or telnet line whose connection ended once more,
// to the HOST:PORT it was opened with; false when it cannot.
bool net_reconnect(HostLine* line);
// A connection made or answered becomes the line's: carrier on, the telnet
// layer started when the line speaks it.
void net_attach(HostLine* line, int fd);
// The addresses of HOST and PORT (to listen on, when passive), for
// freeaddrinfo; nullptr with the reason when there are none.
addrinfo* net_resolve(const std::string& host, const std::string& port, bool passive,
                      std::string* error);
// Splits HOST:PORT ([IPv6]:PORT without the brackets); false when a part is missing.
bool net_split(const std::string& host_port, std::string* host, std::string* port);

// Lines that answer calls (line_listen.cpp).
// The address text split as [ADDRESS:]PORT, with the default address.
bool listen_split(const std::string& address_port, std::string* host, std::string* port);
// Listens on [ADDRESS:]PORT; no caller yet.
[[nodiscard]] bool listen_open(HostLine* line, const std::string& address_port, bool telnet,
                               std::string* error);
// Takes a waiting caller while DTR is up, or tells it the line is busy.
void listen_answer(HostLine* line);
// Whether the line takes callers now (DTR up, as last applied).
bool listen_answering(const HostLine* line);
// Closes the listening socket.
void listen_close(HostLine* line);
// Tells a caller the line is busy and closes it, never waiting for it.
void listen_turn_away(int fd);
// Hands each caller waiting on the listening socket to `take` (a few at most).
void listen_take_callers(HostLine* line, void (*take)(HostLine* line, int fd));
// Whether callers on this address come from this machine only.
bool address_is_loopback(const sockaddr* address);
// The modem inputs of a listening line with no caller.
constexpr ModemInputs kListeningModem{false, true, true};

// Modem lines (line_modem.cpp): `modem` or `modem:LISTEN`.
[[nodiscard]] bool modem_open(HostLine* line, const std::string& listen, std::string* error);
// The phone book dials look numbers up in (empty: none), read by
// modem_read_phonebook; true (the file is not looked at yet).
bool modem_set_phonebook(const std::string& file, std::string* error);
// Reads the phone book once (phonebook.h); false with "--phonebook FILE: why".
bool modem_read_phonebook(std::string* error);
// The chip's byte, to the modem; false when the call cannot take it now.
bool modem_send(HostLine* line, uint8_t byte);
// Connections, call data, the modem's timers and requests.
void modem_pump(HostLine* line);
// Whether the modem times something now (a guard, a dial, rings, DTR), or
// has a request or an answer waiting: the machine may not sleep past the
// next hundredth then.
bool modem_line_due(const HostLine* line);
// What a pump would find to do (line_work for a modem line).
LineWork modem_work(HostLine* line, bool chip_can_receive);
// The chip's DTR reached the line.
void modem_apply_outputs(HostLine* line);
// Hangs up and lets any ringing caller go.
void modem_close(HostLine* line);

// Telnet protocol (line_telnet.cpp).
// A new connection: fresh state and our offers, as a client or as the server.
void telnet_start(HostLine* line, bool server);
// Turns the received bytes in place into data; answers go to line->out.
size_t telnet_receive(HostLine* line, uint8_t* bytes, size_t count);
// Queues one data byte, escaped, on line->out.
void telnet_send(HostLine* line, uint8_t byte);
// Queues a break.
void telnet_break(HostLine* line);
// Queues a subnegotiation of the option with its value, IAC doubled.
void telnet_subnegotiation(HostLine* line, uint8_t option, const uint8_t* value, size_t size);
// Whether the line speaks telnet (telnet and rfc2217).
bool speaks_telnet(const HostLine* line);

// Serial ports on other machines (line_rfc2217.cpp).
// Connects to HOST:PORT as an rfc2217 line.
[[nodiscard]] bool rfc2217_open(HostLine* line, const std::string& host_port, std::string* error);
// The remote answered about COM-PORT-OPTION (the telnet verb it sent).
void rfc2217_negotiated(HostLine* line, uint8_t verb);
// A whole COM-PORT subnegotiation from the server: option, code, value.
void rfc2217_subnegotiation(HostLine* line, const uint8_t* bytes, size_t count);
// Sends what of the chip's outputs the far port has not yet been told;
// true when it queued something on line->out.
bool rfc2217_update(HostLine* line);
// The slow check: a request the server has not answered in time is told once.
void rfc2217_check(HostLine* line, uint64_t now_hundredths);
// Queues one COM-PORT request with its value (four bytes at most), IAC doubled.
void rfc2217_request(HostLine* line, uint8_t code, const uint8_t* value, size_t size);

}  // namespace detail

}  // namespace platform
