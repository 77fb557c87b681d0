// The files this system runs or restores by itself, without being told:
// ZEMLAR.BAT (the batch processor runs it), ZEMLAR.SAV (a restart restores
// it), ZEMLAR.CNF (its STANDARD setup loads at a fresh start), AUTO.$$$ and
// the ready files *.RDY (the autopilot runs them). Received data must never
// create or overwrite one of them, so whatever opens a file for what a remote
// sends asks here first: Set Save, the autopilot's output file, and the
// autopilot's OSA and slave mode's RECEIVE once they come. A refused name is treated as a failed
// create.
#pragma once

namespace zemlar2 {

// True when name, as DOS resolves it, is or leads to one of those files. The
// names count in any folder and on any drive: a folder ZEMLAR is started
// from later, or a ready file named in the Autopilot menu, makes them live
// there too. False for a name DOS would refuse anyway.
bool is_reserved_file(const char* name);

}  // namespace zemlar2
