// The compiler's command table as zemcomp loads it from its own file, for
// compiling in-process (the autopilot tests, the fuzz targets): the built-in
// table in ascending key order.
#pragma once

#include <algorithm>
#include <cstring>
#include <iterator>

#include "shared/command_table.h"
#include "zemcomp/table_load.h"

namespace command_table {

// The table, made once.
inline const zemcomp::CommandTable& in_key_order() {
    static const zemcomp::CommandTable table = [] {
        zemcomp::CommandTable t;
        t.entries.assign(std::begin(shared::kCommandTable), std::end(shared::kCommandTable));
        std::sort(t.entries.begin(), t.entries.end(),
                  [](const shared::CommandDef& a, const shared::CommandDef& b) {
                      return std::strncmp(a.key, b.key, sizeof a.key) < 0;
                  });
        return t;
    }();
    return table;
}

}  // namespace command_table
