// The page's side of the browser host (src/platform/host/host_web.cpp, web_paint.cpp): each
// frame the program hands over is fitted at once, with the window's sharp fit at 4:3, for the
// painter (painter.js) to draw at its next animation frame; when it is seen goes back to the
// program (the screen's lag).

// Offsets in web_frame (host_web.h).
const FIRST_RETRACE = 0, LAST_RETRACE = 8, POSITION_SINCE = 16, NOTED_MS = 24, LEAD_MS = 32, SCAN_MS = 40,
    HANDED_MS = 48, SERIAL = 56, POSITION = 64, VRAM = 68;
const WIDTH = 320, HEIGHT = 200;
// The pictures' triple buffer and the ring of what was seen (painter.js).
const FRESH = 4, SLOT = 3, SEEN_RING = 64;

// The largest 4:3 rectangle in whole device pixels inside w x h, centred.
export function fitRect(w, h) {
    const width = Math.min(w, Math.floor((h * 4) / 3));
    const height = Math.min(h, Math.floor((width * 3) / 4));
    return { x: Math.floor((w - width) / 2), y: Math.floor((h - height) / 2), width, height };
}

export function createHost({ module, canvas, text, testHook }) {
    // The program's own code fits each frame it hands over (web_paint.h): through its DAC, with
    // the window's sharp fit, to the output rectangle in device pixels, the canvas's size, so
    // that the compositor only copies it. The painter (painter.js) draws the pictures.
    const painter = new Worker('painter.js');
    const offscreen = canvas.transferControlToOffscreen();
    const words = new Int32Array(new SharedArrayBuffer(16 + 3 * 8), 0, 4);
    const readyMs = new Float64Array(words.buffer, 16, 3);
    Atomics.store(words, 0, 1); // the slot between; this side's is 0, the painter's 2
    const seenBuffer = new SharedArrayBuffer(8 + SEEN_RING * 3 * 8);
    const seen = new Int32Array(seenBuffer, 0, 1), seenAt = new Float64Array(seenBuffer, 8);
    painter.postMessage({ canvas: offscreen, words: words.buffer, seen: seenBuffer,
        memory: module.HEAPU8.buffer }, [offscreen]);
    let base = 0, bytes = 0, writer = 0, sizes = 0, resizing = false, last = 0, ids = 0, read = 0;
    const frames = new Map(); // id: what the frame handed over said, until it is seen

    function layout() {
        const dpr = window.devicePixelRatio || 1;
        const w = Math.round(window.innerWidth * dpr), h = Math.round(window.innerHeight * dpr);
        const rect = fitRect(w, h);
        for (const el of [canvas, text]) {
            el.style.left = `${rect.x / dpr}px`;
            el.style.top = `${rect.y / dpr}px`;
            el.style.width = `${rect.width / dpr}px`;
            el.style.height = `${rect.height / dpr}px`;
        }
        // 25 lines of the text screen in the picture's height.
        text.style.fontSize = `${rect.height / dpr / 25}px`;
        const width = Math.max(1, rect.width), height = Math.max(1, rect.height);
        // No picture of the old size is handed over once the painter has the new one.
        Atomics.and(words, 0, ~FRESH);
        base = module._web_paint_resize(width, height);
        bytes = width * height * 4;
        resizing = true;
        painter.postMessage({ size: ++sizes, width, height, base });
    }

    function paint(p) {
        module._web_paint_frame(p, base + writer * bytes);
        const id = ++ids;
        const f64 = module.HEAPF64, i32 = module.HEAP32;
        const f = { first: f64[(p + FIRST_RETRACE) / 8], last: f64[(p + LAST_RETRACE) / 8],
            serial: (i32[(p + SERIAL) / 4] >>> 0) + i32[(p + SERIAL) / 4 + 1] * 2 ** 32 };
        if (testHook) {
            const at = module._web_paint_frame_rgba();
            Object.assign(f, { position: i32[(p + POSITION) / 4], picture: pictureHash(p),
                since: f64[(p + POSITION_SINCE) / 8], notedMs: f64[(p + NOTED_MS) / 8],
                leadMs: f64[(p + LEAD_MS) / 8], scanMs: f64[(p + SCAN_MS) / 8],
                handedMs: f64[(p + HANDED_MS) / 8], rgba: module.HEAPU8.slice(at, at + WIDTH * HEIGHT * 4) });
        }
        frames.set(id, f);
        // The painter draws what the slots hold, and the page hears of it at its next wake (a
        // frame handed over, or the output timestamp's 50 ms): frames this much older were
        // replaced unseen (where the painter draws nothing, they would pile up).
        if (frames.size > 16) frames.delete(frames.keys().next().value);
        Atomics.store(words, 1 + writer, id);
        readyMs[writer] = performance.timeOrigin + performance.now();
        writer = Atomics.exchange(words, 0, writer | FRESH) & SLOT;
        Atomics.notify(words, 0);
    }

    painter.onmessage = (e) => {
        const m = e.data;
        if (m.resized === sizes) {
            resizing = false;
            if (last) paint(last);
            take();
        }
    };

    // What the painter saw since the last look. Entries the painter wrote over before they were
    // read are lost as frames replaced unseen are: the program counts those by the serials.
    function heard() {
        const n = Atomics.load(seen, 0);
        for (read = Math.max(read, n - SEEN_RING + 1); read < n; read++) {
            const e = (read % SEEN_RING) * 3;
            const id = seenAt[e], rafMs = seenAt[e + 1], shownMs = seenAt[e + 2];
            const f = frames.get(id);
            for (const k of frames.keys()) if (k <= id) frames.delete(k);
            if (!f) continue;
            // The program counts the frames this one replaced, here or before the page took them,
            // by the serials between.
            module._web_host_frame_shown(f.serial, f.first, shownMs);
            if (testHook) {
                const { rgba, serial, ...row } = f;
                testHook.painted({ ...row, shownMs, rafMs, pixels: () => rgba });
            }
        }
    }

    // The newest frame the program handed over, if it is new, to the painter. None while the
    // page is hidden, where the painter has no animation frames to draw it in.
    function take() {
        if (resizing || document.hidden) return;
        const p = module._web_host_take_frame();
        if (!p) return;
        last = p;
        paint(p);
    }

    // For the tests: which picture video memory holds (FNV-1a over it), palette aside.
    function pictureHash(p) {
        const vram = new Uint32Array(module.HEAPU8.buffer.slice(p + VRAM, p + VRAM + WIDTH * HEIGHT));
        let h = 0x811c9dc5;
        for (let i = 0; i < vram.length; i++) h = Math.imul(h ^ vram[i], 16777619);
        return h >>> 0;
    }

    window.addEventListener('resize', layout);
    document.addEventListener('visibilitychange', take);
    layout();

    let open = false;
    return {
        // Whether the display is open; a frame handed over goes to the painter, what it saw
        // goes to the program.
        poll() {
            heard();
            const now = module._web_host_open() !== 0;
            if (now !== open) painter.postMessage({ running: (open = now) });
            if (now) take();
            return now;
        },
    };
}
