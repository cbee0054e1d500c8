#pragma once
// The controller records and what the controller code keeps beside them.
#include <cstdint>

#include "recomp/memory.h"

namespace generated::system {

// ControllerRecord i of the four controllers, and what the controller code keeps beside them.
inline constexpr uint32_t controller_present_mask = 0x8016AE60;  // byte: bit i set while controller i answers
inline constexpr uint32_t button_map_table = 0x8016B058;         // word i: controller i's remap table, 0 = none
inline constexpr uint32_t controller_records = 0x8016B078;
inline constexpr uint32_t controller_record_size = 124;

namespace controller_record {
inline constexpr uint32_t stick_centre_x = 0x12;  // signed bytes, each pair x then y
inline constexpr uint32_t stick_centre_y = 0x13;
inline constexpr uint32_t stick_minimum_x = 0x14;
inline constexpr uint32_t stick_minimum_y = 0x15;
inline constexpr uint32_t stick_maximum_x = 0x16;
inline constexpr uint32_t stick_maximum_y = 0x17;
inline constexpr uint32_t dead_zone = 0x18;
// Halfword k of each belongs to button bit 1 << k.
inline constexpr uint32_t auto_repeat_countdown = 0x1A;
inline constexpr uint32_t auto_repeat_first_delay = 0x3A;
inline constexpr uint32_t auto_repeat_interval = 0x5A;
}  // namespace controller_record

inline uint32_t controller_record_address(uint32_t controller) {
    return controller_records + controller_record_size * controller;
}

}  // namespace generated::system
