// The H19 host (the h19 profile): a real H19-family terminal gets the
// console's bytes as they came, each sequence once whole (never a part of
// one, so that the program's drawing can go between), except ESC n,
// which the model answers (the terminal's own answer would arrive as a
// second one), and what the 25th line's drawing defers (console_status.h).
// A remote's sequence goes as the model took it, so that the 25th line,
// which the program enabled on the terminal, is not the remote's there
// either.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console_host.h"
#include "platform/console_model.h"
#include "platform/console_status.h"

namespace platform::detail {

// The sequences not yet whole, one for each writer.
struct H19Host {
    std::string program_sequence;
    std::string remote_sequence;
    // By writer (remote 1): a CSI sequence longer than any the model acts on
    // is being dropped (the model makes nothing of it either).
    bool dropping[2];
};

// One byte the model has decoded (op) and routed, for the H19 host.
void h19_pass(H19Host& host, StatusLine& st, HostBuffer& out, const ConsoleModel& model,
              uint8_t byte, const H19Op& op, StatusRoute route);
// The whole screen in the H19's own sequences.
void h19_redraw(HostBuffer& out, const ConsoleScreen& screen);

}  // namespace platform::detail
