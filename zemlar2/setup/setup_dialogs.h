// The Store, Recall and Delete dialogs of the Setup Menu, working on the
// store's 1024-byte image.
#pragma once

#include <cstdint>

namespace zemlar2 {

// Stores the current setup under a typed name; may create ZEMLAR.CNF and so
// change *handle. 1 when a setup was stored.
int store_setup_dialog(int* handle, uint8_t* buffer);
// Recalls a typed name (DEFAULT: the built-in setup); 1 when recalled.
int recall_setup_dialog(const uint8_t* buffer);
// Recalls the named setup without asking, as the Recall dialog does with a
// typed name; 1 when recalled, 0 after the not-found message (ESC to go on).
int recall_setup_by_name(const char* name, const uint8_t* buffer);
// Deletes typed names until ESC or an empty name; 1 when any was deleted.
int delete_setup_dialog(uint8_t* buffer);

}  // namespace zemlar2
