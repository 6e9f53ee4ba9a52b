// The page's music against the native player, for the whole show: the worklet run in an
// OfflineAudioContext in headless chromium gives the render's PCM (what the native player gives
// the device, the sound library's level included) sample for sample, and the song positions it reports start at the frames
// where the render's timeline changes them. In Debian's chromium, and in firefox-esr where it is
// installed.
//
//   node audio_pcm.mjs AUDIO_DIR RENDER_PROGRAM SHOW_DIR WORK_DIR
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { browser, check as checked, failed, framesTable, serve, wavSamples } from './support.mjs';

const [audioDir, renderProgram, showDir, work] = process.argv.slice(2);
if (!work) {
    console.error('usage: node audio_pcm.mjs AUDIO_DIR RENDER_PROGRAM SHOW_DIR WORK_DIR');
    process.exit(2);
}
const rate = 44100;

fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });
const wav = path.join(work, 'show.wav'), framesDir = path.join(work, 'frames');
execFileSync(renderProgram, ['--wav', wav, '--frames', framesDir, showDir], { stdio: 'inherit' });
const ref = wavSamples(wav);
const refFrames = ref.length / 2;
const table = framesTable(path.join(framesDir, 'frames.tsv'));
fs.rmSync(framesDir, { recursive: true, force: true }); // its PNGs are 200 MB

// The first frame with sound: where the two runs are lined up.
const firstSound = (samples) => {
    for (let i = 0; i < samples.length; i++) if (samples[i] !== 0) return i >> 1;
    return -1;
};
// The render's changes: the first refresh that shows each new position.
const renderChanges = table.filter((r, i) => i > 0 && r.position !== table[i - 1].position);
const endMs = table[table.length - 1].time_ms;
const refreshMs = table[1].time_ms - table[0].time_ms;

async function run(name) {
    const server = await serve({ '/audio/': audioDir, '/show/': showDir });
    const b = await browser(name);
    const check = (ok, what) => checked(ok, `${name}: ${what}`);
    let result;
    try {
        const page = await b.newPage();
        page.on('console', (m) => console.log(`page: ${m.text()}`));
        await page.goto(server.url);
        // Past the song's end (62 s), where it comes back to its start, as the show plays it.
        const frames = Math.max(refFrames + rate, 64 * rate);
        result = await page.evaluate(async (frames) => {
            const { startAudio } = await import('/audio/mm-audio.js');
            const bytes = await (await fetch('/show/iso.xm')).arrayBuffer();
            const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate: 44100 });
            const audio = await startAudio({ context, moduleBytes: bytes, publishEachFrame: false });
            audio.play(true);
            const t0 = performance.now();
            const buffer = await context.startRendering();
            const ms = performance.now() - t0;
            // Back to 16 bits; a float that is not a 16-bit sample exactly is counted.
            const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
            const pcm = new Int16Array(2 * frames);
            let inexact = 0;
            for (let i = 0; i < frames; i++) {
                for (const [c, v] of [[0, left[i] * 32768], [1, right[i] * 32768]]) {
                    if (!Number.isInteger(v) || v < -32768 || v > 32767) inexact++;
                    pcm[2 * i + c] = v;
                }
            }
            await fetch('/upload/pcm', { method: 'POST', body: pcm });
            return { ms, inexact, frames, changes: audio.changes(), state: audio.state() };
        }, frames);
        // The program's requests: a stop silences the block it is seen in; a play starts over
        // from the top; without loop the song ends and stays silent.
        result.requests = await page.evaluate(async () => {
            const { startAudio, layout } = await import('/audio/mm-audio.js');
            const bytes = await (await fetch('/show/iso.xm')).arrayBuffer();
            const stopAt = 172 * 128, againAt = 345 * 128, frames = 64 * 44100; // on block bounds
            const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate: 44100 });
            // Firefox's offline context cannot be suspended at a time; the requests are the
            // worklet's own logic, the same in every browser.
            if (!context.suspend) return null;
            const audio = await startAudio({ context, moduleBytes: bytes, publishEachFrame: false });
            audio.play(true);
            context.suspend(stopAt / 44100).then(() => (audio.stop(), context.resume()));
            context.suspend(againAt / 44100).then(() => (audio.play(false), context.resume()));
            const buffer = await context.startRendering();
            const [left, right] = [buffer.getChannelData(0), buffer.getChannelData(1)];
            let soundAfterStop = 0, differ = 0, last = 0;
            for (let i = stopAt; i < againAt; i++) soundAfterStop += left[i] !== 0 || right[i] !== 0;
            for (let i = 0; i < stopAt; i++)
                differ += left[i] !== left[againAt + i] || right[i] !== right[againAt + i];
            for (let i = 0; i < frames; i++) if (left[i] !== 0 || right[i] !== 0) last = i;
            return { soundAfterStop, differ, last, frames, againAt, changes: audio.changes(),
                state: audio.state(), ended: layout.ENDED,
                serialSeen: audio.views.i32[layout.SERIAL_SEEN / 4] };
        });
        // A second module loaded on the same block (as the program's second mod_load) replaces
        // the first player: one play's sound and changes, not two.
        result.replaced = await page.evaluate(async () => {
            const { startAudio, layout } = await import('/audio/mm-audio.js');
            const bytes = await (await fetch('/show/iso.xm')).arrayBuffer();
            const frames = 3 * 44100;
            const shared = { buffer: new SharedArrayBuffer(layout.BYTES), byteOffset: 0 };
            const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate: 44100 });
            const first = await startAudio({ context, moduleBytes: bytes, shared, publishEachFrame: false });
            first.play(true);
            const second = await startAudio({ context, moduleBytes: bytes.slice(0), shared, publishEachFrame: false });
            second.play(true);
            const buffer = await context.startRendering();
            const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
            const pcm = new Int16Array(2 * frames);
            for (let i = 0; i < frames; i++) [pcm[2 * i], pcm[2 * i + 1]] = [left[i] * 32768, right[i] * 32768];
            await fetch('/upload/replaced', { method: 'POST', body: pcm });
            return { frames, changes: second.changes() };
        });
        // What the worklet refuses: its code in the promise and in the block.
        result.refused = await page.evaluate(async () => {
            const { startAudio, layout } = await import('/audio/mm-audio.js');
            const song = await (await fetch('/show/iso.xm')).arrayBuffer();
            const cases = [
                { name: 'a file that is no module', rate: 44100, code: -3, // libxmp's format error
                  bytes: new TextEncoder().encode('this is no module\n'.repeat(100)).buffer },
                { name: 'a context at 48 kHz', rate: 48000, code: layout.WRONG_RATE, bytes: song },
            ];
            const out = [];
            for (const c of cases) {
                const shared = { buffer: new SharedArrayBuffer(layout.BYTES), byteOffset: 0 };
                const context = new OfflineAudioContext({ numberOfChannels: 2, length: 128, sampleRate: c.rate });
                const got = await startAudio({ context, moduleBytes: c.bytes, shared }).then(() => 0, (e) => e.code);
                const i32 = new Int32Array(shared.buffer);
                out.push({ name: c.name, want: c.code, got, state: i32[layout.STATE / 4],
                    error: i32[layout.LOAD_ERROR / 4], failed: layout.FAILED });
            }
            return out;
        });
    } finally {
        await b.close();
        await server.close();
    }
    const posted = server.posts.get('pcm');
    const pcm = new Int16Array(posted.buffer.slice(posted.byteOffset, posted.byteOffset + posted.length));

    check(result.inexact === 0, `every sample the worklet gave is a 16-bit sample exactly (${result.inexact} not)`);

    // Where the render's play started, in its sound: the first sound the two have.
    const offset = firstSound(ref) - firstSound(pcm);
    let differ = 0, first = -1;
    const from = Math.max(0, -offset), to = Math.min(result.frames, refFrames - offset);
    for (let i = 0; i < from; i++) if (pcm[2 * i] !== 0 || pcm[2 * i + 1] !== 0) differ++;
    for (let i = from; i < to; i++) {
        const j = 2 * (i + offset);
        if (pcm[2 * i] !== ref[j] || pcm[2 * i + 1] !== ref[j + 1]) {
            if (first < 0) first = i;
            differ++;
        }
    }
    check(to === refFrames - offset, `the worklet played as long as the render's show (${(to / rate).toFixed(3)} s compared)`);
    check(differ === 0, `the PCM is the render's, ${refFrames} frames (${differ} differ, first at ${first})`);

    const heard = result.changes.map((c) => ({ ...c, ms: ((c.frame + offset) * 1000) / rate }));
    check(heard[0]?.frame === 0 && heard[0]?.position === 0, 'position 0 from the first frame of play');
    const played = heard.slice(1).filter((c) => c.ms <= endMs);
    check(
        played.map((c) => c.position).join() === renderChanges.map((r) => r.position).join(),
        `the positions in order: ${played.map((c) => c.position).join()} (render: ${renderChanges.map((r) => r.position).join()})`
    );
    let stray = 0;
    for (let i = 0; i < Math.min(played.length, renderChanges.length); i++) {
        const c = played[i], r = renderChanges[i];
        // The refresh that first shows it is the first at or after its time.
        if (!(r.time_ms >= c.ms - 0.01 && r.time_ms - refreshMs < c.ms + 0.01)) {
            console.log(`  position ${c.position}: worklet at ${c.ms.toFixed(3)} ms, render's refresh at ${r.time_ms} ms`);
            stray++;
        }
    }
    check(stray === 0, `each change starts where the render's timeline has it (${stray} stray)`);

    // The song comes back to its start after its last entry: position 0, told as a wrap.
    const wraps = heard.filter((c) => c.flags & 1);
    check(wraps.length === 1 && wraps[0].position === 0 && wraps[0].ms > endMs,
        `the song's end comes back to position 0 as a wrap (${JSON.stringify(wraps)})`);
    check(result.state === 2, `still playing, as the show's loop asks (state ${result.state})`);
    const q = result.requests;
    if (!q) {
        console.log(`${name}: no suspend in its OfflineAudioContext: play and stop not run here`);
    } else {
        check(q.soundAfterStop === 0, `a stop is silence from the block it is seen in (${q.soundAfterStop} frames not)`);
        check(q.differ === 0, `played again, the song starts over as it first did (${q.differ} frames differ)`);
        const again = q.changes.filter((c) => c.frame >= q.againAt);
        check(again[0]?.frame === q.againAt && again[0]?.position === 0 && !again.some((c) => c.flags & 1),
            `the second play's changes begin with position 0 at its first frame, no wrap (${JSON.stringify(again.slice(0, 2))})`);
        check(q.state === q.ended && q.last < q.frames - 44100 && q.serialSeen === 3,
            `without loop the song ends, silent after its last frame at ${(q.last / rate).toFixed(2)} s ` +
            `(state ${q.state}, requests seen ${q.serialSeen})`);
    }
    {
        const r = result.replaced, got = server.posts.get('replaced');
        const two = new Int16Array(got.buffer.slice(got.byteOffset, got.byteOffset + got.length));
        let differ = 0;
        for (let i = 0; i < 2 * r.frames; i++) differ += two[i] !== pcm[i];
        const once = result.changes.filter((c) => c.frame < r.frames);
        check(differ === 0 && JSON.stringify(r.changes) === JSON.stringify(once),
            `a second module on the block replaces the first player: one play's sound (${differ} samples differ) ` +
            `and changes (${r.changes.length}, one play has ${once.length})`);
    }
    for (const r of result.refused)
        check(r.got === r.want && r.state === r.failed && r.error === r.want,
            `${r.name} is refused with ${r.want} in the promise and the block (${JSON.stringify(r)})`);

    const seconds = result.frames / rate;
    console.log(`${name}: worklet: ${seconds.toFixed(1)} s of sound rendered in ${result.ms.toFixed(0)} ms ` +
        `(${(result.ms / seconds).toFixed(2)} ms a second of sound); the render's sound ` +
        `begins at the worklet's frame ${-offset}`);
}

await run('chromium');
if (fs.existsSync(process.env.MM_FIREFOX ?? '/usr/bin/firefox-esr')) await run('firefox');
else console.log('firefox-esr is not installed: the worklet ran in chromium only');
process.exit(failed() ? 1 : 0);
