// node measure_audio.mjs AUDIO_DIR SHOW_DIR (scripts/measure-web-audio): what the page's music
// costs. The size of the player's WebAssembly and scripts (as served, and compressed), and its
// CPU per second of sound in the headless browsers: in an OfflineAudioContext (the player
// alone, as fast as it goes; chromium, and firefox-esr where installed) and live in chromium, the browser's real-time audio-worklet thread read from /proc while the
// show's song plays, against the same thread running a processor that only gives silence.
// Figures from runs taken one after another; other work on the machine adds to the live ones.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { browser, serve } from './support.mjs';

const [audioDir, showDir] = process.argv.slice(2);
if (!showDir) {
    console.error('usage: scripts/measure-web-audio AUDIO_DIR SHOW_DIR');
    process.exit(2);
}
const live_s = 10, runs = 3;

for (const f of fs.readdirSync(audioDir).sort()) {
    const b = fs.readFileSync(path.join(audioDir, f));
    console.log(`${f}: ${b.length} bytes, ${zlib.gzipSync(b, { level: 9 }).length} gzip -9, ` +
        `${zlib.brotliCompressSync(b).length} brotli`);
}

const parent = (pid) => {
    const st = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return +st.slice(st.lastIndexOf(')') + 2).split(' ')[1];
};
const descends = (pid, root) => {
    for (let p = +pid; p > 1; p = parent(p)) if (p === root) return true;
    return false;
};

// CPU time (ms) of every thread of the processes of the browser whose process is `root`, by
// "pid/tid name".
function threadTimes(root) {
    const out = new Map();
    for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
        try {
            if (!descends(pid, root)) continue;
            for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
                const st = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
                const name = st.slice(st.indexOf('(') + 1, st.lastIndexOf(')'));
                const f = st.slice(st.lastIndexOf(')') + 2).split(' ');
                out.set(`${pid}/${tid} ${name}`, ((+f[11] + +f[12]) * 1000) / 100); // USER_HZ
            }
        } catch {
            // a process or thread that ended meanwhile
        }
    }
    return out;
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const server = await serve({ '/audio/': audioDir, '/show/': showDir });

// The player alone, as fast as the browser runs it: 64 s of the song, `runs` times.
async function offline(name) {
    const b = await browser(name);
    try {
        const page = await b.newPage();
        await page.goto(server.url);
        const ms = [];
        for (let i = 0; i < runs; i++) {
            ms.push(await page.evaluate(async () => {
                const { startAudio } = await import('/audio/mm-audio.js');
                const bytes = await (await fetch('/show/iso.xm')).arrayBuffer();
                const context = new OfflineAudioContext({ numberOfChannels: 2, length: 64 * 44100, sampleRate: 44100 });
                const audio = await startAudio({ context, moduleBytes: bytes, publishEachFrame: false });
                audio.play(true);
                const t0 = performance.now();
                await context.startRendering();
                return (performance.now() - t0) / 64;
            }));
        }
        console.log(`offline, ${name}: ${ms.map((v) => v.toFixed(2)).join(', ')} ms a second of sound ` +
            `(median ${median(ms).toFixed(2)})`);
    } finally {
        await b.close();
    }
}
await offline('chromium');
if (fs.existsSync('/usr/bin/firefox-esr')) await offline('firefox');

// Each live run in a browser of its own: a closed page's audio thread may linger.
try {
    for (const what of ['player', 'silence', 'player', 'silence']) {
        const own = await browser();
        const p = await own.newPage();
        await p.goto(server.url);
        await p.evaluate(async (what) => {
            const context = (window.context = new AudioContext({ sampleRate: 44100 }));
            if (what === 'player') {
                const { startAudio } = await import('/audio/mm-audio.js');
                const bytes = await (await fetch('/show/iso.xm')).arrayBuffer();
                window.audio = await startAudio({ context, moduleBytes: bytes });
                window.audio.play(true);
            } else {
                const code = `registerProcessor('quiet', class extends AudioWorkletProcessor {
                    process(_i, o) { o[0][0].fill(0); return true; } });`;
                await context.audioWorklet.addModule(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));
                new AudioWorkletNode(context, 'quiet', { numberOfInputs: 0, outputChannelCount: [2] })
                    .connect(context.destination);
            }
        }, what);
        await new Promise((r) => setTimeout(r, 1000)); // past the start
        const root = own.process().pid;
        const before = threadTimes(root), t0 = Date.now();
        await new Promise((r) => setTimeout(r, live_s * 1000));
        const after = threadTimes(root), dt = (Date.now() - t0) / 1000;
        let worklet = 0, threads = 0;
        for (const [k, v] of after) {
            if (!/Realtime AudioW/.test(k)) continue;
            worklet += v - (before.get(k) ?? v);
            threads++;
        }
        console.log(`live, ${what}: the audio-worklet thread ${(worklet / dt).toFixed(1)} ms a second ` +
            `(over ${dt.toFixed(1)} s, read to 10 ms; ${threads} such thread)`);
        await own.close();
    }
} finally {
    await server.close();
}
