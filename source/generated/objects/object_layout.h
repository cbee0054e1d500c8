#pragma once
// The object pool: 500 records of 148 bytes, the five lists threaded through their first
// halfwords, the behaviour table of update, draw and message routines per kind, and the
// per-kind enable bytes. Shared by the pool's operations and the walkers over its lists.
#include <cstdint>

#include "recomp/memory.h"

namespace generated::objects {

// The word holding the address of record 0; record i lies at that address + 148 × i.
inline constexpr uint32_t object_pool = 0x801642F8;
inline constexpr uint32_t object_count = 500;
inline constexpr uint32_t object_size = 148;

// GameObject: the header the pool uses; the kind's own fields follow it.
namespace game_object {
inline constexpr uint32_t next = 0x00;    // signed halfword: index of the next record on its list
inline constexpr uint32_t serial = 0x04;  // word stamped at creation, 0 once freed by the walker
inline constexpr uint32_t kind = 0x08;    // word, 0..29
}  // namespace game_object

// List heads: signed halfword record indices, end_of_list for an empty list.
inline constexpr uint32_t free_list = 0x80164180;
inline constexpr uint32_t new_list_a = 0x80164182;
inline constexpr uint32_t active_list_a = 0x801642F0;
inline constexpr uint32_t new_list_b = 0x801642F2;
inline constexpr uint32_t active_list_b = 0x801642FC;
inline constexpr int16_t end_of_list = -1;

// The serial number the next creation stamps (word); never reset.
inline constexpr uint32_t serial_counter = 0x800AA6B0;

// The behaviour table: one entry of three routine addresses per kind, 0 for none.
inline constexpr uint32_t behaviour_table = 0x80164188;
inline constexpr uint32_t kind_count = 30;
inline constexpr uint32_t behaviour_entry_size = 12;
namespace behaviour {
inline constexpr uint32_t update = 0x00;   // a0 object, a1 address of the result word
inline constexpr uint32_t draw = 0x04;     // a0 first view record of the frame, a1 object
inline constexpr uint32_t message = 0x08;  // a0 object, a1 other object or 0, a2 code, a3 0, sp+0x10 0
}  // namespace behaviour

// What an update routine leaves in its result word.
namespace update_result {
inline constexpr uint32_t keep = 0;
inline constexpr uint32_t park = 1;  // move to active list B: drawn and messaged, not updated
inline constexpr uint32_t free = 2;
}  // namespace update_result

// Message codes.
inline constexpr uint32_t message_mission_transition = 1;
// The receiver is credited with destroying the other object (a kill).
inline constexpr uint32_t message_destroyed = 2;

// Enable bytes, rows of one byte per kind; a zero byte keeps the walkers from running the kind.
inline constexpr uint32_t kind_enable = 0x800AA6B4;

inline uint32_t object_address(const uint8_t* rdram, int32_t index) {
    return recomp::load_u32(rdram, object_pool) + object_size * static_cast<uint32_t>(index);
}

// A link is the console address of a list head or of a record's next field; it holds an index.
inline int16_t index_at(const uint8_t* rdram, uint32_t link) {
    return recomp::load_s16(rdram, link);
}
inline void set_index_at(uint8_t* rdram, uint32_t link, int16_t index) {
    recomp::store_u16(rdram, link, static_cast<uint16_t>(index));
}

// Puts record `index` (at `record`) at the head of the list whose head is at `head`.
inline void push_on_list(uint8_t* rdram, uint32_t head, int16_t index, uint32_t record) {
    set_index_at(rdram, record + game_object::next, index_at(rdram, head));
    set_index_at(rdram, head, index);
}

// Takes record `index` (at `record`) off the list through `link`, clears its serial and puts it
// on the free list.
inline void free_record(uint8_t* rdram, uint32_t link, int16_t index, uint32_t record) {
    recomp::store_u32(rdram, record + game_object::serial, 0);
    set_index_at(rdram, link, index_at(rdram, record + game_object::next));
    push_on_list(rdram, free_list, index, record);
}

inline uint32_t behaviour_routine(const uint8_t* rdram, uint32_t kind, uint32_t slot) {
    return recomp::load_u32(rdram, behaviour_table + behaviour_entry_size * kind + slot);
}

inline bool kind_enabled(const uint8_t* rdram, uint32_t row, uint32_t kind) {
    return recomp::load_u8(rdram, kind_enable + kind_count * row + kind) != 0;
}

}  // namespace generated::objects
