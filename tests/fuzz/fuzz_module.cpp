// The module player on arbitrary bytes: a module or nothing, never a crash. What loads is also
// started and played for its first ticks, as the show does, through the player's own tick.
#include "fuzz_scratch.h"
#include "platform/sound/mod.h"
#include "platform/sound/mod_music.h"
#include "platform/sound/mod_tick.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

long heard; // where the sound read goes, so that the reads stay

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The player loads by DOS name, from the current folder.
    static const bool ready = chdir(fuzz_scratch("mod").c_str()) == 0;
    if (!ready) abort();
    FILE *f = fopen("iso.xm", "wb");
    if (!f) abort();
    fwrite(data, 1, size, f);
    fclose(f);
    mod_music *m = mod_load("iso.xm");
    if (!m) return 0;
    if (mod_music_start(m, 44100)) {
        mod_tick_state state;
        mod_tick_begin(state);
        for (int i = 0; i < 8; i++) {
            const mod_tick t = mod_tick_play(m, true, state);
            if (t.ended) break;
            // The sound is read as the device would: all of it lies in the buffer. A tempo of
            // 0 gives ticks without sound (corpus/module/med_tempo_0), which the player's pace
            // takes as tempo 1.
            for (size_t j = 0; j < t.frames * 2; j++) heard += t.sound[j];
        }
    }
    mod_destroy(m);
    return 0;
}
