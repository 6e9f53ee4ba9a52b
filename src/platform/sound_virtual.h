// Inside the render's sound side: the Allegro stand-ins tell the player a device is up.
#pragma once

void sound_virtual_device_ready();
