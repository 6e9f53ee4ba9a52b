// When the sound handed to a device is heard, and so which song position to publish. The tick
// notes where in its sound each position begins; the feeder places the notes in the stream it
// hands the device (stream frames count from the stream's start); the device tells after each
// write how much of what it holds the speaker has still to play; a position is published once
// the speaker reaches its first frame. Plain C++ over plain numbers: any sound side can use it
// (the sound library's, the offline render's, a browser's).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>

// Where a song position begins: in the tick's sound (frames the tick made before it) or, once
// the feeder has placed it, in the stream; and when the tick rendered it, which is all that
// counts once the device has gone.
struct heard_change {
    int64_t frame;
    int32_t position;
    int64_t t_ns = 0;
};

// The tick's notes to the feeder: one writer, one reader, neither waits. A full ring drops
// the newest note (it cannot fill while the feeder runs: the queue holds a few ticks).
class heard_notes {
  public:
    static constexpr size_t capacity = 64; // a power of two

    bool push(heard_change c) {
        const size_t w = written_.load(std::memory_order_relaxed);
        if (w - read_.load(std::memory_order_acquire) == capacity) return false;
        frame_[w & (capacity - 1)].store(c.frame, std::memory_order_relaxed);
        position_[w & (capacity - 1)].store(c.position, std::memory_order_relaxed);
        t_ns_[w & (capacity - 1)].store(c.t_ns, std::memory_order_relaxed);
        written_.store(w + 1, std::memory_order_release);
        return true;
    }
    // Reader: the oldest note, without taking it.
    bool peek(heard_change &c) const {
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

// What the device said right after a write.
struct heard_report {
    int64_t stream_end; // the stream frames it holds end here (exclusive)
    int64_t device_end; // frames it has taken in all, the stream's and any silence
    int64_t ahead;      // frames of what it holds the speaker has still to play
    int64_t t_ns;       // when it said so
    bool running;       // it plays on from there at its rate
};

// The speaker's place in the stream, as the device last told it: one writer (the device's
// side), any number of readers, neither waits (a reader retries while a report is half written).
class heard_clock {
  public:
    explicit heard_clock(int64_t rate_hz) : rate_hz_(rate_hz) {}

    void report(const heard_report &r);
    // A device that tells when its speaker plays which frame rather than what it holds still
    // (a browser's output timestamp): the speaker plays `frame` at t_ns, and the stream frames
    // given to the device end at `given`.
    void stamp(int64_t frame, int64_t t_ns, int64_t given);
    // The stream frame the speaker plays at now_ns. False before the first report.
    bool heard(int64_t now_ns, int64_t &frame) const;
    // When the speaker reaches `frame`, if the device plays on as it does; now_ns when it has.
    int64_t time_of(int64_t frame, int64_t now_ns) const;
    // When a report first found the speaker where it is now (0: no report yet). A device that
    // stalls reports no further on, or nothing at all.
    int64_t moved_ns() const { return moved_ns_.load(std::memory_order_acquire); }
    // When the last report came (0: none yet).
    int64_t reported_ns() const { return reported_ns_.load(std::memory_order_acquire); }
    // Forget every report (a new device, or a test's next case).
    void reset();
    int64_t rate_hz() const { return rate_hz_; }

  private:
    struct report_data {
        int64_t end, at, t_ns;
        bool running;
    };
    bool read(report_data &r) const;
    const int64_t rate_hz_;
    std::atomic<uint32_t> seq_{0};
    std::atomic<int64_t> end_{0}, at_{0}, t_ns_{0};
    std::atomic<bool> running_{false};
    int64_t speaker_ = -1; // the writer's own: the furthest device frame the speaker reached
    std::atomic<int64_t> moved_ns_{0}, reported_ns_{0};
};

// The feeder's own: the positions placed in the stream that the speaker has not reached yet.
class heard_line {
  public:
    // What a publish came to: the last position it let through, if any, and when the next is
    // due (INT64_MAX: none waits; the caller may sleep until then).
    struct step {
        bool any = false;
        int32_t position = 0;
        int64_t due_ns = INT64_MAX;
    };

    // Place the notes for the tick's frames [from, from + n), just put into the stream at
    // stream frame `at`.
    void place(heard_notes &notes, int64_t from, int64_t n, int64_t at);
    // Take every note as it is, for publish_by_tick.
    void take_all(heard_notes &notes);
    // A position whose stream frame the device itself told (a browser's worklet tells where in
    // its output each begins). In order after those placed before.
    void add(heard_change c) { placed_.push_back(c); }
    // What the speaker has reached at now_ns, `lead` frames early. Until the device has told
    // anything, a position counts as heard once placed.
    step publish(const heard_clock &clock, int64_t now_ns, int64_t lead);
    // Without a device: each position `after_ns` after the tick rendered it.
    step publish_by_tick(int64_t now_ns, int64_t after_ns);
    void clear() { placed_.clear(); }
    bool empty() const { return placed_.empty(); }

  private:
    std::deque<heard_change> placed_;
};
