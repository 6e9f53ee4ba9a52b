// Runs a program as a child process, as a user would from a shell, and collects what it did.
#pragma once
#include <string>
#include <vector>

struct child_result {
    int status = -1; // exit status, or 128 + signal number when killed by a signal
    bool timed_out = false;
    std::string out, err;
    double seconds = 0; // wall time from start to end
};

struct child_options {
    std::string cwd;              // "" for the current directory
    std::vector<std::string> env; // extra NAME=VALUE entries (NAME= alone removes NAME)
    double timeout_s = 60;        // killed with SIGKILL after this
};

// A child that is still running: its output is collected by wait_child.
struct child_process {
    int pid = -1;
    int out_fd = -1, err_fd = -1;
    double started = 0;
    double timeout_s = 60;
};

// Start argv[0] with its arguments (found on PATH when it has no slash).
child_process spawn_child(const std::vector<std::string> &argv, const child_options &opt = {});

// Wait for a started child, reading its output; kills it at its time-out.
child_result wait_child(child_process &child);

// A child a fixture starts and owns: killed with its process group at the end unless the test
// waited for it itself.
class owned_child {
  public:
    owned_child() = default;
    owned_child(const owned_child &) = delete;
    owned_child &operator=(const owned_child &) = delete;
    ~owned_child() { stop(); }

    void start(const std::vector<std::string> &argv, const child_options &opt);
    child_result finish();      // wait for it to end
    bool still_running() const; // without waiting
    int pid() const { return process_.pid; }
    void stop(); // kill and reap it unless it was waited for

  private:
    child_process process_;
    bool reaped_ = true;
};

// Start and wait.
child_result run_child(const std::vector<std::string> &argv, const child_options &opt = {});

// A new empty folder under the test's temporary directory.
std::string make_scratch_dir(const std::string &name);
