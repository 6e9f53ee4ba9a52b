#include "platform/render/wav_writer.h"

#include "platform/render/render.h"

#include <cerrno>
#include <cstring>

namespace {

// RIFF, WAVE, a 28-byte JUNK or ds64 chunk, fmt and the data chunk's head.
constexpr int64_t header_bytes = 80;
constexpr int64_t frame_bytes = 4;
constexpr uint32_t ds64_bytes = 28;
constexpr uint32_t unknown_size = 0xFFFFFFFF; // RF64: the size is in ds64

void put16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t *p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

void put64(uint8_t *p, uint64_t v) {
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}

void make_header(uint8_t h[header_bytes], int64_t frames, uint64_t riff_limit) {
    const uint64_t data_bytes = uint64_t(frames) * frame_bytes;
    const uint64_t riff_bytes = header_bytes - 8 + data_bytes;
    const bool rf64 = riff_bytes > riff_limit;
    memset(h, 0, header_bytes);
    memcpy(h, rf64 ? "RF64" : "RIFF", 4);
    put32(h + 4, rf64 ? unknown_size : uint32_t(riff_bytes));
    memcpy(h + 8, rf64 ? "WAVEds64" : "WAVEJUNK", 8);
    put32(h + 16, ds64_bytes);
    if (rf64) {
        put64(h + 20, riff_bytes);
        put64(h + 28, data_bytes);
        put64(h + 36, uint64_t(frames)); // sample frames; the table after it stays empty
    }
    memcpy(h + 48, "fmt ", 4);
    put32(h + 52, 16);
    put16(h + 56, 1); // PCM
    put16(h + 58, 2);
    put32(h + 60, render_rate_hz);
    put32(h + 64, render_rate_hz * frame_bytes);
    put16(h + 68, frame_bytes);
    put16(h + 70, 16);
    memcpy(h + 72, "data", 4);
    put32(h + 76, rf64 ? unknown_size : uint32_t(data_bytes));
}

bool host_is_little_endian() {
    const uint16_t one = 1;
    return *reinterpret_cast<const uint8_t *>(&one) == 1;
}

} // namespace

bool wav_writer::open(const std::string &path) {
    return file_.open(path) && start();
}

bool wav_writer::open_temporary(const std::string &path) {
    return file_.open_temporary(path) && start();
}

bool wav_writer::start() {
    static_assert(sizeof(int16_t) == 2);
    if (!host_is_little_endian()) { // samples go out as they are in memory
        errno = ENOTSUP;
        return false;
    }
    uint8_t h[header_bytes];
    make_header(h, 0, riff_limit_);
    frames_ = 0;
    return file_.write(h, sizeof h);
}

bool wav_writer::write_silence(int64_t frames) {
    static const int16_t zeros[2 * 1024] = {};
    while (frames > 0) {
        const int64_t n = frames < 1024 ? frames : 1024;
        if (!file_.write(zeros, size_t(n * frame_bytes))) return false;
        frames -= n;
        frames_ += n;
    }
    return true;
}

bool wav_writer::write_at(int64_t at, const int16_t *stereo, size_t frames) {
    if (!file_.is_open()) return false;
    if (at < 0) { // before the file starts: only the part from its start is kept
        if (int64_t(frames) <= -at) return true;
        stereo += 2 * -at;
        frames -= size_t(-at);
        at = 0;
    }
    // Tick times are rounded to nanoseconds, so a tick may land a frame off the end of the one
    // before: it continues the sound. Only a real gap is filled with silence.
    if (at > frames_ + 1 && !write_silence(at - frames_)) return false;
    if (!file_.write(stereo, frames * frame_bytes)) return false;
    frames_ += int64_t(frames);
    return true;
}

bool wav_writer::finish(int64_t frames) {
    if (!file_.is_open()) return false;
    if (frames > frames_ && !write_silence(frames - frames_)) return false;
    // On a device the sound past the end is already out; the header still says the length.
    if (frames < frames_ && !file_.cut(header_bytes + frames * frame_bytes)) return false;
    frames_ = frames;
    uint8_t h[header_bytes];
    make_header(h, frames_, riff_limit_);
    return file_.write_at(0, h, sizeof h) && file_.finish();
}
