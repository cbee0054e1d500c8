// The audio start-up: the sound banks are found or loaded from the cartridge's files into bump
// memory, the music and sound-effect player is initialised with its configuration record, the
// banks are installed, and the music buffer is sized for the largest track.
#include <iterator>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "sound/music_player_layout.h"
#include "system/audio_layout.h"
#include "system/file_layer_layout.h"
#include "system/scheduler_layout.h"

using namespace recomp;
using namespace generated::system;
namespace player_config = generated::sound::music_player_config;

namespace {

constexpr uint32_t bank_alignment = 64;
constexpr uint32_t music_buffer_alignment = 16;
constexpr uint32_t music_buffer_margin = 16;
constexpr uint16_t no_track_requested = 0xFFFF;

constexpr uint32_t player_voiced_channels = 40;
constexpr uint32_t player_voice_priority = 12;
constexpr uint32_t player_audio_memory_size = 0x32040;
constexpr uint32_t player_request_ring_length = 64;
constexpr uint32_t player_settings[] = {256, 22050, 4096, 1, 48, 2048};

// The start-up's frame: the file record, a scratch word, the lookup's two out-words, the
// configuration record.
namespace audio_startup_frame {
constexpr uint32_t record = 0x10;
constexpr uint32_t scratch = record + file_handle::size_of;
constexpr uint32_t lookup_address = scratch + 4;
constexpr uint32_t lookup_size = lookup_address + 4;
constexpr uint32_t config = 0x68;
constexpr uint32_t size = 0xB0;  // the game's frame
}  // namespace audio_startup_frame

uint32_t take_bump_memory(uint8_t* rdram, recomp_context* ctx, uint32_t size, uint32_t alignment) {
    return call_routine(rdram, ctx, func_8007C10C, size, alignment);
}

// The cartridge address of the file at `path` (the lookup's result is not looked at).
uint32_t cartridge_address_of(uint8_t* rdram, recomp_context* ctx, const StackFrame& frame, uint32_t path) {
    uint32_t address = frame.address(audio_startup_frame::lookup_address);
    call_routine(rdram, ctx, func_8007A97C, path, address, frame.address(audio_startup_frame::lookup_size), 0);
    return load_u32(rdram, address);
}

// Loads the packed file at `path` unpacked into bump memory; the packed copy it is read into
// first is given back afterwards. The unpacked data's address.
uint32_t load_packed_file(uint8_t* rdram, recomp_context* ctx, const StackFrame& frame, uint32_t path) {
    uint32_t record = frame.address(audio_startup_frame::record);
    uint32_t size = open_file(rdram, ctx, record, path);
    uint32_t unpacked_size = read_unpacked_size(rdram, ctx, record, frame.address(audio_startup_frame::scratch));
    uint32_t destination = take_bump_memory(rdram, ctx, unpacked_size, bank_alignment);
    uint32_t packed = take_bump_memory(rdram, ctx, size, bank_alignment);
    read_and_unpack(rdram, ctx, record, size, unpacked_size, packed, destination);
    call_routine(rdram, ctx, func_8007C1BC, packed);
    return destination;
}

// Reads the file at `path` whole into bump memory; its address.
uint32_t load_raw_file(uint8_t* rdram, recomp_context* ctx, const StackFrame& frame, uint32_t path) {
    uint32_t record = frame.address(audio_startup_frame::record);
    uint32_t size = open_file(rdram, ctx, record, path);
    uint32_t buffer = take_bump_memory(rdram, ctx, size, bank_alignment);
    call_routine(rdram, ctx, func_80076A8C, record, buffer, size);
    call_routine(rdram, ctx, func_800768DC, record);
    return buffer;
}

void fill_player_config(uint8_t* rdram, uint32_t config, uint32_t audio_memory, uint32_t sample_bank,
                        uint32_t sample_data, uint32_t sequence_bank) {
    store_u32(rdram, config + player_config::flags, 0);
    store_u32(rdram, config + player_config::voiced_channels, player_voiced_channels);
    store_u32(rdram, config + player_config::scheduler, rcp_scheduler);
    store_u32(rdram, config + player_config::voice_priority, player_voice_priority);
    store_u32(rdram, config + player_config::audio_memory, audio_memory);
    store_u32(rdram, config + player_config::audio_memory_size, player_audio_memory_size);
    store_u32(rdram, config + player_config::sample_bank, sample_bank);
    store_u32(rdram, config + player_config::sample_data, sample_data);
    store_u32(rdram, config + player_config::effect_bank, sequence_bank);
    store_u32(rdram, config + player_config::request_ring_length, player_request_ring_length);
    for (uint32_t i = 0; i < std::size(player_settings); ++i) {
        store_u32(rdram, config + player_config::settings + 4 * i, player_settings[i]);
    }
}

// The largest track: a packed track counts with its unpacked size, any other with its file's.
uint32_t largest_track_size(uint8_t* rdram, recomp_context* ctx, const StackFrame& frame) {
    uint32_t record = frame.address(audio_startup_frame::record);
    uint32_t largest = 0;
    for (uint32_t track = 1; track <= track_count; ++track) {
        uint32_t entry = track_entry_address(track);
        uint32_t size = open_file(rdram, ctx, record, load_u32(rdram, entry + track_entry::path));
        if (load_u32(rdram, entry + track_entry::packed) != 0) {
            size = read_unpacked_size(rdram, ctx, record, frame.address(audio_startup_frame::scratch));
        }
        call_routine(rdram, ctx, func_800768DC, record);
        largest = size > largest ? size : largest;
    }
    return largest;
}

}  // namespace

// The audio start-up (a0 a cartridge-resident file whose address the player's first bank
// takes for its samples, a1 that packed bank, a2 a raw file for the player's sequence bank or
// 0, a3 the cartridge-resident file of the effect bank's samples, stack words: the packed
// effect bank, the packed second bank, the song number). Every path but a1 may be 0.
extern "C" void func_800032C0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t samples_path = argument(rdram, ctx, 0);
    uint32_t bank_path = argument(rdram, ctx, 1);
    uint32_t sequence_path = argument(rdram, ctx, 2);
    uint32_t effect_samples_path = argument(rdram, ctx, 3);
    uint32_t effect_bank_path = argument(rdram, ctx, 4);
    uint32_t second_bank_path = argument(rdram, ctx, 5);
    uint32_t song = argument(rdram, ctx, 6);
    StackFrame frame(rdram, ctx, audio_startup_frame::size);

    uint32_t samples = samples_path != 0 ? cartridge_address_of(rdram, ctx, frame, samples_path) : 0;
    uint32_t bank = bank_path != 0 ? load_packed_file(rdram, ctx, frame, bank_path) : 0;
    uint32_t sequence_bank = sequence_path != 0 ? load_raw_file(rdram, ctx, frame, sequence_path) : 0;
    uint32_t effect_samples =
        effect_samples_path != 0 ? cartridge_address_of(rdram, ctx, frame, effect_samples_path) : 0;
    store_u32(rdram, effect_bank, effect_bank_path != 0 ? load_packed_file(rdram, ctx, frame, effect_bank_path) : 0);
    store_u32(rdram, second_bank, second_bank_path != 0 ? load_packed_file(rdram, ctx, frame, second_bank_path) : 0);

    uint32_t audio_memory = take_bump_memory(rdram, ctx, player_audio_memory_size, bank_alignment);
    uint32_t config = frame.address(audio_startup_frame::config);
    fill_player_config(rdram, config, audio_memory, bank, samples, sequence_bank);
    call_routine(rdram, ctx, func_8007CC2C, config);

    call_routine(rdram, ctx, func_8007D7A4, load_u32(rdram, effect_bank), effect_samples);
    call_routine(rdram, ctx, func_8007D96C, load_u32(rdram, second_bank));
    call_routine(rdram, ctx, func_8007D8E0, song);
    call_routine(rdram, ctx, func_8007CEB4, music_channels, 0);
    call_routine(rdram, ctx, func_8007CEB4, effect_channels, 0);

    uint32_t buffer_size = largest_track_size(rdram, ctx, frame) + music_buffer_margin;
    store_u32(rdram, music_buffer_size, buffer_size);
    store_u32(rdram, music_buffer, take_bump_memory(rdram, ctx, buffer_size, music_buffer_alignment));

    store_u32(rdram, music_state, music_state_idle);
    store_u32(rdram, song_handle, 0);
    store_u16(rdram, requested_track, no_track_requested);
    store_u16(rdram, current_track, 0);
}
