// The show outlives its sound: a sound server of the test's own, of the kind this run uses, is
// killed, stopped (it no longer answers), or its sink suspended for good while the music plays. The
// song position goes on at the song's own pace from where it was, one line says the sound was lost,
// and the show reaches its end. Each run has a test environment of its own (scripts/with-test-env
// started afresh), so the server the test breaks is no one else's.
#include "child.h"
#include "show_writer.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string sound_server() {
    const char *s = getenv("MM_SOUND_SERVER");
    return s && *s ? s : "pulse";
}

// The process on the other end of a unix socket, 0 when none answers.
int socket_owner(const std::string &path) {
    sockaddr_un addr = {};
    if (path.size() >= sizeof addr.sun_path) return 0;
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ucred peer = {};
    socklen_t len = sizeof peer;
    const bool known = fd >= 0 &&
                       connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
                       getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0;
    if (fd >= 0) close(fd);
    return known ? int(peer.pid) : 0;
}

// What happens to the sound server while the music plays.
enum class blow { kill_server, stop_server, suspend_sink };

// `argv` in a test environment of its own, from `dir`; `blow` comes `after_s` after it starts.
// The run is given `allowed_s` from then to end by itself, and is ended if it has not.
struct broken_run {
    child_result result;
    int64_t blow_ns = 0; // CLOCK_MONOTONIC, right after the blow
    double ran_s = 0;    // from the program's start to its end
    bool froze = false;  // still running when its time was up
};

broken_run run_and_break(const std::vector<std::string> &argv, const std::string &dir, blow what,
                         double after_s, double allowed_s) {
    broken_run r;
    const std::string started = dir + "/started";
    std::filesystem::remove(started);
    // The program's runtime folder and pid, written just before it starts.
    std::vector<std::string> cmd = {MM_SOURCE_DIR "/scripts/with-test-env", "sh", "-c",
                                    "echo \"$XDG_RUNTIME_DIR $$\" >\"$0.part\" && mv \"$0.part\" "
                                    "\"$0\" && exec \"$@\"",
                                    started};
    cmd.insert(cmd.end(), argv.begin(), argv.end());
    child_options opt;
    opt.cwd = dir;
    opt.env = {"MM_TEST_ENV=", "MM_DESKTOP=bare", "MM_SOUND_SERVER=" + sound_server(),
               "MULTIMEEDIO_WINDOW=320x200"};
    opt.timeout_s = 60;
    child_process env = spawn_child(cmd, opt);
    std::string run_dir;
    int pid = 0;
    for (int i = 0; i < 300 && !pid; i++) {
        std::ifstream in(started);
        if (!(in >> run_dir >> pid)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const int64_t start_ns = monotonic_ns();
    if (pid) {
        std::this_thread::sleep_for(std::chrono::duration<double>(after_s));
        std::vector<int> stopped;
        if (what != blow::suspend_sink) {
            // The pulse server (PulseAudio, or PipeWire's pulse server) and PipeWire itself.
            for (const char *socket : {"/pulse/native", "/pipewire-0"}) {
                const int server = socket_owner(run_dir + socket);
                if (server && what == blow::stop_server) stopped.push_back(server);
                if (server) kill(server, what == blow::kill_server ? SIGKILL : SIGSTOP);
            }
        } else {
            const std::string home = run_dir.substr(0, run_dir.rfind('/')) + "/home";
            child_options p;
            p.env = {"XDG_RUNTIME_DIR=" + run_dir, "HOME=" + home, "PULSE_SERVER="};
            EXPECT_EQ(run_child({"pactl", "suspend-sink", "capture", "1"}, p).status, 0);
        }
        r.blow_ns = monotonic_ns();
        const int64_t end_ns = r.blow_ns + int64_t(allowed_s * 1e9);
        while (kill(pid, 0) == 0 && monotonic_ns() < end_ns)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        r.ran_s = double(monotonic_ns() - start_ns) / 1e9;
        r.froze = kill(pid, 0) == 0;
        if (r.froze) kill(pid, SIGKILL);
        for (int server : stopped) kill(server, SIGCONT); // for the environment to end it
    }
    r.result = wait_child(env);
    EXPECT_NE(pid, 0) << "the test environment did not start: " << r.result.err;
    return r;
}

int lines_with(const std::string &text, const std::string &what) {
    int n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) n += line.find(what) != std::string::npos;
    return n;
}

const char *const lost_line = "multimeedio: sound lost (";

struct blow_case {
    const char *name;
    blow what;
};

// PipeWire's pulse server leaves a sink that plays unsuspended: its sound is not lost.
std::vector<blow_case> blow_cases() {
    std::vector<blow_case> cases = {{"server killed", blow::kill_server},
                                    {"server stopped", blow::stop_server}};
    if (sound_server() == "pulse") cases.push_back({"sink suspended", blow::suspend_sink});
    return cases;
}

// Twelve entries of 0.48 s (8 rows at speed 3, 125 BPM): a tick is 20 ms.
constexpr int entries = 12;
constexpr double tick_s = 0.02;
constexpr double lost_within_s = 0.3; // what the player allows a device that plays nothing

class SoundE2E : public testing::Test {
  protected:
    void SetUp() override {
        dir = make_scratch_dir("sound-lost");
        write_test_show(dir, test_module(entries, 8, 3, 125));
        entry_s = entry_seconds(test_module(entries, 8, 3, 125));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
    double entry_s = 0;
};

// Every position the player publishes after the loss comes when the song's own clock says,
// within a tick, as far behind the tick as the positions heard before it: the n-th change
// at n entries after the first tick.
TEST_F(SoundE2E, PositionGoesOnAtTheSongsPace) {
    for (const blow_case &bc : blow_cases()) {
        SCOPED_TRACE(bc.name);
        const broken_run r =
            run_and_break({MM_PROGRAM_play_module, "iso.xm", "6"}, dir, bc.what, 1.8, 12);
        ASSERT_FALSE(r.froze);
        ASSERT_EQ(r.result.status, 0) << r.result.err;
        EXPECT_EQ(lines_with(r.result.err, lost_line), 1) << r.result.err;
        int64_t first_tick = 0;
        std::vector<std::pair<int, int64_t>> changes;
        std::istringstream out(r.result.out);
        for (std::string word; out >> word;) {
            long long a = 0, b = 0;
            if (word == "first_tick" && out >> a) first_tick = a;
            if (word == "change" && out >> a >> b) changes.push_back({int(a), b});
        }
        ASSERT_GT(first_tick, 0) << r.result.out;
        ASSERT_LT(first_tick, r.blow_ns) << "the music had not started when the sound went";
        const bool checked = getenv("MM_THREAD_CHECKER") != nullptr;
        // How late each change is on the song's clock, from the first tick on.
        double before_s = NAN;
        int after = 0;
        for (size_t n = 1; n < changes.size(); n++) {
            SCOPED_TRACE(n);
            EXPECT_EQ(changes[n].first, int(n % entries)) << "a position was skipped";
            const double late_s =
                double(changes[n].second - first_tick) / 1e9 - double(n) * entry_s;
            const double since_blow_s = double(changes[n].second - r.blow_ns) / 1e9;
            printf("%s: change %zu to %d at %+.3f s from the loss, %.1f ms behind the tick\n",
                   bc.name, n, changes[n].first, since_blow_s, late_s * 1e3);
            if (since_blow_s < 0) {
                before_s = late_s; // the last heard
            } else if (std::isnan(before_s)) {
                ADD_FAILURE() << "no position was heard before the loss";
            } else if (since_blow_s - (late_s - before_s) < lost_within_s + tick_s) {
                // Due (as far behind the tick as the last heard) while the player could not yet
                // tell: published once it does, which may be a feeder's pass later.
                EXPECT_GT(late_s, before_s - tick_s);
                EXPECT_LT(late_s, before_s + lost_within_s + 2 * tick_s);
            } else {
                // The thread checker slows the device's thread: what it tells comes late, and
                // the positions heard with it.
                if (!checked) {
                    EXPECT_NEAR(late_s, before_s, tick_s);
                }
                after++;
            }
        }
        // 6 s of music, its last 4 without sound: entries every 0.48 s.
        EXPECT_GE(after, 6) << r.result.out;
    }
}

// The show itself: it ends at position 7 as it would have, with its closing line and status 0,
// and one line on standard error about the sound.
TEST_F(SoundE2E, TheShowReachesItsEnd) {
    for (const blow_case &bc : blow_cases()) {
        SCOPED_TRACE(bc.name);
        // Its start (the window, the device steady) takes well under a second.
        const double show_s = 7 * entry_s;
        const broken_run r = run_and_break({MM_EXE}, dir, bc.what, 1.5, show_s + 5);
        printf("%s: the show ran %.2f s (its song %.2f s)\n", bc.name, r.ran_s, show_s);
        if (r.froze) {
            ADD_FAILURE() << "still running " << show_s + 5 << " s after the loss";
            continue;
        }
        EXPECT_EQ(r.result.status, 0) << r.result.err;
        EXPECT_EQ(r.result.out, "multimeedio. vuosien taakse.\n");
        EXPECT_EQ(lines_with(r.result.err, lost_line), 1) << r.result.err;
        EXPECT_LT(r.ran_s, show_s + 2);
    }
}

} // namespace
