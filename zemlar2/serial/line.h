// Everything the program does to the line besides receiving: sending with
// handshake and pacing, holding the remote back, carrier, hang-up, break and
// the connect clock.
#pragma once

#include <cstdint>

namespace zemlar2 {

// Reasons for holding the remote back (bits of hold_reasons).
constexpr uint8_t kHoldInputFull = 0x01;
constexpr uint8_t kHoldDiskWrite = 0x02;
constexpr uint8_t kHoldLeftTerminal = 0x04;
constexpr uint8_t kHoldPrinterFull = 0x10;
constexpr uint8_t kHoldAll = 0xFF;

// Transmits one byte (handshake, transmit slot), then the character delay.
int send_char(uint8_t byte);
// The incoming handshake says the remote may be sent to.
bool clear_to_send();
// The carrier is present (always, with carrier_mask 0).
bool carrier_present();
// Read-modify-write of the built-in port's command register.
void set_command_bits(uint8_t mask, uint8_t value);
// Puts the outgoing handshake bits at the send (go) or stop level.
void set_out_handshake(bool go);
// Holds the remote back for reasons; then waits up to windows half-seconds
// for the line to fall quiet; true when it did.
bool hold_remote(uint8_t reasons, int windows);
// Takes reasons off; the last one off lets the remote go on.
void release_remote(uint8_t reasons);
// Holds or releases the remote by the fill of remote_input and printer_output;
// notes a call's end (note_ended_call).
void check_buffer_levels();
// A call that ended (the far end closed, a hang-up) may have left bytes in
// remote_input. Terminal mode and the autopilot's waits still show them, as
// they came before the end; nothing else takes them: no menu, no slave
// command and no later call.
// Takes the line's word that a call ended: marks what remote_input holds
// then as that call's (check_buffer_levels does, in every loop).
void note_ended_call();
// note_ended_call, then drops what remote_input still holds of an ended
// call: where the remote is read for anything but showing it.
void drop_ended_call();
// Drops DTR and RTS for 1.5 s (built-in ports).
void hang_up();
// A one-second break.
void send_break();
// Advances the connect clock and redraws it when it changes; gives the time
// of day at which it next has work with the carrier as it is, or
// platform::kQuietNoTime when that is not known yet.
uint32_t update_connect_clock();
// A wait loop whose only timed work is the connect clock (clock_due, as
// update_connect_clock gave it) and that found nothing to do in this pass
// lets the machine sleep until then, while no key or printer output waits;
// the loop says platform::kQuietNoTime when it ends.
void quiet_until_clock_due(uint32_t clock_due);

}  // namespace zemlar2
