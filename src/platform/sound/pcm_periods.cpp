#include "platform/sound/pcm_periods.h"

#include "platform/sound/alsa_next.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// ALSA's own declarations, without its headers.
struct pcm_handle;
struct hw_params;
using set_size_fn = int (*)(pcm_handle *, hw_params *, unsigned long *, int *);
using set_count_fn = int (*)(pcm_handle *, hw_params *, unsigned *, int *);
using get_size_fn = int (*)(const hw_params *, unsigned long *, int *);
using revents_fn = int (*)(pcm_handle *, void *, unsigned, unsigned short *);
using avail_fn = long (*)(pcm_handle *);
constexpr unsigned short poll_out = 4; // POLLOUT

template <typename F> F alsa_call(const char *name, const char *version) {
    return reinterpret_cast<F>(alsa_next(name, version));
}

// ALSA and its plug-ins call these entry points too, and must get the truth: only the
// library's driver (a module of its own, or built into the library) is answered for.
bool called_by_the_library(const void *return_address) {
    Dl_info info;
    if (!dladdr(return_address, &info) || !info.dli_fname) return false;
    const char *slash = strrchr(info.dli_fname, '/');
    const char *name = slash ? slash + 1 : info.dli_fname;
    return strncmp(name, "alleg-alsadigi", 14) == 0 || strncmp(name, "liballeg.", 9) == 0;
}

// What the driver asked for, and what the device got beneath it (0: not split). Set on the
// thread that installs the sound, before the driver's first poll.
std::atomic<unsigned long> device_period_frames{0};
std::atomic<unsigned long> asked_period_frames{0};

// The device's period beneath the driver's, 0 when not split.
unsigned long split_period_frames() {
    return device_period_frames.load(std::memory_order_acquire);
}

// The pulse server's socket: PULSE_SERVER's first unix address, else the runtime folder's.
std::string pulse_socket_path() {
    if (const char *servers = getenv("PULSE_SERVER"); servers && *servers) {
        std::string first(servers, strcspn(servers, " "));
        if (first.compare(0, 5, "unix:") == 0) return first.substr(5);
        return first[0] == '/' ? first : std::string();
    }
    const char *run = getenv("XDG_RUNTIME_DIR");
    return run && *run ? std::string(run) + "/pulse/native" : std::string();
}

} // namespace

bool pcm_periods_server_is_pipewire() {
    const std::string path = pulse_socket_path();
    sockaddr_un addr = {};
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ucred peer = {};
    socklen_t len = sizeof peer;
    const bool known = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
                       getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.pid > 0;
    close(fd);
    if (!known) return false;
    char comm_path[64], comm[32] = {};
    snprintf(comm_path, sizeof comm_path, "/proc/%d/comm", int(peer.pid));
    FILE *f = fopen(comm_path, "re");
    if (!f) return false;
    const bool named = fgets(comm, sizeof comm, f) != nullptr;
    fclose(f);
    // pipewire-pulse, or PipeWire itself with the pulse module loaded.
    return named && strncmp(comm, "pipewire", 8) == 0;
}

extern "C" int snd_pcm_hw_params_set_period_size_near(pcm_handle *pcm, hw_params *params,
                                                      unsigned long *frames, int *dir) {
    static const auto next =
        alsa_call<set_size_fn>("snd_pcm_hw_params_set_period_size_near", "ALSA_0.9.0rc4");
    if (!next) return -ENOSYS;
    if (!frames || *frames <= pcm_periods_short_frames ||
        !called_by_the_library(__builtin_return_address(0)) || !pcm_periods_server_is_pipewire())
        return next(pcm, params, frames, dir);
    unsigned long device = pcm_periods_short_frames;
    const int r = next(pcm, params, &device, dir);
    // The driver keeps the period it asked for as its own (its wake-up threshold too); a
    // device that would not go shorter gives it what it has.
    if (r == 0 && device < *frames) {
        asked_period_frames.store(*frames, std::memory_order_relaxed);
        device_period_frames.store(device, std::memory_order_release);
    } else if (r == 0) {
        *frames = device;
    }
    return r;
}

extern "C" int snd_pcm_hw_params_set_periods_near(pcm_handle *pcm, hw_params *params,
                                                  unsigned *count, int *dir) {
    static const auto next =
        alsa_call<set_count_fn>("snd_pcm_hw_params_set_periods_near", "ALSA_0.9.0rc4");
    if (!next) return -ENOSYS;
    const unsigned long device = split_period_frames();
    if (!count || device == 0 || !called_by_the_library(__builtin_return_address(0)))
        return next(pcm, params, count, dir);
    // The buffer the driver's periods would have made: a sound server's plug-in takes at
    // least three.
    unsigned n = unsigned(std::max(*count, 3u) * asked_period_frames.load() / device);
    const unsigned asked = *count;
    const int r = next(pcm, params, &n, dir);
    *count = asked;
    return r;
}

extern "C" int snd_pcm_hw_params_get_period_size(const hw_params *params, unsigned long *frames,
                                                 int *dir) {
    static const auto next =
        alsa_call<get_size_fn>("snd_pcm_hw_params_get_period_size", "ALSA_0.9.0rc4");
    if (!next) return -ENOSYS;
    const int r = next(params, frames, dir);
    if (r == 0 && frames && split_period_frames() != 0 &&
        called_by_the_library(__builtin_return_address(0)))
        *frames = asked_period_frames.load(std::memory_order_relaxed);
    return r;
}

// The pulse plug-in tells the device writable from one short period free; the driver then
// writes its whole period, and would spin on a non-blocking device until it all went in.
extern "C" int snd_pcm_poll_descriptors_revents(pcm_handle *pcm, void *fds, unsigned n,
                                                unsigned short *revents) {
    static const auto next = alsa_call<revents_fn>("snd_pcm_poll_descriptors_revents", "ALSA_0.9");
    static const auto avail = alsa_call<avail_fn>("snd_pcm_avail_update", "ALSA_0.9");
    if (!next) return -ENOSYS;
    const int r = next(pcm, fds, n, revents);
    if (r == 0 && revents && (*revents & poll_out) && avail && split_period_frames() != 0 &&
        called_by_the_library(__builtin_return_address(0))) {
        const long free_frames = avail(pcm);
        if (free_frames >= 0 &&
            (unsigned long)free_frames < asked_period_frames.load(std::memory_order_relaxed))
            *revents &= ~poll_out;
    }
    return r;
}
