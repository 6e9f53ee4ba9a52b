// What the virtual-clock version of the player takes from the render's stand-ins for the
// sound library.
#pragma once

// install_sound succeeded: mod_install may start the player.
void mod_virtual_device_ready();
