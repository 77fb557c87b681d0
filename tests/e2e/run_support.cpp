/*
 * Runs commands with their standard streams on pipes and gathers what they write and their wait
 * status. Starting forks the child and hands back a Job holding the read ends of its pipes.
 * finish_jobs must follow: it reaps the children, closes those ends and serves all its jobs in one
 * loop, so none stalls on a full pipe while another is waited for. exit_status has an answer only
 * after that.
 */
#include "tests/e2e/run_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tests/e2e/pty_session.h"
#include "tests/support/monotonic.h"

namespace e2e {

namespace {

// What a job wrote is read this long after it ended, and then no more.
constexpr long long kLingerMs = 1000;

}  // namespace

Job start_job(const std::vector<std::string>& args, const std::string& folder,
              const std::string* input) {
    std::vector<std::string> argv{zemlar_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return start_command(argv, folder, input);
}

Job start_command(const std::vector<std::string>& args, const std::string& folder,
                  const std::string* input) {
    Job job;
    int out[2], err[2], in[2] = {-1, -1};
    // Close-on-exec keeps these ends out of jobs started later. dup2 clears the flag on its
    // copies, so the child keeps just descriptors 0, 1 and 2 of them.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return job;
    if (input && pipe2(in, O_CLOEXEC) != 0) return job;
    job.started_ms = monotonic::now_ms();
    job.pid = fork();
    if (job.pid == 0) {
        int none = open("/dev/null", O_RDONLY);
        if (dup2(input ? in[0] : none, STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0 ||
            dup2(err[1], STDERR_FILENO) < 0 || chdir(folder.c_str()) != 0)
            _exit(126);
        exec_in_child(args);
    }
    // While the parent held a write end, reading would never come to end of file.
    close(out[1]);
    close(err[1]);
    job.out = out[0];
    job.err = err[0];
    if (input) {
        close(in[0]);
        // Small inputs: a pipe holds them whole.
        size_t done = 0;
        while (done < input->size()) {
            ssize_t n = write(in[1], input->data() + done, input->size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(in[1]);
    }
    return job;
}

void finish_jobs(std::vector<Job*> jobs, int milliseconds) {
    const long long deadline = monotonic::now_ms() + milliseconds;
    for (;;) {
        bool all_ended = true;
        for (Job* job : jobs) {
            // A job is reaped in one pass and its linger checked in later ones, so output still in
            // the pipes at its end is read first.
            if (job->status == -1 && job->pid > 0) {
                int status = 0;
                if (waitpid(job->pid, &status, WNOHANG) == job->pid) {
                    job->status = status;
                    job->ended_ms = monotonic::now_ms();
                }
            } else if (job->status != -1 && monotonic::now_ms() - job->ended_ms > kLingerMs) {
                // A command it left behind may hold its output open.
                for (int* fd : {&job->out, &job->err})
                    if (*fd >= 0) close(*fd), *fd = -1;
            }
            all_ended = all_ended && job->status != -1;
        }
        std::vector<pollfd> fds;
        std::vector<std::pair<int*, std::string*>> owners;
        for (Job* job : jobs) {
            if (job->out >= 0) {
                fds.push_back({job->out, POLLIN, 0});
                owners.emplace_back(&job->out, &job->out_text);
            }
            if (job->err >= 0) {
                fds.push_back({job->err, POLLIN, 0});
                owners.emplace_back(&job->err, &job->err_text);
            }
        }
        // Both must hold: a job can close its output and run on, or end with output unread.
        if (fds.empty() && all_ended) return;
        const long long left = deadline - monotonic::now_ms();
        if (left <= 0) break;
        if (fds.empty()) {
            usleep(2000);
            continue;
        }
        // At most 20 ms, so that the end of a silent job is noticed soon.
        if (poll(fds.data(), fds.size(), static_cast<int>(std::min(left, 20LL))) <= 0) continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            // A hang-up can come with bytes still in the pipe; they are read over as many passes
            // as needed, until read gives 0.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                owners[i].second->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                *owners[i].first = -1;
            }
        }
    }
    // Time is up. The status stays -1 even though the job is reaped here, and the text read so far
    // is kept.
    for (Job* job : jobs) {
        if (job->status == -1 && job->pid > 0) {
            kill(job->pid, SIGKILL);
            int status = 0;
            waitpid(job->pid, &status, 0);
        }
        for (int* fd : {&job->out, &job->err})
            if (*fd >= 0) close(*fd), *fd = -1;
    }
}

Job run_job(const std::vector<std::string>& args, const std::string& folder,
            const std::string* input, int milliseconds) {
    Job job = start_job(args, folder, input);
    finish_jobs({&job}, milliseconds);
    return job;
}

// A job ended by a signal gives -1 too; one that called exit(3) gives 3.
int exit_status(const Job& job) {
    return job.status != -1 && WIFEXITED(job.status) ? WEXITSTATUS(job.status) : -1;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The last line needs no line feed: "a\n\nb" gives "a", "" and "b", while "a\n" gives just
        // "a".
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

}  // namespace e2e
