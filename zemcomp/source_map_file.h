// The source map beside the compiler's output (see shared/source_map.h):
// written when asked, and otherwise taken away when one of ours stands
// there, so that no map from an older compilation names wrong lines.
#pragma once

#include <string>

#include "zemcomp/compiler.h"

namespace zemcomp {

// The map's name for an output file: its name with ".MAP" for its extension.
std::string source_map_name(const std::string& output_name);
// After the output was written: writes the map of c (wanted) or removes a
// map of ours of that name; also removes ours beside AUTO.$$$, which every
// compilation replaces or deletes. Returns a warning for the console, or "".
std::string update_source_maps(const Compilation& c, const ExecImage& image,
                               const std::string& output_name, const std::string& script_name,
                               bool wanted);

}  // namespace zemcomp
