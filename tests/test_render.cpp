// The offline render run as a user runs it: a show folder from the fixture writers in, PNG
// frames, their song positions, a WAV and an MP4 out. What it wrote is read back with libpng,
// libxmp and ffprobe and held against what the scenes and the module must give.
#include "child.h"
#include "media.h"
#include "pcx_writer.h"
#include "pictures/stretch.h"
#include "platform/host/frame_scale.h"
#include "platform/sound/mod_level.h"
#include "show/motion_scenes.h"
#include "show_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <png.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmp.h>

namespace fs = std::filesystem;

namespace {

constexpr double refresh_s = 800.0 * 449 / 25175000;
constexpr int rate_hz = 44100;

// The module as libxmp plays it with the player's settings: its sound, and the sound frame at
// which each order entry first starts.
struct xmp_timeline {
    std::vector<int16_t> sound;
    std::map<int, int64_t> entry_start_frames;
    int64_t loop_frames = -1; // where the song first comes back to its start
};

xmp_timeline play_with_libxmp(const xm::module &m, double seconds) {
    std::vector<uint8_t> bytes = xm::write(m);
    xmp_timeline t;
    xmp_context c = xmp_create_context();
    EXPECT_EQ(xmp_load_module_from_memory(c, bytes.data(), long(bytes.size())), 0);
    xmp_start_player(c, rate_hz, 0);
    xmp_set_player(c, XMP_PLAYER_MODE, XMP_MODE_FT2);
    int64_t frames = 0;
    while (frames < seconds * rate_hz && xmp_play_frame(c) == 0) {
        xmp_frame_info fi;
        xmp_get_frame_info(c, &fi);
        if (fi.loop_count > 0 && t.loop_frames < 0) t.loop_frames = frames;
        if (t.loop_frames < 0 && !t.entry_start_frames.count(fi.pos))
            t.entry_start_frames[fi.pos] = frames;
        const int16_t *s = static_cast<const int16_t *>(fi.buffer);
        t.sound.insert(t.sound.end(), s, s + fi.buffer_size / 2);
        frames += fi.buffer_size / 4;
    }
    xmp_end_player(c);
    xmp_release_module(c);
    xmp_free_context(c);
    return t;
}

// Where the music starts in a rendered WAV, in sound frames from frame 0: the first sound of
// libxmp's own rendering lined up with the first sound in the file.
int64_t music_start(const std::vector<int16_t> &wav, const xmp_timeline &t) {
    size_t in_file = 0, in_xmp = 0;
    while (in_file < wav.size() && wav[in_file] == 0) in_file++;
    while (in_xmp < t.sound.size() && t.sound[in_xmp] == 0) in_xmp++;
    return int64_t(in_file / 2) - int64_t(in_xmp / 2);
}

// A detailed picture that no run-length coder shrinks: the still at position 6.
std::vector<uint8_t> noise_picture() {
    std::vector<uint8_t> p(64000);
    uint32_t s = 12345;
    for (uint8_t &v : p) {
        s = s * 1103515245u + 12345u;
        v = uint8_t(s >> 23);
    }
    return p;
}

palette8 base_palette8() {
    const auto file = test_palette_rgb8();
    palette8 p{};
    for (int i = 0; i < 768; i++) p[i] = uint8_t(std::lround((file[i] / 4) * 255.0 / 63));
    return p;
}

void rotate(palette8 &p, int first) {
    std::rotate(p.begin() + 3 * first, p.begin() + 3 * first + 3, p.end());
}

// The show of the frame-exact tests: entry 0 long enough for the zoom to reach full size,
// the other entries a few frames each; eight entries, so the show ends by itself.
xm::module exact_show_module() {
    xm::module m = test_module(8, 8, 3, 125);
    m.patterns[0].rows = 64; // 3.84 s
    return m;
}

child_result render(const std::vector<std::string> &args, const std::string &cwd = "") {
    std::vector<std::string> argv = {MM_RENDER_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    child_options opt;
    opt.cwd = cwd;
    opt.timeout_s = 60;
    return run_child(argv, opt);
}

std::string frame_path(const std::string &dir, int n) {
    char name[32];
    snprintf(name, sizeof name, "/%06d.png", n);
    return dir + name;
}

// One render of the exact show, shared by the tests that read it.
class rendered_show : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new std::string(make_scratch_dir("render"));
        module_ = new xm::module(exact_show_module());
        write_test_show(*dir_ + "/show", *module_);
        const std::vector<uint8_t> noise = noise_picture();
        write_bytes(*dir_ + "/show/GFX/i7.PCX",
                    pcx_encode(noise.data(), 320, 200, test_palette_rgb8().data()));
        result_ = new child_result(render(
            {"--frames", "frames", "--wav", "show.wav", "--mp4", "show.mp4", *dir_ + "/show"},
            *dir_));
        rows_ = new std::vector<tsv_row>(read_tsv(*dir_ + "/frames/frames.tsv"));
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete dir_;
        delete module_;
        delete result_;
        delete rows_;
    }
    void SetUp() override {
        ASSERT_EQ(result_->status, 0) << result_->err;
        ASSERT_FALSE(rows_->empty());
    }

    static png_frame frame(int n) { return read_png(frame_path(*dir_ + "/frames", n)); }

    // The frames whose song position is p, first to last.
    static std::pair<int, int> frames_at(int p) {
        int first = -1, last = -1;
        for (const tsv_row &r : *rows_)
            if (r.position == p) {
                if (first < 0) first = r.frame;
                last = r.frame;
            }
        return {first, last};
    }

    static std::string *dir_;
    static xm::module *module_;
    static child_result *result_;
    static std::vector<tsv_row> *rows_;
};

std::string *rendered_show::dir_;
xm::module *rendered_show::module_;
child_result *rendered_show::result_;
std::vector<tsv_row> *rendered_show::rows_;

} // namespace

TEST_F(rendered_show, ends_as_the_show_does_with_one_frame_per_refresh) {
    // Standard output is the render's own; the show's closing line goes to standard error,
    // and the summary comes last.
    EXPECT_EQ(result_->out, "");
    const std::string &err = result_->err;
    const size_t closing = err.find("multimeedio. vuosien taakse.\n");
    const size_t summary = err.rfind("multimeedio-render: ");
    ASSERT_NE(closing, std::string::npos) << err;
    ASSERT_NE(summary, std::string::npos) << err;
    EXPECT_LT(closing, summary) << err;
    EXPECT_NE(err.find("; wrote ", summary), std::string::npos) << err;
    EXPECT_EQ(err.find('\n', summary), err.size() - 1) << err;
    for (size_t i = 0; i < rows_->size(); i++) {
        ASSERT_EQ((*rows_)[i].frame, int(i));
        ASSERT_NEAR((*rows_)[i].ms, i * refresh_s * 1000, 0.001);
    }
    EXPECT_EQ(int(std::distance(fs::directory_iterator(*dir_ + "/frames"), {})),
              int(rows_->size()) + 1); // and frames.tsv
}

// Still and cycling pictures, decoded from disk on every pass: the first frame of a position
// can still show the scene before it.
TEST_F(rendered_show, pictures_from_disk_show_with_their_palettes) {
    const palette8 base = base_palette8();
    struct still_case {
        int position;
        std::vector<uint8_t> picture;
    };
    const still_case stills[] = {{1, test_picture(2)}, {6, noise_picture()}};
    for (const still_case &c : stills) {
        const auto [first, last] = frames_at(c.position);
        ASSERT_GT(last, first + 1) << "position " << c.position;
        for (int n = first + 1; n <= last; n++) {
            const png_frame f = frame(n);
            ASSERT_EQ(f.pixels, c.picture) << "frame " << n;
            ASSERT_EQ(f.plte, base) << "frame " << n;
        }
    }

    // The cycling palette turns by one entry a refresh: each pass uploads its turn right after
    // its retrace wait, so that refresh shows it. Only the first frame of the position may come
    // before the first upload, still showing the scene before it or the picture in the palette
    // the scene before uploaded.
    const auto [first2, last2] = frames_at(2);
    ASSERT_GT(last2, first2 + 1);
    palette8 cycle = base;
    int turns = 0;
    for (int n = first2; n <= last2; n++) {
        const png_frame f = frame(n);
        if (n == first2 && (f.pixels != test_picture(4) || f.plte == base)) continue;
        ASSERT_EQ(f.pixels, test_picture(4)) << "frame " << n;
        rotate(cycle, 50);
        turns++;
        ASSERT_EQ(f.plte, cycle) << "frame " << n << " after " << turns << " turns";
    }
    ASSERT_GE(turns, last2 - first2) << "one turn a refresh, from the first";

    // Position 5 turns its own range, from where position 2 left the palette: the pass begun
    // at position 2's last retrace, while the position still read 2, turned it once more (the
    // jitter's base palette replaced that upload in the same blanking, so no frame shows it).
    // Again only the first frame may come before the first upload.
    rotate(cycle, 50);
    const auto [first5, last5] = frames_at(5);
    ASSERT_GT(last5, first5 + 1);
    for (int n = first5; n <= last5; n++) {
        const png_frame f = frame(n);
        if (n == first5 && (f.pixels != test_picture(6) || f.plte == base)) continue;
        ASSERT_EQ(f.pixels, test_picture(6)) << "frame " << n;
        rotate(cycle, 10);
        ASSERT_EQ(f.plte, cycle) << "frame " << n;
    }
}

TEST_F(rendered_show, zoom_reaches_full_size) {
    // 160 passes, one a refresh, grow the emblem to 321 x 161; from then on every frame is it.
    picture want = {};
    const std::vector<uint8_t> i1 = test_picture(1);
    stretch_rect(0, 0, 30, 30, 0, 0, 320, 160, i1.data(), want);
    const auto [first, last] = frames_at(0);
    ASSERT_EQ(first, 0);
    ASSERT_GT(last, 170);
    EXPECT_NE(frame(100).pixels, std::vector<uint8_t>(want, want + 64000));
    for (int n = 170; n <= last; n += 7) {
        const png_frame f = frame(n);
        ASSERT_EQ(f.pixels, std::vector<uint8_t>(want, want + 64000)) << "frame " << n;
        ASSERT_EQ(f.plte, base_palette8());
    }
}

TEST_F(rendered_show, jitter_draws_its_first_rectangle_from_the_first_random_numbers) {
    // Nothing draws from the run time's generator before the jitter: its state is still 1.
    uint64_t state = 1;
    int r[5];
    for (int i = 1; i <= 4; i++) {
        state = state * 0x5851F42D4C957F2DULL + 1;
        r[i] = int((state >> 21) & 0x7FFFFFFF) % 5;
    }
    std::vector<uint8_t> i3 = test_picture(3);
    smear_picture(i3.data(), 5);
    const std::vector<uint8_t> cycle_picture = test_picture(4);
    picture want;
    memcpy(want, cycle_picture.data(), 64000); // the back buffer still holds the cycle's picture
    stretch_rect(0, 0, 320, 200, 50 - r[4], 50 - r[3], 270 + r[2], 150 + r[1], i3.data(), want);

    const auto [first, last] = frames_at(3);
    int n = first;
    while (n <= last && frame(n).pixels == cycle_picture) n++;
    // The pass running when the position changed ends at the next retrace; the jitter's copy
    // follows the retrace after that, inside its blanking, so that refresh shows it.
    ASSERT_LE(n, first + 1) << "the jitter shows in the refresh after the change";
    const png_frame f = frame(n);
    EXPECT_EQ(f.pixels, std::vector<uint8_t>(want, want + 64000));
    EXPECT_EQ(f.plte, base_palette8());
}

TEST_F(rendered_show, smear_leaves_the_lower_rows_alone) {
    const std::vector<uint8_t> i5 = test_picture(5);
    const auto [first, last] = frames_at(4);
    ASSERT_GT(last, first + 1);
    for (int n = first + 1; n <= last; n++) {
        const png_frame f = frame(n);
        ASSERT_TRUE(std::equal(f.pixels.begin() + 50 * 320, f.pixels.end(), i5.begin() + 50 * 320))
            << "frame " << n;
        ASSERT_EQ(f.plte, base_palette8());
    }
}

TEST_F(rendered_show, sound_is_libxmps_and_positions_follow_its_timeline) {
    const std::vector<int16_t> wav = read_wav(*dir_ + "/show.wav");
    xmp_timeline t = play_with_libxmp(*module_, 30);
    // At the level the show plays it: the sound library's mix of a centred voice.
    for (size_t i = 0; i < t.sound.size(); i++)
        t.sound[i] = mod_level_apply(t.sound[i], i % 2 ? mod_level_right : mod_level_left);
    // The music starts within a tick and a refresh of frame 0, with silence before it; from
    // there the file is what libxmp plays, sample for sample.
    const int64_t music_frame = music_start(wav, t);
    ASSERT_GE(music_frame, 0);
    ASSERT_LT(music_frame, int64_t((0.02 + refresh_s) * rate_hz));
    EXPECT_TRUE(
        std::all_of(wav.begin(), wav.begin() + 2 * music_frame, [](int16_t v) { return v == 0; }));
    const size_t n = std::min(wav.size() - size_t(2 * music_frame), t.sound.size());
    ASSERT_TRUE(
        std::equal(t.sound.begin(), t.sound.begin() + long(n), wav.begin() + 2 * music_frame))
        << "the sound differs from libxmp's";

    // The frame in which each position first shows is the refresh in which libxmp starts it.
    for (int p = 1; p <= 7; p++) {
        const double at_s = double(music_frame + t.entry_start_frames.at(p)) / rate_hz;
        const int want = int(std::ceil(at_s / refresh_s));
        const int first = p < 7 ? frames_at(p).first : int(rows_->size()); // 7 ends the show
        EXPECT_NEAR(first, want, 1) << "position " << p;
    }
    // The sound lasts as long as the frames.
    EXPECT_NEAR(double(wav.size() / 2), rows_->size() * refresh_s * rate_hz, 1);
}

TEST_F(rendered_show, two_renders_are_byte_for_byte_the_same) {
    const std::string again = *dir_ + "/again";
    const child_result r = render({"--frames", again, "--wav", again + "/show.wav", "show"}, *dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    int files = 0;
    for (const auto &e : fs::directory_iterator(*dir_ + "/frames")) {
        const std::string name = e.path().filename();
        ASSERT_EQ(read_file(e.path()), read_file(again + "/" + name)) << name;
        files++;
    }
    EXPECT_EQ(files, int(rows_->size()) + 1);
    EXPECT_EQ(read_file(*dir_ + "/show.wav"), read_file(again + "/show.wav"));
}

namespace {

// A scratch folder that goes away with the test, however it ends.
struct scratch {
    std::string dir;
    explicit scratch(const std::string &name) : dir(make_scratch_dir(name)) {}
    ~scratch() { fs::remove_all(dir); }
};

// What a folder holds, hidden names too, sorted.
std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

struct ffprobe_stream {
    std::map<std::string, std::string> fields;
    double number(const std::string &key) const {
        auto it = fields.find(key);
        return it == fields.end() ? -1 : atof(it->second.c_str());
    }
};

std::vector<ffprobe_stream> probe(const std::string &path) {
    const child_result r = run_child(
        {"ffprobe", "-v", "error", "-show_streams", "-of", "default=noprint_wrappers=0", path});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<ffprobe_stream> streams;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "[STREAM]") streams.emplace_back();
        const size_t eq = line.find('=');
        if (eq != std::string::npos && !streams.empty())
            streams.back().fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return streams;
}

} // namespace

TEST(render_mp4, opens_at_4_to_3_with_the_shows_length_and_sound) {
    const scratch tmp("render-mp4");
    const std::string &dir = tmp.dir;
    write_test_show(dir + "/show", test_module(8, 8, 3, 125));
    struct mp4_case {
        std::vector<std::string> args;
        int width, height;
        std::string rate;
    };
    const mp4_case cases[] = {
        {{}, 960, 720, "125875/1796"}, // the default: every refresh, 3 x 3.6 pixels
        {{"--scale", "4", "--fps", "60"}, 1280, 960, "60/1"},
        {{"--scale", "1"}, 320, 240, "125875/1796"},
    };
    for (const mp4_case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--frames", "frames", "--mp4", "show.mp4", "show"});
        const child_result r = render(args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        const double show_s = double(read_tsv(dir + "/frames/frames.tsv").size()) * refresh_s;
        const std::vector<ffprobe_stream> s = probe(dir + "/show.mp4");
        ASSERT_EQ(s.size(), 2u);
        const ffprobe_stream &video = s[0].fields.at("codec_type") == "video" ? s[0] : s[1];
        const ffprobe_stream &audio = &video == &s[0] ? s[1] : s[0];
        EXPECT_EQ(video.fields.at("codec_name"), "h264");
        EXPECT_EQ(video.number("width"), c.width);
        EXPECT_EQ(video.number("height"), c.height);
        // Square pixels: players that ignore the aspect flag show it at 4:3 too.
        EXPECT_EQ(video.fields.at("sample_aspect_ratio"), "1:1");
        EXPECT_EQ(video.fields.at("display_aspect_ratio"), "4:3");
        EXPECT_EQ(video.fields.at("r_frame_rate"), c.rate);
        EXPECT_NEAR(video.number("duration"), show_s, 1.0 / 60);
        EXPECT_EQ(audio.fields.at("codec_name"), "aac");
        EXPECT_EQ(audio.number("sample_rate"), rate_hz);
        EXPECT_EQ(audio.number("channels"), 2);
        EXPECT_NEAR(audio.number("duration"), show_s, 0.03);
        // Nothing of the encoder's side files is left over.
        EXPECT_EQ(int(std::distance(fs::directory_iterator(dir), {})), 3) << "show, frames, mp4";
    }
}

namespace {

// Frame n of an MP4 in a pixel format of ffmpeg's (rgb24, gray), decoded from the colour space
// the file names.
std::vector<uint8_t> decode_frame(const std::string &path, int n, const char *pix_fmt) {
    const child_result r = run_child({"ffmpeg", "-v", "error", "-i", path, "-vf",
                                      "select=eq(n\\," + std::to_string(n) + ")", "-frames:v", "1",
                                      "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

// A PNG frame as the window fits it to w x h, as 8-bit RGB.
std::vector<uint8_t> fitted_frame(const png_frame &f, int w, int h) {
    std::vector<uint32_t> frame(64000), out(size_t(w) * h);
    for (int i = 0; i < 64000; i++) {
        const uint8_t *c = &f.plte[3 * f.pixels[i]];
        frame[i] = 0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
    }
    frame_scale_plain(scale_taps(320, w), scale_taps(200, h), frame.data(), out.data(), w);
    std::vector<uint8_t> rgb;
    for (uint32_t p : out) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    return rgb;
}

} // namespace

// The MP4's picture is the window's sharp fit of each frame, in its colours, to within the
// encoder's loss: the zoom's emblem at full size (edges both ways) and a still. Colours are
// held on average; edges by the luma, which 4:2:0's shared colour samples leave alone.
TEST_F(rendered_show, mp4_frames_are_the_windows_fit_of_the_frames) {
    const int last_zoom = frames_at(0).second;
    const auto [first1, last1] = frames_at(1);
    for (const int n : {last_zoom - 2, (first1 + last1) / 2}) {
        const std::vector<uint8_t> want = fitted_frame(frame(n), 960, 720);
        const std::vector<uint8_t> rgb = decode_frame(*dir_ + "/show.mp4", n, "rgb24");
        const std::vector<uint8_t> gray = decode_frame(*dir_ + "/show.mp4", n, "gray");
        ASSERT_EQ(rgb.size(), want.size()) << "frame " << n;
        ASSERT_EQ(gray.size(), want.size() / 3) << "frame " << n;
        double sum = 0;
        size_t edges_off = 0;
        for (size_t i = 0; i < rgb.size(); i++) sum += std::abs(int(rgb[i]) - int(want[i]));
        for (size_t i = 0; i < gray.size(); i++) {
            const uint8_t *w = &want[3 * i];
            edges_off += std::abs(gray[i] - (0.2126 * w[0] + 0.7152 * w[1] + 0.0722 * w[2])) > 12;
        }
        const double mean = sum / double(rgb.size());
        printf("frame %d: mean difference %.2f levels, %zu pixels' luma off by more than 12\n", n,
               mean, edges_off);
        EXPECT_LT(mean, 1.5) << "frame " << n;
        EXPECT_LT(edges_off, 100u) << "frame " << n;
    }
}

// A song that never reaches position 7: a time limit ends it, or else its first loop does.
// After the last entry the position reads 0 for one tick, then the restart entry; a jump back
// to an earlier entry reads its target at once.
TEST(render_limits, a_looping_song_ends_at_the_limit_or_after_one_play_through) {
    const scratch tmp("render-loop");
    const std::string &dir = tmp.dir;
    xm::module m = test_module(4, 8, 3, 125);
    m.restart = 2;
    xm::module jump_back = test_module(4, 8, 3, 125);
    jump_back.patterns[3].at(7, 1, 2) = {0, 0, 0, 0xB, 1}; // last row of the last entry: to 1
    const struct {
        const char *name;
        xm::module module;
        std::vector<int> want;
    } cases[] = {
        {"past_the_end", m, {0, 1, 2, 3, 0, 2, 3, 0, 2, 3, 0, 2}},
        {"jump_back", jump_back, {0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_test_show(dir + "/" + c.name, c.module);
        const child_result r =
            render({"--frames", "limit", "--wav", "limit.wav", "--seconds", "3", c.name}, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<tsv_row> rows = read_tsv(dir + "/limit/frames.tsv");
        EXPECT_EQ(int(rows.size()), int(std::ceil(3 / refresh_s)));
        EXPECT_EQ(read_wav(dir + "/limit.wav").size(),
                  size_t(2 * std::lround(rows.size() * refresh_s * rate_hz)));
        std::vector<int> order;
        for (const tsv_row &row : rows)
            if (order.empty() || order.back() != row.position) order.push_back(row.position);
        ASSERT_GE(order.size(), 7u);
        ASSERT_LE(order.size(), c.want.size());
        EXPECT_TRUE(std::equal(order.begin(), order.end(), c.want.begin())) << "positions in order";
    }

    write_test_show(dir + "/show", m);
    const xmp_timeline t = play_with_libxmp(m, 10);
    child_result r = render({"--frames", "once", "--wav", "once.wav", "show"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_GT(t.loop_frames, 0);
    const double loop_s =
        double(music_start(read_wav(dir + "/once.wav"), t) + t.loop_frames) / rate_hz;
    EXPECT_NEAR(double(read_tsv(dir + "/once/frames.tsv").size()), std::ceil(loop_s / refresh_s),
                1);
}

// The show's own failures keep their messages and status, and leave no file: not even a
// show that failed half-way keeps what it had rendered, as it would look whole.
TEST(render_failures, are_the_shows_own_and_leave_no_file) {
    const std::string broken_module = "not a module";
    struct failure_case {
        const char *what;
        std::string remove, replace_module;
        std::string message;
        bool started;
    };
    const failure_case cases[] = {
        {"no palette", "GFX/i1.PCX", "",
         "Virhe PCX-tiedoston palettia luettaessa: Tiedostoa ei löydy!\n", false},
        {"no kept picture", "GFX/i3.PCX", "",
         "Virhe PCX-tiedoston avauksessa: Tiedostoa ei löydy!\n", false},
        {"no module", "iso.xm", "", "", false},
        {"bad module", "", broken_module, "", false},
        {"picture gone during the show", "GFX/i2.PCX", "",
         "Virhe PCX-tiedoston avauksessa: Tiedostoa ei löydy!\n", true},
    };
    for (const failure_case &c : cases) {
        const scratch tmp("render-fail");
        const std::string &dir = tmp.dir;
        write_test_show(dir + "/show", test_module(8, 8, 3, 125));
        if (!c.remove.empty()) fs::remove(dir + "/show/" + c.remove);
        if (!c.replace_module.empty())
            write_bytes(dir + "/show/iso.xm",
                        std::vector<uint8_t>(c.replace_module.begin(), c.replace_module.end()));
        const child_result r =
            render({"--frames", "frames", "--wav", "show.wav", "--mp4", "show.mp4", "show"}, dir);
        EXPECT_EQ(r.status, 1) << c.what;
        // The show's message, on standard error: standard output is the render's own.
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.what << ": " << r.err;
        EXPECT_EQ(entries(dir), std::vector<std::string>{"show"}) << c.what;
        EXPECT_EQ(r.err.find("wrote"), std::string::npos) << c.what;
        if (c.started) {
            EXPECT_NE(r.err.find("no file written"), std::string::npos) << r.err;
        }
    }
}

TEST(render_usage, bad_arguments_and_outputs_are_refused_before_the_show) {
    const scratch tmp("render-usage");
    const std::string &dir = tmp.dir;
    write_test_show(dir + "/show", test_module(8, 8, 3, 125));
    const std::string seconds =
        "--seconds takes a number of seconds above 0 and at most 86400, such as 90 or 12.5";
    const struct {
        std::vector<std::string> args;
        std::string problem;
    } usage_errors[] = {
        {{"--seconds", "0", "show"}, seconds},
        {{"--seconds", "0x10", "show"}, seconds}, // read as 16 s once
        {{"--seconds", "1e6", "show"}, seconds},
        {{"--seconds", "86401", "show"}, seconds},
        {{"--scale", "9", "show"}, "--scale takes a whole number from 1 to 8"},
        {{"--fps", "0", "show"}, "--fps takes a whole number from 1 to 240"},
        {{"--bogus", "show"}, "unknown option --bogus"},
        {{"show", "another"}, "only one show folder"},
        {{"show", "--wav"}, "--wav needs a value"},
    };
    for (const auto &c : usage_errors) {
        const child_result r = render(c.args, dir);
        EXPECT_EQ(r.status, 2) << c.problem;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "multimeedio-render: " + c.problem +
                             "\nTry 'multimeedio-render --help' for more information.\n");
    }
    // Outputs and folders that cannot be used: one line, no pointer to --help.
    const std::vector<std::string> unusable[] = {
        {"--wav", "no/such/folder/x.wav", "show"},
        {"--wav", "x.wav", "no-such-show"},
    };
    for (const auto &args : unusable) {
        const child_result r = render(args, dir);
        EXPECT_EQ(r.status, 2) << args[1];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("multimeedio-render: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir + "/x.wav"));
}

TEST(render_usage, help_and_version_go_to_standard_output_and_render_nothing) {
    const scratch tmp("render-help");
    const child_result version = render({"--version"}, tmp.dir);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("multimeedio-render ") + MM_VERSION + "\n");
    EXPECT_EQ(version.err, "");
    const child_result help = render({"--help"}, tmp.dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: multimeedio-render ", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(entries(tmp.dir).empty());
}

namespace {

// The render under script(1), which gives it a pseudo-terminal: the transcript of all it drew
// is the result's out.
child_result render_in_terminal(const std::string &dir, const std::string &args) {
    child_options opt;
    opt.cwd = dir;
    opt.env = {std::string("MM_UNDER_TEST=") + MM_RENDER_EXE};
    return run_child({"script", "-qec", "\"$MM_UNDER_TEST\" " + args, "/dev/null"}, opt);
}

} // namespace

// On a terminal the bar rises to 100 % once the last frame is out, then names what the
// render still does (ffmpeg's encoding, the flush to disk) until the summary replaces it.
TEST(render_progress, the_bar_reaches_100_percent_and_names_the_last_phase) {
    const scratch tmp("render-progress");
    write_test_show(tmp.dir + "/show", test_module(8, 8, 3, 125));
    const struct {
        const char *output, *phase;
    } cases[] = {{"--mp4", "encoding the MP4"}, {"--wav", "writing the files"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        const child_result r = render_in_terminal(tmp.dir, std::string(c.output) + " out show");
        ASSERT_EQ(r.status, 0) << r.out;
        std::vector<std::string> lines;
        std::string line;
        for (char ch : r.out + "\n")
            if (ch == '\r' || ch == '\n') {
                if (!line.empty() && line.find_first_not_of(' ') != std::string::npos)
                    lines.push_back(line);
                line.clear();
            } else
                line += ch;
        int last_percent = -1;
        std::string last_bar;
        for (const std::string &l : lines) {
            if (l[0] != '[') continue;
            const int percent = atoi(l.substr(l.find(']') + 1).c_str());
            EXPECT_GE(percent, last_percent) << l;
            last_percent = percent;
            last_bar = l;
        }
        EXPECT_EQ(last_percent, 100) << last_bar;
        EXPECT_NE(last_bar.find(c.phase), std::string::npos) << last_bar;
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("; wrote "), std::string::npos) << lines.back();
    }
}

// A line the show prints while the bar is up (a picture gone during the show) wipes the bar
// and starts a line of its own.
TEST(render_progress, a_line_of_the_show_takes_the_bars_place) {
    const scratch tmp("render-progress-line");
    write_test_show(tmp.dir + "/show", test_module(8, 8, 3, 125));
    fs::remove(tmp.dir + "/show/GFX/i2.PCX");
    const child_result r = render_in_terminal(tmp.dir, "--wav out show");
    const size_t line = r.out.find("Virhe PCX-tiedoston avauksessa");
    ASSERT_NE(line, std::string::npos) << r.out;
    ASSERT_NE(r.out.rfind('[', line), std::string::npos) << "no bar was drawn: " << r.out;
    // The bar's last drawing, then spaces over it, then the line: "[...]\r   \rVirhe".
    ASSERT_GE(line, 2u);
    EXPECT_EQ(r.out[line - 1], '\r') << r.out;
    const size_t wipe = r.out.rfind('\r', line - 2);
    ASSERT_NE(wipe, std::string::npos) << r.out;
    const std::string between = r.out.substr(wipe + 1, line - 2 - wipe);
    EXPECT_FALSE(between.empty());
    EXPECT_EQ(between.find_first_not_of(' '), std::string::npos) << r.out;
}

namespace {

// A song that loops for ever, so a render of it runs until its limit or a signal.
std::string write_looping_show(const std::string &dir) {
    xm::module m = test_module(4, 8, 3, 125);
    m.restart = 0;
    write_test_show(dir + "/show", m);
    return dir + "/show";
}

int count_files(const std::string &dir) {
    std::error_code ec;
    int n = 0;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        n++;
    return n;
}

// Wait, for up to 20 s, until ready() holds or the child has ended.
template <typename F> bool wait_until(const child_process &c, F ready) {
    for (int i = 0; i < 20000; i++) {
        if (ready()) return true;
        siginfo_t info = {};
        if (waitid(P_PID, id_t(c.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid)
            return false; // it has ended (left for wait_child to reap)
        usleep(1000);
    }
    return false;
}

} // namespace

// SIGINT, SIGTERM and SIGHUP while the frames are written, and while ffmpeg builds the MP4:
// the render ends with the run time's line and status, and leaves nothing (the frames
// folder it made goes too); ffmpeg is stopped, so no side file turns up after.
TEST(render_interrupted, leaves_no_file_and_no_temporary) {
    const struct {
        const char *name;
        int signal_number;
        const char *line;
        bool in_mux; // else while frames are written
    } cases[] = {
        {"sigint_while_rendering", SIGINT, "Exiting due to signal SIGINT", false},
        {"sigterm_while_rendering", SIGTERM, "Exiting due to signal SIGTERM", false},
        {"sighup_while_rendering", SIGHUP, "Exiting due to signal SIGHUP", false},
        {"sigint_while_ffmpeg_joins_the_mp4", SIGINT, "Exiting due to signal SIGINT", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const scratch tmp("render-signal");
        const std::string &dir = tmp.dir;
        const std::string show = write_looping_show(dir);
        child_options opt;
        opt.cwd = dir;
        const std::vector<std::string> args =
            // The smallest picture: a minute of it is rendered in seconds, also under the
            // address checker, and the join that follows is the AAC encoding of that minute.
            c.in_mux ? std::vector<std::string>{MM_RENDER_EXE, "--mp4",     "show.mp4", "--scale",
                                                "1",           "--seconds", "60",       show}
                     : std::vector<std::string>{MM_RENDER_EXE, "--frames", "frames",   "--wav",
                                                "show.wav",    "--mp4",    "show.mp4", "--seconds",
                                                "600",         show};
        child_process child = spawn_child(args, opt);
        const std::string pid = std::to_string(child.pid);
        const bool ready = wait_until(child, [&] {
            return c.in_mux ? fs::exists(dir + "/.show.mp4.part-" + pid)
                            : count_files(dir + "/frames/.frames.part-" + pid) > 50;
        });
        EXPECT_TRUE(ready) << "the render never got there";
        kill(child.pid, c.signal_number);
        const child_result r = wait_child(child);
        EXPECT_EQ(r.status, 255) << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("wrote"), std::string::npos) << r.err;
        EXPECT_EQ(entries(dir), std::vector<std::string>{"show"});
        usleep(300000); // an encoder still running would write its file by now
        EXPECT_EQ(entries(dir), std::vector<std::string>{"show"});
    }
}

namespace {

// A small file system of its own, full after `size`; empty when it cannot be mounted here.
struct small_disk {
    std::string dir;
    bool mounted = false;
    small_disk(const std::string &name, const char *size) : dir(make_scratch_dir(name)) {
        mounted =
            mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~small_disk() {
        if (mounted) umount2(dir.c_str(), MNT_DETACH);
        fs::remove_all(dir);
    }
};

} // namespace

// Each output onto a disk that fills during the render: one line naming the file and the
// error, status 2, no "wrote", and the disk left as it was.
TEST(render_disk_full, fails_with_one_line_and_leaves_nothing) {
    const scratch tmp("render-full-show");
    const std::string show = write_looping_show(tmp.dir);
    const struct {
        const char *name;
        std::vector<std::string> args;
        const char *named;
    } cases[] = {
        {"frames", {"--frames", "frames"}, "/frames"},
        {"wav", {"--wav", "show.wav"}, "/show.wav"},
        {"mp4", {"--mp4", "show.mp4"}, "/show.mp4"},
        {"all_three", {"--frames", "frames", "--wav", "show.wav", "--mp4", "show.mp4"}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const small_disk disk("render-full", "2m");
        if (!disk.mounted) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--seconds", "120", show});
        const child_result r = render(args, disk.dir);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("multimeedio-render: cannot write " + disk.dir + c.named),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(entries(disk.dir).empty());
    }
}

// A special file is written in place: /dev/null takes any output (and an MP4 beside it still
// gets its sound), /dev/full fails as a full disk does; no side file is left anywhere.
TEST(render_devices, dev_null_takes_any_output_and_dev_full_fails) {
    const scratch tmp("render-devices");
    const std::string &dir = tmp.dir;
    write_test_show(dir + "/show", test_module(8, 8, 3, 125));
    fs::create_directory(dir + "/tmp");
    const struct {
        const char *name;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> left;
    } cases[] = {
        {"wav_dev_null", {"--wav", "/dev/null"}, 0, {"show", "tmp"}},
        {"mp4_dev_null", {"--mp4", "/dev/null"}, 0, {"show", "tmp"}},
        {"wav_dev_full", {"--wav", "/dev/full"}, 2, {"show", "tmp"}},
        {"mp4_dev_full", {"--mp4", "/dev/full"}, 2, {"show", "tmp"}},
        {"wav_dev_null_mp4_file",
         {"--wav", "/dev/null", "--mp4", "show.mp4"},
         0,
         {"show", "show.mp4", "tmp"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {MM_RENDER_EXE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back("show");
        child_options opt;
        opt.cwd = dir;
        opt.env = {"TMPDIR=" + dir + "/tmp"};
        const child_result r = run_child(argv, opt);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.find("wrote") != std::string::npos, c.status == 0) << r.err;
        if (c.status) {
            EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
        }
        EXPECT_EQ(entries(dir), c.left);
        EXPECT_TRUE(entries(dir + "/tmp").empty());
        struct stat st;
        ASSERT_EQ(stat("/dev/null", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null is still the device";
    }
    // The MP4 beside /dev/null has its sound all the same.
    const std::vector<ffprobe_stream> s = probe(dir + "/show.mp4");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_NEAR(s[0].number("duration"), s[1].number("duration"), 0.03);
}

// A render into the folder of an earlier one leaves its own frames and frames.tsv there and
// nothing of the earlier render's (other files stay); one interrupted there leaves the
// earlier render as it was.
TEST(render_frames_folder, an_old_renders_frames_are_replaced_only_when_the_new_one_is_whole) {
    const scratch tmp("render-old-frames");
    const std::string &dir = tmp.dir;
    const std::string show = write_looping_show(dir);
    ASSERT_EQ(render({"--frames", "frames", "--seconds", "2", show}, dir).status, 0);
    write_bytes(dir + "/frames/notes.txt", {'h', 'i'});
    const child_result r = render({"--frames", "frames", "--seconds", "1", show}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<tsv_row> rows = read_tsv(dir + "/frames/frames.tsv");
    EXPECT_EQ(int(rows.size()), int(std::ceil(1 / refresh_s)));
    std::vector<std::string> want;
    for (size_t n = 0; n < rows.size(); n++) want.push_back(fs::path(frame_path("", n)).filename());
    want.push_back("frames.tsv");
    want.push_back("notes.txt");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(entries(dir + "/frames"), want);

    child_options opt;
    opt.cwd = dir;
    child_process child =
        spawn_child({MM_RENDER_EXE, "--frames", "frames", "--seconds", "600", show}, opt);
    const std::string part = dir + "/frames/.frames.part-" + std::to_string(child.pid);
    EXPECT_TRUE(wait_until(child, [&] { return count_files(part) > int(rows.size()) + 10; }));
    kill(child.pid, SIGINT);
    EXPECT_EQ(wait_child(child).status, 255);
    EXPECT_EQ(entries(dir + "/frames"), want);
    EXPECT_EQ(int(read_tsv(dir + "/frames/frames.tsv").size()), int(rows.size()));
}
