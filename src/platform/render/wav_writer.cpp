#include "platform/render/wav_writer.h"

#include "platform/render/render.h"

#include <cstring>
#include <unistd.h>

namespace {

constexpr int64_t header_bytes = 44;
constexpr int64_t frame_bytes = 4;

void put16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t *p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

void make_header(uint8_t h[header_bytes], int64_t frames) {
    const uint32_t data_bytes = uint32_t(frames * frame_bytes);
    memcpy(h, "RIFF", 4);
    put32(h + 4, uint32_t(36 + data_bytes));
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1); // PCM
    put16(h + 22, 2);
    put32(h + 24, render_rate_hz);
    put32(h + 28, render_rate_hz * frame_bytes);
    put16(h + 32, frame_bytes);
    put16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    put32(h + 40, data_bytes);
}

bool host_is_little_endian() {
    const uint16_t one = 1;
    return *reinterpret_cast<const uint8_t *>(&one) == 1;
}

} // namespace

wav_writer::~wav_writer() {
    if (file_) fclose(file_);
}

bool wav_writer::open(const std::string &path) {
    file_ = fopen(path.c_str(), "wb");
    if (!file_) return false;
    static_assert(sizeof(int16_t) == 2);
    if (!host_is_little_endian()) return false; // samples go out as they are in memory
    uint8_t h[header_bytes];
    make_header(h, 0);
    frames_ = 0;
    return fwrite(h, 1, sizeof h, file_) == sizeof h;
}

bool wav_writer::write_silence(int64_t frames) {
    static const int16_t zeros[2 * 1024] = {};
    while (frames > 0) {
        const int64_t n = frames < 1024 ? frames : 1024;
        if (fwrite(zeros, frame_bytes, size_t(n), file_) != size_t(n)) return false;
        frames -= n;
        frames_ += n;
    }
    return true;
}

bool wav_writer::write_at(int64_t at, const int16_t *stereo, size_t frames) {
    if (!file_) return false;
    if (at < 0) { // before the file starts: only the part from its start is kept
        if (int64_t(frames) <= -at) return true;
        stereo += 2 * -at;
        frames -= size_t(-at);
        at = 0;
    }
    // Tick times are rounded to nanoseconds, so a tick may land a frame off the end of the one
    // before: it continues the sound. Only a real gap is filled with silence.
    if (at > frames_ + 1 && !write_silence(at - frames_)) return false;
    if (fwrite(stereo, frame_bytes, frames, file_) != frames) return false;
    frames_ += int64_t(frames);
    return true;
}

bool wav_writer::finish(int64_t frames) {
    if (!file_) return false;
    bool ok = true;
    if (frames > frames_) {
        ok = write_silence(frames - frames_);
    } else if (frames < frames_) {
        ok = fflush(file_) == 0 &&
             ftruncate(fileno(file_), header_bytes + frames * frame_bytes) == 0;
        frames_ = frames;
    }
    uint8_t h[header_bytes];
    make_header(h, frames_);
    ok = ok && fseek(file_, 0, SEEK_SET) == 0 && fwrite(h, 1, sizeof h, file_) == sizeof h;
    ok = fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
}
