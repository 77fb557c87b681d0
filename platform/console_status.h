// The program's own drawing on the 25th line (the legend, the connect clock,
// messages) and how the host terminal comes to show that line.
//
// The program draws the line between console_status_begin and
// console_status_end (console.h). Meanwhile its bytes change the model only;
// the host gets what changed on the line when the drawing ends, or when the
// program waits in the middle of it (a message that waits for a key), and
// nothing at all when nothing changed. When the terminal screen (the remote)
// drew last, its modes (reverse video, graphics set, insert mode, wrap, the
// cursor and whether it shows) are set aside for the program's drawing and
// put back afterwards, so that the remote's next bytes find them as it left
// them. A sequence the remote has begun is finished by its own next bytes:
// each writer has its own decoder (console_model.h), and the host never gets
// part of a sequence.
//
// A host terminal of 24 rows has no row for the 25th line: its text is in the
// window title, and it is shown over row 24 while the program waits on it or
// the user asks to see it (Ctrl-] s, until the next key).
#pragma once

#include <cstdint>
#include <string>

#include "platform/console_host.h"
#include "platform/console_model.h"

namespace platform::detail {

// Said once at a first start on 24 rows, over row 24.
inline constexpr char kLine25Hint[] =
    "24 rows: the status line is in the window title; Ctrl-] s shows it here";

// A writer's modes, which the other writer's drawing must not disturb.
struct ScreenModes {
    int cursor_row;
    int cursor_column;
    bool cursor_visible;
    bool reverse;
    bool graphics;
    bool insert_mode;
    bool wrap;
};

// What is drawn over the host's row 24 on a host without a 25th row.
enum class StatusOverlay : uint8_t {
    none,
    asked,    // the user asked to see the 25th line: until the next key
    waiting,  // the program waits on its 25th line (a message that waits for a key)
    hint,     // the word on how to see the line, at a first start: until the next key
};

// How one operation reaches the host.
enum class StatusRoute : uint8_t {
    nothing,   // nothing for the host (inside a sequence, or the cursor report)
    direct,    // translated now, once the host has caught up with the model
    aside,     // translated now, however far the host lags (a bell)
    deferred,  // the model only; the host catches up later
};

struct StatusLine {
    int depth;           // the program's drawings under way (they nest)
    bool screen_remote;  // the terminal screen drew last
    bool set_aside;      // `aside` holds the terminal screen's modes
    ScreenModes aside;
    bool lagging;                                // the host has not seen every change since `shown`
    ConsoleCell shown[ConsoleScreen::kColumns];  // the 25th line as the host shows it
    ScreenModes shown_modes;                     // the host's cursor and modes
    bool no_row;                                 // the host has 24 rows
    StatusOverlay overlay;
    bool overlay_laid;                          // the overlay is on the host's row 24 now
    ConsoleCell laid[ConsoleScreen::kColumns];  // as laid there
    ConsoleCell hint[ConsoleScreen::kColumns];
    std::string title;  // the 25th line's text as the title shows it (24 rows)
};

// A host that shows the model as it is; no_row for a host of 24 rows.
void status_reset(StatusLine& st, bool no_row);

// The program's drawing begins and ends (console_status_begin and _end).
void status_begin(StatusLine& st, ConsoleScreen& screen);
void status_end(StatusLine& st, ConsoleScreen& screen);
// The terminal screen writes in the middle of the program's drawing: its
// own modes for its bytes, then the program's again (called around them).
void status_swap_aside(StatusLine& st, ConsoleScreen& screen);

// How an operation decoded from the model's present state reaches the host.
StatusRoute status_route(const StatusLine& st, const H19Op& op, const ConsoleModel& model);
// The host is about to fall behind the model: what it shows now.
void status_will_lag(StatusLine& st, const ConsoleScreen& screen);
// Brings an ANSI host up to the model: the 25th line's changed cells (or,
// without a row for it, its text for the title), the cursor and whether it
// shows. True when the title's text changed.
bool status_catch_up_ansi(StatusLine& st, const HostState& state, HostBuffer& out,
                          const ConsoleScreen& screen);
// The same for an H19 host, whose modes are the terminal's own.
void status_catch_up_h19(StatusLine& st, HostBuffer& out, const ConsoleScreen& screen);
// An H19 host has just been reset (power-up modes, its 25th line blank).
void status_host_reset_h19(StatusLine& st, const ConsoleScreen& screen);
// The host was drawn anew from the model.
void status_host_redrawn(StatusLine& st, const ConsoleScreen& screen);
// Whether text may not go straight to the host.
bool status_holds_text(const StatusLine& st, const ConsoleScreen& screen);

// The overlay over row 24 (24 rows only): laid when it is not there as it
// should be, lifted (row 24 drawn again) before anything else reaches the host.
void status_lay_overlay(StatusLine& st, const HostState& state, HostBuffer& out,
                        const ConsoleScreen& screen);
void status_lift_overlay(StatusLine& st, const HostState& state, HostBuffer& out,
                         const ConsoleScreen& screen);
// The hint's text (a line of at most 80 characters).
void status_set_hint(StatusLine& st, const char* text);

// The 25th line as one line of text: blanks run together, what is in
// reverse video in brackets.
std::string status_title_text(const ConsoleScreen& screen);

}  // namespace platform::detail
