#include "child.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double now_s() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace

child_process spawn_child(const std::vector<std::string> &argv, const child_options &opt) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) abort();
    child_process c;
    c.timeout_s = opt.timeout_s;
    c.started = now_s();
    c.pid = fork();
    if (c.pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        setpgid(0, 0); // its own group, so a test can signal everything it started
        if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(127);
        for (const std::string &e : opt.env) {
            const size_t eq = e.find('=');
            const std::string name = e.substr(0, eq);
            if (eq + 1 == e.size())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), e.c_str() + eq + 1, 1);
        }
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        signal(SIGPIPE, SIG_DFL);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    c.out_fd = out[0];
    c.err_fd = err[0];
    return c;
}

child_result wait_child(child_process &c) {
    child_result r;
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        const double left = c.started + c.timeout_s - now_s();
        if (left <= 0) {
            kill(-c.pid, SIGKILL);
            kill(c.pid, SIGKILL);
            r.timed_out = true;
            break;
        }
        pollfd fds[2] = {{c.out_fd, short(out_open ? POLLIN : 0), 0},
                         {c.err_fd, short(err_open ? POLLIN : 0), 0}};
        const int n = poll(fds, 2, int(left * 1000) + 1);
        if (n < 0 && errno == EINTR) continue;
        char buf[4096];
        for (int i = 0; i < 2; i++) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0)
                (i == 0 ? r.out : r.err).append(buf, size_t(got));
            else
                (i == 0 ? out_open : err_open) = false;
        }
    }
    int status = 0;
    while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
    }
    close(c.out_fd);
    close(c.err_fd);
    r.seconds = now_s() - c.started;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

child_result run_child(const std::vector<std::string> &argv, const child_options &opt) {
    child_process c = spawn_child(argv, opt);
    return wait_child(c);
}

std::string make_scratch_dir(const std::string &name) {
    const char *base = getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/mm-test-" + name + "-XXXXXX";
    if (!mkdtemp(dir.data())) abort();
    return dir;
}

void owned_child::start(const std::vector<std::string> &argv, const child_options &opt) {
    stop();
    process_ = spawn_child(argv, opt);
    reaped_ = false;
}

child_result owned_child::finish() {
    reaped_ = true;
    return wait_child(process_);
}

bool owned_child::still_running() const {
    int status;
    return !reaped_ && waitpid(process_.pid, &status, WNOHANG) == 0;
}

void owned_child::stop() {
    if (reaped_ || process_.pid <= 0) return;
    kill(-process_.pid, SIGKILL);
    finish();
}
