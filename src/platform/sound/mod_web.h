// The module player in the browser (mod_web.cpp): libxmp plays in the page's audio worklet
// (web/audio/), which tells through shared memory (web_audio.h) where each song position starts
// in what it plays; the page tells what the speaker plays now. This side asks for play and stop
// and publishes each position when it is heard.
#pragma once

// Why the last mod_load returned nullptr, in words ("the module iso.xm is missing"), or
// nullptr after one that succeeded.
const char *mod_web_load_failure();
