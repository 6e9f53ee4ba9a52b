// A lock-free ring of 16-bit stereo frames between exactly one writer (the player's tick) and
// one reader (the thread that feeds the sound library). Neither side ever waits.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

class frame_ring {
  public:
    static constexpr size_t capacity_frames = 8192; // a power of two

    // Frames waiting; exact for either side, a lower bound for anyone else.
    size_t size() const {
        return write_count_.load(std::memory_order_acquire) -
               read_count_.load(std::memory_order_acquire);
    }

    // Frames ever pushed and ever taken (or dropped); exact for the writer and the reader.
    size_t pushed() const { return write_count_.load(std::memory_order_acquire); }
    size_t taken() const { return read_count_.load(std::memory_order_acquire); }

    // Writer: append all `frames` frames, or none when they do not fit in `limit_frames`.
    bool push(const int16_t *stereo, size_t frames, size_t limit_frames = capacity_frames) {
        const size_t w = write_count_.load(std::memory_order_relaxed);
        const size_t r = read_count_.load(std::memory_order_acquire);
        if (w - r + frames > std::min(limit_frames, capacity_frames)) return false;
        for (size_t i = 0; i < frames; i++) {
            const size_t at = (w + i) & (capacity_frames - 1);
            samples_[2 * at] = stereo[2 * i];
            samples_[2 * at + 1] = stereo[2 * i + 1];
        }
        write_count_.store(w + frames, std::memory_order_release);
        return true;
    }

    // Reader: take up to `frames` frames as the sound library's unsigned 16-bit samples.
    size_t pop_unsigned(uint16_t *stereo, size_t frames) {
        const size_t r = read_count_.load(std::memory_order_relaxed);
        const size_t w = write_count_.load(std::memory_order_acquire);
        const size_t n = std::min(frames, w - r);
        for (size_t i = 0; i < n; i++) {
            const size_t at = (r + i) & (capacity_frames - 1);
            stereo[2 * i] = uint16_t(samples_[2 * at]) ^ 0x8000;
            stereo[2 * i + 1] = uint16_t(samples_[2 * at + 1]) ^ 0x8000;
        }
        read_count_.store(r + n, std::memory_order_release);
        return n;
    }

    // Reader: forget everything waiting.
    void drop_all() {
        read_count_.store(write_count_.load(std::memory_order_acquire), std::memory_order_release);
    }

  private:
    // The counts' release and acquire order every access to the samples between them.
    int16_t samples_[2 * capacity_frames] = {};
    std::atomic<size_t> write_count_{0}, read_count_{0};
};
