// The page's painter, a worker of its own: it owns the canvas (an OffscreenCanvas) and at its
// own animation frames draws the newest picture the page's thread fitted (host.js), then says
// when it is seen. A canvas drawn from a worker goes to the display without the page's own
// frame (its style, layout, paint and commit), which for a picture changing at the display's
// rate costs more than the drawing.
//
// The pictures: three in the program's memory, passed as a triple buffer through `words`:
// [0] the slot between the two sides (| FRESH while it holds a picture not yet drawn),
// [1 + slot] the id of the frame in each slot.
const FRESH = 4, SLOT = 3;

let ctx = null, words = null, heap = null, image = null, base = 0, bytes = 0;
let reader = 2, lastRaf = 0, rafInterval = 1000 / 60;
// Animation frames run on this many refreshes after the last new picture, then the painter
// sleeps until the page hands one over (a still scene draws nothing for seconds).
const IDLE_FRAMES = 4;
let running = false, looping = false, idle = 0, wokeMs = 0;

function take() {
    if (!(Atomics.load(words, 0) & FRESH)) return false;
    reader = Atomics.exchange(words, 0, reader) & SLOT;
    return true;
}

// t: the animation frame's time; chained: the one before asked for it, so that the two are one
// display refresh apart.
function frame(t, chained) {
    if (chained && lastRaf) rafInterval += (Math.min(t - lastRaf, 100) - rafInterval) / 16;
    lastRaf = t;
    // The first one asked for after a sleep comes at once, with the time of the refresh already
    // begun when the picture came: drawn in it, the picture would reach the screen when no
    // longer known. It is drawn at the next, as it would have been had the frames run on.
    const late = !chained && t < wokeMs;
    if (image && !late && take()) {
        const at = base + reader * bytes;
        image.data.set(heap.subarray(at, at + bytes));
        ctx.putImageData(image, 0, 0);
        // Drawn in this frame, the picture is on the screen at the next refresh.
        const rafMs = performance.timeOrigin + t;
        postMessage({ shown: Atomics.load(words, 1 + reader), rafMs, shownMs: rafMs + rafInterval });
        idle = 0;
    } else if (!late) {
        idle++;
    }
    if (running && idle < IDLE_FRAMES) requestAnimationFrame((next) => frame(next, true));
    else if (running) sleep();
    else looping = false;
}

// Until the page hands a picture over, then animation frames again.
function sleep() {
    const seen = Atomics.load(words, 0);
    const wake = () => {
        if (!running) return (looping = false);
        idle = 0;
        wokeMs = performance.now();
        requestAnimationFrame((t) => frame(t, false));
    };
    if (seen & FRESH) return wake();
    const w = Atomics.waitAsync(words, 0, seen);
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
        words = new Int32Array(m.words);
        heap = new Uint8Array(m.memory);
    }
    if ('running' in m) {
        running = m.running;
        loop();
    }
    if (m.size) {
        // The pictures of the new size; the page hands none over until this is answered.
        ctx.canvas.width = m.width;
        ctx.canvas.height = m.height;
        image = new ImageData(m.width, m.height);
        base = m.base;
        bytes = m.width * m.height * 4;
        postMessage({ resized: m.size });
    }
};
