// When the sound the player hands over is heard. The tick notes where in its sound each song
// position begins; the feeder turns that into a place in the stream it fills (stream frames
// count from the stream's start, as the sound library's mixer takes them); the device's thread
// tells after each write which stream frame the speaker plays; the feeder publishes a position
// once the speaker has reached its first frame.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

// Where a song position begins: in the tick's sound (frames pushed into the queue before it)
// or, once the feeder has placed it, in the stream; and when the tick rendered it
// (CLOCK_MONOTONIC), which is all that counts once the device has gone.
struct mod_heard_change {
    int64_t frame;
    int32_t position;
    int64_t t_ns = 0;
};

// The tick's notes to the feeder: one writer, one reader, neither waits. A full ring drops
// the newest note (it cannot fill while the feeder runs: the queue holds a few ticks).
class mod_heard_notes {
  public:
    static constexpr size_t capacity = 64; // a power of two

    bool push(mod_heard_change c) {
        const size_t w = written_.load(std::memory_order_relaxed);
        if (w - read_.load(std::memory_order_acquire) == capacity) return false;
        frame_[w & (capacity - 1)].store(c.frame, std::memory_order_relaxed);
        position_[w & (capacity - 1)].store(c.position, std::memory_order_relaxed);
        t_ns_[w & (capacity - 1)].store(c.t_ns, std::memory_order_relaxed);
        written_.store(w + 1, std::memory_order_release);
        return true;
    }
    // Reader: the oldest note, without taking it.
    bool peek(mod_heard_change &c) const {
        const size_t r = read_.load(std::memory_order_relaxed);
        if (r == written_.load(std::memory_order_acquire)) return false;
        c = {frame_[r & (capacity - 1)].load(std::memory_order_relaxed),
             position_[r & (capacity - 1)].load(std::memory_order_relaxed),
             t_ns_[r & (capacity - 1)].load(std::memory_order_relaxed)};
        return true;
    }
    void pop() {
        read_.store(read_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    void drop_all() {
        read_.store(written_.load(std::memory_order_acquire), std::memory_order_release);
    }

  private:
    std::atomic<int64_t> frame_[capacity] = {};
    std::atomic<int32_t> position_[capacity] = {};
    std::atomic<int64_t> t_ns_[capacity] = {};
    std::atomic<size_t> written_{0}, read_{0};
};

// The speaker's place in the stream, as the device's thread last saw it: one writer (the
// device's thread), any number of readers, neither waits (a reader retries while a report is
// half written).
class mod_heard_clock {
  public:
    // After a write: the device holds the stream up to `end` (exclusive), `ahead` frames of it
    // not yet played at t_ns; `running`: the device plays on from there at rate_hz.
    void report(int64_t end, int64_t ahead, int64_t t_ns, bool running);
    // The stream frame the speaker plays at now_ns. False before the first report.
    bool heard(int64_t now_ns, int64_t &frame) const;
    // When the speaker reaches `frame`, if the device plays on as it does; now_ns when it has.
    int64_t time_of(int64_t frame, int64_t now_ns) const;

  private:
    struct report_data {
        int64_t end, at, t_ns;
        bool running;
    };
    bool read(report_data &r) const;
    std::atomic<uint32_t> seq_{0};
    std::atomic<int64_t> end_{0}, at_{0}, t_ns_{0};
    std::atomic<bool> running_{false};
};
