// The setup store: a ZEMLAR.CNF left in the folder, read at the start (the
// STANDARD setup, or FAST when a byte past the store names it on the
// command line) and by the Setup menu, whose keys come from the input.
// Checked: a recalled setup never lays the buffers outside the segment.
#include "zemlar2/setup/setup_store.h"

#include "fuzz/support/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 20000) return -1;
    fuzzing::start_on_file(data, size, zemlar2::kStoreFileName, zemlar2::kStoreBytes, "FAST");
    return 0;
}
