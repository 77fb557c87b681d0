// Slave mode's file commands: DIR and TYPE in the save-file memory, SEND and
// RECEIVE through the block transfer.
#pragma once

namespace zemlar2 {

// Lists the files matching mask ("" for all), four to a line.
void slave_dir(const char* mask);
// Types a text file out, tabs expanded, to its first ^Z.
void slave_type(const char* name);
// Sends a file to the caller by block transfer.
void slave_send(const char* name);
// Receives a file from the caller by block transfer, never over one with data.
void slave_receive(const char* name);

}  // namespace zemlar2
