#pragma once
// The things the level's rules name, planted for tests of the conditions and actions: unit
// objects in the active unit list, group units, unit and group entries, sliding doors, players,
// zones and world records. The look-ups of units, group units and their entries are the game's
// own, over what the test planted: group units go into the game's group object list, group
// entries into the level's array.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "call_log.h"
#include "recomp/recomp.h"

namespace generated_test::trigger_things {

// Target kinds.
inline constexpr uint32_t world_kind = 0, world_entry_kind = 1, door_kind = 2, spawn_kind = 3, unit_kind = 8,
                          group_kind = 11, world_record_kind = 13, player_kind = 14, world_kind_15 = 15;

// Level tables (GameState words) and game words.
inline constexpr uint32_t unit_entry_table = 0x80101488;
inline constexpr uint32_t group_entry_table = 0x8010148C;
inline constexpr uint32_t door_list = 0x80101494;
inline constexpr uint32_t spawn_point_list = 0x80101498;
inline constexpr uint32_t world_table = 0x8010149C;
inline constexpr uint32_t zone_table = 0x801014A4;
inline constexpr uint32_t active_units = 0x801670A0;
inline constexpr uint32_t active_unit_count = 0x80167154;
inline constexpr uint32_t player_objects = 0x801643D0;
inline constexpr uint32_t player_count = 0x800AADAC;
inline constexpr uint32_t scene_active = 0x80163BA8;
inline constexpr uint32_t group_object_list = 0x8016A100;
inline constexpr uint32_t group_object_count = 0x8016A1B4;

// Where the planted things go.
inline constexpr uint32_t units = 0x80400000;        // 0x100 bytes each
inline constexpr uint32_t group_units = 0x80410000;  // 0x100 bytes each
inline constexpr uint32_t links = 0x80420000;        // 160-byte link records
inline constexpr uint32_t zones = 0x80430000;
inline constexpr uint32_t doors = 0x80431000;
inline constexpr uint32_t players = 0x80432000;  // 0x100 bytes each
inline constexpr uint32_t inputs = 0x80433000;   // 0x40 bytes each
inline constexpr uint32_t cameras = 0x80434000;  // 0x400 bytes each
inline constexpr uint32_t worlds = 0x80436000;
inline constexpr uint32_t unit_entries = 0x80437000;
inline constexpr uint32_t group_entries = 0x80438000;
inline constexpr uint32_t spawn_points = 0x80439000;
inline constexpr uint32_t unit_types = 0x8043A000;
// A display list holding only its end: world record 0's, so that the world queries (the ground
// search of a unit's movement start) have a list to walk.
inline constexpr uint32_t empty_world_list = 0x8043B000;

// Unit object fields.
inline constexpr uint32_t position = 0x0C, state = 0x34, flags = 0x38, value = 0x3C, linked = 0x50, behaviour = 0x54,
                          link = 0x5C, target = 0x6C, team = 0x78, id = 0x84, slot = 0x88, hit_points = 0x8A,
                          side_byte = 0x8C;
inline constexpr uint32_t player_unit = 0x80000000, counted = 0x10000000;
// Group unit fields.
inline constexpr uint32_t group_value = 0x24, group_type = 0x38, group_behaviour = 0x3C, group_link = 0x44,
                          group_id = 0x68;

struct Point {
    float x, y, z;
};

inline void store_point(uint8_t* rdram, uint32_t address, Point p) {
    recomp::store_f32(rdram, address, p.x);
    recomp::store_f32(rdram, address + 4, p.y);
    recomp::store_f32(rdram, address + 8, p.z);
}
inline Point load_point(const uint8_t* rdram, uint32_t address) {
    return {recomp::load_f32(rdram, address), recomp::load_f32(rdram, address + 4),
            recomp::load_f32(rdram, address + 8)};
}
inline bool operator==(Point a, Point b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Zone 2 of the table: the box from (0, 0, 0) to (10, 10, 10); zone 0 lies far away.
inline constexpr uint32_t zone = 2;
inline constexpr Point inside{5.0f, 5.0f, 5.0f};
inline constexpr Point outside{5.0f, 5.0f, 20.0f};

class Things {
public:
    // Points the level's tables at the planted things (zones, entries, doors, world records,
    // spawn points) in the console memory the test set up; one player.
    void plant(uint8_t* rdram) {
        rdram_ = rdram;
        using recomp::store_u32;
        store_u32(rdram, zone_table, zones);
        store_point(rdram, zones + 24 * zone, {0.0f, 0.0f, 0.0f});
        store_point(rdram, zones + 24 * zone + 12, {10.0f, 10.0f, 10.0f});
        store_point(rdram, zones, {1000.0f, 1000.0f, 1000.0f});
        store_point(rdram, zones + 12, {1001.0f, 1001.0f, 1001.0f});
        store_u32(rdram, unit_entry_table, unit_entries);
        store_u32(rdram, group_entry_table, group_entries);
        store_u32(rdram, door_list, doors);
        store_u32(rdram, world_table, worlds);
        store_u32(rdram, empty_world_list, 0xDF000000);
        store_u32(rdram, worlds + 0x04, empty_world_list);
        store_u32(rdram, spawn_point_list, spawn_points);
        store_u32(rdram, player_count, 1);
        // Unit type 0, the type of every planted unit: body size 1.
        store_u32(rdram, 0x800AC3C0, unit_types);
        recomp::store_f32(rdram, unit_types + 0x08, 1.0f);
    }

    // Unit object k with an id, place, flag word and team, in the active unit list, holding unit
    // slot k (its animation record, anim_record(k)); its link record (k) too unless `linked` is
    // false.
    uint32_t unit(uint32_t k, uint32_t unit_id, Point p = outside, uint32_t flag_word = counted, uint32_t side = 1,
                  bool linked = true) {
        using recomp::store_u32;
        uint32_t u = units + 0x100 * k;
        recomp::fill_console(rdram_, u, 0, 0x100);
        store_point(rdram_, u + position, p);
        store_u32(rdram_, u + flags, flag_word);
        store_u32(rdram_, u + team, side);
        recomp::store_u16(rdram_, u + id, static_cast<uint16_t>(unit_id));
        recomp::store_u8(rdram_, u + slot, static_cast<uint8_t>(k));
        store_u32(rdram_, u + link, linked ? link_record(k) : 0);
        uint32_t count = recomp::load_u32(rdram_, active_unit_count);
        store_u32(rdram_, active_units + 4 * count, u);
        store_u32(rdram_, active_unit_count, count + 1);
        return u;
    }
    static uint32_t link_record(uint32_t k) {
        return links + 160 * k;
    }
    static constexpr uint32_t anim_record(uint32_t k) {
        return 0x80167190 + 236 * k;
    }

    // Group unit k with an id and place, of type 1, appended to the group object list.
    uint32_t group_unit(uint32_t k, uint32_t unit_id, Point p = outside, bool linked = true) {
        uint32_t g = group_units + 0x100 * k;
        recomp::fill_console(rdram_, g, 0, 0x100);
        store_point(rdram_, g + position, p);
        recomp::store_u32(rdram_, g + group_type, 1);
        recomp::store_u16(rdram_, g + group_id, static_cast<uint16_t>(unit_id));
        recomp::store_u32(rdram_, g + group_link, linked ? link_record(40 + k) : 0);
        uint32_t count = recomp::load_u32(rdram_, group_object_count);
        recomp::store_u32(rdram_, group_object_list + 4 * count, g);
        recomp::store_u32(rdram_, group_object_count, count + 1);
        return g;
    }
    static uint32_t group_link_record(uint32_t k) {
        return link_record(40 + k);
    }

    // Unit entry k (64 bytes) and group entry k (60 bytes, of type 1) with an id and state word;
    // each table ends at the first entry whose type word is 0, so entries are planted from 0 on.
    uint32_t unit_entry(uint32_t k, uint32_t entry_id, uint32_t state_word) {
        uint32_t e = unit_entries + 64 * k;
        recomp::store_u32(rdram_, e, 1);  // the entry's type
        recomp::store_u32(rdram_, e + 4, entry_id);
        recomp::store_u32(rdram_, e + 0x38, state_word);
        return e;
    }
    uint32_t group_entry(uint32_t k, uint32_t entry_id, uint32_t state_word) {
        uint32_t e = group_entries + 60 * k;
        recomp::store_u32(rdram_, e, 1);  // the entry's type
        recomp::store_u32(rdram_, e + 8, entry_id);
        recomp::store_u32(rdram_, e + 0x18, state_word);
        return e;
    }

    // Sliding door k of the level's list (52 bytes, ended by a zero word) with an id, state and
    // closed position.
    uint32_t door(uint32_t k, uint32_t door_id, uint32_t door_state, Point p = outside) {
        uint32_t d = doors + 52 * k;
        recomp::store_u32(rdram_, d, 1);
        recomp::store_u32(rdram_, d + 8, (door_state << 27) | 0x0155AAAA);
        store_point(rdram_, d + 0x0C, p);
        recomp::store_u32(rdram_, d + 0x2C, door_id);
        recomp::store_u32(rdram_, d + 52, 0);
        return d;
    }

    // Player k's control object with an id (+0x3C), its unit (0 for none), input and camera
    // records; counted in player_count.
    uint32_t player(uint32_t k, uint32_t player_id, uint32_t unit_object) {
        using recomp::store_u32;
        uint32_t p = players + 0x100 * k;
        store_u32(rdram_, player_objects + 4 * k, p);
        store_u32(rdram_, p + 0x3C, player_id);
        store_u32(rdram_, p + 0x18, unit_object);
        store_u32(rdram_, p + 0x1C, inputs + 0x40 * k);
        store_u32(rdram_, p + 0x20, cameras + 0x400 * k);
        recomp::store_u8(rdram_, p + 0x74, static_cast<uint8_t>(k));
        if (recomp::load_u32(rdram_, player_count) < k + 1) {
            store_u32(rdram_, player_count, k + 1);
        }
        return p;
    }

    // World record n: its state in bits 0-1 of byte +32 (the other bits set).
    uint32_t world_record(uint32_t n, uint8_t record_state) {
        uint32_t w = worlds + 44 * n;
        recomp::store_u8(rdram_, w + 32, static_cast<uint8_t>(0xFC | record_state));
        return w;
    }

private:
    uint8_t* rdram_ = nullptr;
};

}  // namespace generated_test::trigger_things
