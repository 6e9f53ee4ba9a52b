// The page's side of the browser host (src/platform/host/host_web.cpp): each animation frame
// takes the newest frame the program handed over, paints it on the canvas with the window's
// sharp fit at 4:3, and tells the program when it is seen (the screen's lag).

// Offsets in web_frame (host_web.h).
const FIRST_RETRACE = 0, LAST_RETRACE = 8, POSITION_SINCE = 16, NOTED_MS = 24, LEAD_MS = 32, SCAN_MS = 40,
    HANDED_MS = 48, POSITION = 56, VRAM = 60, DAC = 60 + 64000;
const WIDTH = 320, HEIGHT = 200;

// A DAC level 0..63 as an 8-bit level, as the native host converts it.
const LEVEL = Array.from({ length: 64 }, (_, v) => Math.floor((v * 255 + 31) / 63));

// The largest 4:3 rectangle in whole device pixels inside w x h, centred.
export function fitRect(w, h) {
    const width = Math.min(w, Math.floor((h * 4) / 3));
    const height = Math.min(h, Math.floor((width * 3) / 4));
    return { x: Math.floor((w - width) / 2), y: Math.floor((h - height) / 2), width, height };
}

export function createHost({ module, canvas, text, testHook }) {
    const frame = new OffscreenCanvas(WIDTH, HEIGHT);
    const frameCtx = frame.getContext('2d');
    const image = frameCtx.createImageData(WIDTH, HEIGHT);
    const pixels = new Uint32Array(image.data.buffer);
    const colours = new Uint32Array(256);
    // Blown up by whole pixels (nearest) on the canvas to at least the output, then fitted down
    // linearly by the page's compositor to the output rectangle: the window's sharp fit, edges
    // at most one blended pixel wide.
    const screen = canvas.getContext('2d', { alpha: false });
    let rect = null;
    let lastRaf = 0, rafInterval = 1000 / 60;

    function layout() {
        const dpr = window.devicePixelRatio || 1;
        const w = Math.round(window.innerWidth * dpr), h = Math.round(window.innerHeight * dpr);
        rect = fitRect(w, h);
        for (const el of [canvas, text]) {
            el.style.left = `${rect.x / dpr}px`;
            el.style.top = `${rect.y / dpr}px`;
            el.style.width = `${rect.width / dpr}px`;
            el.style.height = `${rect.height / dpr}px`;
        }
        // 25 lines of the text screen in the picture's height.
        text.style.fontSize = `${rect.height / dpr / 25}px`;
        const k = Math.max(1, Math.ceil(Math.max(rect.width / WIDTH, rect.height / HEIGHT)));
        canvas.width = WIDTH * k;
        canvas.height = HEIGHT * k;
        paint();
    }

    function paint() {
        screen.imageSmoothingEnabled = false;
        screen.drawImage(frame, 0, 0, canvas.width, canvas.height);
    }

    function draw(p) {
        const heap = module.HEAPU8;
        const dac = p + DAC;
        for (let i = 0; i < 256; i++) {
            const r = LEVEL[heap[dac + i * 3] & 63], g = LEVEL[heap[dac + i * 3 + 1] & 63];
            const b = LEVEL[heap[dac + i * 3 + 2] & 63];
            colours[i] = 0xff000000 | (b << 16) | (g << 8) | r; // RGBA bytes, little-endian
        }
        const vram = heap.subarray(p + VRAM, p + VRAM + WIDTH * HEIGHT);
        for (let i = 0; i < WIDTH * HEIGHT; i++) pixels[i] = colours[vram[i]];
        frameCtx.putImageData(image, 0, 0);
        paint();
    }

    // For the tests: which picture video memory holds (FNV-1a over it), palette aside.
    function pictureHash(p) {
        const vram = new Uint32Array(module.HEAPU8.buffer.slice(p + VRAM, p + VRAM + WIDTH * HEIGHT));
        let h = 0x811c9dc5;
        for (let i = 0; i < vram.length; i++) h = Math.imul(h ^ vram[i], 16777619);
        return h >>> 0;
    }

    window.addEventListener('resize', layout);
    layout();

    return {
        // One animation frame; t: its time stamp (performance.now()'s time line).
        animationFrame(t) {
            if (lastRaf) rafInterval += (Math.min(t - lastRaf, 100) - rafInterval) / 16;
            lastRaf = t;
            if (!module._web_host_open()) return false;
            const p = module._web_host_take_frame();
            if (!p) return true;
            draw(p);
            const f64 = module.HEAPF64, i32 = module.HEAP32;
            const first = f64[(p + FIRST_RETRACE) / 8], last = f64[(p + LAST_RETRACE) / 8];
            // Painted in this frame, the picture is on the screen at the next refresh.
            const shownMs = performance.timeOrigin + t + rafInterval;
            module._web_host_frame_shown(shownMs);
            if (testHook)
                testHook.painted({
                    first, last, position: i32[(p + POSITION) / 4], picture: pictureHash(p),
                    since: f64[(p + POSITION_SINCE) / 8], shownMs, rafMs: performance.timeOrigin + t,
                    notedMs: f64[(p + NOTED_MS) / 8], leadMs: f64[(p + LEAD_MS) / 8],
                    scanMs: f64[(p + SCAN_MS) / 8], handedMs: f64[(p + HANDED_MS) / 8],
                    pixels: () => frameCtx.getImageData(0, 0, WIDTH, HEIGHT).data,
                });
            return true;
        },
        layout,
    };
}
