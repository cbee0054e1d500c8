/*
 * Answers the game's controller and rumble calls through the host's input callbacks, writing
 * results to console memory or the caller's pads. init_controllers or set_max_controllers must run
 * first, since the status and read loops cover controller_count entries and that starts at 0. The
 * start functions send the serial-interface message at once; the data itself is fetched by the
 * later status or read call. Rumble works on a record that init_rumble_pak must have marked ready.
 */
#include <algorithm>
#include <atomic>
#include <cmath>

#include "osrt/audio_input.h"
#include "osrt/callbacks.h"
#include "osrt/events.h"
#include "recomp/memory.h"

namespace osrt {
namespace {

// The number of controllers the game reads: 0 until it initialises them.
std::atomic<int> controller_count = 0;

namespace status_record {
// Bytes per record: a two-byte type, then status and error. Controller 2's record starts at offset
// 8, with its error byte at 11.
inline constexpr uint32_t size = 4;
inline constexpr uint32_t type = 0;
inline constexpr uint32_t status = 2;
inline constexpr uint32_t error = 3;
}  // namespace status_record

inline constexpr uint32_t device_standard_controller = 1;
inline constexpr uint32_t accessory_rumble_pak = 1;
inline constexpr uint16_t controller_type_standard = 5;
inline constexpr uint32_t pak_status_rumble_ready = 8;  // the "rumble initialised" flag value

// Fills the status records; returns the bit pattern of the connected controllers.
uint8_t fill_status_records(uint8_t* rdram, uint32_t status_array) {
    uint8_t pattern = 0;
    const auto device_info = callbacks().input.get_connected_device_info;
    for (int i = 0; i < controller_count; ++i) {
        uint32_t record = status_array + static_cast<uint32_t>(i) * status_record::size;
        if (device_info == nullptr) {
            recomp::store_u8(rdram, record + status_record::error, controller_error_no_response);
            continue;
        }
        ConnectedDeviceInfo info = device_info(i);
        if (info.device == 0) {
            // Only the error byte is written for a missing controller; type and status keep their
            // old contents, so they mean nothing while the error is set.
            recomp::store_u8(rdram, record + status_record::error, controller_error_no_response);
            continue;
        }
        recomp::store_u16(rdram, record + status_record::type,
                          info.device == device_standard_controller ? controller_type_standard : 0);
        recomp::store_u8(rdram, record + status_record::status, info.accessory != 0 ? 1 : 0);
        recomp::store_u8(rdram, record + status_record::error, 0);
        // Controllers 0 and 2 connected give 1 | 4 = 5. A device of another kind still gets its
        // bit, with type 0.
        pattern |= static_cast<uint8_t>(1u << i);
    }
    return pattern;
}

}  // namespace

int32_t init_controllers(uint8_t* rdram, uint8_t& pattern, uint32_t status_array) {
    controller_count = max_controllers;
    pattern = fill_status_records(rdram, status_array);
    return 0;
}

void get_controller_status(uint8_t* rdram, uint32_t status_array) {
    fill_status_records(rdram, status_array);
}

// Maps a host stick position into an eight-sided range that reaches about 82 along an axis and 69
// on both axes at a diagonal. The law of sines gives the distance to the straight edge between
// those corners at the stick's angle, and the radius, capped at 1, scales it: (1, 1) gives (69,
// 69), and a centred stick gives (0, 0).
ConsoleStick convert_stick(float x, float y) {
    float radius = std::sqrt(x * x + y * y);
    float angle = std::atan2(y, x);
    // The angle to the nearest axis, 0..pi/4.
    float to_axis = std::fmod(angle + 6.2831855f, 1.5707964f);
    // Mirrors the angle about the diagonal: 60 degrees becomes 30.
    if (to_axis > 0.7853982f) {
        to_axis = 1.5707964f - to_axis;
    }
    float scale = 82.0f * std::sin(1.3941457f) / std::sin(3.1415927f - to_axis - 1.3941457f) * std::min(radius, 1.0f);
    // The cast to int drops the fraction towards zero; the values stay within about 82 either way,
    // so they fit int8_t.
    return {static_cast<int8_t>(static_cast<int>(std::cos(angle) * scale)),
            static_cast<int8_t>(static_cast<int>(std::sin(angle) * scale))};
}

void read_controller_data(std::array<ConsolePad, max_controllers>& pads) {
    const auto get_input = callbacks().input.get_input;
    for (int i = 0; i < controller_count; ++i) {
        uint16_t buttons = 0;
        float x = 0.0f;
        float y = 0.0f;
        if (get_input != nullptr && get_input(i, &buttons, &x, &y)) {
            ConsoleStick stick = convert_stick(x, y);
            pads[i] = {buttons, stick.x, stick.y, 0};
        } else {
            // Buttons and stick keep whatever the caller passed in; only the error shows that they
            // are not fresh.
            pads[i].error = controller_error_no_response;
        }
    }
}

int32_t set_max_controllers(uint8_t count) {
    // Capped because read_controller_data uses this count to index pads, which has max_controllers
    // entries.
    controller_count = std::min<int>(count, max_controllers);
    return 0;
}

int32_t start_controller_query() {
    send_si_message();
    return 0;
}

int32_t start_controller_read() {
    if (callbacks().input.poll_input != nullptr) {
        callbacks().input.poll_input();
    }
    // Sent after polling, so a thread woken by the message reads the new input.
    send_si_message();
    return 0;
}

int32_t init_rumble_pak(uint8_t* rdram, uint32_t queue, uint32_t record, int32_t channel) {
    recomp::store_u32(rdram, record + pak_record::queue, queue);
    recomp::store_u32(rdram, record + pak_record::channel, static_cast<uint32_t>(channel));
    recomp::store_u8(rdram, record + pak_record::active_bank, 0xFF);
    // Stays 0 until every check below has passed, so set_rumble refuses a record whose
    // initialisation failed.
    recomp::store_u32(rdram, record + pak_record::status, 0);
    const auto device_info = callbacks().input.get_connected_device_info;
    if (device_info == nullptr) {
        return pak_no_controller;
    }
    ConnectedDeviceInfo info = device_info(channel);
    if (info.device != device_standard_controller) {
        return pak_no_controller;
    }
    if (info.accessory == 0) {
        return pak_no_pak;
    }
    if (info.accessory != accessory_rumble_pak) {
        return pak_device_type;
    }
    recomp::store_u32(rdram, record + pak_record::status, pak_status_rumble_ready);
    return pak_ok;
}

int32_t set_rumble(uint8_t* rdram, uint32_t record, bool on) {
    if ((recomp::load_u32(rdram, record + pak_record::status) & pak_status_rumble_ready) == 0) {
        return pak_not_initialised;
    }
    if (callbacks().input.set_rumble != nullptr) {
        callbacks().input.set_rumble(static_cast<int>(recomp::load_u32(rdram, record + pak_record::channel)), on);
    }
    return pak_ok;
}

int32_t start_rumble(uint8_t* rdram, uint32_t record) {
    return set_rumble(rdram, record, true);
}
int32_t stop_rumble(uint8_t* rdram, uint32_t record) {
    return set_rumble(rdram, record, false);
}

}  // namespace osrt
