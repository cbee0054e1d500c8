// The synthesizer's voices: allocation from the waiting and free lists, stealing by priority,
// the parameter routines' time-stamped updates and the time conversions.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "generated/routines.h"
#include "support/child_process.h"
#include "synth_fixture.h"

namespace synth_voices_test {

namespace {

using namespace synth_test;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
namespace driver_field = generated::sound::synth_driver;
namespace pv = generated::sound::physical_voice;
namespace voice_field = generated::sound::synth_voice;
namespace update = generated::sound::param_update;

constexpr uint32_t voices = 0x80270000;         // SynthVoice records, 0x20 apart
constexpr uint32_t voice_configs = 0x80271000;  // one configuration per voice
// Different from 0, the value the set-up leaves, so that an update's time stamp shows it was taken
// from this field.
constexpr uint32_t parameter_time = 1000;

constexpr uint32_t voice(uint32_t i) {
    return voices + 0x20 * i;
}

// Each test starts with a built synthesizer whose physical voices are all free. The helpers ask
// for voices through the real allocation routine and then read the records and lists back from
// console memory.
class SynthVoices : public SynthTest {
protected:
    void SetUp() override {
        SynthTest::SetUp();
        build();
        // This has to come after build(), which sets the parameter time to 0.
        store_u32(rdram, driver + driver_field::parameter_time, parameter_time);
    }

    // Asks for a physical voice for voice i (its record filled with junk first); v0.
    uint32_t allocate(uint32_t i, int16_t priority, uint16_t effect_bus = 0, uint8_t unity = 0) {
        // With the record full of junk, a field that reads 0 afterwards was really written by the
        // allocation.
        recomp::fill_console(rdram, voice(i), 0xEE, voice_field::size);
        uint32_t config = voice_configs + 8 * i;
        store_u16(rdram, config + generated::sound::voice_config::priority, static_cast<uint16_t>(priority));
        store_u16(rdram, config + generated::sound::voice_config::effect_bus, effect_bus);
        store_u8(rdram, config + generated::sound::voice_config::unity_pitch, unity);
        return call(func_80083A50, {voice(i), config});
    }
    // Gives 0 when the voice has no physical voice, either because its allocation failed or
    // because another voice took it over.
    uint32_t physical_of(uint32_t i) const {
        return field(voice(i), voice_field::physical);
    }

    struct Update {
        uint32_t time;
        uint16_t type;
        uint32_t data;
        bool operator==(const Update&) const = default;
    };
    // The updates queued on a physical voice, in order.
    std::vector<uint32_t> queued_on(uint32_t physical) const {
        return list_from(physical + pv::updates_head);
    }
    Update update_at(uint32_t u) const {
        return {field(u, update::time), half(u + update::type), field(u, update::data)};
    }
    uint32_t free_updates() const {
        return static_cast<uint32_t>(list_from(driver + driver_field::free_updates).size());
    }
    // The updates are taken from the pool and dropped, so they stay unavailable for the rest of
    // the test. Nothing happens if no more than `left` are free.
    void take_updates_leaving(uint32_t left) {
        while (free_updates() > left) {
            call(func_80084398, {});
        }
    }
    // Voices 0..3 with owner priorities 5, 3, 3, 7: the allocated list holds physical voices
    // 0, 1, 2, 3 (owned by voices 3, 2, 1, 0).
    void allocate_all() {
        // The free list hands out physical voice 3 first, so voice 0 owns 3 and voice 3 owns 0.
        // Each new one goes to the front of the allocated list. By physical index the owner
        // priorities are therefore 7, 3, 3, 5.
        const int16_t priorities[] = {5, 3, 3, 7};
        for (uint32_t i = 0; i < 4; ++i) {
            ASSERT_EQ(allocate(i, priorities[i]), 1u);
        }
    }
};

TEST_F(SynthVoices, AllocationTakesAWaitingVoiceFirstThenAFreeOne) {
    EXPECT_EQ(allocate(0, 5, 2, 1), 1u);
    uint32_t first = physical_voice(3);  // the free list's head
    EXPECT_EQ(physical_of(0), first);
    EXPECT_EQ(field(first, pv::owner), voice(0));
    EXPECT_EQ(field(first, pv::steal_offset), 0u);
    EXPECT_EQ(half(voice(0) + voice_field::priority), 5u);
    EXPECT_EQ(half(voice(0) + voice_field::effect_bus), 2u);
    EXPECT_EQ(half(voice(0) + voice_field::unity_pitch), 1u);
    EXPECT_EQ(field(voice(0), voice_field::wave), 0u);
    EXPECT_EQ(half(voice(0) + voice_field::state), 0u);
    EXPECT_EQ(list_from(driver + driver_field::allocated_voices), (std::vector<uint32_t>{first}));

    // Moves the physical voice from the allocated list to the waiting list, from which the next
    // allocation takes it.
    call(func_8008443C, {first});
    EXPECT_EQ(list_from(driver + driver_field::waiting_voices), (std::vector<uint32_t>{first}));
    EXPECT_EQ(allocate(1, 0), 1u);
    EXPECT_EQ(physical_of(1), first);  // not the free list's physical voice 2
    EXPECT_TRUE(list_from(driver + driver_field::waiting_voices).empty());
    EXPECT_EQ(allocate(2, 0), 1u);
    EXPECT_EQ(physical_of(2), physical_voice(2));
}

// Once no voice is waiting or free, an allocation looks through the allocated list for an owner
// whose priority does not exceed the new one. It takes the lowest, skips voices that already carry
// a steal offset, and prefers the later of two equals.
TEST_F(SynthVoices, StealingTakesTheLowestPriorityVoiceNotAlreadyTakenOver) {
    allocate_all();
    struct Case {
        int16_t priority;
        uint32_t result;
        int stolen;        // physical voice index, -1 none
        int former_owner;  // voice index
    };
    const Case cases[] = {
        {4, 1, 2, 1},    // priorities 3 and 3 at most 4: the later one in list order
        {4, 1, 1, 2},    // physical voice 2 carries a steal offset now
        {2, 0, -1, -1},  // 7 and 5 are above 2
        {10, 1, 3, 0},   // 7 then 5: the lowest
    };
    uint32_t next_voice = 4;
    for (const Case& c : cases) {
        // A refused request uses up its index as well, so every case asks with a voice record of
        // its own.
        uint32_t taker = next_voice++;
        EXPECT_EQ(allocate(taker, c.priority), c.result) << c.priority;
        if (c.stolen < 0) {
            // The failed allocation cleared the field, which held junk before the call.
            EXPECT_EQ(physical_of(taker), 0u);
            continue;
        }
        uint32_t physical = physical_voice(static_cast<uint32_t>(c.stolen));
        EXPECT_EQ(physical_of(taker), physical);
        EXPECT_EQ(field(physical, pv::owner), voice(taker));
        EXPECT_EQ(physical_of(static_cast<uint32_t>(c.former_owner)), 0u);
        // The offset is three chunks of 184 samples. The fade below lasts two, so it runs from
        // 1000 to 1368 and the old sound is silent well before the stop at 1552.
        EXPECT_EQ(field(physical, pv::steal_offset), 552u);
        std::vector<uint32_t> queued = queued_on(physical);
        ASSERT_EQ(queued.size(), 2u);
        EXPECT_EQ(update_at(queued[0]), (Update{parameter_time, 11, 0}));
        EXPECT_EQ(field(queued[0], update::ramp), 368u);
        // The stop does not write its data field, so the value is compared with itself and only
        // the time and type are really checked.
        EXPECT_EQ(update_at(queued[1]), (Update{parameter_time + 552, 15, update_at(queued[1]).data}));
        EXPECT_EQ(field(physical, pv::updates_tail), queued[1]);
    }
}

// The fade takes the last free update and the steal still succeeds; the stop is left out because
// no update remains for it.
TEST_F(SynthVoices, AStealWithOneFreeUpdateFadesWithoutTheStop) {
    allocate_all();
    take_updates_leaving(1);
    EXPECT_EQ(allocate(4, 9), 1u);
    std::vector<uint32_t> queued = queued_on(physical_of(4));
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(update_at(queued[0]).type, 11u);
}

// The game took the fade-out's update without checking it; with the pool empty it wrote the
// update's fields through console address 0. The steal now does not happen: the owners stay and
// the allocation fails.
TEST_F(SynthVoices, AStealWithAnEmptyUpdatePoolDoesNotHappen) {
    allocate_all();
    take_updates_leaving(0);
    // A child process keeps a crash from ending the whole test program. Its changes to memory are
    // not seen here, so the results come back as printed text.
    test_support::ChildOutcome outcome = test_support::run_in_child([&] {
        uint32_t result = allocate(4, 9);
        std::printf("%u %08X %08X %u\n", result, physical_of(4), physical_of(1),
                    field(physical_voice(2), pv::steal_offset));
    });
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
    EXPECT_EQ(outcome.exit_status, 0);
    char expected[64];
    std::snprintf(expected, sizeof expected, "0 00000000 %08X 0\n", physical_voice(2));  // the candidate
    EXPECT_EQ(outcome.out, expected);
}

TEST_F(SynthVoices, ParameterRoutinesQueueTheirUpdatesAtTheParameterTime) {
    store_f64(rdram, generated::sound::synth_constant::chunk_samples_divisor, 1000000.0);
    store_f64(rdram, generated::sound::synth_constant::chunk_samples_rounding, 0.5);
    ASSERT_EQ(allocate(0, 1, 0, 1), 1u);
    uint32_t physical = physical_of(0);
    constexpr uint32_t wave = 0x80280000;
    struct Case {
        const char* name;
        recomp_func_t* routine;
        uint32_t a1, a2;
        Update expected;
    };
    // Volume keeps the low 16 bits with their sign, so 0x12348000 becomes 0xFFFF8000. Pan keeps
    // the low byte: 300 - 256 = 44. The effect amount is cut to its low byte first and then
    // limited to 127: 200 becomes 127, while 0x165 becomes 0x65, which a limit applied first would
    // have turned into 127.
    const Case cases[] = {
        {"start", func_80083EB0, wave, 0, {parameter_time, 14, wave}},
        {"stop", func_80083F40, 0, 0, {parameter_time, 15, 0xEEEEEEEE}},
        {"volume", func_80083E00, 0x12348000, 10300, {parameter_time, 11, 0xFFFF8000}},
        {"pan", func_80083CE0, 300, 0, {parameter_time, 12, 44}},
        {"pitch", func_80083D70, std::bit_cast<uint32_t>(1.5f), 0, {parameter_time, 7, 0x3FC00000}},
        {"effect amount", func_80083C40, 200, 0, {parameter_time, 16, 127}},
        {"small effect amount", func_80083C40, 0x165, 0, {parameter_time, 16, 0x65}},
    };
    // Each routine gets one free update, its fields filled with junk.
    std::vector<uint32_t> spares;
    // The pool is emptied so that the single update put back before each call is the one the
    // routine must use.
    for (uint32_t u; (u = call(func_80084398, {})) != 0;) {
        spares.push_back(u);
    }
    ASSERT_GE(spares.size(), std::size(cases));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        uint32_t u = spares[k];
        // The fill comes before the update goes back, because the pool keeps its link in the
        // record's first word and the junk would overwrite it.
        recomp::fill_console(rdram, u, 0xEE, update::size);
        call(func_800843C4, {u});
        call(c.routine, {voice(0), c.a1, c.a2});
        ASSERT_EQ(field(physical, pv::updates_tail), u) << c.name;
        EXPECT_EQ(update_at(u), c.expected) << c.name;
        // The record was full of junk, so the routine has to end the list itself when it appends.
        EXPECT_EQ(field(u, update::next), 0u) << c.name;
    }
    std::vector<uint32_t> queued = queued_on(physical);
    ASSERT_EQ(queued.size(), std::size(cases));
    EXPECT_EQ(half(queued[0] + update::unity_pitch), 1u);  // the voice's unity-pitch flag
    // 10300 microseconds at 32000 Hz: 329.6 + 0.5 samples, rounded down to a multiple of 16.
    EXPECT_EQ(field(queued[2], update::ramp), 320u);
}

TEST_F(SynthVoices, UpdatesOfATakenOverVoiceFollowItsStop) {
    ASSERT_EQ(allocate(0, 1), 1u);
    uint32_t physical = physical_of(0);
    // Set by hand to stand for a steal. The new owner's updates are moved back by this offset, to
    // 1000 + 552 = 1552, so that they do not act before the previous sound's stop.
    store_u32(rdram, physical + pv::steal_offset, 552);
    call(func_80083F40, {voice(0)});
    EXPECT_EQ(update_at(queued_on(physical).back()).time, parameter_time + 552);
}

TEST_F(SynthVoices, NoPhysicalVoiceOrNoFreeUpdateQueuesNothing) {
    store_u32(rdram, voice(0) + voice_field::physical, 0);
    call(func_80083CE0, {voice(0), 5});
    // Without a physical voice the routine must not take an update, or the pool would shrink with
    // each such call.
    EXPECT_EQ(free_updates(), update_count);

    ASSERT_EQ(allocate(1, 1), 1u);
    take_updates_leaving(0);
    for (recomp_func_t* routine :
         {func_80083EB0, func_80083F40, func_80083E00, func_80083CE0, func_80083D70, func_80083C40}) {
        call(routine, {voice(1), 1, 0});
    }
    EXPECT_TRUE(queued_on(physical_of(1)).empty());
}

TEST_F(SynthVoices, MicrosecondsBecomeSamplesAtTheOutputRate) {
    store_f64(rdram, generated::sound::synth_constant::samples_divisor, 1000000.0);
    store_f64(rdram, generated::sound::synth_constant::samples_rounding, 0.0);
    store_f64(rdram, generated::sound::synth_constant::chunk_samples_divisor, 1000000.0);
    store_f64(rdram, generated::sound::synth_constant::chunk_samples_rounding, 0.5);
    struct Case {
        uint32_t microseconds, samples, chunk_samples;
    };
    // The plain conversion cuts off the fraction: 10300 * 32000 / 1000000 = 329.6 gives 329. The
    // chunk conversion adds 0.5 and rounds down to a multiple of 16, so 1000 samples become 992
    // and 16 stays 16.
    for (Case c : {Case{10300, 329, 320}, Case{31250, 1000, 992}, Case{0, 0, 0}, Case{500, 16, 16}}) {
        EXPECT_EQ(call(func_80084474, {c.microseconds}), c.samples) << c.microseconds;
        EXPECT_EQ(call(func_800844C4, {c.microseconds}), c.chunk_samples) << c.microseconds;
    }
    // Half the divisor doubles the result: 10300 * 32000 / 500000 = 659.2, cut to 659.
    store_f64(rdram, generated::sound::synth_constant::samples_divisor, 500000.0);  // the game's data
    EXPECT_EQ(call(func_80084474, {10300}), 659u);
}

}  // namespace

}  // namespace synth_voices_test
