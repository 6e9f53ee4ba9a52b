// The real program taken to its edges: shows ended at random moments by a key or a signal, one
// after the other on the same sound device; a run in a terminal; and every kind of bad file in
// the places the show reads them.
#include "child.h"
#include "desktop.h"
#include "pcx_writer.h"
#include "show_writer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string closing_line = "multimeedio. vuosien taakse.\n";
const std::string picture_message = "Virhe PCX-tiedoston avauksessa: Tiedostoa ei löydy!\n";
const std::string palette_message =
    "Virhe PCX-tiedoston palettia luettaessa: Tiedostoa ei löydy!\n";

child_options in_show(const std::string &dir, double timeout_s) {
    child_options o;
    o.cwd = dir;
    o.env = {"MULTIMEEDIO_WINDOW=640x400"};
    o.timeout_s = timeout_s;
    return o;
}

// Nothing the child started outlives it: its process group is empty once it is reaped.
bool group_is_gone(int pgid) {
    return kill(-pgid, 0) != 0 && errno == ESRCH;
}

// A small generator of our own, so the same seed gives the same runs everywhere.
struct lcg {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    }
    int below(int n) { return int(next() % uint32_t(n)); }
};

TEST(robust, twenty_shows_in_a_row_end_cleanly_by_key_sigint_sigterm_or_sighup) {
    const std::string dir = make_scratch_dir("robust-runs");
    write_test_show(dir, test_module(7)); // loops until ended: entries of 0.24 s
    lcg rng{20261223};
    enum ending { by_key, by_sigint, by_sigterm, by_sighup };
    const char *names[] = {"key", "SIGINT", "SIGTERM", "SIGHUP"};
    for (int run = 0; run < 20; run++) {
        const ending how = ending(rng.below(4));
        const int delay_ms = rng.below(1200);
        SCOPED_TRACE("run " + std::to_string(run) + ", " + names[how] + " after " +
                     std::to_string(delay_ms) + " ms");
        child_process c = spawn_child({MM_EXE}, in_show(dir, 30));
        // The window comes after the sound side has started: the device was free.
        const std::string window = find_window("^multimeedio$", 15);
        if (window.empty()) {
            kill(-c.pid, SIGKILL);
            const child_result r = wait_child(c);
            FAIL() << "the show did not start: status " << r.status << "\n" << r.out << r.err;
        }
        usleep(useconds_t(delay_ms) * 1000);
        if (how == by_key)
            EXPECT_TRUE(send_key(window, "space"));
        else if (how == by_sigint)
            kill(-c.pid, SIGINT); // to the whole group, as a terminal's Ctrl+C goes
        else if (how == by_sighup)
            kill(-c.pid, SIGHUP); // the terminal closed: to its whole group
        else
            kill(c.pid, SIGTERM);
        const child_result r = wait_child(c);
        EXPECT_FALSE(r.timed_out);
        EXPECT_TRUE(group_is_gone(c.pid));
        if (how == by_key) {
            EXPECT_EQ(0, r.status) << r.err;
            EXPECT_EQ(closing_line, r.out);
        } else {
            EXPECT_EQ(255, r.status) << r.err;
            EXPECT_EQ("", r.out);
            EXPECT_NE(std::string::npos,
                      r.err.find(std::string("Exiting due to signal ") + names[how] + "\n"))
                << r.err;
        }
        if (HasFailure()) break; // the next runs would only repeat it
    }
    fs::remove_all(dir);
}

// The show under script(1), which gives it a pseudo-terminal, with the terminal's settings
// read before and after it: settings, <before>, the show's lines, <status N>, settings.
child_process spawn_in_terminal(child_options o) {
    o.env.push_back(std::string("MM_UNDER_TEST=") + MM_EXE);
    return spawn_child(
        {"script", "-qec",
         "stty -a; echo '<before>'; \"$MM_UNDER_TEST\"; echo \"<status $?>\"; stty -a",
         "/dev/null"},
        o);
}

// The settings after a show that ended with `status` are those before it. Returns where the
// show's own lines begin in the transcript (npos where it is not whole).
size_t expect_settings_kept(const std::string &out, int status) {
    const std::string status_mark = "<status " + std::to_string(status) + ">";
    const size_t mark = out.find("<before>"), end = out.find(status_mark);
    EXPECT_NE(std::string::npos, mark) << out;
    EXPECT_NE(std::string::npos, end) << out;
    if (mark == std::string::npos || end == std::string::npos) return std::string::npos;
    const std::string before = out.substr(0, mark);
    const size_t after_at = out.find_first_not_of("\r\n", end + status_mark.size());
    const std::string after = after_at == std::string::npos ? "" : out.substr(after_at);
    EXPECT_NE(std::string::npos, before.find("speed")) << out;
    EXPECT_EQ(before, after);
    return mark;
}

TEST(robust, a_show_run_in_a_terminal_leaves_its_settings_as_they_were) {
    const std::string dir = make_scratch_dir("robust-tty");
    write_test_show(dir, test_module(7));
    // script(1) gives the shell a pseudo-terminal; the settings are read before and after.
    child_options o = in_show(dir, 30);
    child_process c = spawn_in_terminal(o);
    const std::string window = find_window("^multimeedio$", 15);
    ASSERT_FALSE(window.empty());
    usleep(500000);
    EXPECT_TRUE(send_key(window, "q"));
    const child_result r = wait_child(c);
    ASSERT_EQ(0, r.status) << r.out << r.err;
    const size_t mark = expect_settings_kept(r.out, 0);
    EXPECT_NE(std::string::npos, r.out.find(closing_line.substr(0, 28), mark)) << r.out;
    fs::remove_all(dir);
}

// Seeded noise, quickly: 200 MB in well under a second.
bool write_noise(const std::string &path, size_t bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    std::vector<uint64_t> block(1 << 17);
    uint64_t s = 0x9E3779B97F4A7C15ull;
    for (size_t done = 0; done < bytes; done += block.size() * 8) {
        for (uint64_t &v : block) {
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            v = s;
        }
        if (fwrite(block.data(), 8, block.size(), f) != block.size()) break;
    }
    return fclose(f) == 0;
}

void make_directory_at(const std::string &path) {
    fs::remove(path);
    fs::create_directory(path);
}

void make_unreadable(const std::string &path) {
    chmod(path.c_str(), 0);
}

void make_bytes(const std::string &path, size_t n) {
    write_bytes(path, std::vector<uint8_t>(n, 0xC5));
}

// A real module followed by nothing: zeros that take no room on the disk.
void pad_sparse(const std::string &path, off_t bytes) {
    ASSERT_EQ(0, truncate(path.c_str(), off_t(fs::file_size(path)) + bytes));
}

void make_sparse(const std::string &path, off_t bytes) {
    fs::remove(path);
    make_bytes(path, 0);
    pad_sparse(path, bytes);
}

constexpr off_t mib = off_t(1) << 20;

TEST(robust, bad_files_end_with_the_documented_message_and_status_in_bounded_time) {
    struct row {
        const char *name;
        void (*spoil)(const std::string &dir);
        int status;
        std::string out;
        std::string err; // the one line on standard error, from its start; "" for none
    };
    // Only a file that cannot be opened is an error; one that opens is read as it is, and the
    // show then plays to its end (position 7) by itself. A module that does not load ends it
    // as the sound side's start does, with a line that says why.
    const std::string module = "multimeedio: the module iso.xm ";
    const row rows[] = {
        {"iso.xm a folder", [](const std::string &d) { make_directory_at(d + "/iso.xm"); }, 1, "",
         module + "cannot be opened: Is a directory\n"},
        {"iso.xm unreadable", [](const std::string &d) { make_unreadable(d + "/iso.xm"); }, 1, "",
         module + "cannot be opened: Permission denied\n"},
        {"iso.xm missing", [](const std::string &d) { fs::remove(d + "/iso.xm"); }, 1, "",
         module + "cannot be opened: No such file or directory\n"},
        {"iso.xm empty", [](const std::string &d) { make_bytes(d + "/iso.xm", 0); }, 1, "",
         module + "is empty\n"},
        {"iso.xm of 1 byte", [](const std::string &d) { make_bytes(d + "/iso.xm", 1); }, 1, "",
         module + "is not a module"},
        {"iso.xm of noise",
         [](const std::string &d) { ASSERT_TRUE(write_noise(d + "/iso.xm", 1 << 16)); }, 1, "",
         module + "is not a module"},
        {"iso.xm of 2 GB, sparse",
         [](const std::string &d) { make_sparse(d + "/iso.xm", 2048 * mib); }, 1, "",
         module + "is 2048 MiB, larger than any real module (the bound is 64 MiB)\n"},
        {"a real iso.xm and 2 GB of zeros",
         [](const std::string &d) { pad_sparse(d + "/iso.xm", 2048 * mib); }, 1, "",
         module + "is 2049 MiB, larger than any real module"},
        {"iso.xm one byte past the bound",
         [](const std::string &d) { make_sparse(d + "/iso.xm", 64 * mib + 1); }, 1, "",
         module + "is 65 MiB, larger than any real module"},
        {"a real iso.xm padded to the bound, played",
         [](const std::string &d) {
             pad_sparse(d + "/iso.xm", 64 * mib - off_t(fs::file_size(d + "/iso.xm")));
         },
         0, closing_line, ""},
        {"i1 a folder", [](const std::string &d) { make_directory_at(d + "/GFX/i1.PCX"); }, 1,
         palette_message, ""},
        {"i5 unreadable", [](const std::string &d) { make_unreadable(d + "/GFX/i5.PCX"); }, 1,
         picture_message, ""},
        {"i2 unreadable, read in the show",
         [](const std::string &d) { make_unreadable(d + "/GFX/i2.PCX"); }, 1, picture_message, ""},
        {"i6 a folder, read in the show",
         [](const std::string &d) { make_directory_at(d + "/GFX/i6.PCX"); }, 1, picture_message,
         ""},
        {"i1 empty", [](const std::string &d) { make_bytes(d + "/GFX/i1.PCX", 0); }, 0,
         closing_line, ""},
        {"i4 of 1 byte", [](const std::string &d) { make_bytes(d + "/GFX/i4.PCX", 1); }, 0,
         closing_line, ""},
        {"i1 200 MB of noise",
         [](const std::string &d) { ASSERT_TRUE(write_noise(d + "/GFX/i1.PCX", 200u << 20)); }, 0,
         closing_line, ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string dir = make_scratch_dir("robust-file");
        write_test_show(dir, test_module(8));
        r.spoil(dir);
        const child_result res = run_child({MM_EXE}, in_show(dir, 20));
        EXPECT_FALSE(res.timed_out);
        EXPECT_LT(res.seconds, 10);
        EXPECT_EQ(r.status, res.status) << res.err;
        EXPECT_EQ(r.out, res.out);
        if (!r.err.empty()) {
            EXPECT_EQ(res.err.rfind(r.err, 0), 0u) << res.err;
            EXPECT_EQ(std::count(res.err.begin(), res.err.end(), '\n'), 1) << res.err;
        }
        fs::remove_all(dir);
    }
}

// Under a limit on its memory, at every size from too little for anything to plenty, the show
// either plays or ends with status 1 and a line of its own: never an abort, never a core file
// in the show's folder. A real module near the bound is loaded.
TEST(robust, a_limit_on_memory_never_aborts_the_show_nor_leaves_a_core_file) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under a limit on memory";
#endif
    const std::string dir = make_scratch_dir("robust-memory");
    write_test_show(dir, test_module(8));
    pad_sparse(dir + "/iso.xm", 60 * mib);
    int played = 0, out_of_memory = 0;
    for (int limit_mib = 150; limit_mib <= 1200; limit_mib += 75) {
        SCOPED_TRACE("ulimit -v of " + std::to_string(limit_mib) + " MiB");
        child_options o = in_show(dir, 30);
        o.env.push_back(std::string("MM_UNDER_TEST=") + MM_EXE);
        // Where the sound server's client runs out, the device may stop reporting and hold the
        // show at its first scene (the sound side's own fault, not this one's): SIGTERM ends it.
        const std::string limits = "ulimit -c unlimited; ulimit -v " +
                                   std::to_string(limit_mib * 1024) +
                                   "; exec timeout -s TERM 12 \"$MM_UNDER_TEST\"";
        const child_result r = run_child({"bash", "-c", limits}, o);
        EXPECT_FALSE(r.timed_out);
        if (r.status == 0) {
            played++;
            EXPECT_EQ(closing_line, r.out);
        } else if (r.status == 124) {
            EXPECT_NE(std::string::npos, r.err.find("Exiting due to signal SIGTERM\n")) << r.err;
        } else {
            EXPECT_EQ(1, r.status) << r.err;
            EXPECT_EQ("", r.out);
            // Other libraries may say their own; one line is the program's.
            size_t ours = 0;
            for (size_t at = r.err.find("multimeedio: "); at != std::string::npos;
                 at = r.err.find("multimeedio: ", at + 1))
                ours++;
            EXPECT_EQ(1u, ours) << r.err;
            out_of_memory += r.err.find("memory") != std::string::npos;
        }
        for (const auto &entry : fs::directory_iterator(dir))
            EXPECT_NE(0u, entry.path().filename().string().rfind("core", 0)) << entry.path();
    }
    // The limits reach both sides of the module's load.
    EXPECT_GT(played, 0);
    EXPECT_GT(out_of_memory, 0);
    fs::remove_all(dir);
}

// An X server of the test's own, on a display number nobody has taken, to be killed under the
// show: the test's desktop is shared by the whole run.
struct own_x_server {
    std::string display;
    child_process server;
    bool start() {
        for (int n = 4093; n > 100; n--)
            if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
                !fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
                display = ":" + std::to_string(n);
                break;
            }
        server =
            spawn_child({"Xvfb", display, "-nolisten", "tcp", "-screen", "0", "640x480x24"}, {});
        const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
        for (int i = 0; i < 500 && !fs::exists(socket); i++) usleep(10000);
        return fs::exists(socket);
    }
    ~own_x_server() { kill_now(); }
    // As a crash would: no goodbye to its clients. What it leaves behind goes too.
    void kill_now() {
        if (server.pid < 0) return;
        kill(server.pid, SIGKILL);
        wait_child(server);
        server.pid = -1;
        fs::remove("/tmp/.X11-unix/X" + display.substr(1));
        fs::remove("/tmp/.X" + display.substr(1) + "-lock");
    }
};

// Whichever of the show's threads meets the lost connection first (the sound library's X calls
// as it starts, the display's, the window's opening), the show ends at once with status 1 and
// one line. Killed 40-75 ms in, an X server gone before the window opened gave a show nobody
// could see, playing on; two threads that both ran the exit handlers could deadlock or crash.
TEST(robust, an_x_server_killed_at_start_up_or_mid_show_ends_it_at_once_with_status_1) {
    const std::string dir = make_scratch_dir("robust-x-lost");
    write_test_show(dir, test_module(7)); // loops until ended
    std::vector<int> delays_ms;
    for (int pass = 0; pass < 2; pass++)
        for (int ms = pass * 5; ms <= 300; ms += 10) delays_ms.push_back(ms);
    for (int ms : {600, 1500}) delays_ms.push_back(ms); // well into the show
    for (int delay_ms : delays_ms) {
        SCOPED_TRACE("X server killed after " + std::to_string(delay_ms) + " ms");
        own_x_server x;
        ASSERT_TRUE(x.start());
        child_options o = in_show(dir, 20);
        o.env.insert(o.env.end(), {"DISPLAY=" + x.display, "WAYLAND_DISPLAY="});
        child_process c = spawn_child({MM_EXE}, o);
        usleep(useconds_t(delay_ms) * 1000);
        x.kill_now();
        const child_result r = wait_child(c);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(1, r.status) << r.err;
        EXPECT_LT(r.seconds, delay_ms / 1000.0 + 3); // a few seconds at most after the loss
        EXPECT_EQ("", r.out);
        EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
        EXPECT_EQ(0u, r.err.find("multimeedio: ")) << r.err;
        EXPECT_TRUE(group_is_gone(c.pid));
        if (HasFailure()) break; // the next runs would only repeat it
    }
    fs::remove_all(dir);
}

// The lost connection's exit path is the normal one: a terminal is left as it was.
TEST(robust, a_show_that_loses_its_x_server_in_a_terminal_leaves_its_settings_as_they_were) {
    const std::string dir = make_scratch_dir("robust-x-lost-tty");
    write_test_show(dir, test_module(7));
    own_x_server x;
    ASSERT_TRUE(x.start());
    child_options o = in_show(dir, 30);
    o.env.insert(o.env.end(), {"DISPLAY=" + x.display, "WAYLAND_DISPLAY="});
    child_process c = spawn_in_terminal(o);
    usleep(1500000);
    x.kill_now();
    const child_result r = wait_child(c);
    ASSERT_EQ(0, r.status) << r.out << r.err;
    expect_settings_kept(r.out, 1);
    EXPECT_NE(std::string::npos, r.out.find("multimeedio: lost the connection to the X server"))
        << r.out;
    fs::remove_all(dir);
}

} // namespace
