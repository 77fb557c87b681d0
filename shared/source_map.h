// The source map: the script line that each command of an execution file
// came from. ZEMCOMP writes it beside its output when asked (--map), under
// the output's name with the extension ".MAP" (AUTO.MAP, LOGIN.MAP); a run
// reads AUTO.MAP, so that the trace and the run's messages can name lines.
// A ready file's map is copied to AUTO.MAP with it.
//
// Layout, words low byte first: SourceMapHeader, then one word per command
// in file order: its line (from 1; 0 when it has none). The check ties a map
// to the commands it describes: a map whose count or check does not match
// the execution file's command area is not used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/le.h"

namespace shared {

constexpr char kSourceMapMark[4] = {'Z', 'M', 'A', 'P'};
constexpr uint16_t kSourceMapVersion = 1;
constexpr char kSourceMapExtension[] = ".MAP";
constexpr char kRunSourceMapName[] = "AUTO.MAP";
constexpr size_t kSourceMapScriptBytes = 24;

struct SourceMapHeader {
    char mark[4];                        // kSourceMapMark
    Le16 version;                        // kSourceMapVersion
    Le16 commands;                       // N, the commands of the execution file
    Le32 check;                          // command_area_check of their N x 9 bytes
    char script[kSourceMapScriptBytes];  // the script's name ("LOGIN.AP"), NUL-padded
};
static_assert(sizeof(SourceMapHeader) == 36);

constexpr uint32_t kCheckStart = 2166136261u;

// The check of command bytes (32-bit FNV-1a), carried on from running for
// an area read in pieces.
constexpr uint32_t command_area_check(const uint8_t* bytes, size_t length,
                                      uint32_t running = kCheckStart) {
    for (size_t i = 0; i < length; ++i) running = (running ^ bytes[i]) * 16777619u;
    return running;
}

}  // namespace shared
