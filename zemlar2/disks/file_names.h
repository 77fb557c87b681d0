// File names as every command reads them, and the names that received data
// may never be written under: where a name is judged, for every command.
//
// One rule for every command that takes a file name or a mask (slave mode,
// the Disks menu, Set Save and Set Send, the autopilot's file commands, the
// ready files, the names a restart reopens): a name is what DOS's parse file
// name makes of the whole text. Blanks before it are skipped; then an
// optional drive letter and colon, a name of up to 8 characters and, after a
// point, an extension of up to 3 (longer ones are cut there, as DOS cuts
// them). A text the parse does not use up is refused: a folder, a blank or a
// second point, anything after the name. So is a character DOS does not take
// in names, a drive that is not there and an empty name; only a mask may hold
// ? and * (a * fills the rest of its field with ?). The name read goes to DOS
// in one form, "D:NAME.EXT", so that what a command opens is the file the
// parse read.
#pragma once

#include <cstdint>

#include "zemlar2/disks/directory.h"

namespace zemlar2 {

// The batch file that starts the program and runs a hand-over's command, and
// the file the hand-over keeps the session in for the restart.
constexpr const char kBatchFileName[] = "ZEMLAR.BAT";
constexpr const char kSessionFileName[] = "ZEMLAR.SAV";

enum class NameKind : uint8_t { file, mask };

// The longest form a name goes to DOS in, with its zero: "A:NAMENAME.EXT".
constexpr int kDosNameBytes = 15;

// A name as read.
struct DosName {
    uint8_t fcb[kFcbBytes];    // as parse file name leaves it: drive (0: the default), 8 + 3
    char text[kDosNameBytes];  // the name as it goes to DOS: "NAME.EXT" or "B:NAME"
};

// Reads text as a file name or as a mask by the one rule; false when it is
// refused (out then holds nothing of use).
bool read_dos_name(const char* text, NameKind kind, DosName* out);

// True when name, as DOS resolves it, is or leads to one of the files the
// system runs or restores by itself: ZEMLAR.BAT and every other batch file
// (*.BAT: the batch processor runs WORD.BAT when a command begins with
// WORD), ZEMLAR.SAV (a restart restores it), ZEMLAR.CNF (its STANDARD setup
// loads at a fresh start), AUTO.$$$ and the ready files *.RDY (the autopilot
// runs them). The names count on any drive and in any folder, and through
// links. False for a name DOS would refuse anyway.
bool is_reserved_file(const char* name);

// Whether received or remote-driven data (a capture, a block receive, slave
// mode's RECEIVE, the autopilot's OSA and WTO) may be written under text: it
// reads as a file name, and the file it names is none of the reserved ones.
// out receives the name read. A refused name is treated as a failed create,
// before anything is created, truncated or deleted.
bool may_receive_into(const char* text, DosName* out);

}  // namespace zemlar2
