// The keys the window host puts in the BIOS keyboard buffer, against the scan and ASCII codes
// of the PC BIOS (US layout), and the ones it leaves out as a BIOS does.
#include "platform/host/sdl_keys.h"

#include <gtest/gtest.h>

namespace {

// Looks up SDL keys with their modifiers and compares the scan and ASCII bytes with a table of
// expected BIOS codes. A second list holds keys for which the lookup must return false, so that
// nothing is buffered for them.
struct key_case {
    // SDL scancodes name a key's position, so the player's keyboard layout does not affect the
    // table.
    SDL_Scancode code;
    // KMOD bits joined with |, or 0 for none. Caps Lock and Shift cancel out on a letter: A with
    // both gives 'a'.
    uint16_t mod;
    // An ASCII byte of 0 marks a key without a character. 0xE0 marks the enhanced keys: Home is
    // 0x47 with 0xE0, while keypad 7 without Num Lock is 0x47 with 0. Keypad Enter has 0xE0 in the
    // scan byte instead.
    uint8_t scan, ascii;
};

// Scan codes and ASCII codes as the enhanced BIOS stores them for int 16h.
constexpr key_case buffered[] = {
    {SDL_SCANCODE_ESCAPE, 0, 0x01, 0x1B},
    {SDL_SCANCODE_SPACE, 0, 0x39, ' '},
    {SDL_SCANCODE_A, 0, 0x1E, 'a'},
    {SDL_SCANCODE_A, KMOD_LSHIFT, 0x1E, 'A'},
    {SDL_SCANCODE_A, KMOD_CAPS, 0x1E, 'A'},
    {SDL_SCANCODE_A, KMOD_CAPS | KMOD_RSHIFT, 0x1E, 'a'},
    {SDL_SCANCODE_A, KMOD_LCTRL, 0x1E, 0x01},
    {SDL_SCANCODE_A, KMOD_LALT, 0x1E, 0x00},
    {SDL_SCANCODE_1, KMOD_LSHIFT, 0x02, '!'},
    {SDL_SCANCODE_1, KMOD_LALT, 0x78, 0x00},
    {SDL_SCANCODE_EQUALS, KMOD_RALT, 0x83, 0x00},
    {SDL_SCANCODE_RETURN, 0, 0x1C, 0x0D},
    {SDL_SCANCODE_RETURN, KMOD_LCTRL, 0x1C, 0x0A},
    {SDL_SCANCODE_BACKSPACE, KMOD_LCTRL, 0x0E, 0x7F},
    {SDL_SCANCODE_TAB, KMOD_LSHIFT, 0x0F, 0x00},
    {SDL_SCANCODE_F1, 0, 0x3B, 0x00},
    {SDL_SCANCODE_F10, KMOD_LSHIFT, 0x5D, 0x00},
    {SDL_SCANCODE_F1, KMOD_LCTRL, 0x5E, 0x00},
    {SDL_SCANCODE_F1, KMOD_LALT, 0x68, 0x00},
    {SDL_SCANCODE_F11, 0, 0x85, 0x00},
    {SDL_SCANCODE_F12, KMOD_LALT, 0x8C, 0x00},
    {SDL_SCANCODE_KP_7, KMOD_NUM, 0x47, '7'},
    {SDL_SCANCODE_KP_7, 0, 0x47, 0x00},
    {SDL_SCANCODE_KP_7, KMOD_NUM | KMOD_LSHIFT, 0x47, 0x00},
    {SDL_SCANCODE_HOME, 0, 0x47, 0xE0},
    {SDL_SCANCODE_DELETE, 0, 0x53, 0xE0},
    {SDL_SCANCODE_KP_ENTER, 0, 0xE0, 0x0D},
    {SDL_SCANCODE_KP_DIVIDE, 0, 0xE0, '/'},
    {SDL_SCANCODE_KP_MULTIPLY, 0, 0x37, '*'},
    {SDL_SCANCODE_NONUSBACKSLASH, 0, 0x56, '\\'},
};

TEST(sdl_keys, keys_reach_the_buffer_with_the_bios_codes) {
    for (const key_case &k : buffered) {
        sdl_keys_bios_key got{};
        // Stops the test on a refused key, as the bytes compared below mean something only after a
        // successful lookup.
        ASSERT_TRUE(sdl_keys_lookup(k.code, k.mod, got)) << SDL_GetScancodeName(k.code);
        EXPECT_EQ(got.scan, k.scan) << SDL_GetScancodeName(k.code) << " mod " << k.mod;
        EXPECT_EQ(got.ascii, k.ascii) << SDL_GetScancodeName(k.code) << " mod " << k.mod;
    }
}

TEST(sdl_keys, keys_a_bios_does_not_buffer_stay_out) {
    for (SDL_Scancode code :
         {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL,
          SDL_SCANCODE_LALT, SDL_SCANCODE_RALT, SDL_SCANCODE_LGUI, SDL_SCANCODE_CAPSLOCK,
          SDL_SCANCODE_NUMLOCKCLEAR, SDL_SCANCODE_SCROLLLOCK, SDL_SCANCODE_PAUSE,
          SDL_SCANCODE_PRINTSCREEN, SDL_SCANCODE_APPLICATION, SDL_SCANCODE_VOLUMEUP}) {
        sdl_keys_bios_key got{};
        // The return value alone decides here; got is not examined. The keys are tried with no
        // modifier held.
        EXPECT_FALSE(sdl_keys_lookup(code, 0, got)) << SDL_GetScancodeName(code);
    }
}

} // namespace
