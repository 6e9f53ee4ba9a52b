// What the PC BIOS puts in its keyboard buffer for a key the host reports: the scan code
// (set 1, or the BIOS's own codes for shifted function keys) and the ASCII code, with the US
// layout a DOS PC has without a keyboard driver. Only the SDL host uses it.
#pragma once
#include <SDL2/SDL_keyboard.h>
#include <cstdint>

struct sdl_keys_bios_key {
    uint8_t scan;
    uint8_t ascii;
};

// ASCII 0xE0 marks the grey keys of the enhanced keyboard, as the enhanced BIOS stores them.
constexpr uint8_t sdl_keys_grey = 0xE0;

// The buffer entry for a key press (mod: SDL's modifier state), or false for keys the BIOS
// does not buffer (a lone Shift, Ctrl or Alt, the locks, Pause, Print Screen, keys a PC
// keyboard lacks).
bool sdl_keys_lookup(SDL_Scancode code, uint16_t mod, sdl_keys_bios_key &key);
