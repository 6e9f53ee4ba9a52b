// The page's painter, a worker of its own: it owns the canvas (an OffscreenCanvas) and at its
// own animation frames draws the newest picture the page's thread fitted (host.js), then says
// when it is seen. A canvas drawn from a worker goes to the display without the page's own
// frame (its style, layout, paint and commit), which for a picture changing at the display's
// rate costs more than the drawing.
//
// The pictures: three in the program's memory, passed as a triple buffer through `words`:
// [0] the slot between the two sides (| FRESH while it holds a picture not yet drawn),
// [1 + slot] the id of the frame in each slot; at 16 bytes, when each slot's picture was handed
// over (epoch ms).
const FRESH = 4, SLOT = 3;
// What was seen when goes back through `seen`, which the page reads as it wakes (a message a
// frame would wake the page's thread as often again): [0] the count of entries written, then
// at 8 bytes a ring of SEEN_RING entries of three doubles, the frame's id, the animation
// frame's time and when it is on the screen (epoch ms).
const SEEN_RING = 64;

let ctx = null, words = null, readyMs = null, seen = null, seenAt = null, heap = null, image = null, base = 0, bytes = 0;
let reader = 2, lastRaf = 0, rafInterval = 1000 / 60;
// Animation frames run on this many refreshes after the last new picture (half a second, through
// a scene's pause to load its picture), then the painter sleeps until the page hands one over:
// a still scene draws nothing for seconds.
const IDLE_FRAMES = 30;
let running = false, looping = false, idle = 0;
// A picture taken and not yet drawn; how long after its refresh began an animation frame runs.
let held = false, callbackMs = 1;

function take() {
    if (!(Atomics.load(words, 0) & FRESH)) return false;
    reader = Atomics.exchange(words, 0, reader) & SLOT;
    return true;
}

function draw(t) {
    const at = base + reader * bytes;
    image.data.set(heap.subarray(at, at + bytes));
    ctx.putImageData(image, 0, 0);
    // Drawn in this frame, the picture is on the screen at the next refresh.
    const rafMs = performance.timeOrigin + t;
    const n = Atomics.load(seen, 0), e = (n % SEEN_RING) * 3;
    seenAt[e] = Atomics.load(words, 1 + reader);
    seenAt[e + 1] = rafMs;
    seenAt[e + 2] = rafMs + rafInterval;
    Atomics.store(seen, 0, n + 1);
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
    // begun: a picture is drawn in it only if it was there when running frames would have run
    // in that refresh, else in the next, where they would have drawn it. Drawn any later in its
    // refresh, it seemed to reach the screen up to a refresh early of the others.
    const ready = performance.timeOrigin + t + callbackMs;
    if (held && (chained || readyMs[reader] <= ready)) {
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

// Until the page hands a picture over, then animation frames again.
function sleep() {
    const value = Atomics.load(words, 0);
    const wake = () => {
        if (!running) return (looping = false);
        idle = 0;
        requestAnimationFrame((t) => frame(t, false));
    };
    if (value & FRESH) return wake();
    const w = Atomics.waitAsync(words, 0, value);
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
        words = new Int32Array(m.words, 0, 4);
        readyMs = new Float64Array(m.words, 16, 3);
        seen = new Int32Array(m.seen, 0, 1);
        seenAt = new Float64Array(m.seen, 8);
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
        held = false;
        base = m.base;
        bytes = m.width * m.height * 4;
        postMessage({ resized: m.size });
    }
};
