// The render's writers on their own: the WAV writer's RF64 (with the 32-bit limit lowered, so
// that a few kilobytes stand for 4 GiB) read back by ffmpeg and by the EBU layout, its files
// on devices, and the --seconds parser.
#include "child.h"
#include "media.h"
#include "platform/render/render_options.h"
#include "platform/render/staged_file.h"
#include "platform/render/wav_writer.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

constexpr int64_t header_bytes = 80;

struct scratch {
    std::string dir;
    explicit scratch(const std::string &name) : dir(make_scratch_dir(name)) {}
    ~scratch() { fs::remove_all(dir); }
};

std::vector<int16_t> ramp(int64_t frames) {
    std::vector<int16_t> s(size_t(2 * frames));
    for (size_t i = 0; i < s.size(); i++) s[i] = int16_t(i * 37);
    return s;
}

std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Past the limit the file is RF64: the same samples, its sizes in ds64; up to it, a plain WAV
// whose JUNK chunk keeps the room. ffmpeg, reading it independently, finds every sample.
TEST(wav_writer_rf64, past_the_32_bit_sizes_the_file_becomes_rf64) {
    const scratch tmp("wav-rf64");
    const int64_t frames = 1000;
    const uint64_t riff_bytes = header_bytes - 8 + frames * 4;
    const struct {
        const char *name;
        uint64_t limit;
        bool rf64;
    } cases[] = {
        {"well_under", 0xFFFFFFFF, false},
        {"exactly_at_the_limit", riff_bytes, false},
        {"one_byte_over", riff_bytes - 1, true},
        {"far_over", 1000, true},
    };
    const std::vector<int16_t> sound = ramp(frames + 100);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.dir + "/" + c.name + ".wav";
        wav_writer w(c.limit);
        ASSERT_TRUE(w.open(path));
        // Written in two pieces with a gap, and cut back at the end, as the render does.
        ASSERT_TRUE(w.write_at(0, sound.data(), 400));
        ASSERT_TRUE(w.write_at(500, sound.data() + 2 * 500, 600));
        ASSERT_TRUE(w.finish(frames));
        EXPECT_FALSE(fs::exists(path)) << "only once committed";
        ASSERT_TRUE(w.commit());
        for (const std::string &name : entries(tmp.dir)) EXPECT_NE(name[0], '.') << name;

        bool rf64 = false;
        std::vector<int16_t> want(sound.begin(), sound.begin() + 2 * frames);
        std::fill(want.begin() + 2 * 400, want.begin() + 2 * 500, 0);
        EXPECT_EQ(read_wav(path, &rf64), want);
        EXPECT_EQ(rf64, c.rf64);
        const child_result decoded =
            run_child({"ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-"});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        ASSERT_EQ(decoded.out.size(), want.size() * 2);
        EXPECT_EQ(memcmp(decoded.out.data(), want.data(), decoded.out.size()), 0);
        const child_result probed = run_child({"ffprobe", "-v", "error", "-show_entries",
                                               "stream=duration_ts", "-of", "csv=p=0", path});
        EXPECT_EQ(probed.out, std::to_string(frames) + "\n");
    }
}

// A device is written in place: /dev/null takes everything (no rename, no cut), /dev/full
// fails the write with ENOSPC, and so does nothing else.
TEST(wav_writer_devices, are_written_in_place_and_their_errors_reported) {
    const std::vector<int16_t> sound = ramp(50000); // past the writer's buffer
    {
        wav_writer w;
        ASSERT_TRUE(w.open("/dev/null"));
        ASSERT_TRUE(w.write_at(0, sound.data(), 50000));
        ASSERT_TRUE(w.finish(40000)) << strerror(w.error());
        ASSERT_TRUE(w.commit());
    }
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    wav_writer w;
    ASSERT_TRUE(w.open("/dev/full"));
    const bool wrote = w.write_at(0, sound.data(), 50000) && w.finish(50000);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(w.error(), ENOSPC);
    EXPECT_FALSE(w.commit());
}

// A discarded file leaves nothing, before or after its finish.
TEST(staged_file, discarded_leaves_nothing_at_either_name) {
    const scratch tmp("staged");
    for (bool finished : {false, true}) {
        staged_file f;
        ASSERT_TRUE(f.open(tmp.dir + "/out.bin"));
        EXPECT_EQ(fs::path(f.path()).filename().string().rfind(".out.bin.part-", 0), 0u)
            << f.path();
        ASSERT_TRUE(f.write("abc", 3));
        if (finished) {
            ASSERT_TRUE(f.finish());
        }
        f.discard();
        EXPECT_TRUE(entries(tmp.dir).empty());
    }
}

TEST(render_seconds, plain_decimals_up_to_a_day) {
    const struct {
        const char *text;
        int64_t ns; // -1: refused
    } cases[] = {
        {"10", 10000000000},
        {"0.5", 500000000},
        {".5", 500000000},
        {"5.", 5000000000},
        {"007", 7000000000},
        {"12.3456789015", 12345678902}, // past a nanosecond: rounded
        {"86400", 86400000000000},
        {"0.000000001", 1},
        {"0x10", -1}, // not 16
        {"1e3", -1},
        {"1e6", -1},
        {"inf", -1},
        {"nan", -1},
        {"-5", -1},
        {"+5", -1},
        {" 5", -1},
        {"5 ", -1},
        {"", -1},
        {".", -1},
        {"1.2.3", -1},
        {"0", -1},
        {"0.0000000001", -1}, // rounds to nothing
        {"86400.001", -1},
        {"86401", -1},
        {"99999999999999999999999", -1},
    };
    for (const auto &c : cases) {
        int64_t ns = -1;
        const bool ok = render_options_parse_seconds(c.text, ns);
        EXPECT_EQ(ok, c.ns >= 0) << '"' << c.text << '"';
        if (ok) {
            EXPECT_EQ(ns, c.ns) << '"' << c.text << '"';
        }
    }
}
