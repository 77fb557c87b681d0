// Oracles for the console's screens: what an H19 shows for the remote's
// bytes alone (the work area as if the program had never drawn), and whether
// the host terminal (an ANSI one or an H19) shows what the model holds.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/console_host.h"
#include "platform/console_model.h"
#include "tests/support/ansi_terminal.h"

namespace console_oracle {

using platform::ConsoleCell;
using platform::ConsoleProfile;
using platform::ConsoleScreen;
using platform::detail::ConsoleModel;

// An H19 whose 25th line is on, fed only the remote's bytes: what the work
// area would show had the program never drawn.
inline ConsoleModel remote_alone(const std::vector<std::string>& parts) {
    ConsoleModel m{};
    platform::detail::model_reset(m);
    for (char c : "\x1bx1") {
        if (c) platform::detail::model_feed(m, static_cast<uint8_t>(c));
    }
    m.remote = true;
    for (const std::string& part : parts)
        for (char c : part) platform::detail::model_feed(m, static_cast<uint8_t>(c));
    return m;
}

inline std::string cells_text(const ConsoleScreen& s, int row) {
    std::string text;
    for (const ConsoleCell& cell : s.cells[row]) {
        text.push_back(static_cast<char>(cell.ch));
        text.push_back(cell.reverse ? 'r' : '.');
        text.push_back(cell.graphics ? 'g' : '.');
    }
    return text;
}

// The work area, the cursor and the modes are the remote's alone.
inline void expect_remote_screen(const ConsoleScreen& want) {
    const ConsoleScreen& s = platform::console_screen();
    for (int row = 0; row < 24; ++row)
        EXPECT_EQ(cells_text(s, row), cells_text(want, row)) << "row " << row;
    EXPECT_EQ(s.cursor_row, want.cursor_row);
    EXPECT_EQ(s.cursor_column, want.cursor_column);
    EXPECT_EQ(s.cursor_visible, want.cursor_visible);
    EXPECT_EQ(s.reverse, want.reverse);
    EXPECT_EQ(s.graphics, want.graphics);
    EXPECT_EQ(s.insert_mode, want.insert_mode);
    EXPECT_EQ(s.wrap, want.wrap);
}

// What an H19 terminal shows for the bytes it got.
inline ConsoleModel h19_host(const std::string& bytes) {
    ConsoleModel m{};
    platform::detail::model_reset(m);
    for (char c : bytes) platform::detail::model_feed(m, static_cast<uint8_t>(c));
    return m;
}

// The glyph an ANSI host shows for a model cell.
inline char32_t glyph(const ConsoleCell& cell) {
    if (!cell.graphics) return cell.ch;
    const char* utf8 = platform::detail::host_graphics_utf8(cell.ch);
    if (utf8 == nullptr) return cell.ch;
    ansi_terminal::Terminal t;
    ansi_terminal::reset(t, 1);
    ansi_terminal::feed(t, utf8);
    return t.cells[0][0].ch;
}

// The host shows the model: every row (the 25th too, where the host has
// one), the cursor and whether it shows.
inline void expect_host_shows(ConsoleProfile profile, const std::string& host,
                              const ConsoleScreen& s) {
    if (profile == ConsoleProfile::h19) {
        const ConsoleScreen& h = h19_host(host).screen;
        for (int row = 0; row < 25; ++row)
            EXPECT_EQ(cells_text(h, row), cells_text(s, row)) << "host row " << row;
        EXPECT_EQ(h.cursor_row, s.cursor_row);
        EXPECT_EQ(h.cursor_column, s.cursor_column);
        EXPECT_EQ(h.cursor_visible, s.cursor_visible);
        EXPECT_EQ(h.reverse, s.reverse);
        EXPECT_EQ(h.graphics, s.graphics);
        EXPECT_EQ(h.insert_mode, s.insert_mode);
        return;
    }
    ansi_terminal::Terminal t;
    ansi_terminal::reset(t, 25);
    ansi_terminal::feed(t, host);
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            const ConsoleCell& cell = s.cells[row][column];
            const ansi_terminal::Cell& shown = t.cells[row][column];
            EXPECT_EQ(shown.ch, glyph(cell)) << "host row " << row << " column " << column;
            EXPECT_EQ(shown.reverse, cell.reverse) << "host row " << row << " column " << column;
        }
    }
    EXPECT_EQ(t.row, s.cursor_row);
    EXPECT_EQ(t.column, s.cursor_column);
    EXPECT_EQ(t.cursor_visible, s.cursor_visible);
}

inline void expect_host_shows_model(ConsoleProfile profile, const std::string& host) {
    expect_host_shows(profile, host, platform::console_screen());
}

}  // namespace console_oracle
