// The page: makes itself cross-origin isolated (sw.js where the host sends no headers),
// fetches the show's files with a progress line, starts the program (multimeedio.js, its loop
// in a worker) on a click, and sends it keys. What the program writes on its console becomes
// the text screen once it leaves mode 0x13, as the page's text as well.
import { createHost } from './host.js';
import { layout as L, startAudio } from './audio/mm-audio.js';

// The show's files, by the names the program opens them by.
const SHOW_FILES = ['iso.xm', 'GFX/i1.PCX', 'GFX/i2.PCX', 'GFX/i3.PCX', 'GFX/i4.PCX',
    'GFX/i5.PCX', 'GFX/i6.PCX', 'GFX/i7.PCX'];
const DOUBLE_CLICK_MS = 300;
// The page's thread wakes this often to publish the output timestamp and to tell the program
// what the painter saw. The program carries the stamp on at the context's rate in between, and
// the ring holds a second of what was seen; each wake costs the page's thread a task.
const STAMP_MS = 100;

const canvas = document.getElementById('screen');
const text = document.getElementById('text');
const status = document.getElementById('status');
const test = new URLSearchParams(location.search).has('test') ? (window.mmTest = makeTestHook()) : null;

function say(line) {
    status.textContent = line;
}

// The program's console and the text screen it ends on.
const consoleLines = [];
function consoleLine(line) {
    consoleLines.push(line);
    text.textContent = consoleLines.join('\n');
}
function textScreen() {
    canvas.style.display = 'none';
    status.textContent = '';
    text.style.display = 'block';
}

async function isolate() {
    if (crossOriginIsolated) return true;
    if (!('serviceWorker' in navigator)) return false;
    // Once: a page the worker controls that is still not isolated must not reload for ever.
    if (sessionStorage.getItem('mm-isolating')) {
        sessionStorage.removeItem('mm-isolating');
        return false;
    }
    await navigator.serviceWorker.register('sw.js');
    await navigator.serviceWorker.ready;
    sessionStorage.setItem('mm-isolating', '1');
    location.reload();
    return new Promise(() => {});
}

// Every file fetched, with one progress line; a missing one is left out, for the program to
// meet as it would a missing file.
async function fetchShow() {
    const got = new Map();
    const responses = await Promise.all(SHOW_FILES.map((f) => fetch(f).catch(() => null)));
    let total = 0, done = 0;
    for (const r of responses) total += Number(r?.ok && r.headers.get('Content-Length')) || 0;
    const progress = () => say(`ladataan… ${Math.round(done / 1024)} / ${Math.round(total / 1024)} kt`);
    progress();
    await Promise.all(responses.map(async (r, i) => {
        if (!r || !r.ok) return;
        const reader = r.body.getReader();
        const parts = [];
        for (;;) {
            const { done: end, value } = await reader.read();
            if (end) break;
            parts.push(value);
            done += value.length;
            progress();
        }
        const bytes = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
        let at = 0;
        for (const p of parts) { bytes.set(p, at); at += p.length; }
        got.set(SHOW_FILES[i], bytes);
    }));
    return got;
}

// The painter's fit (painter.wasm), compiled here and handed to the painter.
async function compilePainting() {
    const r = await fetch('painter.wasm');
    if (!r.ok) throw new Error(`painter.wasm: ${r.status} ${r.statusText}`);
    return WebAssembly.compile(await r.arrayBuffer());
}

function loadProgram(module) {
    return new Promise((resolve, reject) => {
        module.onRuntimeInitialized = resolve;
        const s = document.createElement('script');
        s.src = 'multimeedio.js';
        s.onerror = () => reject(new Error('multimeedio.js did not load'));
        window.Module = module;
        document.body.appendChild(s);
    });
}

// A key the BIOS buffers: its scan code and ASCII code (US layout, as a DOS PC without a
// keyboard driver); null for the keys it does not (lone modifiers, the locks).
const SCAN = {
    Escape: [0x01, 27], Backspace: [0x0e, 8], Tab: [0x0f, 9], Enter: [0x1c, 13], Space: [0x39, 32],
    ArrowUp: [0x48, 0xe0], ArrowDown: [0x50, 0xe0], ArrowLeft: [0x4b, 0xe0], ArrowRight: [0x4d, 0xe0],
    Home: [0x47, 0xe0], End: [0x4f, 0xe0], PageUp: [0x49, 0xe0], PageDown: [0x51, 0xe0],
    Insert: [0x52, 0xe0], Delete: [0x53, 0xe0], NumpadEnter: [0x1c, 13],
};
const ROWS = ['1234567890-=', 'qwertyuiop[]', "asdfghjkl;'`", 'zxcvbnm,./'];
const ROW_SCAN = [0x02, 0x10, 0x1e, 0x2c];
const UNBUFFERED = /^(Shift|Control|Alt|Meta|CapsLock|NumLock|ScrollLock|Pause|PrintScreen|ContextMenu|OS)/;
function biosKey(e) {
    if (SCAN[e.code]) return SCAN[e.code];
    if (UNBUFFERED.test(e.code)) return null;
    const f = /^F(\d+)$/.exec(e.code);
    if (f) return [Number(f[1]) <= 10 ? 0x3a + Number(f[1]) : 0x85 + Number(f[1]) - 11, 0];
    const ch = e.key.length === 1 ? e.key.toLowerCase() : '';
    for (let r = 0; r < ROWS.length; r++) {
        const c = ROWS[r].indexOf(ch);
        if (c >= 0) return [ROW_SCAN[r] + c, e.key.charCodeAt(0) & 0xff];
    }
    return [0, e.key.length === 1 ? e.key.charCodeAt(0) & 0xff : 0];
}

function fullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen?.().catch(() => {});
}

// Pixels as base64, which the test's protocol carries far faster than an array of numbers.
function Buffer64(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
}

function makeTestHook() {
    return {
        startedAt: 0,
        firstPictureAt: 0,
        frames: [], // every frame painted: {first, last, position, shownMs, fits (every 16th)}
        kept: [], // and the pixels of those the test asked for: {first, position, rgba}
        keepEvery: 0, // keep the pixels of every n-th painted frame (0: none)
        sinceChange: 0,
        audio: null,
        painted(f) {
            // When it is on the screen, not when the page heard of it (at its next wake).
            if (!this.firstPictureAt) this.firstPictureAt = f.shownMs - performance.timeOrigin;
            const { pixels, ...row } = f;
            // What the speaker played when: the output timestamp as the program last read it.
            const v = this.audio?.views;
            if (v) row.stamp = [v.f64[L.STAMP_CONTEXT_S / 8], v.f64[L.STAMP_EPOCH_MS / 8]];
            const fresh = this.frames.length === 0 || this.frames.at(-1).position !== f.position;
            this.sinceChange = fresh ? 0 : this.sinceChange + 1;
            this.frames.push(row);
            // The first frames of each position, and every n-th.
            if (this.keepEvery && (this.sinceChange < 3 || this.frames.length % this.keepEvery === 0))
                this.kept.push({ first: f.first, since: f.since, position: f.position,
                    rgba: Buffer64(pixels()) });
        },
    };
}

async function main() {
    if (!(await isolate())) {
        say('');
        consoleLine('multimeedio: this page needs shared memory: serve it with scripts/serve-web, or over https so its service worker can run');
        textScreen();
        return;
    }
    const [files, paint] = await Promise.all([fetchShow(), compilePainting()]);
    let exited = false;
    const module = {
        noInitialRun: true,
        print: (line) => consoleLine(line),
        printErr: (line) => consoleLine(line),
        onExit: () => { exited = true; textScreen(); },
    };
    await loadProgram(module);
    // Into the program's own memory, where its worker reads them without asking this thread.
    for (const [name, bytes] of files) {
        const n = module.lengthBytesUTF8(name) + 1;
        const at = module._malloc(n + bytes.length);
        module.stringToUTF8(name, at, n);
        module.HEAPU8.set(bytes, at + n);
        module._web_dos_add_file(at, at + n, bytes.length);
        module._free(at);
    }
    const host = createHost({ module, paint, canvas, text, testHook: test });

    let context = null, audio = null;
    // The program hands the module it loads to the worklet, and waits in the block for the answer.
    module.mmLoadModule = (bytes, block) => {
        const i32 = new Int32Array(module.HEAPU8.buffer, block, 2);
        startAudio({ context, publishEachFrame: false, moduleBytes: bytes.buffer, shared: { buffer: module.HEAPU8.buffer, byteOffset: block } })
            .then((a) => { audio = a; if (test) test.audio = a; })
            .catch((e) => {
                console.error(e);
                if (Atomics.load(i32, 0) === 0) {
                    Atomics.store(i32, 1, e.code ?? 0);
                    Atomics.store(i32, 0, 4); // failed
                }
                Atomics.notify(i32, 0);
            });
    };

    // The page's own thread wakes as the display opens or closes (a futex wait on the count of
    // changes) and every STAMP_MS, not at animation frames: each of those would cost the browser
    // a frame of the page's own (its style, layout, paint and commit). The painter takes and
    // draws the frames in its own worker.
    let started = false, opened = false;
    const changes = module._web_host_changes() / 4;
    const loop = () => {
        // Read before the display is looked at: a change after it ends the wait at once.
        const seen = Atomics.load(module.HEAP32, changes);
        const open = host.poll();
        audio?.publishStamp();
        if (open && !opened) {
            opened = true;
            canvas.style.display = 'block';
            say('');
        } else if (!open && opened) {
            textScreen();
        }
        if (exited) return audio?.close();
        const w = Atomics.waitAsync(module.HEAP32, changes, seen, STAMP_MS);
        if (w.async) w.value.then(loop);
        else setTimeout(loop, 0);
    };
    const start = () => {
        if (started) return;
        started = true;
        if (test) test.startedAt = performance.now();
        say('');
        // The worklet writes a song position as it renders it; the program publishes it a screen's
        // lag before it is heard. The browser's playback latency (some 95 ms here, against 42 for
        // 'interactive') leaves the position written well before then.
        context = new AudioContext({ sampleRate: 44100, latencyHint: 'playback' });
        loop();
        module.callMain([]);
    };
    say('klikkaa aloittaaksesi · click to start');

    let clickTimer = 0;
    window.addEventListener('keydown', (e) => {
        if (e.code === 'F11') {
            e.preventDefault();
            fullScreen();
            return;
        }
        if (!started) {
            if (e.code === 'Enter' || e.code === 'Space') start();
            return;
        }
        const key = biosKey(e);
        if (!key || exited) return;
        e.preventDefault();
        module._web_host_key(key[0], key[1]);
    });
    window.addEventListener('click', () => {
        if (!started) return start();
        if (exited) return;
        // A click ends the show as a key does, unless it is the first of a double click.
        clearTimeout(clickTimer);
        clickTimer = setTimeout(() => module._web_host_key(0x1c, 13), DOUBLE_CLICK_MS);
    });
    window.addEventListener('dblclick', () => {
        clearTimeout(clickTimer);
        if (started) fullScreen();
    });
}

main().catch((e) => {
    console.error(e);
    consoleLine(`multimeedio: ${e.message}`);
    textScreen();
});
