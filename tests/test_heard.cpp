// The heard-position pipeline against a fake device: a stream written a mix at a time, whose
// delay after each write is whatever the case needs. The notes come as a player's tick makes
// them; the line publishes what the speaker has reached.
#include "platform/sound/heard.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t rate_hz = 44100;
constexpr int64_t mix = 1024;

int64_t frames_ns(int64_t frames) {
    return frames * 1000000000 / rate_hz;
}

// A device that takes the stream a mix at a time and tells its delay after each write.
struct fake_device {
    heard_clock clock{rate_hz};
    int64_t written = 0; // stream frames it holds in all

    // A write of one mix at t_ns, after which `delay` frames are still ahead of the speaker.
    void write(int64_t t_ns, int64_t delay, bool running = true) {
        written += mix;
        clock.report({written, written, delay, t_ns, running});
    }
};

// Positions 1, 2, 3, ... beginning every `every` frames of the tick's sound, all placed in the
// stream at once (the tick's sound is the stream here).
void place_positions(heard_line &line, int count, int64_t every) {
    heard_notes notes;
    for (int k = 1; k <= count; k++) notes.push({k * every, k, 0});
    line.place(notes, 0, (count + 1) * every, 0);
}

// A steady device: each position is published when the speaker reaches its first frame, less
// the lead, and not a moment before; the time it is due is told ahead.
TEST(Heard, APositionIsPublishedWhenTheSpeakerReachesIt) {
    for (const int64_t lead : {int64_t(0), int64_t(441)}) { // none, and 10 ms
        SCOPED_TRACE(lead);
        fake_device dev;
        heard_line line;
        place_positions(line, 3, 3000);
        int64_t t = 1000000000;
        for (int i = 0; i < 4; i++, t += frames_ns(mix)) dev.write(t, 2048);
        // The speaker is at stream frame 4096 - 2048 at the last write: position 1 (frame
        // 3000) comes 952 frames later, less the lead.
        const int64_t last_write = t - frames_ns(mix);
        const int64_t due = last_write + frames_ns(3000 - 2048 - lead);
        heard_line::step s = line.publish(dev.clock, due - 1000000, lead);
        EXPECT_FALSE(s.any) << "published a millisecond early";
        EXPECT_NEAR(double(s.due_ns), double(due), 30000);
        s = line.publish(dev.clock, due + 30000, lead);
        EXPECT_TRUE(s.any);
        EXPECT_EQ(s.position, 1);
        EXPECT_FALSE(line.publish(dev.clock, due + 30000, lead).any) << "published twice";
    }
}

// A device that tells nothing (another driver): a position counts as heard once it is placed
// in the stream, so the song goes on as the sound enters the stream.
TEST(Heard, WithoutReportsAPositionIsPublishedAsItEntersTheStream) {
    fake_device silent; // never written to
    heard_line line;
    heard_line::step s = line.publish(silent.clock, 5, 0);
    EXPECT_FALSE(s.any);
    EXPECT_EQ(s.due_ns, INT64_MAX);
    place_positions(line, 2, 500);
    s = line.publish(silent.clock, 6, 0);
    EXPECT_TRUE(s.any);
    EXPECT_EQ(s.position, 2);
    EXPECT_TRUE(line.empty());
}

// A device that stalls: no more writes, or writes that find it not playing. The speaker is
// never taken past what the device holds, nor on while it does not play, and the time its
// speaker last moved stays where it was, which is how the player tells it has gone.
TEST(Heard, AStalledDeviceHoldsThePositionsBack) {
    for (const bool reports_go_on : {false, true}) {
        SCOPED_TRACE(reports_go_on ? "reports, but it does not play" : "no more reports");
        fake_device dev;
        heard_line line;
        place_positions(line, 2, 4 * mix); // frames 4096 and 8192
        int64_t t = 1000000000;
        for (int i = 0; i < 5; i++, t += frames_ns(mix)) dev.write(t, 2048);
        const int64_t moved = dev.clock.moved_ns();
        // It holds 5120 frames; the speaker reached 3072. Position 1 is heard 1024 frames on.
        const int64_t later = t + 2000000000;
        if (reports_go_on) {
            dev.clock.report({dev.written, dev.written, 2048, t, false});
            EXPECT_FALSE(line.publish(dev.clock, later, 0).any) << "taken on while it stopped";
            EXPECT_EQ(dev.clock.moved_ns(), moved);
            continue;
        }
        heard_line::step s = line.publish(dev.clock, later, 0);
        EXPECT_TRUE(s.any);
        EXPECT_EQ(s.position, 1);
        s = line.publish(dev.clock, later + 1000000000, 0);
        EXPECT_FALSE(s.any) << "position 2 is past all the device was given";
        EXPECT_EQ(dev.clock.moved_ns(), moved);
    }
}

// A delay that jumps, up (a sound server that holds more all at once) or down (one that drops
// what it held): the next position follows the speaker where the new delay puts it, whatever
// the time foreseen before the jump, and none is published twice.
TEST(Heard, APositionFollowsADelayThatJumps) {
    for (const int64_t jump : {int64_t(4410), int64_t(-1764)}) { // up 100 ms, down 40 ms
        SCOPED_TRACE(jump);
        fake_device dev;
        heard_line line;
        place_positions(line, 2, 2500);
        int64_t t = 1000000000;
        for (int i = 0; i < 3; i++, t += frames_ns(mix)) dev.write(t, 2048);
        const heard_line::step before = line.publish(dev.clock, t - frames_ns(mix), 0);
        ASSERT_FALSE(before.any);
        // The next write comes with the jump.
        dev.write(t, 2048 + jump);
        const int64_t speaker = dev.written - 2048 - jump;
        if (jump < 0) {
            ASSERT_GT(before.due_ns, t);
            heard_line::step s = line.publish(dev.clock, t, 0);
            EXPECT_TRUE(s.any) << "the speaker is past it: published at once";
            EXPECT_EQ(s.position, 1);
            continue;
        }
        const int64_t heard_at = t + frames_ns(2500 - speaker);
        EXPECT_FALSE(line.publish(dev.clock, before.due_ns + 1000000, 0).any)
            << "published at the time foreseen before the delay grew";
        heard_line::step s = line.publish(dev.clock, heard_at - 1000000, 0);
        EXPECT_FALSE(s.any) << "published before the speaker reached it";
        EXPECT_NEAR(double(s.due_ns), double(heard_at), 30000);
        s = line.publish(dev.clock, heard_at + 30000, 0);
        EXPECT_TRUE(s.any);
        EXPECT_EQ(s.position, 1);
        EXPECT_FALSE(line.publish(dev.clock, heard_at + 30000, 0).any) << "published twice";
    }
}

// A device that tells when its speaker plays which frame (a browser's output timestamp, read
// at each animation frame, so older than the pass that uses it), and the positions with their
// own frames: each is published as the speaker, reckoned on from the newest stamp, reaches it
// less the lead; a stamp that finds the speaker further back holds it back; once the stamps
// stop the speaker is reckoned on, but never past what the device was given.
TEST(Heard, ADeviceThatStampsItsSpeakerIsHeardByTheStamp) {
    heard_clock clock{rate_hz};
    heard_line line;
    line.add({10000, 1});
    line.add({20000, 2});
    const int64_t lead = 441, t0 = 1000000000;
    // At t0 the speaker plays frame 5000; the device was given up to 9000.
    clock.stamp(5000, t0, 9000);
    const int64_t due = t0 + frames_ns(10000 - lead - 5000);
    heard_line::step s = line.publish(clock, due - 1000000, lead);
    EXPECT_FALSE(s.any) << "published a millisecond early";
    EXPECT_NEAR(double(s.due_ns), double(due), 30000);
    // Given more since; the next stamp finds the speaker 2 ms behind where it was reckoned.
    const int64_t t1 = t0 + 50000000, behind = 88;
    clock.stamp(5000 + rate_hz * 50 / 1000 - behind, t1, 16000);
    EXPECT_FALSE(line.publish(clock, due + 30000, lead).any) << "not held back by the new stamp";
    s = line.publish(clock, due + frames_ns(behind) + 30000, lead);
    EXPECT_TRUE(s.any);
    EXPECT_EQ(s.position, 1);
    // No stamp after t1: position 2 lies past all the device was given.
    EXPECT_FALSE(line.publish(clock, t1 + 10 * t0, lead).any);
    clock.stamp(15000, t1 + 200000000, 21000);
    EXPECT_EQ(line.publish(clock, t1 + 200000000 + frames_ns(5000 - lead) + 30000, lead).position,
              2);
}

// Once the device has gone, positions go out by the tick's time alone, in order.
TEST(Heard, WithoutADeviceThePositionsKeepTheTicksTime) {
    heard_notes notes;
    heard_line line;
    notes.push({0, 1, 100});
    notes.push({0, 2, 200});
    line.take_all(notes);
    heard_line::step s = line.publish_by_tick(149, 50);
    EXPECT_FALSE(s.any);
    EXPECT_EQ(s.due_ns, 150);
    s = line.publish_by_tick(150, 50);
    EXPECT_EQ(s.position, 1);
    EXPECT_EQ(s.due_ns, 250);
    s = line.publish_by_tick(400, 50);
    EXPECT_EQ(s.position, 2);
    EXPECT_TRUE(line.empty());
}

} // namespace
