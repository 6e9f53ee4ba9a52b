// The page's side of the music: compiles libxmp's player, starts the worklet with the module's
// bytes and the shared block, and publishes the output timestamp each animation frame.
import * as L from './layout.js';

export const WEB_AUDIO_BYTES = L.BYTES;
export * as layout from './layout.js';

async function compile(url) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${url.pathname}: ${response.status} ${response.statusText}`);
    // A static host may serve .wasm under another type, which compileStreaming refuses.
    return WebAssembly.compile(await response.arrayBuffer());
}

// One player a block: a second one's worklet would write the same block. The player started
// last on each, by buffer and offset.
const players = new WeakMap();

// context: an AudioContext (made in the click handler) or an OfflineAudioContext;
// moduleBytes: the module file's ArrayBuffer; shared: {buffer, byteOffset} of at least
// WEB_AUDIO_BYTES, or left out for a block of its own. Resolves once the module is loaded.
export async function startAudio({ context, moduleBytes, shared, base, publishEachFrame = true }) {
    if (typeof SharedArrayBuffer === 'undefined' || !crossOriginIsolated)
        throw new Error('the page is not cross-origin isolated: no shared memory for the music');
    base = base ?? new URL('.', import.meta.url);
    shared = shared ?? { buffer: new SharedArrayBuffer(L.BYTES), byteOffset: 0 };
    const v = L.views(shared.buffer, shared.byteOffset);
    if (!players.has(shared.buffer)) players.set(shared.buffer, new Map());
    await players.get(shared.buffer).get(shared.byteOffset)?.close();
    const [wasm] = await Promise.all([
        compile(new URL('xmp-player.wasm', base)),
        context.audioWorklet.addModule(new URL('worklet.js', base)),
    ]);
    const node = new AudioWorkletNode(context, 'mm-xmp', {
        numberOfInputs: 0,
        numberOfOutputs: 1,
        outputChannelCount: [2],
        processorOptions: { wasm, bytes: moduleBytes, buffer: shared.buffer, offset: shared.byteOffset },
    });
    const loaded = await new Promise((resolve) => (node.port.onmessage = (e) => resolve(e.data)));
    if (!loaded.loaded) {
        const e = new Error(`the module did not load (libxmp ${loaded.code}): ${loaded.why}`);
        e.code = loaded.code;
        throw e;
    }
    node.connect(context.destination);
    // Told to end, the processor stops writing the block and answers; its node can then go.
    // A context that has stopped running never answers.
    const ended = new Promise((resolve) => (node.port.onmessage = (e) => e.data.closed && resolve()));
    const endedOrGone = () => Promise.race([ended, new Promise((r) => setTimeout(r, 500))]);

    const audio = {
        node,
        context,
        shared,
        views: v,
        state: () => Atomics.load(v.i32, L.STATE / 4),
        // What the program does through the block, for a page without the program (tests).
        play(loop = false) {
            Atomics.store(v.i32, L.REQUEST_PLAY / 4, 1);
            Atomics.store(v.i32, L.REQUEST_LOOP / 4, loop ? 1 : 0);
            Atomics.add(v.i32, L.REQUEST_SERIAL / 4, 1);
        },
        stop() {
            Atomics.store(v.i32, L.REQUEST_PLAY / 4, 0);
            Atomics.add(v.i32, L.REQUEST_SERIAL / 4, 1);
        },
        // Every change written so far: [{frame, position, flags}].
        changes() {
            const n = Atomics.load(v.i32, L.CHANGES / 4);
            const out = [];
            for (let i = Math.max(0, n - L.RING_ENTRIES); i < n; i++) out.push(L.change(v, i));
            return out;
        },
        publishStamp() {
            if (!context.getOutputTimestamp) return;
            const t = context.getOutputTimestamp();
            Atomics.add(v.i32, L.STAMP_SEQ / 4, 1);
            v.f64[L.STAMP_CONTEXT_S / 8] = t.contextTime;
            v.f64[L.STAMP_EPOCH_MS / 8] = performance.timeOrigin + t.performanceTime;
            Atomics.add(v.i32, L.STAMP_SEQ / 4, 1);
            // The program's publisher times what is due by the newest stamp.
            Atomics.notify(v.i32, L.CHANGES / 4);
        },
        // Stops the worklet (it writes the block no more) and takes its node out of the graph.
        close() {
            if (!this.closed) {
                this.closed = true;
                node.port.postMessage({ close: true });
                node.disconnect();
                if (players.get(shared.buffer).get(shared.byteOffset) === this)
                    players.get(shared.buffer).delete(shared.byteOffset);
            }
            return endedOrGone();
        },
    };
    players.get(shared.buffer).set(shared.byteOffset, audio);
    if (publishEachFrame && context.getOutputTimestamp) {
        const each = () => {
            if (audio.closed) return;
            audio.publishStamp();
            requestAnimationFrame(each);
        };
        requestAnimationFrame(each);
    }
    return audio;
}
