#pragma once
// Stand-ins for the audio manager's routines that the music player's initialisation calls and
// that are not built yet: the pool set-up and allocation hand out 16-byte-aligned blocks from the
// pool's base, the scheduler's record is only recorded, and the creation plants the synthesizer
// the way the creation leaves it (a driver at the audio globals with free physical voices and a
// pool of parameter updates taken from the audio pool, at the driver's current time).
#include <cstdint>
#include <functional>
#include <vector>

#include "call_log.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "sound/synth_layout.h"
#include "support/audio_game_data.h"
#include "support/routine_stand_ins.h"

namespace generated_test {

// The synthesizer the creation leaves: `voice_count` free physical voices and `update_count`
// parameter updates at `records` onwards, a driver whose current time is `time` at `rate` Hz,
// with the time constants its parameter routines read. The bytes taken from `records`.
inline uint32_t plant_synthesizer(uint8_t* rdram, recomp_context* ctx, uint32_t records, uint32_t voice_count,
                                  uint32_t update_count, uint32_t time, uint32_t rate) {
    namespace sound = generated::sound;
    namespace d = sound::synth_driver;
    constexpr uint32_t driver = sound::audio_globals;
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

class AudioManagerStandIns {
public:
    static constexpr uint32_t pool_setup = 0x800815C0;       // a0 base, a1 size
    static constexpr uint32_t scheduler_setup = 0x80081020;  // a0 scheduler
    static constexpr uint32_t pool_allocation = 0x8008160C;  // a0 size; v0 block
    static constexpr uint32_t creation = 0x800811D0;         // a0 configuration, a1 rate, a2 effect type
    static constexpr uint32_t pool_in_use = 0x8008163C;      // v0 bytes in use
    static constexpr uint32_t physical_voices = 48;
    static constexpr uint32_t updates = 256;
    static constexpr uint32_t output_rate = 22050;
    static constexpr uint32_t synth_time = 5520;

    // Through a log: each call is a line ("800815C0(80200000,32040)").
    void install(CallLog& log) {
        for (LoggedRoutine routine : routines()) {
            log.stand_in(routine);
            log.on_call(routine.address, action(routine.address));
        }
    }
    void install(test_support::RoutineStandIns& stand_ins) {
        for (LoggedRoutine routine : routines()) {
            stand_ins.stand_in_taking(routine.address, routine.signature);
            stand_ins.on_call(routine.address, action(routine.address));
        }
    }

    // Also run when the creation is called, before the synthesizer is planted (a0..a2 are the
    // creation's arguments).
    std::function<void(uint8_t* rdram, recomp_context* ctx)> on_creation;

    uint32_t pool_base = 0;
    uint32_t pool_next = 0;

private:
    static std::vector<LoggedRoutine> routines() {
        return {{.address = pool_setup, .signature = "ww"},
                {.address = scheduler_setup, .signature = "w"},
                {.address = pool_allocation, .signature = "w"},
                {.address = creation, .signature = "www"},
                {.address = pool_in_use, .signature = ""}};
    }

    uint32_t allocate(uint32_t size) {
        uint32_t block = pool_next;
        pool_next += (size + 15) & ~15u;
        return block;
    }

    std::function<void(uint8_t*, recomp_context*)> action(uint32_t address) {
        switch (address) {
            case pool_setup:
                return [this](uint8_t* rdram, recomp_context* ctx) {
                    pool_base = recomp::argument(rdram, ctx, 0);
                    pool_next = pool_base;
                    recomp::fill_console(rdram, pool_base, 0, recomp::argument(rdram, ctx, 1));
                };
            case pool_allocation:
                return [this](uint8_t* rdram, recomp_context* ctx) {
                    recomp::set_result(ctx, allocate(recomp::argument(rdram, ctx, 0)));
                };
            case creation:
                return [this](uint8_t* rdram, recomp_context* ctx) {
                    if (on_creation) {
                        on_creation(rdram, ctx);
                    }
                    uint32_t records = pool_next;
                    allocate(plant_synthesizer(rdram, ctx, records, physical_voices, updates, synth_time, output_rate));
                };
            case pool_in_use:
                return [this](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, pool_next - pool_base); };
            default:
                return {};
        }
    }
};

}  // namespace generated_test
