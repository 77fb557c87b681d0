// The 25th-line status display: the function-key legend and the connect clock.
#pragma once

namespace zemlar2 {

// Composes key_legend from the open save and send files.
void build_key_legend();
// Draws the legend with the flags highlighted; put off while input waits
// unless force is set.
void draw_status_line(int force);
// Draws the connect clock at row 24, columns 74-79.
void draw_connect_clock();
// What the message row shows now (why a run stopped) stays over the legend
// until the next key.
void keep_message_row();
// A key came: a kept message gives the row back to the legend.
void message_row_key();

}  // namespace zemlar2
