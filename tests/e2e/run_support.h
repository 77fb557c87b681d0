// The built zemlar as a job runs it: `zemlar --run` with standard input,
// output and error of the test's own (pipes, not a terminal), the wait
// status and what it wrote taken at its end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

// A run started and not yet taken in.
struct Job {
    pid_t pid = -1;
    int out = -1;  // its standard output, read by the test
    int err = -1;
    std::string out_text;
    std::string err_text;
    long long started_ms = 0;
    long long ended_ms = 0;
    int status = -1;  // the wait status, -1 until it ended (or was killed)
};

// Starts argv[0] with its arguments in folder; its standard input is
// `input` from a pipe that is closed after it (nullptr: /dev/null).
Job start_command(const std::vector<std::string>& argv, const std::string& folder,
                  const std::string* input = nullptr);
// start_command of zemlar with args (after the binary).
Job start_job(const std::vector<std::string>& args, const std::string& folder,
              const std::string* input = nullptr);
// Waits for all the jobs to end, reading their output meanwhile; a job
// still running after `milliseconds` is killed (status -1).
void finish_jobs(std::vector<Job*> jobs, int milliseconds = 60'000);
// start_job and finish_jobs for one.
Job run_job(const std::vector<std::string>& args, const std::string& folder,
            const std::string* input = nullptr, int milliseconds = 60'000);
// The exit status of a job that exited, -1 otherwise.
int exit_status(const Job& job);

// The lines of a text, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace e2e
