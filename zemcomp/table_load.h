// Loading the command definition table from the block at the end of a file,
// and looking commands up in it by key.
#pragma once

#include <string>
#include <vector>

#include "shared/command_def.h"

namespace zemcomp {

// The loaded table: the entries in the block's order (ascending keys).
struct CommandTable {
    std::vector<shared::CommandDef> entries;
};

// Outcome of loading the table.
enum class TableLoad {
    ok,
    cannot_read,  // no file, or its last four bytes cannot be had
    bad_table,    // wrong check word, or a count that is not above 0
    read_error,   // fewer entries than the count promises
};

// Reads the block at the end of a host file (the running program's own file).
[[nodiscard]] TableLoad load_command_table(const std::string& host_path, CommandTable* table);
// The message for a failed load.
const char* table_load_message(TableLoad result);
// Binary search by key (up to three letters); nullptr when the key is unknown.
const shared::CommandDef* find_command(const CommandTable& table, const char* key);

}  // namespace zemcomp
