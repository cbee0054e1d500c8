#pragma once
// The console's audio interface and controller calls, answered from the host's audio and
// input callbacks: audio buffers go to the host, whose remaining-frame count answers the
// status and length queries; controller state becomes the console's records, with the stick
// mapped onto the console stick's octagonal gate.
#include <array>
#include <cstdint>

namespace osrt {

// --- audio -------------------------------------------------------------------------------------

inline constexpr uint32_t default_audio_frequency = 48000;

void init_audio();
void set_audio_frequency(uint32_t frequency);
// Hands the buffer (as it lies in console memory) to the host and remembers its length.
void queue_audio_buffer(uint8_t* rdram, uint32_t buffer, uint32_t byte_length);
// True ("full") when more than two buffers are still playing or waiting.
bool get_audio_status();
// Bytes left in the playing buffer, less a latency allowance of 1/120 s.
uint32_t get_audio_remaining_bytes();
// Lockstep pacing (osrt/lockstep.h) answers both queries from a device of its own instead of
// the host's: it starts playing once three buffers are queued, as the host's device does, and
// then plays the frames of one video tick at the game's rate at every tick (the VI Thread calls
// this), never more than it holds.
void play_lockstep_audio_tick();

// --- controllers -------------------------------------------------------------------------------

inline constexpr int max_controllers = 4;
inline constexpr uint8_t controller_error_no_response = 8;

// One controller as the read call reports it.
struct ConsolePad {
    uint16_t buttons;
    int8_t stick_x;
    int8_t stick_y;
    uint8_t error;
};

// Status records (4 bytes each: +0 type, +2 status, +3 error) at `status_array`; `pattern`
// gets bit i for every connected controller i. Returns 0.
int32_t init_controllers(uint8_t* rdram, uint8_t& pattern, uint32_t status_array);
void get_controller_status(uint8_t* rdram, uint32_t status_array);
void read_controller_data(std::array<ConsolePad, max_controllers>& pads);
int32_t set_max_controllers(uint8_t count);
int32_t start_controller_query();
int32_t start_controller_read();

// The host's stick (full deflection 1.0) on the console stick's octagonal gate: 82 along an
// axis, 69 on both axes along a diagonal.
struct ConsoleStick {
    int8_t x;
    int8_t y;
};
ConsoleStick convert_stick(float x, float y);

// --- rumble pak (results are the console's controller-pak codes) ---------------------------------

namespace pak_record {
inline constexpr uint32_t status = 0x00;  // flag 8: rumble initialised
inline constexpr uint32_t queue = 0x04;
inline constexpr uint32_t channel = 0x08;
inline constexpr uint32_t active_bank = 0x65;
}  // namespace pak_record

inline constexpr int32_t pak_ok = 0;
inline constexpr int32_t pak_no_pak = 1;
inline constexpr int32_t pak_no_controller = 4;
inline constexpr int32_t pak_not_initialised = 5;
inline constexpr int32_t pak_device_type = 11;

int32_t init_rumble_pak(uint8_t* rdram, uint32_t queue, uint32_t record, int32_t channel);
int32_t set_rumble(uint8_t* rdram, uint32_t record, bool on);
int32_t start_rumble(uint8_t* rdram, uint32_t record);
int32_t stop_rumble(uint8_t* rdram, uint32_t record);

}  // namespace osrt
