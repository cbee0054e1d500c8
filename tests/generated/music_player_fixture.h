#pragma once
// The music player's tests: the audio manager's pool and creation routines stood in (they are
// not built yet; audio_manager_stand_ins.h), and a reader of the parameter updates queued on a
// physical voice, where the player's voice routines leave what they send.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "audio_manager_stand_ins.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "sound/music_player_layout.h"
#include "sound/synth_layout.h"
#include "support/audio_game_data.h"
#include "support/console_fixture.h"
#include "support/routine_stand_ins.h"

namespace music_player_test {

namespace sound = generated::sound;
namespace channel = generated::sound::music_channel;
namespace player = generated::sound::music_player;
using generated_test::AudioManagerStandIns;

constexpr uint32_t driver = sound::audio_globals;

class MusicPlayerTest : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        audio_manager.install(stand_ins);
    }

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

    test_support::RoutineStandIns stand_ins;
    AudioManagerStandIns audio_manager;
};

inline uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

}  // namespace music_player_test
