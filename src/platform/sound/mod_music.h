// Module files for both module players: read by DOS name, recognised by content, and started
// and freed the one way both players need.
#pragma once
#include <xmp.h>

// A loaded module, as mod.h hands it out.
struct mod_music {
    xmp_context ctx = nullptr;
    bool started = false; // between mod_music_start and mod_music_end
};

// No real module comes near this: a file larger is refused before it is read.
constexpr long mod_music_max_bytes = 64L << 20;

// A new libxmp context holding the module in the file, or nullptr when the file is missing,
// empty, larger than mod_music_max_bytes, not a module, or more than the memory there is.
xmp_context mod_music_load(const char *dos_name);

// Why the last mod_music_load returned nullptr ("the module iso.xm is empty"), or nullptr
// after a load that succeeded.
const char *mod_music_load_failure();

// Start playing from the beginning at rate_hz, by FastTracker 2's rules. False when libxmp
// refuses.
bool mod_music_start(mod_music *music, int rate_hz);

// Stop playing, if it plays.
void mod_music_end(mod_music *music);

// mod_music_end, then free the module and the object.
void mod_music_free(mod_music *music);
