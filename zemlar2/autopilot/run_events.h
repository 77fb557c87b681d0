// What a run does, for whoever watches it from outside the program: the
// trace (--trace) and the launcher's report of a run. A watcher joins with
// watch_runs and is told each start, each command that ran, each wait that
// begins, a hand-over to an EXE command and each end. The end of the last
// run stays readable after the program has ended: these records live
// outside the program's data segment, which every start of it zeroes.
//
// The interpreter tells; watchers only read. Nothing here changes the run.
#pragma once

#include <cstdint>

#include "shared/exec_file.h"

namespace zemlar2 {

// How a run ended.
enum class RunEndReason : uint8_t {
    none = 0,            // no run has ended since the record was last cleared
    exi,                 // the script's EXI
    last_command,        // the run passed its last command
    default_error_exit,  // the compiler's default error exit (no label 99 of the script's own)
    escape,              // ESC with no label 98
    invalid_file,        // AUTO.$$$ could not be run on (RunEnd::why says why)
    no_memory,           // too little save-file memory to start the run
    signal,              // a termination signal stopped the program
    time_out,            // the machine's time limit stopped the program
};

// The end of a run.
struct RunEnd {
    RunEndReason reason = RunEndReason::none;
    // The command the end is told at, -1 for none: the EXI; the command the
    // run came into the default error exit from (the one that failed); the
    // record that could not be run; the command running at ESC or a stop.
    int32_t at = -1;
    uint16_t source_line = 0;  // the script's line of `at`, 0 when unknown
    int signal_number = 0;     // reason signal
    char why[64] = {};         // reason invalid_file: what is wrong with the file
};

// An argument as the command saw it.
struct ArgumentSeen {
    shared::ArgKind kind = shared::ArgKind::narg;
    uint16_t value = 0;          // the value the command got
    const char* text = nullptr;  // kinds 6 and 7: the expanded text; else nullptr
};

// A command that ran.
struct CommandRan {
    uint16_t index = 0;        // its place in the file, from 0
    uint16_t source_line = 0;  // the script's line, 0 when unknown
    const char* key = "???";   // "???" for a record that no command has
    uint8_t group = 0;
    uint8_t operation = 0;
    ArgumentSeen arguments[2];
    bool ran = true;  // false: a record of a group that no command has; nothing ran
    uint16_t result = 0;
    int32_t next = -1;  // the command that runs next; -1 when the run ended with this one
};

// A watcher: the members it leaves nullptr are not called.
struct RunWatcher {
    // A run begins at command pc of AUTO.$$$; script is the source's name
    // when known, else "".
    void (*run_started)(uint16_t pc, const char* script) = nullptr;
    void (*command_ran)(const CommandRan& command) = nullptr;
    // A command begins to wait for the line, the clock or a person: a good
    // moment to write out what a watcher keeps buffered.
    void (*run_waits)() = nullptr;
    // EXE hands command over: the program ends now, and after the command
    // the restarted program goes on with the run at resume_pc.
    void (*run_hands_over)(const char* command, uint16_t resume_pc) = nullptr;
    void (*run_ended)(const RunEnd& end) = nullptr;
};

// Adds a watcher (at most four; one already watching is not added twice).
void watch_runs(const RunWatcher* watcher);
void unwatch_runs(const RunWatcher* watcher);
// Whether anyone watches: the interpreter gathers what it tells only then.
bool runs_watched();

// The end of the last run; reason none while one goes or before any ended.
const RunEnd& last_run_end();
void forget_last_run_end();
// Whether a run goes on, or waits for an EXE command to give it back.
bool run_in_progress();

// For the machine: a signal (signal_number) or a time limit stops the
// program. A run in progress ends for that reason, told to the watchers at
// once; a later end of the same run keeps this reason. Nothing happens when
// no run is in progress.
void note_run_stopped(RunEndReason reason, int signal_number);

// Told by the interpreter.
void tell_run_started(uint16_t pc, const char* script);
void tell_command_ran(const CommandRan& command);
void tell_run_waits();
void tell_run_hands_over(const char* command, uint16_t resume_pc);
// Records the end as the last one (unless note_run_stopped ended the run
// first) and tells the watchers.
void tell_run_ended(const RunEnd& end);

// The words a trace uses for an end: "EXI", "after the last command",
// "default error exit at 17", "invalid execution file (why)", "signal 15"...
// into out (at least 96 bytes).
void describe_run_end(const RunEnd& end, char* out, unsigned size);

}  // namespace zemlar2
