// The page's side of the browser host (src/platform/host/host_web.cpp): the canvas's place and
// size, and what the painter (painter.js) saw, which goes back to the program (the screen's
// lag). The painter takes each frame the program hands over, fits it with the window's sharp
// fit at 4:3 and draws it; the page's thread does nothing for a frame.

// The ring of what was seen (painter.js).
const SEEN_RING = 64;

// The largest 4:3 rectangle in whole device pixels inside w x h, centred.
export function fitRect(w, h) {
    const width = Math.min(w, Math.floor((h * 4) / 3));
    const height = Math.min(h, Math.floor((width * 3) / 4));
    return { x: Math.floor((w - width) / 2), y: Math.floor((h - height) / 2), width, height };
}

// paint: painter.wasm, compiled.
export function createHost({ module, paint, canvas, text, testHook }) {
    const painter = new Worker('painter.js');
    const offscreen = canvas.transferControlToOffscreen();
    const seenBuffer = new SharedArrayBuffer(8 + SEEN_RING * 3 * 8);
    const seen = new Int32Array(seenBuffer, 0, 1), seenAt = new Float64Array(seenBuffer, 8);
    const where = module._web_host_frames() / 4, i32 = module.HEAP32;
    painter.postMessage({ canvas: offscreen, memory: module.HEAPU8.buffer, seen: seenBuffer, paint,
        word: i32[where], slots: i32[where + 1], slotBytes: i32[where + 2], test: Boolean(testHook) },
        [offscreen]);
    let read = 0;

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
        painter.postMessage({ size: true, width: Math.max(1, rect.width), height: Math.max(1, rect.height) });
    }

    // Each frame the painter drew, for the test hook.
    painter.onmessage = (e) => {
        const { test, rafMs, shownMs, fits } = e.data;
        if (!test) return;
        const { rgba, ...row } = test;
        testHook.painted({ ...row, shownMs, rafMs, fits, pixels: () => rgba });
    };

    // What the painter saw since the last look. Entries the painter wrote over before they were
    // read are lost as frames replaced unseen are: the program counts those by the serials.
    function heard() {
        const n = Atomics.load(seen, 0);
        for (read = Math.max(read, n - SEEN_RING + 1); read < n; read++) {
            const e = (read % SEEN_RING) * 3;
            module._web_host_frame_shown(seenAt[e], seenAt[e + 1], seenAt[e + 2]);
        }
    }

    window.addEventListener('resize', layout);
    layout();

    let open = false;
    return {
        // Whether the display is open (the painter's animation frames run while it is); what
        // the painter saw goes to the program.
        poll() {
            heard();
            const now = module._web_host_open() !== 0;
            if (now !== open) painter.postMessage({ running: (open = now) });
            return now;
        },
    };
}
