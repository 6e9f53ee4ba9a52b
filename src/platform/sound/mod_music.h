// Module files for both module players: read by DOS name, recognised by content, and started
// and freed the one way both players need.
#pragma once
#include <xmp.h>

// A loaded module, as mod.h hands it out.
struct mod_music {
    xmp_context ctx = nullptr;
    bool started = false; // between mod_music_start and mod_music_end
};

// A new libxmp context holding the module in the file, or nullptr when the file is missing,
// empty or not a module.
xmp_context mod_music_load(const char *dos_name);

// Start playing from the beginning at rate_hz, by FastTracker 2's rules. False when libxmp
// refuses.
bool mod_music_start(mod_music *music, int rate_hz);

// Stop playing, if it plays.
void mod_music_end(mod_music *music);

// mod_music_end, then free the module and the object.
void mod_music_free(mod_music *music);
