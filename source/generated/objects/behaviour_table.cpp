// The behaviour table's fill: the update, draw and message routine of every object kind that
// has them, written as console code addresses (the walkers resolve them through the function
// lookup). Slots without a routine are not written and keep the 0 they hold from game start.
#include "generated/routines.h"
#include "objects/object_layout.h"
#include "recomp/recomp.h"
#include "system/kind15_layout.h"

using namespace recomp;
using namespace generated::objects;

namespace {

struct BehaviourRow {
    uint32_t kind;
    uint32_t update;
    uint32_t draw;
    uint32_t message;
};

constexpr BehaviourRow behaviour_rows[] = {
    {0, 0x8000AF84, 0, 0x8000B090},           // cameras
    {1, 0x8004D900, 0, 0x8004E0F0},           // player control objects
    {2, 0x800548CC, 0x8005571C, 0x80055E78},  // units
    {3, 0x8006AB58, 0x8006B204, 0x8006B914},  // weapons
    {4, 0x8004E8F0, 0x8004EBF4, 0},           // pickups
    {5, 0x800213B8, 0, 0},                    // effects
    {6, 0x8001BE8C, 0x8001C68C, 0x8001E0B0},  // shapes
    {7, 0x8004B5D8, 0x8004B648, 0x8004BA34},  // ordnance
    {8, 0x8004BC74, 0x8004BE04, 0x8004BE88},  // fragments
    {9, 0x8001E458, 0x8001E674, 0},           // flashes
    // Kinds 10 to 14, 21 to 25 and 27 are objects of the group code, 15 one of the system layer.
    {10, 0x800645E0, 0x80064AE8, 0},
    {11, 0x800656CC, 0x80065800, 0},
    {12, 0x80065CC0, 0x80065D58, 0},
    {13, 0x800626D8, 0x800629A4, 0},
    {14, 0x80066E7C, 0x80068260, 0},
    {15, generated::system::kind15::update_routine, 0, 0},
    {16, 0x80048F34, 0, 0},           // spawn points
    {17, 0x800481F8, 0, 0},           // sliding doors
    {18, 0x800491C4, 0, 0},           // lights
    {19, 0x80022BB0, 0x80022DDC, 0},  // player markers: the update is entered 12 bytes into its code
    {20, 0x8001F69C, 0, 0},           // flag timers
    {21, 0x80064D7C, 0x80064E30, 0},
    {22, 0x80061CC8, 0x80061D54, 0},
    {23, 0x80064F78, 0x8006505C, 0},
    {24, 0x80062F90, 0x8006329C, 0},
    {25, 0x80062B14, 0x80062E20, 0},
    // Kind 26 has no routines: nothing creates it.
    {27, 0x80063814, 0x80063A20, 0},
    {28, 0x800489F8, 0x80048BA8, 0},  // doors
    {29, 0x80023400, 0x80023534, 0},  // player zones
};

void store_slot(uint8_t* rdram, uint32_t kind, uint32_t slot, uint32_t routine) {
    if (routine != 0) {
        store_u32(rdram, behaviour_table + behaviour_entry_size * kind + slot, routine);
    }
}

}  // namespace

extern "C" void func_80047804(uint8_t* rdram, recomp_context*) {
    for (const BehaviourRow& row : behaviour_rows) {
        store_slot(rdram, row.kind, behaviour::update, row.update);
        store_slot(rdram, row.kind, behaviour::draw, row.draw);
        store_slot(rdram, row.kind, behaviour::message, row.message);
    }
}
