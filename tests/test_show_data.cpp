// The bundled show in data/: the tool makes it again byte for byte, outside readers see what
// the tool meant, and the pictures and the module fit the scenes they are made for.
#include "child.h"
#include "music.h"
#include "palette.h"
#include "show_files.h"

#include "pictures/pcx.h"

#include <gtest/gtest.h>
#include <xmp.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string data_dir = std::string(MM_SOURCE_DIR) + "/data";

std::vector<uint8_t> read_all(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string picture_path(int n) {
    return data_dir + "/GFX/i" + std::to_string(n) + ".PCX";
}

std::vector<uint8_t> show_palette_rgb8() {
    std::vector<uint8_t> p(768);
    pal::file_levels(p.data());
    return p;
}

// How long one tick lasts at the module's slowest tempo: the tolerance for time checks.
double slowest_tick_s(const xm::module &m) {
    int slowest = m.bpm;
    for (const xm::pattern &p : m.patterns)
        for (const xm::cell &c : p.cells)
            if (c.effect == 0x0F && c.param >= 32 && c.param < slowest) slowest = c.param;
    return 2.5 / slowest;
}

TEST(ShowData, ToolWritesTheCommittedFolderByteForByte) {
    const std::string out = make_scratch_dir("show");
    const child_result r = run_child({MM_TOOL_make_show, out});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> committed;
    for (const auto &e : std::filesystem::recursive_directory_iterator(data_dir))
        if (e.is_regular_file())
            committed.push_back(std::filesystem::relative(e.path(), data_dir).string());
    std::sort(committed.begin(), committed.end());
    std::vector<std::string> made = show_file_names();
    std::sort(made.begin(), made.end());
    EXPECT_EQ(committed, made);
    for (const std::string &name : show_file_names()) {
        const std::vector<uint8_t> fresh = read_all(out + "/" + name);
        ASSERT_FALSE(fresh.empty()) << name;
        EXPECT_TRUE(fresh == read_all(data_dir + "/" + name)) << name << " differs from data/";
    }
}

TEST(ShowData, ToolReportsAFolderItCannotWrite) {
    const std::string blocked = make_scratch_dir("blocked") + "/file";
    std::ofstream(blocked) << "not a folder";
    const child_result r = run_child({MM_TOOL_make_show, blocked});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(blocked), std::string::npos) << r.err;
}

TEST(ShowData, ImageMagickSeesEightBitPalettePicturesOfTheToolsPixels) {
    const std::vector<uint8_t> palette = show_palette_rgb8();
    for (int n = 1; n <= 7; n++) {
        SCOPED_TRACE(std::string(1, 'i').append(std::to_string(n)));
        const child_result id = run_child({"identify", "-format", "%w %h %z %r", picture_path(n)});
        ASSERT_EQ(id.status, 0) << id.err;
        EXPECT_EQ(id.out.substr(0, 11), "320 200 8 P") << id.out; // PseudoClass: a palette
        const child_result rgb = run_child({"convert", picture_path(n), "-depth", "8", "rgb:-"});
        ASSERT_EQ(rgb.status, 0) << rgb.err;
        ASSERT_EQ(rgb.out.size(), 64000u * 3);
        const std::vector<uint8_t> pixels = show_picture(n);
        int wrong = 0;
        for (int i = 0; i < 64000; i++)
            for (int c = 0; c < 3; c++)
                wrong += uint8_t(rgb.out[size_t(i) * 3 + c]) != palette[pixels[size_t(i)] * 3 + c];
        EXPECT_EQ(wrong, 0);
    }
}

TEST(ShowData, NetpbmReadsTheSamePictures) {
    const std::vector<uint8_t> palette = show_palette_rgb8();
    for (int n : {1, 4, 7}) {
        SCOPED_TRACE(std::string(1, 'i').append(std::to_string(n)));
        const child_result ppm = run_child({"pcxtoppm", picture_path(n)});
        ASSERT_EQ(ppm.status, 0) << ppm.err;
        const std::string header = "P6\n320 200\n255\n";
        ASSERT_EQ(ppm.out.compare(0, header.size(), header), 0);
        ASSERT_EQ(ppm.out.size(), header.size() + 64000u * 3);
        const std::vector<uint8_t> pixels = show_picture(n);
        int wrong = 0;
        for (int i = 0; i < 64000 * 3; i++)
            wrong += uint8_t(ppm.out[header.size() + i]) != palette[pixels[i / 3] * 3 + i % 3];
        EXPECT_EQ(wrong, 0);
    }
}

TEST(ShowData, TheShowsOwnReaderDecodesEveryPictureAndThePalette) {
    const std::string cwd = std::filesystem::current_path();
    ASSERT_EQ(chdir(data_dir.c_str()), 0);
    static picture pic;
    for (int n = 1; n <= 7; n++) {
        const std::string dos = "GFX\\i" + std::to_string(n) + ".PCX";
        pcx_load_picture(dos.c_str(), pic);
        const std::vector<uint8_t> want = show_picture(n);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), pic)) << dos;
    }
    vga_palette got, want;
    pcx_load_palette("GFX\\i1.PCX", got);
    pal::levels(want);
    EXPECT_TRUE(std::equal(want, want + 768, got));
    ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST(ShowData, CyclingRangesAreSmoothRampsThatWrapAround) {
    uint8_t dac[768];
    pal::levels(dac);
    auto step = [&](int a, int b) {
        int worst = 0;
        for (int c = 0; c < 3; c++)
            worst = std::max(worst, std::abs(dac[a * 3 + c] - dac[b * 3 + c]));
        return worst;
    };
    // Rotation by one entry must never jump: within 50..255 and from 255 back to 50.
    for (int i = 50; i < 256; i++) EXPECT_LE(step(i, i == 255 ? 50 : i + 1), 4) << "entry " << i;
    // The still ramps of 10..49 brighten steadily, so they serve for shading.
    for (int first : {pal::grey_first, pal::green_first})
        for (int i = first; i < first + 19; i++)
            EXPECT_LT(dac[i * 3] + dac[i * 3 + 1] + dac[i * 3 + 2],
                      dac[(i + 1) * 3] + dac[(i + 1) * 3 + 1] + dac[(i + 1) * 3 + 2])
                << "entry " << i;
    EXPECT_EQ(step(0, 0), 0);
    EXPECT_EQ(dac[0] + dac[1] + dac[2], 0) << "the zoom starts on black: entry 0";
}

TEST(ShowData, PicturesUseTheEntriesTheirScenesNeed) {
    // i4 flows as a whole while 50..255 rotate.
    for (uint8_t v : show_picture(4)) ASSERT_GE(v, 50);
    // In i6 everything rotates with 10..255 except the still title and the black fog.
    int still = 0;
    for (uint8_t v : show_picture(6)) still += v < 10;
    EXPECT_GT(still, 1000);
    EXPECT_LT(still, 64000 / 3);
    // The corner of i1 that the zoom blows up is a picture, not a flat field.
    const std::vector<uint8_t> i1 = show_picture(1);
    std::set<uint8_t> colours;
    for (int y = 0; y < 31; y++)
        for (int x = 0; x < 31; x++) colours.insert(i1[y * 320 + x]);
    EXPECT_GE(colours.size(), 12u);
}

struct xmp_player {
    xmp_context ctx = xmp_create_context();
    ~xmp_player() {
        xmp_end_player(ctx);
        xmp_release_module(ctx);
        xmp_free_context(ctx);
    }
};

TEST(ShowData, LibxmpPlaysTheModuleForTheTimeTheToolMeant) {
    const xm::module m = show_module();
    xmp_player p;
    ASSERT_EQ(xmp_load_module(p.ctx, (data_dir + "/iso.xm").c_str()), 0);
    xmp_module_info info;
    xmp_get_module_info(p.ctx, &info);
    EXPECT_GE(info.mod->len, 8);
    EXPECT_EQ(info.mod->len, int(m.orders.size()));
    EXPECT_EQ(info.mod->chn, 8);
    const double tick_s = slowest_tick_s(m);

    ASSERT_EQ(xmp_start_player(p.ctx, 44100, 0), 0);
    xmp_set_player(p.ctx, XMP_PLAYER_MODE, XMP_MODE_FT2);
    xmp_frame_info fi;
    double t = 0, peak = 0;
    double entry_start[8] = {};
    double entry_energy[8] = {};
    long entry_frames[8] = {};
    int last = -1;
    while (xmp_play_frame(p.ctx) == 0) {
        xmp_get_frame_info(p.ctx, &fi);
        if (fi.loop_count > 0) break;
        if (fi.pos != last && fi.pos >= 0 && fi.pos < 8) entry_start[fi.pos] = t;
        last = fi.pos;
        const int16_t *s = static_cast<const int16_t *>(fi.buffer);
        const int n = fi.buffer_size / 2;
        for (int i = 0; i < n; i++) {
            peak = std::max(peak, std::abs(s[i]) / 32768.0);
            if (fi.pos >= 0 && fi.pos < 8) entry_energy[fi.pos] += double(s[i]) * s[i];
        }
        if (fi.pos >= 0 && fi.pos < 8) entry_frames[fi.pos] += n;
        t += n / 2 / 44100.0;
    }
    EXPECT_NEAR(fi.total_time / 1000.0, module_seconds_until(m, 8), tick_s);
    EXPECT_NEAR(t, module_seconds_until(m, 8), tick_s);
    // The show ends when the song reaches entry 7.
    for (int e = 1; e < 8; e++)
        EXPECT_NEAR(entry_start[e], module_seconds_until(m, e), 2.5 / 125) << "entry " << e;
    EXPECT_LT(peak, 0.98) << "the mix clips";
    for (int e = 0; e < 8; e++) {
        const double rms = std::sqrt(entry_energy[e] / std::max(1L, entry_frames[e])) / 32768;
        EXPECT_GT(rms, 0.03) << "entry " << e << " is nearly silent";
    }
}

TEST(ShowData, OpenmptAgreesOnOrdersAndDuration) {
    const xm::module m = show_module();
    const child_result r = run_child({"openmpt123", "--info", data_dir + "/iso.xm"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = r.out + r.err;
    std::smatch orders, duration, tracker;
    ASSERT_TRUE(std::regex_search(text, orders, std::regex(R"(Orders\.*: (\d+))"))) << text;
    EXPECT_EQ(std::stoi(orders[1]), int(m.orders.size()));
    ASSERT_TRUE(std::regex_search(text, duration, std::regex(R"(Duration\.*: (\d+):(\d+\.\d+))")));
    const double seconds = std::stoi(duration[1]) * 60 + std::stod(duration[2]);
    EXPECT_NEAR(seconds, module_seconds_until(m, int(m.orders.size())), slowest_tick_s(m));
    // Read as a FastTracker 2 file, so it plays with FastTracker 2's rules.
    ASSERT_TRUE(std::regex_search(text, tracker, std::regex(R"(Tracker\.*: ([^\n]*))")));
    EXPECT_NE(tracker[1].str().find("FastTracker 2"), std::string::npos) << tracker[1];
}

} // namespace
