// A triple buffer that hands whole frames from one writer thread to one reader thread, neither
// ever waiting: the writer fills its own slot and publishes it, the reader takes the newest
// published slot. Each side owns one slot; the third is exchanged atomically, tagged while it
// holds a frame not yet taken.
#pragma once
#include <atomic>

template <typename Frame> class frame_handoff {
  public:
    // Either side, while the other is not running: back to nothing published.
    void reset() {
        writer_ = 0;
        reader_ = 2;
        middle_.store(1, std::memory_order_relaxed);
    }

    // Writer: the slot to fill next.
    Frame &back() { return slots_[writer_]; }

    // Writer: publish back() and move to a free slot. True when the frame published before was
    // never taken (a newer one replaced it).
    bool publish() {
        const int was = middle_.exchange(writer_ | fresh_bit, std::memory_order_seq_cst);
        writer_ = was & slot_mask;
        return was & fresh_bit;
    }

    // Anyone: whether a published frame waits to be taken.
    bool fresh() const { return middle_.load(std::memory_order_acquire) & fresh_bit; }

    // Reader: take the newest published frame into front(); false when none is new.
    bool take() {
        if (!fresh()) return false;
        reader_ = middle_.exchange(reader_, std::memory_order_acq_rel) & slot_mask;
        return true;
    }

    // Reader: the frame taken last.
    const Frame &front() const { return slots_[reader_]; }

    // For a reader outside C++ (the page's painter): the word take() exchanges, the slot in
    // its low two bits, 4 while it holds a frame not yet taken; and the slots it names. Its
    // own slot starts as the third (2).
    std::atomic<int> &exchange_word() { return middle_; }
    const Frame *slots() const { return slots_; }

  private:
    static constexpr int slot_mask = 3;
    static constexpr int fresh_bit = 4;
    Frame slots_[3] = {};
    std::atomic<int> middle_{1};
    int writer_ = 0; // the writer's own
    int reader_ = 2; // the reader's own
};
