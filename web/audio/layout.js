// The shared block between the page's music and the program: the byte offsets of
// web_audio_shared (src/platform/sound/web_audio.h), whose static_asserts hold the same numbers.
export const STATE = 0; // int32: loading 0, idle 1, playing 2, ended 3, failed 4
export const LOAD_ERROR = 4;
export const SAMPLE_RATE = 8;
export const CHANGES = 12; // int32: changes written, stored after the entry
export const SERIAL_SEEN = 16;
export const STAMP_SEQ = 20; // int32: odd while the stamp is written
export const STAMP_CONTEXT_S = 24; // float64
export const STAMP_EPOCH_MS = 32; // float64
export const FRAMES_DONE = 40; // float64
export const REQUEST_SERIAL = 48; // int32, bumped after PLAY and LOOP are written
export const REQUEST_PLAY = 52;
export const REQUEST_LOOP = 56;
export const RING = 72; // 256 entries of 16 bytes: float64 frame, int32 position, int32 flags
export const RING_ENTRIES = 256;
export const ENTRY_BYTES = 16;
export const BYTES = RING + RING_ENTRIES * ENTRY_BYTES;

export const PLAYER_RATE = 44100; // the AudioContext must run at it
export const WRONG_RATE = -100; // LOAD_ERROR when it does not

export const LOADING = 0, IDLE = 1, PLAYING = 2, ENDED = 3, FAILED = 4;
export const WRAPPED = 1;

// Views on a block at byteOffset (a multiple of 8) in buffer.
export function views(buffer, byteOffset) {
    if (byteOffset % 8 !== 0) throw new Error('the shared block must start at a multiple of 8');
    return {
        i32: new Int32Array(buffer, byteOffset, BYTES / 4),
        f64: new Float64Array(buffer, byteOffset, BYTES / 8),
    };
}

// Change i: {frame, position, flags}.
export function change(v, i) {
    const at = RING + (i % RING_ENTRIES) * ENTRY_BYTES;
    return { frame: v.f64[at / 8], position: v.i32[at / 4 + 2], flags: v.i32[at / 4 + 3] };
}
