// The H19 screen model: decodes the console byte stream (Heath-mode escape
// sequences plus the CSI subset that remotes send) into operations, and
// applies each operation to a 25 x 80 screen.
//
// Decoding and applying are separate so that the host translation can see
// every operation with the model state before and after it. Bit 7 of every
// byte is ignored, as the terminal ignores it. Not modelled: ANSI mode as a
// mode of its own (CSI sequences are always recognised), keyboard modes,
// the block cursor, alternate keypad.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console.h"

namespace platform::detail {

// What one complete byte sequence asks the terminal to do.
enum class H19OpKind : uint8_t {
    none,               // nothing (a byte inside a sequence, or an ignored one)
    print,              // a printable character (a = the 7-bit code)
    bell,               // BEL
    backspace,          // BS
    tab,                // HT
    line_feed,          // LF
    carriage_return,    // CR
    cursor_address,     // ESC Y r c (a = row, b = column, already checked)
    clear,              // ESC E
    erase_eol,          // ESC K
    erase_eop,          // ESC J
    erase_bop,          // ESC b
    erase_line,         // ESC l
    erase_sol,          // ESC o
    cursor_up,          // ESC A
    cursor_down,        // ESC B
    cursor_right,       // ESC C
    cursor_left,        // ESC D
    home,               // ESC H
    reverse_index,      // ESC I
    insert_line,        // ESC L
    delete_line,        // ESC M
    delete_char,        // ESC N
    insert_on,          // ESC @
    insert_off,         // ESC O
    save_cursor,        // ESC j
    restore_cursor,     // ESC k
    reverse_on,         // ESC p
    reverse_off,        // ESC q
    graphics_on,        // ESC F
    graphics_off,       // ESC G
    set_mode,           // ESC x Ps (a = Ps)
    reset_mode,         // ESC y Ps (a = Ps)
    wrap_on,            // ESC v
    wrap_off,           // ESC w
    reset,              // ESC z (a = 1: from the remote, the 25th line left alone)
    report_cursor,      // ESC n
    colors,             // ESC m f b (a = foreground 0-7, b = background 0-7)
    csi_sgr,            // CSI ... m, passed to an ANSI host as it came (text)
    csi_cursor,         // CSI CUP/CUU/CUD/CUF/CUB (a = row, b = column, resolved)
    csi_erase_display,  // CSI n J (a = n)
    csi_erase_line,     // CSI n K (a = n)
};

// One decoded operation.
struct H19Op {
    H19OpKind kind;
    int a;
    int b;
    const char* text;  // csi_sgr: the whole sequence, valid until the next byte
    size_t text_size;
};

// Where the decoder is inside a sequence.
enum class H19ParseState : uint8_t {
    ground,
    escape,       // after ESC
    address_row,  // after ESC Y
    address_col,  // after ESC Y r
    mode,         // after ESC x or ESC y
    color_fg,     // after ESC m
    color_bg,     // after ESC m f
    csi,          // after ESC [
};

// One writer's place inside a sequence.
struct H19Decoder {
    H19ParseState state;
    uint8_t pending;  // ESC Y row, ESC x/y letter, ESC m foreground
    char csi[40];     // CSI bytes so far, "ESC [" included
    size_t csi_size;
    bool csi_overflow;  // too long: decoded to nothing at its end
};

// The model: the visible screen plus the decoders and the saved cursor.
// The program and the terminal screen (the remote) each have a decoder of
// their own, so that a sequence one of them has begun is finished by its
// own next bytes, whatever the other writes meanwhile.
struct ConsoleModel {
    ConsoleScreen screen;
    H19Decoder decoder;  // the writer's whose byte is fed (decoder_remote)
    H19Decoder parked;   // the other writer's
    bool decoder_remote;
    int saved_row;  // ESC j
    int saved_column;
    bool remote;  // the byte fed is the remote's: the 25th line is not enabled for it
};

// Power-up state: blank screen, home, wrap on, 25th line off, cursor on.
void model_reset(ConsoleModel& model);
// Feeds one byte; returns the operation it completes (kind none if it does
// not complete one). The cursor_address and csi_* operations come resolved
// against the current cursor.
H19Op model_decode(ConsoleModel& model, uint8_t byte);
// Applies one operation to the screen (report_cursor changes nothing: the
// answer is the caller's business).
void model_apply(ConsoleModel& model, const H19Op& op);
// Decode and apply one byte.
H19Op model_feed(ConsoleModel& model, uint8_t byte);
// The common case of a stream of text: a printable byte (20h-7Eh) between
// sequences, put as a plain cell before the last column, not inserting.
// Applied at once (as model_feed would) when it is that case; false, with
// nothing done, when the byte needs model_feed.
inline bool model_feed_plain_text(ConsoleModel& model, uint8_t byte);

// The first row that never scrolls: the 25th line.
constexpr int kStatusRow = 24;
// The last row of the work area.
constexpr int kLastWorkRow = 23;
constexpr int kLastColumn = ConsoleScreen::kColumns - 1;

// In the header: it runs for nearly every byte a remote sends.
inline bool model_feed_plain_text(ConsoleModel& model, uint8_t byte) {
    ConsoleScreen& s = model.screen;
    if (byte < 0x20 || byte >= 0x7F || model.decoder.state != H19ParseState::ground ||
        model.remote != model.decoder_remote || s.insert_mode || s.reverse || s.graphics ||
        s.cursor_column >= kLastColumn)
        return false;
    s.cells[s.cursor_row][s.cursor_column] = ConsoleCell{byte, false, false};
    ++s.cursor_column;
    return true;
}

}  // namespace platform::detail
