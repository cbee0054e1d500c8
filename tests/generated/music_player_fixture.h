#pragma once
// The music player's tests: a synthesizer planted the way the audio manager's creation leaves
// it, for tests that do not run the creation, and a reader of the parameter updates queued on a
// physical voice, where the player's voice routines leave what they send.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "sound/music_player_layout.h"
#include "sound/synth_layout.h"
#include "support/audio_game_data.h"
#include "support/console_fixture.h"

namespace music_player_test {

namespace sound = generated::sound;
namespace channel = generated::sound::music_channel;
namespace player = generated::sound::music_player;

constexpr uint32_t driver = sound::audio_globals;

// The synthesizer the creation leaves: `voice_count` free physical voices and `update_count`
// parameter updates at `records` onwards, a driver whose current time is `time` at `rate` Hz,
// with the time constants its parameter routines read. The bytes taken from `records`.
inline uint32_t plant_synthesizer(uint8_t* rdram, recomp_context* ctx, uint32_t records, uint32_t voice_count,
                                  uint32_t update_count, uint32_t time, uint32_t rate) {
    namespace d = sound::synth_driver;
    recomp::fill_console(rdram, driver, 0, d::size);
    test_support::audio_game_data::plant_synth_setup_words(rdram, sound::audio_globals, driver);
    test_support::audio_game_data::plant_synth_double(rdram, sound::synth_constant::chunk_samples_divisor, 1e6);
    test_support::audio_game_data::plant_synth_double(rdram, sound::synth_constant::chunk_samples_rounding, 0.5);
    recomp::store_u32(rdram, driver + d::current_time, time);
    recomp::store_u32(rdram, driver + d::output_rate, rate);
    uint32_t updates = records + voice_count * sound::physical_voice::size;
    uint32_t bytes = updates + update_count * sound::param_update::size - records;
    recomp::fill_console(rdram, records, 0, bytes);
    for (uint32_t i = voice_count; i-- > 0;) {
        recomp::call_routine(rdram, ctx, func_8008C3FC, records + i * sound::physical_voice::size,
                             driver + d::free_voices);
    }
    for (uint32_t i = update_count; i-- > 0;) {
        recomp::call_routine(rdram, ctx, func_800843C4, updates + i * sound::param_update::size);
    }
    return bytes;
}

class MusicPlayerTest : public test_support::ConsoleTest {
protected:
    // The updates queued on a physical voice, as (type, data) pairs in queue order.
    struct Update {
        int32_t type;
        uint32_t data;
        bool operator==(const Update&) const = default;
    };
    std::vector<Update> queued(uint32_t physical) const {
        std::vector<Update> found;
        for (uint32_t u = recomp::load_u32(rdram, physical + sound::physical_voice::updates_head); u != 0;
             u = recomp::load_u32(rdram, u + sound::param_update::next)) {
            found.push_back({recomp::load_s16(rdram, u + sound::param_update::type),
                             recomp::load_u32(rdram, u + sound::param_update::data)});
        }
        return found;
    }
};

inline uint32_t bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

}  // namespace music_player_test
