// The trace for script writers, when zemlar was started with --trace: a
// watcher of runs that writes a line per command run (the index, the key,
// the arguments as the command saw them, the result and where the run went
// next, and the script's line when known), a line where each run starts,
// hands over to an EXE command or ends.
#pragma once

namespace zemlar2 {

// Whether a trace is being written.
bool trace_enabled();
// Makes the trace watch the runs (once is enough; again does nothing).
void trace_watch();

}  // namespace zemlar2
