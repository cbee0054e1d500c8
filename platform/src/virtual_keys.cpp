/*
 * Translates SDL keycodes into Windows virtual-key codes. virtual_key_from_sdl computes a code by
 * offset for runs of keys that are consecutive in both numberings, then falls back to a switch for
 * the rest, where 0 means no match. side_independent_modifier works on the resulting code, not on
 * the SDL key, so it is applied second: right Ctrl first becomes 0xA3, and that becomes 0x11.
 */
#include "virtual_keys.h"

namespace platform {
namespace {

// Keys outside the contiguous ranges below.
int virtual_key_of_named_key(SDL_Keycode key) {
    switch (key) {
        case SDLK_BACKSPACE:
            return 0x08;
        case SDLK_TAB:
            return 0x09;
        case SDLK_CLEAR:
            return 0x0C;
        case SDLK_RETURN:
            return 0x0D;
        // Both Enter keys give 0x0D, so the mapping cannot be reversed to tell them apart.
        case SDLK_KP_ENTER:
            return 0x0D;
        case SDLK_PAUSE:
            return 0x13;
        case SDLK_CAPSLOCK:
            return 0x14;
        case SDLK_ESCAPE:
            return 0x1B;
        case SDLK_SPACE:
            return 0x20;
        case SDLK_PAGEUP:
            return 0x21;
        case SDLK_PAGEDOWN:
            return 0x22;
        case SDLK_END:
            return 0x23;
        case SDLK_HOME:
            return 0x24;
        case SDLK_LEFT:
            return 0x25;
        case SDLK_UP:
            return 0x26;
        case SDLK_RIGHT:
            return 0x27;
        case SDLK_DOWN:
            return 0x28;
        case SDLK_SELECT:
            return 0x29;
        case SDLK_PRINTSCREEN:
            return 0x2C;
        case SDLK_INSERT:
            return 0x2D;
        case SDLK_DELETE:
            return 0x2E;
        case SDLK_HELP:
            return 0x2F;
        case SDLK_LGUI:
            return 0x5B;
        case SDLK_RGUI:
            return 0x5C;
        case SDLK_APPLICATION:
            return 0x5D;
        case SDLK_SLEEP:
            return 0x5F;
        // SDL numbers keypad 0 after keypad 9, while Windows puts it before keypad 1, so it cannot
        // join the keypad range in virtual_key_from_sdl.
        case SDLK_KP_0:
            return 0x60;
        case SDLK_KP_MULTIPLY:
            return 0x6A;
        case SDLK_KP_PLUS:
            return 0x6B;
        case SDLK_KP_MINUS:
            return 0x6D;
        case SDLK_KP_PERIOD:
            return 0x6E;
        case SDLK_KP_DIVIDE:
            return 0x6F;
        case SDLK_NUMLOCKCLEAR:
            return 0x90;
        case SDLK_SCROLLLOCK:
            return 0x91;
        case SDLK_LSHIFT:
            return 0xA0;
        case SDLK_RSHIFT:
            return 0xA1;
        case SDLK_LCTRL:
            return 0xA2;
        case SDLK_RCTRL:
            return 0xA3;
        case SDLK_LALT:
            return 0xA4;
        case SDLK_RALT:
            return 0xA5;
        case SDLK_AUDIOMUTE:
            return 0xAD;
        case SDLK_VOLUMEDOWN:
            return 0xAE;
        case SDLK_VOLUMEUP:
            return 0xAF;
        case SDLK_AUDIONEXT:
            return 0xB0;
        case SDLK_AUDIOPREV:
            return 0xB1;
        case SDLK_AUDIOSTOP:
            return 0xB2;
        case SDLK_AUDIOPLAY:
            return 0xB3;
        // Punctuation is matched by the character SDL reports for the key, not by its physical
        // position.
        case SDLK_SEMICOLON:
            return 0xBA;
        case SDLK_EQUALS:
            return 0xBB;
        case SDLK_COMMA:
            return 0xBC;
        case SDLK_MINUS:
            return 0xBD;
        case SDLK_PERIOD:
            return 0xBE;
        case SDLK_SLASH:
            return 0xBF;
        case SDLK_BACKQUOTE:
            return 0xC0;
        case SDLK_LEFTBRACKET:
            return 0xDB;
        case SDLK_BACKSLASH:
            return 0xDC;
        case SDLK_RIGHTBRACKET:
            return 0xDD;
        case SDLK_QUOTE:
            return 0xDE;
        default:
            return 0;
    }
}

}  // namespace

int virtual_key_from_sdl(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) {
        // SDL's letter keycodes are lower-case ASCII while Windows uses the upper-case values, so
        // 's' becomes 0x53.
        return 'A' + (key - SDLK_a);
    }
    if (key >= SDLK_0 && key <= SDLK_9) {
        return '0' + (key - SDLK_0);
    }
    if (key >= SDLK_F1 && key <= SDLK_F12) {
        return 0x70 + (key - SDLK_F1);
    }
    // SDL leaves a gap between F12 and F13, so one range over F1 to F24 would give wrong codes.
    // Windows has no gap: F12 is 0x7B and F13 is 0x7C.
    if (key >= SDLK_F13 && key <= SDLK_F24) {
        return 0x7C + (key - SDLK_F13);
    }
    // Starts at keypad 1, hence base 0x61; keypad 9 gives 0x69.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) {
        return 0x61 + (key - SDLK_KP_1);
    }
    return virtual_key_of_named_key(key);
}

// virtual_key_from_sdl yields only the sided codes, so the generic ones have to come from here.
int side_independent_modifier(int virtual_key) {
    switch (virtual_key) {
        case 0xA0:
        case 0xA1:
            return 0x10;
        case 0xA2:
        case 0xA3:
            return 0x11;
        case 0xA4:
        case 0xA5:
            return 0x12;
        default:
            return 0;
    }
}

}  // namespace platform
