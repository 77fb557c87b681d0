// The Setup Menu, and in its start-up mode the setup load at program start.
#pragma once

namespace zemlar2 {

// start_up 1: loads DEFAULT or the stored STANDARD and applies it, shows
// nothing and returns 0. start_up 0: the interactive Setup Menu; returns 0 or
// -1 ('T').
int setup_menu(int start_up);

}  // namespace zemlar2
