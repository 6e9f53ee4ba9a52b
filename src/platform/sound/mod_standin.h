// What the sound sides without the sound library (the render's virtual player, the null player,
// the browser's) take from the stand-ins for its start-up calls (allegro_standin.cpp).
#pragma once

// install_sound succeeded: mod_install may start the player.
void mod_standin_device_ready();
