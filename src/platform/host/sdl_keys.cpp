/*
 * Turns one SDL key press and its modifier state into the scan code and ASCII pair of a BIOS
 * buffer entry. The lookup tries the typing keys first, then computes the function keys, then
 * searches the keypad and grey cursor tables, and last handles the keypad's Enter and divide. The
 * first match fills the entry and ends the search. Nothing is kept between calls: the tables are
 * constant, and Shift, Ctrl, Alt and the locks come from the caller's modifier bits.
 */
#include "platform/host/sdl_keys.h"

namespace {

struct key_row {
    SDL_Scancode code;
    uint8_t scan;
    char plain, shifted; // 0: not a character key
};

// The typing keys, in scan-code order.
constexpr key_row typing_keys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, 27, 27},
    {SDL_SCANCODE_1, 0x02, '1', '!'},
    {SDL_SCANCODE_2, 0x03, '2', '@'},
    {SDL_SCANCODE_3, 0x04, '3', '#'},
    {SDL_SCANCODE_4, 0x05, '4', '$'},
    {SDL_SCANCODE_5, 0x06, '5', '%'},
    {SDL_SCANCODE_6, 0x07, '6', '^'},
    {SDL_SCANCODE_7, 0x08, '7', '&'},
    {SDL_SCANCODE_8, 0x09, '8', '*'},
    {SDL_SCANCODE_9, 0x0A, '9', '('},
    {SDL_SCANCODE_0, 0x0B, '0', ')'},
    {SDL_SCANCODE_MINUS, 0x0C, '-', '_'},
    {SDL_SCANCODE_EQUALS, 0x0D, '=', '+'},
    {SDL_SCANCODE_BACKSPACE, 0x0E, 8, 8},
    {SDL_SCANCODE_TAB, 0x0F, 9, 0},
    {SDL_SCANCODE_Q, 0x10, 'q', 'Q'},
    {SDL_SCANCODE_W, 0x11, 'w', 'W'},
    {SDL_SCANCODE_E, 0x12, 'e', 'E'},
    {SDL_SCANCODE_R, 0x13, 'r', 'R'},
    {SDL_SCANCODE_T, 0x14, 't', 'T'},
    {SDL_SCANCODE_Y, 0x15, 'y', 'Y'},
    {SDL_SCANCODE_U, 0x16, 'u', 'U'},
    {SDL_SCANCODE_I, 0x17, 'i', 'I'},
    {SDL_SCANCODE_O, 0x18, 'o', 'O'},
    {SDL_SCANCODE_P, 0x19, 'p', 'P'},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, '[', '{'},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, ']', '}'},
    {SDL_SCANCODE_RETURN, 0x1C, 13, 13},
    {SDL_SCANCODE_A, 0x1E, 'a', 'A'},
    {SDL_SCANCODE_S, 0x1F, 's', 'S'},
    {SDL_SCANCODE_D, 0x20, 'd', 'D'},
    {SDL_SCANCODE_F, 0x21, 'f', 'F'},
    {SDL_SCANCODE_G, 0x22, 'g', 'G'},
    {SDL_SCANCODE_H, 0x23, 'h', 'H'},
    {SDL_SCANCODE_J, 0x24, 'j', 'J'},
    {SDL_SCANCODE_K, 0x25, 'k', 'K'},
    {SDL_SCANCODE_L, 0x26, 'l', 'L'},
    {SDL_SCANCODE_SEMICOLON, 0x27, ';', ':'},
    {SDL_SCANCODE_APOSTROPHE, 0x28, '\'', '"'},
    {SDL_SCANCODE_GRAVE, 0x29, '`', '~'},
    {SDL_SCANCODE_BACKSLASH, 0x2B, '\\', '|'},
    {SDL_SCANCODE_Z, 0x2C, 'z', 'Z'},
    {SDL_SCANCODE_X, 0x2D, 'x', 'X'},
    {SDL_SCANCODE_C, 0x2E, 'c', 'C'},
    {SDL_SCANCODE_V, 0x2F, 'v', 'V'},
    {SDL_SCANCODE_B, 0x30, 'b', 'B'},
    {SDL_SCANCODE_N, 0x31, 'n', 'N'},
    {SDL_SCANCODE_M, 0x32, 'm', 'M'},
    {SDL_SCANCODE_COMMA, 0x33, ',', '<'},
    {SDL_SCANCODE_PERIOD, 0x34, '.', '>'},
    {SDL_SCANCODE_SLASH, 0x35, '/', '?'},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, '*', '*'},
    {SDL_SCANCODE_SPACE, 0x39, ' ', ' '},
    {SDL_SCANCODE_KP_MINUS, 0x4A, '-', '-'},
    {SDL_SCANCODE_KP_PLUS, 0x4E, '+', '+'},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, '\\', '|'},
};

// Keys with no character: F1-F10 and the keypad's cursor half (digits with Num Lock on).
struct keypad_row {
    SDL_Scancode code;
    uint8_t scan;
    char digit;
};
constexpr keypad_row keypad_keys[] = {
    {SDL_SCANCODE_KP_7, 0x47, '7'},      {SDL_SCANCODE_KP_8, 0x48, '8'},
    {SDL_SCANCODE_KP_9, 0x49, '9'},      {SDL_SCANCODE_KP_4, 0x4B, '4'},
    {SDL_SCANCODE_KP_5, 0x4C, '5'},      {SDL_SCANCODE_KP_6, 0x4D, '6'},
    {SDL_SCANCODE_KP_1, 0x4F, '1'},      {SDL_SCANCODE_KP_2, 0x50, '2'},
    {SDL_SCANCODE_KP_3, 0x51, '3'},      {SDL_SCANCODE_KP_0, 0x52, '0'},
    {SDL_SCANCODE_KP_PERIOD, 0x53, '.'},
};

// The grey cursor block: the keypad's scan codes, marked as grey.
struct grey_row {
    SDL_Scancode code;
    uint8_t scan;
};
// These scan codes repeat the keypad's, so only the ASCII byte tells the two apart: Home gives
// 0x47 with 0xE0, keypad 7 without Num Lock 0x47 with 0.
constexpr grey_row grey_keys[] = {
    {SDL_SCANCODE_HOME, 0x47},   {SDL_SCANCODE_UP, 0x48},       {SDL_SCANCODE_PAGEUP, 0x49},
    {SDL_SCANCODE_LEFT, 0x4B},   {SDL_SCANCODE_RIGHT, 0x4D},    {SDL_SCANCODE_END, 0x4F},
    {SDL_SCANCODE_DOWN, 0x50},   {SDL_SCANCODE_PAGEDOWN, 0x51}, {SDL_SCANCODE_INSERT, 0x52},
    {SDL_SCANCODE_DELETE, 0x53},
};

} // namespace

bool sdl_keys_lookup(SDL_Scancode code, uint16_t mod, sdl_keys_bios_key &key) {
    // Each mask covers the left and right key. Where both matter, Alt is tested before Ctrl, so
    // Alt wins when both are held.
    const bool shift = mod & KMOD_SHIFT, ctrl = mod & KMOD_CTRL, alt = mod & KMOD_ALT;
    for (const key_row &k : typing_keys) {
        if (k.code != code) continue;
        const bool letter = k.plain >= 'a' && k.plain <= 'z';
        // Caps Lock inverts Shift for letters only: with both on, A gives 'a', while 1 gives '!'
        // whatever Caps Lock says.
        const bool upper = letter ? shift != bool(mod & KMOD_CAPS) : shift;
        key = {k.scan, uint8_t(upper ? k.shifted : k.plain)};
        if (alt) {
            key.ascii = 0;
            // The digit row gets codes of its own under Alt: 1 goes from 0x02 to 0x78, = from 0x0D
            // to 0x83. Other keys keep their scan code, so Alt+Q is 0x10 with ASCII 0.
            if (k.scan >= 0x02 && k.scan <= 0x0D) key.scan = uint8_t(k.scan + 0x76); // Alt+1..=
        } else if (ctrl) {
            // Worked from the unshifted letter, so Shift and Caps Lock change nothing: Ctrl+C is
            // 'c' - 'a' + 1 = 3.
            if (letter)
                key.ascii = uint8_t(k.plain - 'a' + 1);
            else if (code == SDL_SCANCODE_RETURN)
                key.ascii = 10;
            else if (code == SDL_SCANCODE_BACKSPACE)
                key.ascii = 127;
            else if (code == SDL_SCANCODE_LEFTBRACKET || code == SDL_SCANCODE_ESCAPE)
                key.ascii = 27;
            else
                key.ascii = 0;
        } else if (code == SDL_SCANCODE_TAB && shift) {
            key.ascii = 0; // back tab
        }
        return true;
    }
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F10) {
        const int n = code - SDL_SCANCODE_F1;
        // Each modifier has its own run of ten codes: F3 is 0x3B + 2 = 0x3D, Ctrl+F3 0x5E + 2 =
        // 0x60.
        key = {uint8_t((alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B) + n), 0};
        return true;
    }
    if (code == SDL_SCANCODE_F11 || code == SDL_SCANCODE_F12) {
        const int n = code - SDL_SCANCODE_F11;
        // F11 and F12 lie outside those runs, in pairs of their own: Alt+F12 is 0x8B + 1 = 0x8C.
        key = {uint8_t((alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : 0x85) + n), 0};
        return true;
    }
    for (const keypad_row &k : keypad_keys) {
        if (k.code != code) continue;
        // Shift reverses Num Lock, so the two together give the cursor key. Alt or Ctrl also drops
        // the digit and leaves ASCII 0.
        const bool digits = bool(mod & KMOD_NUM) != shift;
        key = {k.scan, uint8_t(digits && !alt && !ctrl ? k.digit : 0)};
        return true;
    }
    for (const grey_row &k : grey_keys) {
        if (k.code != code) continue;
        // Modifiers are not looked at here: Ctrl+Left gives the same entry as Left.
        key = {k.scan, sdl_keys_grey};
        return true;
    }
    if (code == SDL_SCANCODE_KP_ENTER) {
        // Here the grey mark takes the scan byte, since ASCII holds a real character; it sets this
        // Enter apart from the main one, 0x1C with 13.
        key = {sdl_keys_grey, uint8_t(ctrl ? 10 : 13)};
        return true;
    }
    if (code == SDL_SCANCODE_KP_DIVIDE) {
        key = {sdl_keys_grey, '/'};
        return true;
    }
    // The caller's key is left as it was.
    return false;
}
