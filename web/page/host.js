// The page's side of the browser host (src/platform/host/host_web.cpp, web_paint.cpp): each
// animation frame takes the newest frame the program handed over, paints it on the canvas with
// the window's sharp fit at 4:3, and tells the program when it is seen (the screen's lag).

// Offsets in web_frame (host_web.h).
const FIRST_RETRACE = 0, LAST_RETRACE = 8, POSITION_SINCE = 16, POSITION = 24, VRAM = 28;
const WIDTH = 320, HEIGHT = 200;

// The largest 4:3 rectangle in whole device pixels inside w x h, centred.
export function fitRect(w, h) {
    const width = Math.min(w, Math.floor((h * 4) / 3));
    const height = Math.min(h, Math.floor((width * 3) / 4));
    return { x: Math.floor((w - width) / 2), y: Math.floor((h - height) / 2), width, height };
}

export function createHost({ module, canvas, text, testHook }) {
    // The program's own code paints (web_paint.h): the frame through its DAC, fitted with the
    // window's sharp fit to the canvas, which is the output rectangle in device pixels, so that
    // the compositor only copies it; the rows that changed go to the canvas.
    const screen = canvas.getContext('2d', { alpha: false });
    let rect = null, image = null, picture = 0, last = 0;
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
        canvas.width = Math.max(1, rect.width);
        canvas.height = Math.max(1, rect.height);
        image = new ImageData(canvas.width, canvas.height);
        picture = module._web_paint_resize(canvas.width, canvas.height);
        if (last) draw(last);
    }

    function draw(p) {
        last = p;
        const band = module._web_paint_frame(p) / 4;
        const first = module.HEAP32[band], end = module.HEAP32[band + 1];
        if (first >= end) return;
        const row = canvas.width * 4;
        image.data.set(module.HEAPU8.subarray(picture + first * row, picture + end * row), first * row);
        screen.putImageData(image, 0, 0, 0, first, canvas.width, end - first);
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
        // One animation frame; t: its time stamp (performance.now()'s time line); chained: the
        // one before asked for it, so that the two are one display refresh apart. Whether the
        // display is open, and whether a new frame was painted.
        animationFrame(t, chained) {
            if (chained && lastRaf) rafInterval += (Math.min(t - lastRaf, 100) - rafInterval) / 16;
            lastRaf = t;
            if (!module._web_host_open()) return { open: false, painted: false };
            const p = module._web_host_take_frame();
            if (!p) return { open: true, painted: false };
            draw(p);
            const f64 = module.HEAPF64, i32 = module.HEAP32;
            const first = f64[(p + FIRST_RETRACE) / 8], last = f64[(p + LAST_RETRACE) / 8];
            // Painted in this frame, the picture is on the screen at the next refresh.
            const shownMs = performance.timeOrigin + t + rafInterval;
            module._web_host_frame_shown(first, shownMs);
            if (testHook)
                testHook.painted({
                    first, last, position: i32[(p + POSITION) / 4], picture: pictureHash(p),
                    since: f64[(p + POSITION_SINCE) / 8], shownMs,
                    pixels: () => {
                        const at = module._web_paint_frame_rgba();
                        return module.HEAPU8.slice(at, at + WIDTH * HEIGHT * 4);
                    },
                });
            return { open: true, painted: true };
        },
        layout,
    };
}
