// The program's own digital sound driver, inside the sound library (digi_alsa.h). One thread
// of its own waits on the device: once it has room for one mix, the library's mixer mixes it,
// the device takes it, and the player hears how much the device still has to play; between
// writes the thread sleeps until the device has room, the player's next work is due, or
// someone wakes it.
//
// The periods: a sound server reached through the pulse plug-in (PulseAudio, or PipeWire's
// pulse server) gets short ones, 256 frames: PipeWire runs its graph at the period a stream
// asks for, and reports a delay tens of milliseconds off for a stream of long ones. Any other
// device (PipeWire's own plug-in, a sound card) gets periods of one mix. The plug-in's type is
// the device's own answer, read from its description. Either way the device holds two mixes,
// 46 ms, and is written a whole mix at a time.
#include "platform/sound/digi_alsa.h"

#include "platform/sound/digi_alsa_testing.h"

#include "platform/machine/clock.h"

#include <algorithm>
#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <allegro/platform/aintunix.h>
#include <alsa/asoundlib.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned rate_hz = 44100;
constexpr snd_pcm_uframes_t mix_frames = 1024;
constexpr snd_pcm_uframes_t device_mixes = 2;
constexpr snd_pcm_uframes_t server_period_frames = 256;
constexpr int64_t min_wait_ns = 1000000; // a device a little slow is looked at again this soon

struct driver_state {
    DIGI_DRIVER driver = {};
    char desc[256] = "";
    bool registered = false;

    // From init to exit; the thread's own in between.
    snd_pcm_t *pcm = nullptr;
    std::vector<int16_t> mix; // one mix, interleaved stereo
    int wake_fd = -1;
    pthread_t thread{};
    bool thread_runs = false;
    bool open = false; // from a successful init to exit
    int64_t device_end = 0;

    std::atomic<bool> quit{false};
    std::atomic<int64_t> period{0}, buffer{0}, mix_size{0};
    std::atomic<uint64_t> xruns{0};
    std::atomic<long> failure{0};
    std::atomic<bool> forsaken{false};

    // Held by the thread around each call of the listener.
    std::mutex listen_lock;
    const digi_alsa_listener *listener = nullptr; // guarded by listen_lock
    std::atomic<digi_alsa_watcher> watcher{nullptr};
};

driver_state drv;

void set_error(const char *what) {
    ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, get_config_text(what));
}

const char *device_name() {
    return get_config_string("sound", "alsa_device", "default");
}

// Whether the device is the pulse plug-in, by the description ALSA gives of it.
bool through_pulse_plugin(snd_pcm_t *pcm) {
    snd_output_t *out = nullptr;
    if (snd_output_buffer_open(&out) < 0) return false;
    char *text = nullptr;
    const bool pulse = snd_pcm_dump(pcm, out) == 0 && snd_output_buffer_string(out, &text) > 0 &&
                       strstr(text, "PulseAudio PCM I/O Plugin") != nullptr;
    snd_output_close(out);
    return pulse;
}

// After a failed call: true when the device is playable again (an underrun or a suspend it
// came back from), false when it has failed for good.
bool recover(long err) {
    if (err == -EAGAIN || err == -EINTR) return true;
    if (err == -EPIPE) drv.xruns.fetch_add(1, std::memory_order_relaxed);
    if (err == -ESTRPIPE && snd_pcm_resume(drv.pcm) == 0) return true;
    if (err == -EPIPE || err == -ESTRPIPE) err = snd_pcm_prepare(drv.pcm);
    if (err == 0) return true;
    drv.failure.store(err, std::memory_order_relaxed);
    return false;
}

// The device is still the driver's to use: it has not failed, nor been given up.
bool device_usable() {
    return drv.failure.load(std::memory_order_relaxed) == 0 &&
           !drv.forsaken.load(std::memory_order_relaxed);
}

template <typename F> void with_listener(F call) {
    std::lock_guard<std::mutex> hold(drv.listen_lock);
    if (drv.listener) call(*drv.listener);
}

// Sleep until `until_ns` (INT64_MAX: no end) or a wake-up. Returns whether the wake-up came.
bool wait(int64_t until_ns) {
    const int64_t left =
        until_ns == INT64_MAX ? -1 : std::max<int64_t>(0, until_ns - clock_monotonic_ns());
    const timespec ts = {time_t(left / 1000000000), long(left % 1000000000)};
    pollfd fd = {drv.wake_fd, POLLIN, 0};
    if (ppoll(&fd, 1, left < 0 ? nullptr : &ts, nullptr) <= 0) return false;
    uint64_t count;
    while (read(drv.wake_fd, &count, sizeof count) > 0) {
    }
    return true;
}

// Mix one mix and hand it to the device; the listener hears of it.
void mix_and_write() {
    const int64_t mix = drv.mix_size.load(std::memory_order_relaxed);
    _mix_some_samples(uintptr_t(drv.mix.data()), 0, TRUE);
    const int16_t *p = drv.mix.data();
    int64_t left = mix;
    while (left > 0 && !drv.quit.load(std::memory_order_relaxed)) {
        const snd_pcm_sframes_t r = snd_pcm_writei(drv.pcm, p, snd_pcm_uframes_t(left));
        if (r == -EAGAIN) {
            wait(clock_monotonic_ns() + 2000000);
            continue;
        }
        if (r < 0) {
            recover(r); // the rest of the mix is dropped: the device starts afresh
            break;
        }
        p += 2 * r;
        left -= r;
        drv.device_end += r;
    }
    if (left == mix) return;
    digi_alsa_write w = {};
    w.device_end = drv.device_end;
    w.frames = mix - left;
    w.samples = drv.mix.data();
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(drv.pcm, &delay) != 0) {
        // No delay from the device: all it holds is taken to be ahead.
        const snd_pcm_sframes_t room = snd_pcm_avail_update(drv.pcm);
        delay = room >= 0 ? drv.buffer.load() - room : drv.buffer.load();
    }
    w.t_ns = clock_monotonic_ns();
    w.delay_frames = delay;
    w.running = snd_pcm_state(drv.pcm) == SND_PCM_STATE_RUNNING;
    with_listener([&](const digi_alsa_listener &l) { l.wrote(w); });
    if (const digi_alsa_watcher watch = drv.watcher.load(std::memory_order_acquire)) watch(w);
}

int64_t run_pass() {
    int64_t due = INT64_MAX;
    with_listener([&](const digi_alsa_listener &l) { due = l.pass(clock_monotonic_ns()); });
    return due;
}

// The device is not polled: the pulse plug-in calls it writable from one of its short periods
// free, long before a whole mix fits. The thread sleeps instead until the mix will fit at the
// device's rate, and looks again.
void *thread_main(void *) {
    // Signals for the process go to the program's own threads, never to this one.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    const int64_t mix = drv.mix_size.load();
    int64_t due = INT64_MAX;
    int recovered =
        0; // recoveries since the last write: a server gone may answer each with the next
    while (!drv.quit.load(std::memory_order_acquire)) {
        int64_t until = due;
        if (device_usable()) {
            const snd_pcm_sframes_t room = snd_pcm_avail_update(drv.pcm);
            if (room >= mix) {
                recovered = 0;
                mix_and_write();
                due = run_pass();
                continue;
            }
            int64_t wait_ns = (mix - room) * 1000000000 / rate_hz;
            if (room < 0) {
                // Straight on after the first; a little later after each further one.
                const bool back = recover(room);
                if (back && recovered++ == 0) continue;
                wait_ns = std::min(recovered, 20) * min_wait_ns;
            }
            until = std::min(due, clock_monotonic_ns() + std::max(min_wait_ns, wait_ns));
        }
        const bool woken = wait(until);
        if (woken || clock_monotonic_ns() >= due) due = run_pass();
    }
    return nullptr;
}

void close_device() {
    // A device given up stays open, and its handle kept, until the process ends.
    if (drv.pcm && !drv.forsaken.load()) {
        snd_pcm_close(drv.pcm);
        drv.pcm = nullptr;
    }
    if (drv.wake_fd >= 0) close(drv.wake_fd);
    drv.wake_fd = -1;
    drv.mix.clear();
    drv.period.store(0);
    drv.buffer.store(0);
    drv.mix_size.store(0);
}

int detect(int input) {
    if (input) return FALSE;
    snd_pcm_t *pcm = nullptr;
    if (snd_pcm_open(&pcm, device_name(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        set_error("Can not open card/pcm device");
        return FALSE;
    }
    snd_pcm_close(pcm);
    return TRUE;
}

// The device's hardware and software settings; false (and allegro_error) when it refuses.
bool set_up_device() {
    snd_pcm_t *pcm = drv.pcm;
    snd_pcm_hw_params_t *hw;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_uframes_t period = through_pulse_plugin(pcm) ? server_period_frames : mix_frames;
    snd_pcm_uframes_t buffer = device_mixes * mix_frames;
    unsigned rate = rate_hz;
    if (snd_pcm_hw_params_any(pcm, hw) < 0 ||
        snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16) < 0 ||
        snd_pcm_hw_params_set_channels(pcm, hw, 2) < 0 ||
        snd_pcm_hw_params_set_rate(pcm, hw, rate, 0) < 0 ||
        snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr) < 0 ||
        snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer) < 0 ||
        snd_pcm_hw_params(pcm, hw) < 0) {
        set_error("The device takes no 16-bit stereo sound at 44.1 kHz");
        return false;
    }
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    // A mix never larger than half the buffer: the device must hold one while taking the next.
    const snd_pcm_uframes_t mix = std::min(mix_frames, std::max<snd_pcm_uframes_t>(buffer / 2, 1));
    snd_pcm_sw_params_t *sw;
    snd_pcm_sw_params_alloca(&sw);
    if (snd_pcm_sw_params_current(pcm, sw) < 0 ||
        snd_pcm_sw_params_set_start_threshold(pcm, sw, buffer - buffer % mix) < 0 ||
        snd_pcm_sw_params_set_avail_min(pcm, sw, mix) < 0 || snd_pcm_sw_params(pcm, sw) < 0) {
        set_error("The device refuses its start and wake-up levels");
        return false;
    }
    drv.period.store(int64_t(period));
    drv.buffer.store(int64_t(buffer));
    drv.mix_size.store(int64_t(mix));
    return true;
}

int init(int input, int voices) {
    if (input) {
        set_error("Input is not supported");
        return -1;
    }
    const char *name = device_name();
    if (snd_pcm_open(&drv.pcm, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        drv.pcm = nullptr;
        set_error("Can not open card/pcm device");
        return -1;
    }
    if (!set_up_device()) {
        close_device();
        return -1;
    }
    drv.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (drv.wake_fd < 0) {
        set_error("Can not make the sound thread's wake-up");
        close_device();
        return -1;
    }
    const int64_t mix = drv.mix_size.load();
    drv.mix.assign(size_t(2 * mix), 0);
    drv.driver.voices = voices;
    if (_mixer_init(int(2 * mix), rate_hz, TRUE, TRUE, &drv.driver.voices) != 0) {
        set_error("Can not init software mixer");
        close_device();
        return -1;
    }
    drv.device_end = 0;
    drv.failure.store(0);
    drv.forsaken.store(false);
    drv.quit.store(false);
    if (pthread_create(&drv.thread, nullptr, thread_main, nullptr) != 0) {
        set_error("Can not start the sound thread");
        _mixer_exit();
        close_device();
        return -1;
    }
    drv.thread_runs = true;
    drv.open = true;
    uszprintf(drv.desc, sizeof drv.desc, "ALSA, device '%s': 16 bits, stereo, %u Hz, periods of %d",
              name, rate_hz, int(drv.period.load()));
    drv.driver.desc = drv.desc;
    return 0;
}

void exit_driver(int input) {
    if (input || !drv.open) return;
    drv.open = false;
    drv.quit.store(true, std::memory_order_release);
    digi_alsa_wake();
    if (drv.thread_runs && drv.forsaken.load()) {
        // A device given up may hold the thread in a call to a server that no longer answers:
        // it is left to the end of the process, with the mixer and the device it may still use.
        timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += 200000000;
        if (until.tv_nsec >= 1000000000) until.tv_sec++, until.tv_nsec -= 1000000000;
        if (pthread_timedjoin_np(drv.thread, nullptr, &until) != 0) return;
    } else if (drv.thread_runs) {
        pthread_join(drv.thread, nullptr);
    }
    drv.thread_runs = false;
    _mixer_exit();
    close_device();
}

int buffer_size() {
    return int(drv.mix_size.load());
}

void fill_driver(DIGI_DRIVER &d) {
    d.id = digi_alsa_id;
    d.name = d.desc = d.ascii_name = "ALSA, the program's own";
    d.max_voices = MIXER_MAX_SFX;
    d.def_voices = MIXER_DEF_SFX;
    d.detect = detect;
    d.init = init;
    d.exit = exit_driver;
    d.buffer_size = buffer_size;
    d.init_voice = _mixer_init_voice;
    d.release_voice = _mixer_release_voice;
    d.start_voice = _mixer_start_voice;
    d.stop_voice = _mixer_stop_voice;
    d.loop_voice = _mixer_loop_voice;
    d.get_position = _mixer_get_position;
    d.set_position = _mixer_set_position;
    d.get_volume = _mixer_get_volume;
    d.set_volume = _mixer_set_volume;
    d.ramp_volume = _mixer_ramp_volume;
    d.stop_volume_ramp = _mixer_stop_volume_ramp;
    d.get_frequency = _mixer_get_frequency;
    d.set_frequency = _mixer_set_frequency;
    d.sweep_frequency = _mixer_sweep_frequency;
    d.stop_frequency_sweep = _mixer_stop_frequency_sweep;
    d.get_pan = _mixer_get_pan;
    d.set_pan = _mixer_set_pan;
    d.sweep_pan = _mixer_sweep_pan;
    d.stop_pan_sweep = _mixer_stop_pan_sweep;
    d.set_echo = _mixer_set_echo;
    d.set_tremolo = _mixer_set_tremolo;
    d.set_vibrato = _mixer_set_vibrato;
}

// The library's [sound] section, hooked until the first read after allegro_init has set up the
// driver lists: that read registers the driver and gives the section back.
const char *sound_setting(const char *name, const char *def);

void hook_sound_section(bool on) {
    hook_config_section("sound", nullptr, on ? sound_setting : nullptr, nullptr);
}

const char *sound_setting(const char *name, const char *def) {
    hook_sound_section(false);
    if (_unix_digi_driver_list && !drv.registered) {
        fill_driver(drv.driver);
        _unix_register_digi_driver(digi_alsa_id, &drv.driver, TRUE, TRUE);
        drv.registered = true;
    }
    const char *value = get_config_string("sound", name, def);
    if (!drv.registered) hook_sound_section(true);
    return value;
}

} // namespace

void digi_alsa_offer() {
    if (!drv.registered) hook_sound_section(true);
}

void digi_alsa_listen(const digi_alsa_listener *listener) {
    if (drv.thread_runs && pthread_equal(pthread_self(), drv.thread)) {
        drv.listener = listener; // from inside a call: the lock is this thread's already
        return;
    }
    std::lock_guard<std::mutex> hold(drv.listen_lock);
    drv.listener = listener;
}

bool digi_alsa_active() {
    return digi_driver == &drv.driver && drv.open;
}

void digi_alsa_wake() {
    const uint64_t one = 1;
    if (drv.wake_fd >= 0 && write(drv.wake_fd, &one, sizeof one) < 0) {
        // Only a full counter refuses, and then a wake-up is waiting already.
    }
}

digi_alsa_shape digi_alsa_device_shape() {
    return {drv.period.load(), drv.buffer.load(), drv.mix_size.load()};
}

uint64_t digi_alsa_xruns() {
    return drv.xruns.load(std::memory_order_relaxed);
}

long digi_alsa_failure() {
    return drv.failure.load(std::memory_order_relaxed);
}

void digi_alsa_forsake() {
    drv.forsaken.store(true);
}

void digi_alsa_watch(digi_alsa_watcher watcher) {
    drv.watcher.store(watcher, std::memory_order_release);
}
