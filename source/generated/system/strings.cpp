// The game's string routines on NUL-terminated byte strings in console memory. None of them
// checks bounds.
#include "generated/routines.h"
#include "recomp/recomp.h"

using namespace recomp;

// Length of the NUL-terminated string at a0; 0 for address 0.
extern "C" void func_8007B790(uint8_t* rdram, recomp_context* ctx) {
    uint32_t string = argument(rdram, ctx, 0);
    uint32_t length = 0;
    if (string != 0) {
        while (load_u8(rdram, string + length) != 0) {
            ++length;
        }
    }
    set_result(ctx, length);
}

// Copies the string at a1 with its NUL to a0; returns a0.
extern "C" void func_8007B7BC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t destination = argument(rdram, ctx, 0);
    uint32_t source = argument(rdram, ctx, 1);
    for (uint32_t i = 0;; ++i) {
        uint8_t byte = load_u8(rdram, source + i);
        store_u8(rdram, destination + i, byte);
        if (byte == 0) {
            break;
        }
    }
    set_result(ctx, destination);
}

// Compares the strings at a0 and a1: the difference of the first bytes that differ (as
// unsigned bytes, a0's minus a1's), 0 when the strings are equal.
extern "C" void func_8007B82C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t a = argument(rdram, ctx, 0);
    uint32_t b = argument(rdram, ctx, 1);
    while (load_u8(rdram, a) == load_u8(rdram, b) && load_u8(rdram, a) != 0) {
        ++a;
        ++b;
    }
    set_result(ctx, static_cast<uint32_t>(load_u8(rdram, a) - load_u8(rdram, b)));
}

// Address of the first byte in the string at a0 equal to a1's low byte; the NUL's address
// for character 0; 0 when absent or for address 0.
extern "C" void func_8007B8E0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t string = argument(rdram, ctx, 0);
    uint8_t character = static_cast<uint8_t>(argument(rdram, ctx, 1));
    if (string != 0) {
        for (;; ++string) {
            uint8_t byte = load_u8(rdram, string);
            if (byte == character) {
                set_result(ctx, string);
                return;
            }
            if (byte == 0) {
                break;
            }
        }
    }
    set_result(ctx, 0);
}

// a0 in lower case when it is "A" to "Z", else unchanged.
extern "C" void func_8007B930(uint8_t* rdram, recomp_context* ctx) {
    uint32_t character = argument(rdram, ctx, 0);
    set_result(ctx, character >= 'A' && character <= 'Z' ? character + ('a' - 'A') : character);
}

// a0 in upper case when it is "a" to "z", else unchanged.
extern "C" void func_8007B948(uint8_t* rdram, recomp_context* ctx) {
    uint32_t character = argument(rdram, ctx, 0);
    set_result(ctx, character >= 'a' && character <= 'z' ? character - ('a' - 'A') : character);
}
