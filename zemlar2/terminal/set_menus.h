// The Set Save and Set Send menus: the capture and text-send options of the
// setup, and the save and send files themselves.
#pragma once

namespace zemlar2 {

// Main menu item 4; 0 after 'Q', -1 after 'T'.
int set_save_menu();
// Main menu item 3; 0 after 'Q', -1 after 'T'.
int set_send_menu();

}  // namespace zemlar2
