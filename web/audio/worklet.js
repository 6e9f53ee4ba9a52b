// The AudioWorklet processor 'mm-xmp': libxmp's player (xmp-player.wasm, compiled by the page and
// handed over in processorOptions) renders each 128-frame block; the song positions go into the
// shared block with the frame each starts at, in the context's frame count.
import * as L from './layout.js';

const ENOSYS = 52; // WASI's: the module asks for no file or clock it could have here

function imports(memory) {
    const none = () => ENOSYS;
    return {
        env: {
            setTempRet0: () => {},
            emscripten_notify_memory_growth: () => {},
            __syscall_stat64: () => -ENOSYS,
            __syscall_getdents64: () => -ENOSYS,
            __syscall_unlink: () => -ENOSYS,
        },
        wasi_snapshot_preview1: {
            clock_time_get: none,
            fd_close: none,
            fd_read: none,
            fd_seek: none,
            fd_write: none,
            environ_sizes_get: (count, size) => {
                const m = new Uint32Array(memory().buffer);
                m[count >> 2] = 0;
                m[size >> 2] = 0;
                return 0;
            },
            environ_get: () => 0,
            proc_exit: () => {
                throw new Error('xmp-player ended');
            },
        },
    };
}

class XmpProcessor extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const o = options.processorOptions;
        this.v = L.views(o.buffer, o.offset);
        let instance = null;
        this.x = null;
        try {
            instance = new WebAssembly.Instance(o.wasm, imports(() => instance.exports.memory));
            this.x = instance.exports;
            this.x._initialize();
        } catch (e) {
            this.fail(-1, String(e));
            return;
        }
        Atomics.store(this.v.i32, L.SAMPLE_RATE / 4, sampleRate);
        // libxmp plays at the native player's rate; at any other the song would play off pitch.
        if (sampleRate !== L.PLAYER_RATE) {
            this.fail(L.WRONG_RATE, `the AudioContext runs at ${sampleRate} Hz, the player at ${L.PLAYER_RATE}`);
            return;
        }
        const bytes = new Uint8Array(o.bytes);
        const at = this.x.web_xmp_alloc(bytes.length);
        new Uint8Array(this.x.memory.buffer, at, bytes.length).set(bytes);
        const code = this.x.web_xmp_load(at, bytes.length);
        this.x.web_xmp_free(at);
        if (code !== 0) {
            this.fail(code, 'libxmp did not load the module');
            return;
        }
        this.serial = Atomics.load(this.v.i32, L.SERIAL_SEEN / 4);
        this.set_state(L.IDLE);
        // Closed by the page (another module on the block): silent, the block left alone, and
        // process() ends so the node can go.
        this.port.onmessage = (e) => {
            if (!e.data.close) return;
            this.x = null;
            this.port.postMessage({ closed: true });
        };
        this.port.postMessage({ loaded: true });
    }

    // A thread of the program may wait on the state (a futex wait on its address).
    set_state(state) {
        Atomics.store(this.v.i32, L.STATE / 4, state);
        Atomics.notify(this.v.i32, L.STATE / 4);
    }

    fail(code, why) {
        this.v.i32[L.LOAD_ERROR / 4] = code;
        this.set_state(L.FAILED);
        this.x = null;
        this.port.postMessage({ loaded: false, code, why });
    }

    note(frame, position, flags) {
        const i32 = this.v.i32;
        const n = Atomics.load(i32, L.CHANGES / 4);
        const at = L.RING + (n % L.RING_ENTRIES) * L.ENTRY_BYTES;
        this.v.f64[at / 8] = frame;
        i32[at / 4 + 2] = position;
        i32[at / 4 + 3] = flags;
        Atomics.store(i32, L.CHANGES / 4, n + 1);
        Atomics.notify(i32, L.CHANGES / 4); // the program's publisher may wait on the count
    }

    // A play or stop the program asked for since the last block.
    follow_request() {
        const i32 = this.v.i32;
        const serial = Atomics.load(i32, L.REQUEST_SERIAL / 4);
        if (serial === this.serial) return;
        this.serial = serial;
        const play = Atomics.load(i32, L.REQUEST_PLAY / 4) !== 0;
        const loop = Atomics.load(i32, L.REQUEST_LOOP / 4);
        if (play && this.x.web_xmp_play(loop) === 0) {
            this.note(currentFrame, 0, 0);
            this.set_state(L.PLAYING);
        } else {
            this.x.web_xmp_stop();
            this.set_state(L.IDLE);
        }
        Atomics.store(i32, L.SERIAL_SEEN / 4, serial);
    }

    process(_inputs, outputs) {
        if (!this.x) return false;
        this.follow_request();
        const out = outputs[0];
        const n = out[0].length;
        const changes = this.x.web_xmp_render(n);
        const buffer = this.x.memory.buffer;
        if (buffer !== this.buffer || n !== this.n) {
            // Views made again only when the memory has grown (or the block's size changed).
            this.buffer = buffer;
            this.n = n;
            this.left = new Float32Array(buffer, this.x.web_xmp_left(), n);
            this.right = new Float32Array(buffer, this.x.web_xmp_right(), n);
        }
        out[0].set(this.left);
        if (out.length > 1) out[1].set(this.right);
        if (changes > 0) {
            const c = new Int32Array(buffer, this.x.web_xmp_changes(), 3 * changes);
            for (let i = 0; i < changes; i++) this.note(currentFrame + c[3 * i], c[3 * i + 1], c[3 * i + 2]);
        }
        if (this.x.web_xmp_ended() && Atomics.load(this.v.i32, L.STATE / 4) === L.PLAYING)
            this.set_state(L.ENDED);
        this.v.f64[L.FRAMES_DONE / 8] = currentFrame + n;
        return true;
    }
}

registerProcessor('mm-xmp', XmpProcessor);
