// The function-key legend and the connect clock on row 24.
#include "zemlar2/screen/status_line.h"

#include "platform/console.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/format.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/state/data_segment.h"

namespace zemlar2 {

namespace {

constexpr const char kOff[] = "\033q";
constexpr const char kOn[] = "\033p";

// Byte positions of the attribute slot in front of each highlighted label,
// fixed by the legend's layout (labels of fixed width).
constexpr int kSlotAuto = 3;
constexpr int kSlotPrint = 15;
constexpr int kSlotSend = 34;
constexpr int kSlotSave = 56;
constexpr int kSlotStore = 68;
constexpr int kSlotFkey = 93;

void set_slot(int position, bool on) {
    char* legend = session().key_legend;
    legend[position] = 27;
    legend[position + 1] = on ? 'p' : 'q';
}

}  // namespace

void build_key_legend() {
    const SessionImage& s = session();
    bool send_open = s.send_file_handle != 0;
    bool save_open = s.save_file_handle != 0;
    char* legend = session().key_legend;
    size_t n =
        format_into(legend, kKeyLegendBytes, "f0:%sAUTO%s f1:%sPRINT%s f2:FF f3:%s%s%s f4:RESUME ",
                    kOff, kOff, kOff, kOff, kOff, send_open ? "SEND" : "send", kOff);
    format_into(legend + n, kKeyLegendBytes - n, "f5:%s%s%s f6:%s%s%s f7:%s%s%s f8:%sFKEY%s", kOff,
                save_open ? "SAVE" : "save", kOff, kOff, save_open ? "STORE" : "     ", kOff, kOff,
                "    ", kOff, kOff, kOff);
}

void draw_status_line(int force) {
    SessionImage& s = session();
    const Settings& st = settings();
    if (!st.show_status_line) {
        // Nothing is owed to a hidden line: a redraw put off before it was
        // hidden would bring terminal mode back here on every pass, with a
        // cursor move to the console each time.
        s.status_line_dirty = 0;
        if (st.plain_text_display) move_cursor(s.cursor_row, s.cursor_column);
        return;
    }
    // The legend waits for the key that takes a kept message away.
    if (statics().message_row_kept) {
        s.status_line_dirty = 1;
        return;
    }
    // The machine's console keeps this drawing from the remote's screen.
    platform::console_status_begin();
    int row = 0, column = 0;
    get_cursor_position(&row, &column);
    if (ring_not_empty(s.remote_input) && force == 0) {
        s.status_line_dirty = 1;
    } else {
        set_slot(kSlotAuto, s.run_state != 0);
        set_slot(kSlotPrint, s.print_on != 0);
        set_slot(kSlotSend, s.sending != 0);
        if (s.save_file_handle != 0) {
            set_slot(kSlotSave, s.capture_on != 0);
            set_slot(kSlotStore, s.store_warning != 0);
        }
        set_slot(kSlotFkey, s.fkey_pending != 0);
        // A damaged legend from a saved session still ends inside its field.
        s.key_legend[kKeyLegendBytes - 1] = 0;
        set_cursor_visible(false);
        print_at(kMessageRow, 0, "%s", s.key_legend);
        s.status_line_dirty = 0;
    }
    draw_connect_clock();
    move_cursor(row, column);
    set_cursor_visible(true);
    platform::console_status_end();
}

void draw_connect_clock() {
    platform::console_status_begin();
    int row = 0, column = 0;
    get_cursor_position(&row, &column);
    const SessionImage& s = session();
    bool on_line = settings().carrier_mask != 0 && s.clock_state != 0;
    uint16_t seconds = s.connect_seconds;
    print_at(kMessageRow, 74, "%s%3d:%02d\033q", on_line ? kOn : kOff, seconds / 60, seconds % 60);
    move_cursor(row, column);
    platform::console_status_end();
}

void keep_message_row() {
    statics().message_row_kept = 1;
}

void message_row_key() {
    if (!statics().message_row_kept) return;
    statics().message_row_kept = 0;
    session().status_line_dirty = 1;
}

}  // namespace zemlar2
