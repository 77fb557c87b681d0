// What the command groups share while a run goes on: the state block and its
// windows, the current command's arguments, counters, flags and parameters.
#pragma once

#include <array>
#include <cstdint>

#include "shared/exec_file.h"
#include "zemlar2/autopilot/run_events.h"

namespace zemlar2 {

// run_state values.
constexpr uint8_t kRunEnded = 0;
constexpr uint8_t kRunGoing = 1;
constexpr uint8_t kRunEscape = 2;

// Longest expanded text, without its NUL.
constexpr int kExpandedTextMax = 129;

// The running file's state block (only valid while a run goes on).
shared::ExecHeader& exec_header();
// The five windows of a state block, in the order a run gives them buffers.
std::array<shared::AreaWindow*, 5> exec_windows(shared::ExecHeader& h);
// The window read: the n bytes at offset of the window's area (copied to
// destination when one is given); nullptr when the file could not be read,
// which has been shown and ends the run.
uint8_t* read_window(shared::AreaWindow& window, uint16_t offset, uint16_t length,
                     uint8_t* destination);
// The value a command gets for an argument of this kind.
uint16_t argument_value(uint8_t kind, uint16_t stored);
// Expands the string entry at offset of the string area into the expansion
// buffer; its segment address.
uint16_t expand_string(uint16_t offset);

// The expansion buffer as text (130 bytes, always NUL-terminated by expand_string).
char* expansion_text();
// The text at a command's text argument, copied (at most 129 characters); out.
char* argument_text(uint16_t value, char* out);
// Parameter n's 81-byte slot, or nullptr when the file gives it none.
char* parameter_slot(uint16_t n);
// Counter n (0-9); other numbers read 0 and keep nothing.
uint16_t counter_value(uint16_t n);
void set_counter(uint16_t n, uint16_t value);
// Flag n (0-9); other numbers read 0 and keep nothing.
uint8_t flag_value(uint16_t n);
void set_flag(uint16_t n, uint8_t value);

// Line store: line table word i (kNoLine when i is not below 128).
uint16_t line_table_word(uint16_t i);
void set_line_table_word(uint16_t i, uint16_t value);
// Line i of the store into out (130 bytes); false when there is none.
bool read_stored_line(uint16_t i, char* out);

// A key read without waiting, 0 for none: ESC sets run_state to 2.
uint8_t read_key_for_escape();

// Ends the run (run_state 0) for reason, told at the command running now;
// the first reason of a run holds. why: what is wrong with an invalid file.
void end_run_for(RunEndReason reason, const char* why = "");
// A reason on the message row without waiting, with the running command's
// index and script line, kept there until the next key.
void show_run_message(const char* text);
// EXE at its hand-over's point of no return: the command's line is told
// (result 1, the run going on at resume_pc), then the hand-over.
void announce_hand_over(const char* command, uint16_t resume_pc);

}  // namespace zemlar2
