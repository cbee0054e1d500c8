// The routines of the code table's entries, each called through the function lookup when its
// code is entered: sixteen choose the single-player game's starting level, the others set game
// flags that the level and display code read.
#include <cstdint>

#include "frontend/hud_layout.h"
#include "frontend/menu_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"

using namespace recomp;
using namespace generated::frontend;
using generated::system::first_body_height;
using generated::system::last_level_flag;
using generated::system::one_player_unit_type;
using generated::system::player_option_bit_25;
using generated::system::player_option_bit_26;
using generated::system::player_option_bit_27;
using generated::system::player_option_bit_30;
using generated::system::player_option_bit_31;
using generated::system::resume_word;
using generated::system::second_body_height;
using generated::system::titles_shown;

namespace {

// The single-player game starts at `level` (the save's reached-level word), as a code chose it.
void choose_level(uint8_t* rdram, uint32_t level) {
    store_u32(rdram, generated::levels::level_reached, level);
    store_u32(rdram, chosen_level_set, 1);
}

}  // namespace

// Code routine: level 1.
extern "C" void func_800388D8(uint8_t* rdram, recomp_context* /*ctx*/) {
    choose_level(rdram, 1);
}
// Code routine: level 2.
extern "C" void func_800388F0(uint8_t* rdram, recomp_context* /*ctx*/) {
    choose_level(rdram, 2);
}
// Code routine: level 3.
extern "C" void func_8003890C(uint8_t* rdram, recomp_context* /*ctx*/) {
    choose_level(rdram, 3);
}
// Code routine: level 4.
extern "C" void func_80038928(uint8_t* rdram, recomp_context* /*ctx*/) {
    choose_level(rdram, 4);
}
// Code routine: level 5.
extern "C" void func_80038944(uint8_t* rdram, recomp_context* /*ctx*/) {
    choose_level(rdram, 5);
}
// Code routine: level 6.
extern "C" void func_80038960(uint8_t* rdram, recomp_context* /*ctx*/) {
    choose_level(rdram, 6);
}
// Code routine: level 7.
extern "C" void func_8003897C(uint8_t* rdram, recomp_context* /*ctx*/) {
    choose_level(rdram, 7);
}
// Code routine: level 8.
extern "C" void func_80038998(uint8_t* rdram, recomp_context* /*ctx*/) {
    choose_level(rdram, 8);
}
// Code routine: level 9.
extern "C" void func_800389B4(uint8_t* rdram, recomp_context* /*ctx*/) {
    choose_level(rdram, 9);
}
// Code routine: level 10.
extern "C" void func_800389D0(uint8_t* rdram, recomp_context* /*ctx*/) {
    choose_level(rdram, 10);
}
// Code routine: level 11.
extern "C" void func_800389EC(uint8_t* rdram, recomp_context* /*ctx*/) {
    choose_level(rdram, 11);
}
// Code routine: level 12.
extern "C" void func_80038A08(uint8_t* rdram, recomp_context* /*ctx*/) {
    choose_level(rdram, 12);
}
// Code routine: level 13.
extern "C" void func_80038A24(uint8_t* rdram, recomp_context* /*ctx*/) {
    choose_level(rdram, 13);
}
// Code routine: level 14.
extern "C" void func_80038A40(uint8_t* rdram, recomp_context* /*ctx*/) {
    choose_level(rdram, 14);
}
// Code routine: level 15.
extern "C" void func_80038A5C(uint8_t* rdram, recomp_context* /*ctx*/) {
    choose_level(rdram, 15);
}
// Code routine: level 16.
extern "C" void func_80038A78(uint8_t* rdram, recomp_context* /*ctx*/) {
    choose_level(rdram, 16);
}

// Code routine: level 16, with the last level's flag set.
extern "C" void func_80038A94(uint8_t* rdram, recomp_context* /*ctx*/) {
    choose_level(rdram, 16);
    store_u32(rdram, last_level_flag, 1);
}

// Code routine: player option bit 31.
extern "C" void func_80038AB8(uint8_t* rdram, recomp_context* /*ctx*/) {
    store_u32(rdram, player_option_bit_31, 1);
}

// Code routine: player option bit 25.
extern "C" void func_80038AC8(uint8_t* rdram, recomp_context* /*ctx*/) {
    store_u32(rdram, player_option_bit_25, 1);
}

// Code routine: player option bit 30.
extern "C" void func_80038AD8(uint8_t* rdram, recomp_context* /*ctx*/) {
    store_u32(rdram, player_option_bit_30, 1);
}

// Code routine: the results screen's resume word.
extern "C" void func_80038AE8(uint8_t* rdram, recomp_context* /*ctx*/) {
    store_u32(rdram, resume_word, 1);
}

// Code routine: player option bit 27.
extern "C" void func_80038AF8(uint8_t* rdram, recomp_context* /*ctx*/) {
    store_u32(rdram, player_option_bit_27, 1);
}

// Code routine: player option bit 26.
extern "C" void func_80038B08(uint8_t* rdram, recomp_context* /*ctx*/) {
    store_u32(rdram, player_option_bit_26, 1);
}

// Code routine: the player's unit type 5.
extern "C" void func_80038B18(uint8_t* rdram, recomp_context* /*ctx*/) {
    store_u32(rdram, one_player_unit_type, 5);
}

// Code routine: the player's unit type 8.
extern "C" void func_80038B28(uint8_t* rdram, recomp_context* /*ctx*/) {
    store_u32(rdram, one_player_unit_type, 8);
}

// Code routine: the player's unit type 9.
extern "C" void func_80038B38(uint8_t* rdram, recomp_context* /*ctx*/) {
    store_u32(rdram, one_player_unit_type, 9);
}

// Code routine: the player's unit type 2.
extern "C" void func_80038B48(uint8_t* rdram, recomp_context* /*ctx*/) {
    store_u32(rdram, one_player_unit_type, 2);
}

// Code routine: the debug readout and the save pages' titles.
extern "C" void func_80038B58(uint8_t* rdram, recomp_context* /*ctx*/) {
    store_u32(rdram, debug_readout, 1);
    store_u32(rdram, titles_shown, 1);
}

// Code routine: the first body height instead of the second.
extern "C" void func_80038B70(uint8_t* rdram, recomp_context* /*ctx*/) {
    store_u32(rdram, first_body_height, 1);
    store_u32(rdram, second_body_height, 0);
}

// Code routine: the second body height instead of the first.
extern "C" void func_80038B88(uint8_t* rdram, recomp_context* /*ctx*/) {
    store_u32(rdram, second_body_height, 1);
    store_u32(rdram, first_body_height, 0);
}
