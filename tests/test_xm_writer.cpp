// The XM writer as two outside readers see its files: libxmp (which plays them) and OpenMPT.
#include "child.h"
#include "pcx_writer.h"
#include "xm_writer.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <xmp.h>

namespace {

// Two channels, three instruments (forward loop, ping-pong loop with envelopes, no loop) and
// three patterns played as 0 1 2 1, with a speed change and a tempo change on the way.
xm::module small_module() {
    xm::module m;
    m.name = "writer check";
    m.channels = 2;
    m.speed = 3;
    m.bpm = 125;
    m.restart = 1;

    xm::instrument a;
    a.name = "saw";
    for (int i = 0; i < 300; i++) a.smp.data.push_back(int16_t(i * 200 - 30000));
    a.smp.loop_start = 100;
    a.smp.loop_length = 200;
    a.smp.volume = 48;
    a.smp.finetune = -16;
    a.smp.panning = 64;
    a.smp.relative_note = 12;

    xm::instrument b;
    b.name = "pulse";
    for (int i = 0; i < 64; i++) b.smp.data.push_back(int16_t(i < 16 ? 32767 : -32768));
    b.smp.loop_length = 64;
    b.smp.ping_pong = true;
    b.volume_env.points = {{0, 64}, {10, 32}, {20, 48}, {40, 0}};
    b.volume_env.sustain = 2;
    b.volume_env.loop_start = 1;
    b.volume_env.loop_end = 2;
    b.panning_env.points = {{0, 0}, {30, 64}};
    b.fadeout = 0x400;
    b.vibrato_type = 1;
    b.vibrato_sweep = 2;
    b.vibrato_depth = 3;
    b.vibrato_rate = 4;

    xm::instrument c;
    c.name = "click";
    c.smp.data = {0, 20000, -20000, 10000, -5000, 0, 1, -1};

    m.instruments = {a, b, c};

    xm::pattern p0;
    p0.rows = 8;
    p0.at(0, 0, 2) = {49, 1, 0x50, 0, 0};   // C-4, full volume
    p0.at(0, 1, 2) = {53, 2, 0, 0x0, 0x37}; // E-4 with an arpeggio
    p0.at(4, 0, 2) = {0, 0, 0, 0xF, 0x06};  // speed 6 from here
    p0.at(6, 1, 2) = {97, 0, 0, 0, 0};      // key off
    xm::pattern p1;
    p1.rows = 4;
    p1.at(0, 1, 2) = {56, 3, 0x20, 0x4, 0x44}; // G-4, volume 16, vibrato
    xm::pattern p2;
    p2.rows = 16;
    p2.at(0, 0, 2) = {0, 0, 0, 0xF, 0x80}; // 128 BPM from here
    m.patterns = {p0, p1, p2};
    m.orders = {0, 1, 2, 1};
    return m;
}

// Ticks of the fixture: p0 12 at speed 3 then 24 at 6, p1 24, all at 125 BPM; p2 96 and p1
// again 24 at 128 BPM.
const double small_module_seconds = (12 + 24 + 24) * 2.5 / 125 + (96 + 24) * 2.5 / 128;

struct loaded {
    xmp_context ctx = xmp_create_context();
    int result;
    explicit loaded(const std::vector<uint8_t> &bytes, size_t size)
        : result(xmp_load_module_from_memory(ctx, bytes.data(), long(size))) {}
    explicit loaded(const std::vector<uint8_t> &bytes) : loaded(bytes, bytes.size()) {}
    ~loaded() {
        if (result == 0) xmp_release_module(ctx);
        xmp_free_context(ctx);
    }
    const xmp_module &mod() {
        xmp_module_info mi;
        xmp_get_module_info(ctx, &mi);
        return *mi.mod;
    }
    const xmp_event &event(int pattern, int row, int channel) {
        const xmp_module &m = mod();
        return m.xxt[m.xxp[pattern]->index[channel]]->event[row];
    }
};

TEST(XmWriter, LibxmpReadsHeaderOrdersAndPatterns) {
    loaded l(xm::write(small_module()));
    ASSERT_EQ(l.result, 0);
    const xmp_module &m = l.mod();
    EXPECT_STREQ(m.name, "writer check");
    EXPECT_EQ(m.chn, 2);
    EXPECT_EQ(m.len, 4);
    EXPECT_EQ(m.rst, 1);
    EXPECT_EQ(m.ins, 3);
    EXPECT_EQ(m.spd, 3);
    EXPECT_EQ(m.bpm, 125);
    const int orders[] = {0, 1, 2, 1};
    for (int i = 0; i < 4; i++) EXPECT_EQ(m.xxo[i], orders[i]) << "order " << i;
    EXPECT_EQ(m.xxp[0]->rows, 8);
    EXPECT_EQ(m.xxp[1]->rows, 4);
    EXPECT_EQ(m.xxp[2]->rows, 16);

    // libxmp counts notes from C-(-1) and volumes from 1; effect numbers are FT2's.
    struct want {
        int pattern, row, channel, note, ins, vol, fxt, fxp;
    } cells[] = {
        {0, 0, 0, 49 + 12, 1, 65, 0x0, 0x00},
        {0, 0, 1, 53 + 12, 2, 0, 0x0, 0x37},
        {0, 4, 0, 0, 0, 0, 0xF, 0x06},
        {0, 6, 1, XMP_KEY_OFF, 0, 0, 0, 0},
        {0, 7, 1, 0, 0, 0, 0, 0},
        {1, 0, 1, 56 + 12, 3, 17, 0x4, 0x44},
        {1, 0, 0, 0, 0, 0, 0, 0},
        {2, 0, 0, 0, 0, 0, 0xF, 0x80},
        {2, 15, 1, 0, 0, 0, 0, 0},
    };
    for (const want &w : cells) {
        const xmp_event &e = l.event(w.pattern, w.row, w.channel);
        SCOPED_TRACE(testing::Message()
                     << "pattern " << w.pattern << " row " << w.row << " channel " << w.channel);
        EXPECT_EQ(e.note, w.note);
        EXPECT_EQ(e.ins, w.ins);
        EXPECT_EQ(e.vol, w.vol);
        EXPECT_EQ(e.fxt, w.fxt);
        EXPECT_EQ(e.fxp, w.fxp);
    }
}

TEST(XmWriter, LibxmpReadsInstrumentsAndSampleData) {
    const xm::module src = small_module();
    loaded l(xm::write(src));
    ASSERT_EQ(l.result, 0);
    const xmp_module &m = l.mod();
    ASSERT_EQ(m.smp, 3);

    struct want {
        int lps, lpe, loop_flags;
    } loops[] = {
        {100, 300, XMP_SAMPLE_LOOP},
        {0, 64, XMP_SAMPLE_LOOP | XMP_SAMPLE_LOOP_BIDIR},
        {0, 0, 0},
    };
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(testing::Message() << "instrument " << i + 1);
        const xm::sample &s = src.instruments[i].smp;
        const xmp_instrument &ins = m.xxi[i];
        ASSERT_EQ(ins.nsm, 1);
        const xmp_sample &x = m.xxs[ins.sub[0].sid];
        EXPECT_STREQ(ins.name, src.instruments[i].name.c_str());
        EXPECT_EQ(x.len, int(s.data.size()));
        EXPECT_TRUE(x.flg & XMP_SAMPLE_16BIT);
        EXPECT_EQ(x.flg & (XMP_SAMPLE_LOOP | XMP_SAMPLE_LOOP_BIDIR), loops[i].loop_flags);
        if (loops[i].loop_flags) {
            EXPECT_EQ(x.lps, loops[i].lps);
            EXPECT_EQ(x.lpe, loops[i].lpe);
        }
        // The delta coding must give back every frame, extremes included.
        const int16_t *data = reinterpret_cast<const int16_t *>(x.data);
        for (size_t k = 0; k < s.data.size(); k++) ASSERT_EQ(data[k], s.data[k]) << "frame " << k;
        EXPECT_EQ(ins.sub[0].vol, s.volume);
        EXPECT_EQ(ins.sub[0].pan, s.panning);
        EXPECT_EQ(ins.sub[0].xpo, s.relative_note);
        EXPECT_EQ(ins.sub[0].fin, s.finetune);
    }

    const xmp_instrument &b = m.xxi[1];
    EXPECT_EQ(b.aei.npt, 4);
    EXPECT_EQ(b.aei.flg, XMP_ENVELOPE_ON | XMP_ENVELOPE_SUS | XMP_ENVELOPE_LOOP);
    EXPECT_EQ(b.aei.sus, 2);
    EXPECT_EQ(b.aei.lps, 1);
    EXPECT_EQ(b.aei.lpe, 2);
    const short vol_points[] = {0, 64, 10, 32, 20, 48, 40, 0};
    for (int k = 0; k < 8; k++) EXPECT_EQ(b.aei.data[k], vol_points[k]) << "value " << k;
    EXPECT_EQ(b.pei.npt, 2);
    EXPECT_EQ(b.pei.flg, XMP_ENVELOPE_ON);
    EXPECT_EQ(b.pei.data[2], 30);
    EXPECT_EQ(b.pei.data[3], 64);
    EXPECT_EQ(b.rls, 0x400 * 2); // libxmp keeps fadeout and vibrato depth in finer steps
    EXPECT_EQ(b.sub[0].vwf, 1);
    EXPECT_EQ(b.sub[0].vsw, 2);
    EXPECT_EQ(b.sub[0].vde, 3 * 4);
    EXPECT_EQ(b.sub[0].vra, 4);
    EXPECT_EQ(m.xxi[0].aei.flg & XMP_ENVELOPE_ON, 0);
}

TEST(XmWriter, LibxmpAndOpenmptAgreeOnTheDuration) {
    const std::vector<uint8_t> bytes = xm::write(small_module());
    loaded l(bytes);
    ASSERT_EQ(l.result, 0);
    ASSERT_EQ(xmp_start_player(l.ctx, 44100, 0), 0);
    xmp_frame_info fi;
    xmp_get_frame_info(l.ctx, &fi);
    EXPECT_NEAR(fi.total_time / 1000.0, small_module_seconds, 0.002);
    xmp_end_player(l.ctx);

    const std::string dir = make_scratch_dir("xm_writer");
    ASSERT_TRUE(write_bytes(dir + "/small.xm", bytes));
    const child_result r = run_child({"openmpt123", "--info", dir + "/small.xm"});
    std::filesystem::remove_all(dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch mt;
    ASSERT_TRUE(std::regex_search(r.out, mt, std::regex(R"(Orders\.*: (\d+))"))) << r.out;
    EXPECT_EQ(std::stoi(mt[1]), 4);
    ASSERT_TRUE(std::regex_search(r.out, mt, std::regex(R"(Channels\.*: (\d+))")));
    EXPECT_EQ(std::stoi(mt[1]), 2);
    ASSERT_TRUE(std::regex_search(r.out, mt, std::regex(R"(Instruments\.*: (\d+))")));
    EXPECT_EQ(std::stoi(mt[1]), 3);
    ASSERT_TRUE(std::regex_search(r.out, mt, std::regex(R"(Duration\.*: (\d+):(\d+\.\d+))")));
    const double seconds = std::stoi(mt[1]) * 60 + std::stod(mt[2]);
    EXPECT_NEAR(seconds, small_module_seconds, 0.002);
    // A short song name padded as FT2 pads it: the file is taken for FT2's, with its rules.
    EXPECT_NE(r.out.find("Tracker....: FastTracker 2"), std::string::npos) << r.out;
}

TEST(XmWriter, CellsTakeOnlyTheBytesTheyNeed) {
    xm::module m = small_module();
    const size_t before = xm::write(m).size();
    m.patterns[2].at(5, 1, 2).param = 0x12; // one field: flag byte stays, one byte more
    EXPECT_EQ(xm::write(m).size(), before + 1);
    m.patterns[2].at(6, 0, 2) = {60, 1, 0x30, 0x1, 0x02}; // all five fields
    EXPECT_EQ(xm::write(m).size(), before + 6);
    m.patterns[2].cells.resize(4); // a short pattern is padded with empty cells
    loaded l(xm::write(m));
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.mod().xxp[2]->rows, 16);
    EXPECT_EQ(l.event(2, 6, 0).note, 0);
}

TEST(XmWriter, LibxmpRejectsAFileCutInItsHeaderOrPatterns) {
    const std::vector<uint8_t> bytes = xm::write(small_module());
    // The header with its order table is 336 bytes; the patterns follow.
    for (size_t cut :
         {size_t(0), size_t(16), size_t(60), size_t(200), size_t(335), size_t(345), size_t(380)}) {
        loaded l(bytes, cut);
        EXPECT_LT(l.result, 0) << "cut at " << cut;
    }
    std::vector<uint8_t> wrong = bytes;
    wrong[0] = 'X';
    EXPECT_LT(loaded(wrong).result, 0);
}

} // namespace
