// The show as a web page in headless chromium: the live run paints the render's frames for the
// same song positions and refreshes, shows each scene as its first sound is heard, and ends on
// the closing line as page text; a key ends it early; a missing picture gets the program's own
// message; on a static host without the isolation headers the service worker makes it play.
// Prints the start time, the sync figures and the page's size.
//
//   node page_show.mjs SITE_DIR RENDER_PROGRAM SHOW_DIR WORK_DIR
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { browser, check, failed, framesTable, serve } from './support.mjs';

const [site, renderProgram, showDir, work] = process.argv.slice(2);
if (!work) {
    console.error('usage: node page_show.mjs SITE_DIR RENDER_PROGRAM SHOW_DIR WORK_DIR');
    process.exit(2);
}
const closingLine = 'multimeedio. vuosien taakse.';
const missingPicture = 'Virhe PCX-tiedoston avauksessa: Tiedostoa ei löydy!';

// An 8-bit indexed PNG as the render writes it: its pixels' indices and its palette.
function pngIndexed(file) {
    const b = fs.readFileSync(file);
    let width = 0, height = 0, palette = null;
    const idat = [];
    for (let p = 8; p < b.length; ) {
        const len = b.readUInt32BE(p), type = b.toString('latin1', p + 4, p + 8);
        const data = b.subarray(p + 8, p + 8 + len);
        if (type === 'IHDR') {
            [width, height] = [data.readUInt32BE(0), data.readUInt32BE(4)];
            if (data[8] !== 8 || data[9] !== 3) throw new Error(`${file}: not 8-bit indexed`);
        } else if (type === 'PLTE') palette = data;
        else if (type === 'IDAT') idat.push(data);
        p += 12 + len;
    }
    const raw = zlib.inflateSync(Buffer.concat(idat));
    const rows = Buffer.alloc(width * height);
    for (let y = 0; y < height; y++) {
        const f = raw[y * (width + 1)], src = raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1));
        for (let x = 0; x < width; x++) {
            const a = x > 0 ? rows[y * width + x - 1] : 0, up = y > 0 ? rows[(y - 1) * width + x] : 0;
            const c = x > 0 && y > 0 ? rows[(y - 1) * width + x - 1] : 0;
            const pa = Math.abs(up - c), pb = Math.abs(a - c), pc = Math.abs(a + up - 2 * c);
            const pred = [0, a, up, (a + up) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? up : c][f];
            rows[y * width + x] = (src[x] + pred) & 255;
        }
    }
    return { rows, palette };
}

// Indices through a palette, as RGBA.
function rgba({ rows }, { palette }) {
    const out = Buffer.alloc(rows.length * 4);
    for (let i = 0; i < rows.length; i++) {
        palette.copy(out, i * 4, rows[i] * 3, rows[i] * 3 + 3);
        out[i * 4 + 3] = 255;
    }
    return out;
}

const median = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const chromium = await browser();

// Opens the page, waits for its "click to start" and clicks; resolves to the page.
async function startShow(url, { keepEvery = 0, width = 640, height = 480 } = {}) {
    const page = await chromium.newPage();
    page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
    await page.setViewport({ width, height });
    await page.goto(url);
    await page.waitForFunction(() => /click to start/.test(document.getElementById('status').textContent),
        { timeout: 30000 });
    await page.evaluate((n) => (window.mmTest.keepEvery = n), keepEvery);
    await page.mouse.click(width / 2, height / 2);
    return page;
}

const textOf = (page) => page.evaluate(() => ({
    text: document.getElementById('text').textContent,
    shown: document.getElementById('text').style.display === 'block',
    canvas: document.getElementById('screen').style.display !== 'none',
}));

fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });
// scripts/serve-web, as a user would serve the page here; the test's own server for the rest.
function serveWeb() {
    const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
    const child = spawn(path.join(root, 'scripts/serve-web'), ['--port', '0', site], { stdio: ['ignore', 'pipe', 'inherit'] });
    return new Promise((resolve, reject) => {
        child.on('exit', (code) => reject(new Error(`scripts/serve-web ended with ${code}`)));
        child.stdout.once('data', (d) => resolve({ url: `${String(d).trim()}`, close: () => child.kill() }));
    });
}
const served = await serveWeb();
const server = await serve({ '/broken/': path.join(work, 'broken') });
try {
    // The whole show, live: twice, for the scene switches' figures.
    async function liveShow(keepEvery) {
        const page = await startShow(`${served.url}index.html?test`, { keepEvery });
        await page.waitForFunction((line) => document.getElementById('text').textContent.includes(line),
            { timeout: 300000, polling: 500 }, closingLine);
        const run = await page.evaluate(() => ({
            start_ms: mmTest.firstPictureAt - mmTest.startedAt,
            frames: mmTest.frames,
            kept: mmTest.kept,
            changes: mmTest.audio.changes(),
            rate: mmTest.audio.context.sampleRate,
        }));
        return { page, run };
    }
    const { page, run } = await liveShow(7);
    const screen = await textOf(page);
    await page.close();
    check(screen.text === closingLine && screen.shown && !screen.canvas,
        `the show ends by itself on the text screen with the closing line as the page's text (${JSON.stringify(screen.text)})`);
    // The painter puts only the rows that changed into the canvas: the canvas must still hold
    // the whole picture it fitted.
    const looked = run.frames.filter((f) => f.fits !== undefined);
    check(looked.length > 50 && looked.every((f) => f.fits),
        `the canvas holds the whole fitted picture (${looked.filter((f) => !f.fits).length} of ${looked.length} did not)`);
    console.log(`first picture ${run.start_ms.toFixed(0)} ms after the click`);
    check(run.start_ms <= 500, 'the first picture within 0.5 s of the click');

    // The render's frames for the same positions and refreshes: each position counted from the
    // refresh it was first handed over at.
    const framesDir = path.join(work, 'frames');
    execFileSync(renderProgram, ['--frames', framesDir, showDir], { stdio: ['ignore', 'ignore', 'inherit'] });
    const table = framesTable(path.join(framesDir, 'frames.tsv'));
    const renderSince = new Map();
    for (const row of table) if (!renderSince.has(row.position)) renderSince.set(row.position, row.frame);
    // A position begins somewhere within a refresh, live and rendered alike: whether the
    // program's pass in that refresh still saw the old one decides whether its first picture
    // comes a refresh earlier or later. So each position's frames are the render's from one
    // offset (-1, 0 or +1) on. Position 4 draws as fast as its frame copies go, not once a
    // refresh: how many passes a refresh sees depends on that phase too, and is not compared.
    let same = 0, late = 0, compared = 0;
    const lateAt = new Set();
    const differ = [];
    const file = (m) => path.join(framesDir, `${String(m).padStart(6, '0')}.png`);
    const decoded = new Map();
    // Before the render's first frame the screen is what the mode set left, cleared memory, in
    // the palette the first pass sets before its first wait: a wake late at the show's start
    // shows it a refresh longer.
    const indexed = (m) => {
        if (!decoded.has(m)) {
            const first = m === -1 ? indexed(0) : null;
            decoded.set(m, first ? { ...first, rows: Buffer.alloc(first.rows.length) }
                : fs.existsSync(file(m)) ? pngIndexed(file(m)) : null);
        }
        return decoded.get(m);
    };
    // The render's frame m; or its picture with frame pal's palette.
    const rendered = (m, got, pal = m) => {
        const [picture, palette] = [indexed(m), indexed(pal)];
        return picture && palette ? rgba(picture, palette).equals(got) : false;
    };
    // The refresh a position is first handed over in shows the scene before or the new one by
    // the same phase, and is left out.
    const candidates = run.kept.filter((k) => k.position !== 4 && renderSince.has(k.position) &&
        k.first > k.since).map((k) => ({ ...k, at: renderSince.get(k.position) + (k.first - k.since),
        got: Buffer.from(k.rgba, 'base64') }));
    // Each position's offset: the one most of its first frames match. A stall of the program's
    // worker can lose a pass later on: from there that position's frames are a refresh late,
    // one event however many frames follow.
    const phase = new Map();
    for (const p of new Set(candidates.map((k) => k.position))) {
        const first = candidates.filter((k) => k.position === p).slice(0, 5);
        const votes = [0, -1, 1].map((d) => first.filter((k) => rendered(k.at + d, k.got)).length);
        phase.set(p, [0, -1, 1][votes.indexOf(Math.max(...votes))]);
    }
    // Position 5 cycles on from the palette position 2 left, a step a pass: its frames are the
    // render's only where position 2 had as many passes. The page's refreshes fall at another
    // phase against the song than the render's (as a PC's did, by when it started), so position
    // 2 may last a refresh more or less, and its passes begin and end as its offset and position
    // 3's say (an offset of +1: the scene began a refresh before its position was handed over);
    // otherwise position 5 is not compared.
    const pageSince = new Map();
    for (const f of run.frames) if (!pageSince.has(f.position)) pageSince.set(f.position, f.since);
    const passes = (since, p, d) => since.get(p + 1) - (d.get(p + 1) ?? 0) - (since.get(p) - (d.get(p) ?? 0));
    const carried = passes(pageSince, 2, phase) === passes(renderSince, 2, new Map());
    if (!carried)
        console.log(`position 5 not compared: position 2 had ${passes(pageSince, 2, phase)} passes, ` +
            `${passes(renderSince, 2, new Map())} in the render`);
    const compare = candidates.filter((k) => k.position !== 5 || carried);
    if (!carried) phase.delete(5);
    let lateEvents = 0;
    const wasLate = new Map();
    for (const k of compare) {
        const d = phase.get(k.position);
        if (!fs.existsSync(file(k.at + d))) continue;
        compared++;
        if (rendered(k.at + d, k.got)) {
            same++;
            wasLate.set(k.position, false);
        }
        // A wake-up late past the scan (a busy machine) shows the refresh before once; or,
        // late between a scene's picture copy and its palette, the picture with the palette
        // before it (the copy may be the one the render shows a refresh later).
        else if (rendered(k.at + d - 1, k.got) || [0, 1].some((e) =>
            rendered(k.at + d + e, k.got, k.at + d + e - 1))) {
            late++;
            if (!wasLate.get(k.position)) lateEvents++;
            wasLate.set(k.position, true);
            lateAt.add(k.position);
        } else {
            // Which of the render's refreshes it is, if any near: what went wrong; or which one's
            // picture with which one's palette.
            const steps = [-1, 1, -2, 2, -3, 3, -4, 4];
            const near = steps.find((e) => rendered(k.at + d + e, k.got));
            const signed = (e) => `${e > 0 ? '+' : ''}${e}`;
            let why = near === undefined ? '' : ` (the render's ${signed(near)})`;
            for (const e of near === undefined ? [0, ...steps] : []) {
                const q = [0, ...steps].find((q) => q !== e && rendered(k.at + d + e, k.got, k.at + d + q));
                if (q === undefined) continue;
                why = ` (the render's picture ${signed(e)} with the palette ${signed(q)})`;
                break;
            }
            differ.push(`position ${k.position} refresh ${k.first - k.since}${why}`);
        }
    }
    fs.rmSync(framesDir, { recursive: true, force: true });
    console.log(`frames compared ${compared}: ${same} the render's, ${late} a refresh late` +
        (late ? ` (${lateEvents} times, positions ${[...lateAt].join(', ')})` : '') +
        `; offsets ${[...phase].map(([p, d]) => `${p}:${d}`).join(' ')}`);
    check(compared > (carried ? 200 : 140) && differ.length === 0 && lateEvents <= compared / 50,
        `the canvas shows the render's frame for the position and refresh (${differ.slice(0, 8).join(', ')})`);

    // Each scene's first picture on the screen (the first frame of its position whose video
    // memory differs from the frame before) against when its first sound was heard. The bounds
    // are the window's (the native sync test's), widened by half the page's display refresh
    // each way: the page shows a frame only at its animation frames (60 a second here), where
    // the window on the test's display shows each refresh as it comes.
    const offsets = [], parts = [];
    const switches = (r) => {
        for (const c of r.changes.filter((c) => c.position > 0 && c.position < 7)) {
            const i = r.frames.findIndex((f, i) => f.position === c.position && i > 0 &&
                f.picture !== r.frames[i - 1].picture);
            const f = r.frames[i];
            if (!f || !f.stamp) continue;
            const heardMs = f.stamp[1] + (c.frame / r.rate - f.stamp[0]) * 1000;
            offsets.push(f.shownMs - heardMs);
            // Where it comes from: the publish against the sound less the lead, the scene's
            // way from the publish to the scan, the screen's from the scan to the canvas.
            parts.push({ position: c.position, offset: f.shownMs - heardMs, lead: f.leadMs,
                publish: f.notedMs - (heardMs - f.leadMs), way: f.scanMs - f.notedMs,
                hand: f.handedMs - f.scanMs, raf: f.rafMs - f.handedMs, shown: f.shownMs - f.rafMs });
        }
    };
    switches(run);
    const again = await liveShow(0);
    await again.page.close();
    switches(again.run);
    const frameMs = median(run.frames.slice(1).map((f, i) => f.shownMs - run.frames[i].shownMs)
        .filter((d) => d > 0 && d < 50));
    console.log(`scene switches, picture minus sound: ${offsets.map((o) => o.toFixed(1)).join(' ')} ms` +
        ` (median ${median(offsets).toFixed(1)}; animation frames ${frameMs.toFixed(1)} ms apart)`);
    const mid = (key) => median(parts.map((p) => p[key])).toFixed(1);
    console.log(`  medians: the publish ${mid('publish')} ms after the sound less the lead (${mid('lead')} ms);` +
        ` the scene's way from the publish to the scan ${mid('way')}, from the scan to the hand-over` +
        ` ${mid('hand')}, to the animation frame ${mid('raf')}, to the screen ${mid('shown')}`);
    check(offsets.length === 12, 'every scene switch seen');
    check(parts.every((p) => p.publish > -2 && p.publish < 5),
        `the program publishes each position as its sound is heard less the lead (${parts.map((p) => p.publish.toFixed(1)).join(' ')} ms)`);
    const inBounds = (o) => o > -20 - frameMs / 2 && o < 25 + frameMs / 2;
    for (const p of parts.filter((p) => !inBounds(p.offset) || process.env.MM_TEST_PARTS)) {
        console.log(`  position ${p.position}: ${p.offset.toFixed(1)} ms = publish ${p.publish.toFixed(1)}` +
            ` - lead ${p.lead.toFixed(1)} + way ${p.way.toFixed(1)} + hand-over ${p.hand.toFixed(1)}` +
            ` + animation frame ${p.raf.toFixed(1)} + screen ${p.shown.toFixed(1)}`);
    }
    check(offsets.every(inBounds) && Math.abs(median(offsets)) < 8,
        'each switch within the window\'s bounds and half an animation frame, the median within 8 ms');

    // A key, or a click, ends the show as on the PC; the picture is the 4:3 rectangle of a
    // wide window, centred, black beside it. The click's window is a full-HD screen's, whose
    // picture grows the painter's memory.
    for (const how of ['key', 'click']) {
        const size = how === 'key' ? { width: 800, height: 450 } : { width: 1920, height: 1080 };
        const early = await startShow(`${served.url}index.html?test`, size);
        const painted = await early.waitForFunction(() => mmTest.frames.length > 30, { timeout: 10000 })
            .then(() => true, () => false);
        check(painted, `the show painted at ${size.width} x ${size.height}`);
        const box = await early.evaluate(() => {
            const r = document.getElementById('screen').getBoundingClientRect();
            return [r.x, r.y, r.width, r.height];
        });
        if (how === 'key') {
            // A window made smaller mid-show: the picture is fitted again and painted at once.
            const before = await early.evaluate(() => mmTest.frames.length);
            await early.setViewport({ width: 640, height: 400 });
            const resized = await early.waitForFunction((n) => mmTest.frames.length > n &&
                document.getElementById('screen').width === 533, { timeout: 5000 }, before)
                .then(() => true, () => false);
            check(resized, 'a resized window gets the picture again at its new size');
        }
        if (how === 'key') await early.keyboard.press('KeyA');
        else await early.mouse.click(400, 225);
        await early.waitForFunction((line) => document.getElementById('text').textContent.includes(line),
            { timeout: 3000 }, closingLine).catch(() => {});
        const ended = await textOf(early);
        await early.close();
        check(ended.text === closingLine && ended.shown && !ended.canvas, `a ${how} ends the show with the closing line`);
        if (how === 'key') check(box.join() === '100,0,600,450', `the picture at 4:3 in the middle of the window (${box.join()})`);
    }

    // A show folder with a file missing or bad: the program's own failure, as page text.
    const broken = [
        { name: 'no-picture', change: (d) => fs.rmSync(path.join(d, 'GFX', 'i5.PCX')), says: missingPicture },
        { name: 'no-module', change: (d) => fs.rmSync(path.join(d, 'iso.xm')), says: 'multimeedio: the module iso.xm is missing' },
        { name: 'bad-module', change: (d) => fs.writeFileSync(path.join(d, 'iso.xm'), 'not a module'),
            says: /^multimeedio: the module iso\.xm is not a module libxmp can play \(error -\d+\)$/ },
    ];
    for (const b of broken) {
        const dir = path.join(work, 'broken', b.name);
        fs.cpSync(site, dir, { recursive: true });
        b.change(dir);
        const page = await startShow(`${server.url}broken/${b.name}/index.html?test`);
        await page.waitForFunction(() => document.getElementById('text').style.display === 'block',
            { timeout: 15000 }).catch(() => {});
        const said = await textOf(page);
        await page.close();
        const ok = typeof b.says === 'string' ? said.text === b.says : b.says.test(said.text);
        check(ok && said.shown, `${b.name}: the program's own failure on the text screen (${JSON.stringify(said.text)})`);
    }
} finally {
    served.close();
    await server.close();
}

// A static host that sends no headers: the service worker adds them, and the show plays.
const plain = await serve({ '/page/': site }, { isolated: false });
try {
    const page = await startShow(`${plain.url}page/index.html?test`);
    await page.waitForFunction(() => mmTest.frames.length > 30, { timeout: 15000 }).catch(() => {});
    const played = await page.evaluate(() => ({ isolated: crossOriginIsolated, frames: mmTest.frames.length }));
    await page.close();
    check(played.isolated && played.frames > 30, `on a plain static host the service worker makes the page play (${played.frames} frames)`);
} finally {
    await plain.close();
}
await chromium.close();

// The page's size: every file of the folder, as sent and as gzip would send it.
let raw = 0, gz = 0;
for (const f of fs.readdirSync(site, { recursive: true })) {
    const file = path.join(site, f);
    if (!fs.statSync(file).isFile()) continue;
    const b = fs.readFileSync(file);
    raw += b.length;
    gz += zlib.gzipSync(b, { level: 9 }).length;
}
console.log(`page size ${(raw / 1e6).toFixed(3)} MB, ${(gz / 1e6).toFixed(3)} MB with gzip`);
check(raw <= 1.3e6 && gz <= 0.6e6, 'the page at most 1.3 MB, 0.6 MB compressed');
process.exit(failed() ? 1 : 0);
