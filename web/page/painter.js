// The page's painter, a worker of its own: it owns the canvas (an OffscreenCanvas) and at its
// own animation frames takes the newest frame the program handed over out of shared memory,
// fits it in its own WebAssembly (painter.wasm, web_paint.h) and draws it, then says when it
// is seen. A canvas drawn from a worker goes to the display without the page's own frame (its
// style, layout, paint and commit), and the page's thread does nothing for a frame.
//
// The hand-over is the program's triple buffer (frame_handoff.h): a word exchanged with it, the
// slot in the low two bits and FRESH while it holds a frame not yet taken; this side's own slot
// starts as the third.
const FRESH = 4, SLOT = 3;
// Offsets in web_frame (host_web.h).
const FIRST_RETRACE = 0, LAST_RETRACE = 8, POSITION_SINCE = 16, NOTED_MS = 24, LEAD_MS = 32,
    SCAN_MS = 40, HANDED_MS = 48, SERIAL = 56, POSITION = 64, VRAM = 68;
const WIDTH = 320, HEIGHT = 200, INPUT_BYTES = WIDTH * HEIGHT + 768;
// What was seen when goes back through `seen`, which the page reads as it wakes: [0] the count
// of entries written, then at 8 bytes a ring of SEEN_RING entries of three doubles, the
// frame's serial, its first retrace and when it is on the screen (epoch ms).
const SEEN_RING = 64;
// Animation frames run on this many refreshes after the last new picture (half a second, through
// a scene's pause to load its picture), then the painter sleeps until the program hands one
// over: a still scene draws nothing for seconds.
const IDLE_FRAMES = 30;

let ctx = null, heap = null, i32 = null, f64 = null, seen = null, seenAt = null, test = false;
let word = 0, slots = 0, slotBytes = 0, paint = null, image = null;
let reader = 2, lastRaf = 0, rafInterval = 1000 / 60, drawn = 0;
let running = false, looping = false, idle = 0;
// A frame taken and not yet drawn; how long after its refresh began an animation frame runs.
let held = false, callbackMs = 1, taken = false;

// The newest frame handed over, if there is a new one.
function take() {
    if (!(Atomics.load(i32, word / 4) & FRESH)) return false;
    reader = Atomics.exchange(i32, word / 4, reader) & SLOT;
    return (taken = true);
}

const at = () => slots + reader * slotBytes;

// The frame in the painter's slot, fitted to the canvas; returns the rows of the picture that
// changed, [first, end). The module's memory may have grown.
function fit() {
    const m = paint.exports;
    new Uint8Array(m.memory.buffer, m.web_paint_input(), INPUT_BYTES)
        .set(heap.subarray(at() + VRAM, at() + VRAM + INPUT_BYTES));
    const rows = m.web_paint_frame();
    return [rows & 0xffff, rows >>> 16];
}

function resize(width, height) {
    const m = paint.exports;
    const picture = m.web_paint_resize(width, height);
    image = new ImageData(new Uint8ClampedArray(m.memory.buffer, picture, width * height * 4), width, height);
    ctx.canvas.width = width;
    ctx.canvas.height = height;
}

function draw(t) {
    // Only the rows that changed go into the canvas, as the window updates them; a canvas
    // not drawn into is not sent to the screen again.
    const [first, end] = fit();
    if (end > first) ctx.putImageData(image, 0, 0, 0, first, image.width, end - first);
    // Drawn in this frame, the picture is on the screen at the next refresh.
    const rafMs = performance.timeOrigin + t, shownMs = rafMs + rafInterval;
    const p = at();
    const serial = (i32[(p + SERIAL) / 4] >>> 0) + i32[(p + SERIAL) / 4 + 1] * 2 ** 32;
    const n = Atomics.load(seen, 0), e = (n % SEEN_RING) * 3;
    seenAt[e] = serial;
    seenAt[e + 1] = f64[(p + FIRST_RETRACE) / 8];
    seenAt[e + 2] = shownMs;
    Atomics.store(seen, 0, n + 1);
    if (test) postMessage({ test: testRow(p), rafMs, shownMs, fits: drawn++ % 16 ? undefined : fits() });
}

// Whether the canvas holds the whole picture last fitted (for the test hook).
function fits() {
    const a = ctx.getImageData(0, 0, image.width, image.height).data, b = image.data;
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
}

// What the test hook keeps of a frame drawn.
function testRow(p) {
    const vram = new Uint32Array(heap.slice(p + VRAM, p + VRAM + WIDTH * HEIGHT).buffer);
    let h = 0x811c9dc5; // FNV-1a over video memory: which picture it holds, palette aside
    for (let i = 0; i < vram.length; i++) h = Math.imul(h ^ vram[i], 16777619);
    const m = paint.exports, rgba = m.web_paint_frame_rgba();
    return { first: f64[(p + FIRST_RETRACE) / 8], last: f64[(p + LAST_RETRACE) / 8],
        position: i32[(p + POSITION) / 4], picture: h >>> 0, since: f64[(p + POSITION_SINCE) / 8],
        notedMs: f64[(p + NOTED_MS) / 8], leadMs: f64[(p + LEAD_MS) / 8], scanMs: f64[(p + SCAN_MS) / 8],
        handedMs: f64[(p + HANDED_MS) / 8],
        rgba: new Uint8Array(m.memory.buffer).slice(rgba, rgba + WIDTH * HEIGHT * 4) };
}

// t: the animation frame's time; chained: the one before asked for it, so that the two are one
// display refresh apart.
function frame(t, chained) {
    if (chained && lastRaf) {
        rafInterval += (Math.min(t - lastRaf, 100) - rafInterval) / 16;
        callbackMs += (Math.min(performance.now() - t, 4) - callbackMs) / 16;
    }
    lastRaf = t;
    if (image && take()) held = true;
    // The first one asked for after a sleep comes at once, with the time of the refresh already
    // begun: a frame is drawn in it only if it was there when running frames would have run in
    // that refresh, else in the next, where they would have drawn it. Drawn any later in its
    // refresh, it seemed to reach the screen up to a refresh early of the others.
    const ready = performance.timeOrigin + t + callbackMs;
    if (held && (chained || f64[(at() + HANDED_MS) / 8] <= ready)) {
        draw(t);
        held = false;
        idle = 0;
    } else if (!held) {
        idle++;
    }
    if (running && idle < IDLE_FRAMES) requestAnimationFrame((next) => frame(next, true));
    else if (running) sleep();
    else looping = false;
}

// Until the program hands a frame over, then animation frames again.
function sleep() {
    const value = Atomics.load(i32, word / 4);
    const wake = () => {
        if (!running) return (looping = false);
        idle = 0;
        requestAnimationFrame((t) => frame(t, false));
    };
    if (value & FRESH) return wake();
    const w = Atomics.waitAsync(i32, word / 4, value);
    if (w.async) w.value.then(wake);
    else wake();
}

function loop() {
    if (looping || !running) return;
    looping = true;
    sleep();
}

onmessage = (e) => {
    const m = e.data;
    if (m.canvas) {
        ctx = m.canvas.getContext('2d', { alpha: false });
        heap = new Uint8Array(m.memory);
        i32 = new Int32Array(m.memory);
        f64 = new Float64Array(m.memory);
        seen = new Int32Array(m.seen, 0, 1);
        seenAt = new Float64Array(m.seen, 8);
        ({ word, slots, slotBytes, test } = m);
        paint = new WebAssembly.Instance(m.paint, {
            env: { emscripten_notify_memory_growth: () => {} },
            wasi_snapshot_preview1: { proc_exit: () => {} },
        });
        paint.exports._initialize();
    }
    if ('running' in m) {
        running = m.running;
        loop();
    }
    if (m.size) {
        // The frame on the screen again at the new size, at once, whether or not one is new.
        resize(m.width, m.height);
        if (taken) {
            fit();
            ctx.putImageData(image, 0, 0);
        }
    }
};
