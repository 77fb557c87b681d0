// The H19 host: the bytes as they came, the redraw in its own sequences.
#include "platform/console_host_h19.h"

namespace platform::detail {

namespace {

constexpr char kEsc = 27;
constexpr int kAddressBias = 32;
// Longer than any sequence the model acts on (its CSI buffer holds 40).
constexpr size_t kLongestSequence = 64;

// Whether a remote's sequence is the 25th line's switch (ESC x 1 or ESC y 1),
// which the model takes as nothing from the remote.
bool switches_line25(const std::string& sequence) {
    size_t n = sequence.size();
    if (n < 3) return false;
    char letter = static_cast<char>(sequence[n - 2] & 0x7F);
    return (sequence[n - 3] & 0x7F) == kEsc && (letter == 'x' || letter == 'y') &&
           (sequence[n - 1] & 0x7F) == '1';
}

// A remote's sequence for an H19 host, once whole: what the model made of
// it, so that the 25th line, which the program enabled on the terminal, is
// not the remote's there either.
void pass_remote_sequence(StatusLine& st, HostBuffer& out, const ConsoleScreen& s,
                          const std::string& sequence, const H19Op& op) {
    switch (op.kind) {
        case H19OpKind::report_cursor:
            return;                      // the model has answered
        case H19OpKind::restore_cursor:  // the terminal's saved place is the 25th line's too
        case H19OpKind::cursor_address: {
            const char to[] = {static_cast<char>(kEsc), 'Y',
                               static_cast<char>(s.cursor_row + kAddressBias),
                               static_cast<char>(s.cursor_column + kAddressBias)};
            host_put(out, to, sizeof to);
            return;
        }
        case H19OpKind::none:
            if (switches_line25(sequence)) return;
            break;
        case H19OpKind::reset:
            // The terminal's reset blanks and disables its 25th line; the
            // model keeps the program's, which is drawn there again.
            host_put(out, sequence.data(), sequence.size());
            host_put(out, "\x1bx1", 3);
            status_host_reset_h19(st, s);
            return;
        default:
            break;
    }
    host_put(out, sequence.data(), sequence.size());
}

}  // namespace

void h19_pass(H19Host& host, StatusLine& st, HostBuffer& out, const ConsoleModel& model,
              uint8_t byte, const H19Op& op, StatusRoute route) {
    bool remote = model.remote;
    std::string& sequence = remote ? host.remote_sequence : host.program_sequence;
    bool& dropping = host.dropping[remote ? 1 : 0];
    uint8_t c = byte & 0x7F;
    bool ground = model.decoder.state == H19ParseState::ground;
    bool in_csi = dropping || (sequence.size() >= 2 && (sequence[1] & 0x7F) == '[');
    if (in_csi && c < 0x20) {
        // A control byte breaks a CSI sequence off, of which the model
        // then makes nothing, and is a byte of its own.
        sequence.clear();
        dropping = false;
    } else if (dropping) {
        dropping = !ground;  // up to its final byte
        return;
    }
    // ESC after ESC: the last one begins the sequence.
    if (c == kEsc && sequence.size() == 1) sequence.clear();
    if (!sequence.empty() || c == kEsc) {
        sequence.push_back(static_cast<char>(byte));
        if (!ground) {
            // Only a CSI sequence grows so long; the model makes nothing of
            // it, and none of it goes.
            if (sequence.size() >= kLongestSequence) {
                sequence.clear();
                dropping = true;
            }
            return;
        }
        std::string whole;
        whole.swap(sequence);
        if (route == StatusRoute::deferred) return;
        if (remote)
            pass_remote_sequence(st, out, model.screen, whole, op);
        else if (op.kind != H19OpKind::report_cursor)
            host_put(out, whole.data(), whole.size());
        return;
    }
    if (route == StatusRoute::deferred) return;
    char ch = static_cast<char>(byte);
    host_put(out, &ch, 1);
}

void h19_redraw(HostBuffer& out, const ConsoleScreen& s) {
    std::string text =
        "\x1bz\x1by@\x1bx1\x1bH\x1b"
        "E";
    bool reverse = false;
    bool graphics = false;
    for (int row = 0; row < ConsoleScreen::kRows; ++row) {
        text += {static_cast<char>(kEsc), 'Y', static_cast<char>(row + kAddressBias),
                 static_cast<char>(kAddressBias)};
        for (int column = 0; column < ConsoleScreen::kColumns; ++column) {
            const ConsoleCell& cell = s.cells[row][column];
            if (cell.reverse != reverse) text += cell.reverse ? "\x1bp" : "\x1bq";
            if (cell.graphics != graphics)
                text += cell.graphics ? "\x1b"
                                        "F"
                                      : "\x1bG";
            reverse = cell.reverse;
            graphics = cell.graphics;
            text += static_cast<char>(cell.ch);
        }
    }
    text += "\x1bq\x1bG";
    if (!s.line25_enabled) text += "\x1by1";
    if (!s.wrap) text += "\x1bw";
    // The modes the next bytes expect.
    if (s.reverse) text += "\x1bp";
    if (s.graphics)
        text +=
            "\x1b"
            "F";
    if (s.insert_mode) text += "\x1b@";
    text += {static_cast<char>(kEsc), 'Y', static_cast<char>(s.cursor_row + kAddressBias),
             static_cast<char>(s.cursor_column + kAddressBias)};
    if (!s.cursor_visible) text += "\x1bx5";
    host_put(out, text.data(), text.size());
}

}  // namespace platform::detail
