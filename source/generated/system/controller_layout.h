#pragma once
// The controller input module's globals, its four PadReadings and the ControllerRecords, and the
// caller's ControllerFrameInput that the per-frame copy fills.
#include <cstdint>

#include "recomp/memory.h"

namespace generated::system {

// The module's globals (0x218 bytes from 0x8016AE60, cleared at start-up).
inline constexpr uint32_t controller_input_state = 0x8016AE60;
inline constexpr uint32_t controller_input_state_size = 0x218;
// Byte: bit i set while controller i answers (the first byte of the globals).
inline constexpr uint32_t controller_present_mask = controller_input_state;
inline constexpr uint32_t controller_error_mask = 0x8016AE61;  // byte: bit i set when controller i failed
inline constexpr uint32_t controller_count = 0x8016AE62;       // byte: the controllers the update walks
inline constexpr uint32_t controller_read_flags = 0x8016AE63;  // byte
inline constexpr uint8_t read_completed = 0x01;                // a read completed since the last request
inline constexpr uint32_t input_thread_stack = 0x8016AE64;     // 0 until allocated
inline constexpr uint32_t input_thread_stack_size = 0x8016AE68;
inline constexpr uint32_t input_thread_priority = 0x8016AE6C;
inline constexpr uint32_t input_thread = 0x8016AE70;
inline constexpr uint32_t controller_request_queue = 0x8016B020;  // capacity 1
inline constexpr uint32_t controller_request_slot = 0x8016B038;
inline constexpr uint32_t controller_status_array = 0x8016B03C;  // word: the address of the four PadStatus
inline constexpr uint32_t pad_readings = 0x8016B040;             // four PadReadings, the last read
inline constexpr uint32_t button_map_table = 0x8016B058;         // word i: controller i's remap table, 0 = none
inline constexpr uint32_t controller_module_words = 0x8016B068;  // four words, kept 0
inline constexpr uint32_t controller_records = 0x8016B078;
inline constexpr uint32_t controller_record_size = 124;
inline constexpr uint32_t controller_slots = 4;

// PadReading (6 bytes), as the console library's read writes it.
namespace pad_reading {
inline constexpr uint32_t size_of = 6;
inline constexpr uint32_t buttons = 0x0;
inline constexpr uint32_t stick_x = 0x2;  // signed bytes
inline constexpr uint32_t stick_y = 0x3;
inline constexpr uint32_t error = 0x4;  // 0 = none
}  // namespace pad_reading

namespace controller_record {
inline constexpr uint32_t state = 0x00;  // word: 3 while the controller answers
inline constexpr uint32_t held = 0x04;   // halfwords: the button words as read
inline constexpr uint32_t pressed = 0x06;
inline constexpr uint32_t released = 0x08;
inline constexpr uint32_t mapped_held = 0x0A;  // the same through the remap table
inline constexpr uint32_t mapped_pressed = 0x0C;
inline constexpr uint32_t mapped_released = 0x0E;
inline constexpr uint32_t stick_x = 0x10;  // signed bytes, y up positive
inline constexpr uint32_t stick_y = 0x11;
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

inline constexpr uint32_t answering = 3;  // the state of a controller that answers
}  // namespace controller_record

// ControllerFrameInput, the caller's record of one controller's frame (other words are left
// alone).
namespace frame_input {
inline constexpr uint32_t pressed = 0x00;
inline constexpr uint32_t released = 0x02;
inline constexpr uint32_t held = 0x04;
inline constexpr uint32_t mapped_pressed = 0x06;
inline constexpr uint32_t mapped_released = 0x08;
inline constexpr uint32_t mapped_held = 0x0A;
inline constexpr uint32_t stick_x = 0x14;  // floats
inline constexpr uint32_t stick_y = 0x18;
inline constexpr uint32_t controller = 0x24;
}  // namespace frame_input

inline uint32_t controller_record_address(uint32_t controller) {
    return controller_records + controller_record_size * controller;
}

}  // namespace generated::system
