// The sound library's filter chain: the filters' constructors and parameter routines (a
// parameter a filter does not take goes on to its source through the source's stored routine),
// the driver's initialisation from a configuration, its voice and update lists, its time
// conversion and client choice. The game never starts this driver; the tests build it on a
// synthetic configuration and pool.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "recomp/indirect_calls.h"
#include "support/child_process.h"
#include "support/console_fixture.h"

namespace synth_chain_test {

namespace {

using generated_test::test_routine_base;
using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

// SynthFilter header.
constexpr uint32_t source = 0x00, pull = 0x04, parameter = 0x08, buffers = 0x0C, kind = 0x10;
// Pull routines without a routine of their own in the function table, and the two that have one.
constexpr uint32_t adpcm_pull = 0x80089900, raw_pull = 0x80089D44, send_pull = 0x8008A410, mixer_pull = 0x8008A520,
                   main_pull = 0x8008B270, resampler_pull = 0x8008B3E0, effect_pull = 0x8008B690,
                   save_pull = 0x8008C270;
// LoadFilter.
namespace load {
// These offsets follow the 0x14 bytes of the shared header. Most fields hold a word or an address,
// but dma_state is used in place: the factory is given its address inside the filter record.
constexpr uint32_t decoder_state = 0x14, loop_state = 0x18, loop_start = 0x1C, loop_end = 0x20, loop_count = 0x24,
                   table = 0x28, book_size = 0x2C, dma_routine = 0x30, dma_state = 0x34, sample = 0x38,
                   last_sample = 0x3C, first = 0x40, source_address = 0x44;
}
// ResampleFilter.
namespace resampler {
// ratio and carry hold single-precision floats, the other fields plain words. The name first
// occurs in three of these namespaces at different offsets, so it has to be qualified with the
// right filter.
constexpr uint32_t state = 0x14, ratio = 0x18, unity = 0x1C, carry = 0x20, first = 0x24, control_head = 0x28,
                   control_tail = 0x2C, motion = 0x30;
}
// EnvMixerFilter.
namespace mixer {
// The fields from pan to right_target are halfwords and are read with half(); a word read there
// would mix two neighbours. From samples on they are words again.
constexpr uint32_t state = 0x14, pan = 0x18, volume = 0x1A, current_left = 0x1C, current_right = 0x1E, dry = 0x20,
                   wet = 0x22, left_fraction = 0x24, left_rate = 0x26, left_target = 0x28, right_target = 0x2E,
                   samples = 0x30, ramp_end = 0x34, first = 0x38, control_head = 0x3C, control_tail = 0x40,
                   sources = 0x44, motion = 0x48;
}
// Buses, output filter, effect unit.
constexpr uint32_t bus_count = 0x14, bus_capacity = 0x18, bus_sources = 0x1C, send_effect = 0x20;
// Offset 0x14 is the output address here but the source count in a bus and a state address in the
// other filters, so the kind of the record decides how it must be read.
constexpr uint32_t save_output = 0x14, save_first = 0x18;
constexpr uint32_t effect_handler = 0x28;
// PhysicalVoice.
constexpr uint32_t voice_owner = 0x08, voice_knob = 0x0C, voice_load = 0x10, voice_resampler = 0x58, voice_mixer = 0x8C,
                   voice_size = 220;
// SynthConfig.
constexpr uint32_t config_voices = 0x04, config_updates = 0x08, config_factory = 0x10, config_pool = 0x14,
                   config_rate = 0x18, config_preset = 0x1C;
// SynthDriver.
namespace driver {
// The three voice list heads are eight bytes apart, room for a forward and a back link.
// free_updates is a single word, because the update list is linked forward only.
constexpr uint32_t clients = 0x00, free_voices = 0x04, used_voices = 0x0C, released_voices = 0x14, event_time = 0x1C,
                   current_time = 0x20, dma_factory = 0x24, pool = 0x28, free_updates = 0x2C, main_bus = 0x30,
                   send_buses = 0x34, output_filter = 0x38, voice_count = 0x3C, send_bus_count = 0x40,
                   output_rate = 0x44, chunk = 0x48;
}

// The allocator's own record, set up in SetUp. Its second word is the address of the next free
// byte, which pool_current() reads.
constexpr uint32_t pool = 0x80200000;
// The memory the allocator hands out. It starts here after each initialisation, so the tests can
// predict the address of the first blocks.
constexpr uint32_t pool_area = 0x80300000;
constexpr uint32_t record = 0x80210000;
// Four of the 0xEE fill bytes read as one word. A field that still holds this was not written,
// which a zero fill could not show.
constexpr uint32_t junk = 0xEEEEEEEE;

// The DMA factory of the configuration: records the address it is given and returns a routine
// address; and a filter parameter routine that records its calls.
constexpr uint32_t factory_address = test_routine_base + 0x6000;
constexpr uint32_t recorder_address = test_routine_base + 0x6010;
// Serves as a recognisable value only: no host function is installed at this address, and the
// tests just check that it ends up in the filter.
constexpr uint32_t dma_routine_address = 0x80456780;
// These logs sit at namespace scope because the host routines are plain functions that receive no
// fixture pointer. They outlive a single test, so SetUp has to clear them.
std::vector<uint32_t> factory_calls;
std::vector<std::array<uint32_t, 3>> parameter_calls;

// Stands in for a console routine: it reads its argument and leaves its result through the
// emulated context, as the generated code expects of a callee.
void dma_factory(uint8_t* rdram, recomp_context* ctx) {
    factory_calls.push_back(recomp::argument(rdram, ctx, 0));
    recomp::set_result(ctx, dma_routine_address);
}
// Logs filter, number and value in call order, so a test can compare the whole sequence of
// forwarded parameters at once. The zero result matches what set_parameter expects of the real
// routines.
void record_parameter(uint8_t* rdram, recomp_context* ctx) {
    parameter_calls.push_back(
        {recomp::argument(rdram, ctx, 0), recomp::argument(rdram, ctx, 1), recomp::argument(rdram, ctx, 2)});
    recomp::set_result(ctx, 0);
}

// Gives each test a fresh allocator, a filter record full of 0xEE and host routines for the two
// callbacks. The tests then drive the generated constructors and parameter routines directly and
// read the records back from console memory.
class SynthChain : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // The map has to be in place before a load filter is constructed, since that constructor
        // calls the factory through its console address.
        generated_test::install_function_map({{factory_address, dma_factory}, {recorder_address, record_parameter}});
        factory_calls.clear();
        parameter_calls.clear();
        // Hands 0x8000 bytes at pool_area to the allocator. Constructors that take a pool depend
        // on this call having run.
        call(func_8008C450, {pool, pool_area, 0x8000});
        recomp::fill_console(rdram, record, 0xEE, 0x100);
    }

    uint32_t word(uint32_t address) const {
        return load_u32(rdram, address);
    }
    uint16_t half(uint32_t address) const {
        return load_u16(rdram, address);
    }
    uint32_t pool_current() const {
        return word(pool + 4);
    }
    // Sends one parameter and also checks that the routine returns 0. That holds for numbers the
    // filter ignores as well as for those it takes.
    void set_parameter(recomp_func_t* routine, uint32_t filter, uint32_t number, uint32_t value) {
        EXPECT_EQ(call(routine, {filter, number, value}), 0u);
    }
    // A filter record whose parameter routine records its calls.
    uint32_t recording_source() {
        constexpr uint32_t fake = 0x80220000;
        // Just the parameter word is filled in, which is enough for forwarding: the filter in
        // front loads this word from its source and calls it. The record must not be used to pull
        // sound.
        store_u32(rdram, fake + parameter, recorder_address);
        return fake;
    }
};

TEST_F(SynthChain, EachConstructorWritesTheHeaderOfItsKind) {
    struct Case {
        const char* name;
        std::function<void()> construct;
        // These members hold expected values and share their names with the header offsets. Below,
        // c.kind is the value wanted and plain kind is the offset it is read from.
        uint32_t kind, pull, parameter;
    };
    // The constructors differ in their arguments, so each row wraps its own call. The save filter
    // takes neither a pool nor a source array, and the two buses take an array and its capacity.
    const Case cases[] = {
        {"load",
         [&] {
             call(func_800896C4, {record, factory_address, pool});
         },
         0, adpcm_pull, 0x8008A0E0},
        {"resampler",
         [&] {
             call(func_80089774, {record, pool});
         },
         1, resampler_pull, 0x8008B5CC},
        {"save",
         [&] {
             call(func_800898B8, {record});
         },
         3, save_pull, 0x8008C370},
        {"mixer",
         [&] {
             call(func_8008960C, {record, pool});
         },
         4, mixer_pull, 0x8008AA6C},
        {"send bus",
         [&] {
             call(func_80089800, {record, 0x80230000, 6});
         },
         6, send_pull, 0x8008A4EC},
        {"main bus",
         [&] {
             call(func_8008985C, {record, 0x80230000, 6});
         },
         7, main_pull, 0x8008B3B0},
    };
    for (const Case& c : cases) {
        // Without a new fill, the zeros written for one kind would still be there for the next,
        // and a constructor that skipped a field could pass.
        recomp::fill_console(rdram, record, 0xEE, 0x100);
        c.construct();
        EXPECT_EQ(word(record + source), 0u) << c.name;
        EXPECT_EQ(word(record + pull), c.pull) << c.name;
        EXPECT_EQ(word(record + parameter), c.parameter) << c.name;
        EXPECT_EQ(word(record + buffers), 0u) << c.name;  // input and output halfwords
        EXPECT_EQ(word(record + kind), c.kind) << c.name;
    }
}

TEST_F(SynthChain, TheLoadFilterTakesTwoStatesFromThePoolAndItsDmaRoutineFromTheFactory) {
    call(func_800896C4, {record, factory_address, pool});
    // Two blocks of 32 bytes are taken in this order: decoder state at 0x80300000, loop state at
    // 0x80300020, leaving the allocator at 0x80300040.
    EXPECT_EQ(word(record + load::decoder_state), pool_area);
    EXPECT_EQ(word(record + load::loop_state), pool_area + 32);
    EXPECT_EQ(pool_current(), pool_area + 64);
    // Comparing the whole log also proves that the factory was called exactly once.
    EXPECT_EQ(factory_calls, std::vector<uint32_t>{record + load::dma_state});
    EXPECT_EQ(word(record + load::dma_routine), dma_routine_address);
    EXPECT_EQ(word(record + load::last_sample), 0u);
    EXPECT_EQ(word(record + load::first), 1u);
    EXPECT_EQ(word(record + load::source_address), 0u);
}

TEST_F(SynthChain, TheResamplerStartsStoppedAtUnityRatio) {
    call(func_80089774, {record, pool});
    EXPECT_EQ(word(record + resampler::state), pool_area);
    EXPECT_EQ(pool_current(), pool_area + 32);
    EXPECT_EQ(word(record + resampler::ratio), std::bit_cast<uint32_t>(1.0f));
    EXPECT_EQ(word(record + resampler::carry), 0u);
    // unity is 0 although the ratio is 1.0. It is a separate flag that parameter 8 sets, not
    // something derived from the ratio.
    for (uint32_t field : {resampler::unity, resampler::motion, resampler::control_head, resampler::control_tail}) {
        EXPECT_EQ(word(record + field), 0u) << field;
    }
    EXPECT_EQ(word(record + resampler::first), 1u);
}

TEST_F(SynthChain, TheMixerStartsStoppedAtUnitVolumesWithoutSources) {
    call(func_8008960C, {record, pool});
    EXPECT_EQ(word(record + mixer::state), pool_area);
    // The mixer's state block takes 80 bytes, against 32 for the resampler.
    EXPECT_EQ(pool_current(), pool_area + 80);
    // The volumes, targets and the left rate start at 1 rather than 0, so a check against cleared
    // memory would be wrong for them.
    for (uint32_t field : {mixer::volume, mixer::left_target, mixer::right_target, mixer::current_left,
                           mixer::current_right, mixer::left_rate}) {
        EXPECT_EQ(half(record + field), 1u) << field;
    }
    for (uint32_t field : {mixer::dry, mixer::wet, mixer::left_fraction, mixer::pan}) {
        EXPECT_EQ(half(record + field), 0u) << field;
    }
    for (uint32_t field :
         {mixer::samples, mixer::ramp_end, mixer::control_head, mixer::control_tail, mixer::sources, mixer::motion}) {
        EXPECT_EQ(word(record + field), 0u) << field;
    }
    EXPECT_EQ(word(record + mixer::first), 1u);
}

TEST_F(SynthChain, BusesCollectSourcesAndTheOutputFilterTakesItsSourceAndAddress) {
    constexpr uint32_t sources = 0x80230000;
    struct Bus {
        recomp_func_t* construct;
        recomp_func_t* parameters;
    };
    // Both bus kinds keep count, capacity and source array at the same offsets, so one set of
    // checks serves both constructors.
    for (Bus bus : {Bus{func_80089800, func_8008A4EC}, Bus{func_8008985C, func_8008B3B0}}) {
        recomp::fill_console(rdram, sources, 0xEE, 0x10);
        call(bus.construct, {record, sources, 3});
        EXPECT_EQ(word(record + bus_sources), sources);
        EXPECT_EQ(word(record + bus_capacity), 3u);
        EXPECT_EQ(word(record + bus_count), 0u);
        // Parameter 2 appends. Of the four calls, two count: the first fills slot 0, the last
        // fills slot 1, and the ignored numbers between them leave no gap. The third slot keeps
        // its fill.
        set_parameter(bus.parameters, record, 2, 0x80240000);
        set_parameter(bus.parameters, record, 1, 0x80250000);  // other numbers are not taken
        set_parameter(bus.parameters, record, 9, 0x80250000);
        set_parameter(bus.parameters, record, 2, 0x80260000);
        EXPECT_EQ(word(record + bus_count), 2u);
        EXPECT_EQ(word(sources), 0x80240000u);
        EXPECT_EQ(word(sources + 4), 0x80260000u);
        EXPECT_EQ(word(sources + 8), junk);
    }

    call(func_800898B8, {record});
    EXPECT_EQ(word(record + save_output), 0u);
    EXPECT_EQ(word(record + save_first), 1u);
    // Parameter 1 sets the source and 6 the output address. Parameter 2, which a bus would take as
    // a new source, must leave both as they are.
    set_parameter(func_8008C370, record, 1, 0x80240000);
    set_parameter(func_8008C370, record, 6, 0x80270000);
    set_parameter(func_8008C370, record, 2, 0x80280000);
    EXPECT_EQ(word(record + source), 0x80240000u);
    EXPECT_EQ(word(record + save_output), 0x80270000u);

    set_parameter(func_8008BA40, record, 6, 0x80290000);  // the effect's set-source takes only 1
    EXPECT_EQ(word(record + source), 0x80240000u);
    set_parameter(func_8008BA40, record, 1, 0x802A0000);
    EXPECT_EQ(word(record + source), 0x802A0000u);
}

// A sample table (with its loop and book) for the load filter's parameter 5.
struct SampleCase {
    const char* name;
    uint8_t sample_kind;
    bool looped;
    // The table's length before and after parameter 5, which rewrites it in console memory. ADPCM
    // lengths are cut to whole frames of nine bytes: 100 becomes 11 * 9 = 99, 18 stays, and 8
    // becomes 0. Other kinds keep their length.
    uint32_t length, cut_length;
    uint32_t pull;  // 0: left as it was
};

// Each row builds a table, a loop and a book, gives the table to a new load filter through
// parameter 5, then moves the filter's position and resets it with parameter 4. The rows differ in
// sample kind, loop and length.
TEST_F(SynthChain, SettingASampleTablePreparesTheLoadFilterForItsKind) {
    constexpr uint32_t table = 0x80240000, loop = 0x80240100, book = 0x80240200, data = 0x80400000;
    const SampleCase cases[] = {
        {"adpcm with a loop", 0, true, 100, 99, adpcm_pull},
        {"adpcm of whole frames", 0, false, 18, 18, adpcm_pull},
        {"adpcm shorter than a frame", 0, false, 8, 0, adpcm_pull},
        {"raw with a loop", 1, true, 100, 100, raw_pull},
        {"raw without a loop", 1, false, 100, 100, raw_pull},
        {"unknown kind", 2, true, 100, 100, 0},
    };
    for (const SampleCase& c : cases) {
        recomp::fill_console(rdram, 0x80240000, 0, 0x300);
        store_u32(rdram, table + 0x00, data);
        store_u32(rdram, table + 0x04, c.length);
        store_u8(rdram, table + 0x08, c.sample_kind);
        // A zero address in this word means the sample has no loop. The loop record itself is
        // still written, so copying from it by mistake would show.
        store_u32(rdram, table + 0x0C, c.looped ? loop : 0);
        store_u32(rdram, table + 0x10, book);
        store_u32(rdram, loop + 0x00, 16);
        store_u32(rdram, loop + 0x04, 200);
        store_u32(rdram, loop + 0x08, 3);
        // The 32 state bytes run from 1 to 32, so the first and last byte of the copy show both
        // its start and its length.
        for (uint8_t i = 0; i < 32; ++i) {
            store_u8(rdram, loop + 0x0C + i, static_cast<uint8_t>(i + 1));
        }
        // With order 2 and 4 predictors the expected book size is 2 * 4 * 16 = 128 bytes.
        store_u32(rdram, book + 0x00, 2);  // order
        store_u32(rdram, book + 0x04, 4);  // predictors

        recomp::fill_console(rdram, record, 0xEE, 0x100);
        // The loop state lives in pool memory, so that memory is refilled before the allocator
        // starts over. Bytes the filter does not copy then still read 0xEE.
        recomp::fill_console(rdram, 0x80300000, 0xEE, 0x1000);
        call(func_8008C450, {pool, pool_area, 0x8000});
        call(func_800896C4, {record, factory_address, pool});
        // A position other than zero is planted so that the zero checked below must come from
        // parameter 5.
        store_u32(rdram, record + load::sample, 77);
        set_parameter(func_8008A0E0, record, 5, table);

        EXPECT_EQ(word(record + load::table), table) << c.name;
        EXPECT_EQ(word(record + load::source_address), data) << c.name;
        EXPECT_EQ(word(record + load::sample), 0u) << c.name;
        EXPECT_EQ(word(table + 0x04), c.cut_length) << c.name;
        // An unknown kind leaves the pull routine alone, so the one the constructor stored,
        // adpcm_pull, is still there.
        EXPECT_EQ(word(record + pull), c.pull != 0 ? c.pull : adpcm_pull) << c.name;
        EXPECT_EQ(word(record + load::book_size), c.sample_kind == 0 ? 128u : junk) << c.name;
        // For an unknown kind the loop fields are not written at all and keep the 0xEE fill. A
        // known kind without a loop gets three zeros instead, so the two cases can be told apart.
        bool takes_loop = c.sample_kind <= 1;
        std::array<uint32_t, 3> loop_fields{word(record + load::loop_start), word(record + load::loop_end),
                                            word(record + load::loop_count)};
        std::array<uint32_t, 3> expected_loop = !takes_loop ? std::array<uint32_t, 3>{junk, junk, junk}
                                                : c.looped  ? std::array<uint32_t, 3>{16, 200, 3}
                                                            : std::array<uint32_t, 3>{0, 0, 0};
        EXPECT_EQ(loop_fields, expected_loop) << c.name;
        uint32_t loop_state = word(record + load::loop_state);
        // Raw samples take the loop's start, end and count but not its decoder state. The copy
        // needs both kind 0 and a loop.
        bool state_copied = c.sample_kind == 0 && c.looped;
        EXPECT_EQ(load_u8(rdram, loop_state), state_copied ? 1u : 0xEEu) << c.name;
        EXPECT_EQ(load_u8(rdram, loop_state + 31), state_copied ? 32u : 0xEEu) << c.name;
        EXPECT_EQ(load_u8(rdram, loop_state + 32), 0xEEu) << c.name;  // exactly 32 bytes

        // A reset rewinds to the table's start and restores the loop's count for kinds 0 and 1.
        store_u32(rdram, record + load::sample, 5);
        store_u32(rdram, record + load::last_sample, 6);
        store_u32(rdram, record + load::first, 0);
        // The source address is moved 0x40 bytes on, as if part of the sample had been read, so
        // the reset has something to rewind.
        store_u32(rdram, record + load::source_address, data + 0x40);
        store_u32(rdram, record + load::loop_count, 0);
        set_parameter(func_8008A0E0, record, 4, 0);
        EXPECT_EQ(word(record + load::sample), 0u) << c.name;
        EXPECT_EQ(word(record + load::last_sample), 0u) << c.name;
        EXPECT_EQ(word(record + load::first), 1u) << c.name;
        EXPECT_EQ(word(record + load::source_address), data) << c.name;
        // The count was set to 0 above. A looped sample of a known kind gets its 3 back from the
        // loop; for the unknown kind the planted 0 has to stay.
        EXPECT_EQ(word(record + load::loop_count), takes_loop && c.looped ? 3u : 0u) << c.name;
    }
}

TEST_F(SynthChain, ALoadFilterWithoutATableResetsOnlyItsPosition) {
    call(func_800896C4, {record, factory_address, pool});
    // The record was filled with 0xEE, so the table address is cleared here by hand. A reset reads
    // it to decide whether there is a start address to go back to.
    store_u32(rdram, record + load::table, 0);
    store_u32(rdram, record + load::sample, 5);
    store_u32(rdram, record + load::first, 0);
    set_parameter(func_8008A0E0, record, 4, 0);
    set_parameter(func_8008A0E0, record, 1, 0x80240000);  // not taken by a load filter
    EXPECT_EQ(word(record + load::sample), 0u);
    EXPECT_EQ(word(record + load::first), 1u);
    EXPECT_EQ(word(record + load::source_address), 0u);
    EXPECT_EQ(word(record + source), 0u);
}

TEST_F(SynthChain, TheMixerKeepsItsControlListAndPassesOtherParametersToItsSource) {
    call(func_8008960C, {record, pool});
    constexpr uint32_t first_update = 0x80240000, second_update = 0x80240100;
    // Updates are chained through their first word. The first call sets head and tail; the second
    // links the new update behind the old tail and moves the tail, leaving the head alone.
    set_parameter(func_8008AA6C, record, 3, first_update);
    set_parameter(func_8008AA6C, record, 3, second_update);
    EXPECT_EQ(word(record + mixer::control_head), first_update);
    EXPECT_EQ(word(record + mixer::control_tail), second_update);
    EXPECT_EQ(word(first_update), second_update);

    set_parameter(func_8008AA6C, record, 9, 0x66);  // no source: only the motion changes
    EXPECT_EQ(word(record + mixer::motion), 1u);
    EXPECT_TRUE(parameter_calls.empty());

    uint32_t fake = recording_source();
    set_parameter(func_8008AA6C, record, 1, fake);
    EXPECT_EQ(word(record + source), fake);
    // The constructor already left these fields at their reset values, so they are changed first;
    // otherwise the checks after parameter 4 would prove nothing.
    store_u32(rdram, record + mixer::first, 0);
    store_u16(rdram, record + mixer::volume, 0x1234);
    set_parameter(func_8008AA6C, record, 4, 0x55);
    EXPECT_EQ(word(record + mixer::first), 1u);
    EXPECT_EQ(word(record + mixer::motion), 0u);
    EXPECT_EQ(half(record + mixer::volume), 1u);
    set_parameter(func_8008AA6C, record, 9, 0x66);
    EXPECT_EQ(word(record + mixer::motion), 1u);
    // The mixer has no use of its own for these numbers, 0 and 12 included, and hands them on with
    // their values unchanged.
    for (uint32_t number : {2u, 5u, 6u, 7u, 8u, 0u, 12u}) {
        set_parameter(func_8008AA6C, record, number, 0x100 + number);
    }
    // Parameters 4 and 9 are both acted on and forwarded, value included. Parameter 1 is absent
    // from the log because the mixer keeps it for itself.
    std::vector<std::array<uint32_t, 3>> expected{{fake, 4, 0x55}, {fake, 9, 0x66}};
    for (uint32_t number : {2u, 5u, 6u, 7u, 8u, 0u, 12u}) {
        expected.push_back({fake, number, 0x100 + number});
    }
    EXPECT_EQ(parameter_calls, expected);
}

TEST_F(SynthChain, TheResamplerTakesItsPitchAndPassesResetAndStartOnWithoutAValue) {
    call(func_80089774, {record, pool});
    uint32_t fake = recording_source();
    set_parameter(func_8008B5CC, record, 1, fake);
    // A parameter value is a plain word, so the pitch travels as the bits of a float and has to be
    // cast, not converted.
    set_parameter(func_8008B5CC, record, 7, std::bit_cast<uint32_t>(1.5f));
    set_parameter(func_8008B5CC, record, 8, 0);
    EXPECT_EQ(load_f32(rdram, record + resampler::ratio), 1.5f);
    EXPECT_EQ(word(record + resampler::unity), 1u);
    // The source is already attached here, so the empty log shows that 1, 7 and 8 stop at the
    // resampler.
    EXPECT_TRUE(parameter_calls.empty());

    set_parameter(func_8008B5CC, record, 9, 0x66);
    EXPECT_EQ(word(record + resampler::motion), 1u);
    store_u32(rdram, record + resampler::first, 0);
    // A fraction left over from earlier playback is planted; after a reset it must be gone, or the
    // new sound would start between two samples.
    recomp::store_f32(rdram, record + resampler::carry, 0.75f);
    set_parameter(func_8008B5CC, record, 4, 0x55);
    EXPECT_EQ(word(record + resampler::carry), 0u);
    EXPECT_EQ(word(record + resampler::first), 1u);
    EXPECT_EQ(word(record + resampler::motion), 0u);
    // The reset clears the unity flag set by parameter 8, although it leaves the ratio alone.
    EXPECT_EQ(word(record + resampler::unity), 0u);
    EXPECT_EQ(load_f32(rdram, record + resampler::ratio), 1.5f);  // a reset keeps the pitch

    // Parameter 3 is in this list: the resampler passes it on, whereas the mixer puts it on its
    // own control list.
    for (uint32_t number : {2u, 3u, 5u, 6u, 0u, 10u}) {
        set_parameter(func_8008B5CC, record, number, 0x100 + number);
    }
    // The values 0x66 and 0x55 sent above arrive as 0, unlike in the mixer, which forwards them. A
    // filter behind a resampler cannot rely on the value of a start or reset.
    std::vector<std::array<uint32_t, 3>> expected{{fake, 9, 0}, {fake, 4, 0}};
    for (uint32_t number : {2u, 3u, 5u, 6u, 0u, 10u}) {
        expected.push_back({fake, number, 0x100 + number});
    }
    EXPECT_EQ(parameter_calls, expected);
}

// Uses three real filters instead of the recording source, so each forwarded call is found through
// the routine address that the next filter's constructor stored.
TEST_F(SynthChain, AParameterTheMixerPassesOnReachesTheLoadFilterThroughTheResampler) {
    constexpr uint32_t load_filter = 0x80210000, resampler_filter = 0x80210100, mixer_filter = 0x80210200;
    call(func_800896C4, {load_filter, factory_address, pool});
    call(func_80089774, {resampler_filter, pool});
    call(func_8008960C, {mixer_filter, pool});
    // Parameter 1 attaches a source, which links the chain from its end to its start: the mixer's
    // source is the resampler, whose source is the load filter.
    set_parameter(func_8008B5CC, resampler_filter, 1, load_filter);
    set_parameter(func_8008AA6C, mixer_filter, 1, resampler_filter);

    constexpr uint32_t table = 0x80240000;
    store_u32(rdram, table + 0x00, 0x80400000);
    store_u32(rdram, table + 0x04, 64);
    // Kind 1 is chosen because it changes the pull routine from the ADPCM one the constructor set,
    // so the load filter is seen to have handled the table.
    store_u8(rdram, table + 0x08, 1);
    set_parameter(func_8008AA6C, mixer_filter, 5, table);  // through both parameter routines
    EXPECT_EQ(word(load_filter + load::table), table);
    EXPECT_EQ(word(load_filter + pull), raw_pull);

    store_u32(rdram, load_filter + load::first, 0);
    store_u32(rdram, resampler_filter + resampler::first, 0);
    store_u32(rdram, load_filter + load::sample, 40);
    // One reset at the mixer must restart the filters behind it too. Their first flags were
    // cleared above, and the load filter was moved to sample 40.
    set_parameter(func_8008AA6C, mixer_filter, 4, 0);
    EXPECT_EQ(word(mixer_filter + mixer::first), 1u);
    EXPECT_EQ(word(resampler_filter + resampler::first), 1u);
    EXPECT_EQ(word(load_filter + load::first), 1u);
    EXPECT_EQ(word(load_filter + load::sample), 0u);
}

// --- the driver ----------------------------------------------------------------------------------

constexpr uint32_t config = 0x80250000;
constexpr uint32_t synth = 0x80260000;

// Adds a complete driver built from a configuration in console memory. The filters are now laid
// out and linked by the driver's own initialisation, and the tests follow its lists and buses
// through the addresses it stored.
class SynthDriver : public SynthChain {
protected:
    static constexpr uint32_t voices = 3;
    static constexpr uint32_t updates = 4;

    // Relies on SetUp having prepared the pool and the factory, since the initialisation allocates
    // from one and calls the other. The driver record is filled with 0xEE first, so a zero found
    // in it later was written.
    void build(uint8_t preset) {
        recomp::fill_console(rdram, synth, 0xEE, 0x50);
        store_u32(rdram, config + config_voices, voices);
        store_u32(rdram, config + config_updates, updates);
        store_u32(rdram, config + config_factory, factory_address);
        store_u32(rdram, config + config_pool, pool);
        store_u32(rdram, config + config_rate, 32000);
        store_u8(rdram, config + config_preset, preset);
        call(func_8008C520, {synth, config});
    }
    // The voices on the list whose head is at `head`, in list order, checking the back links.
    std::vector<uint32_t> list(uint32_t head) const {
        std::vector<uint32_t> nodes;
        // The head counts as a node: the first voice's back link must hold the head's own address.
        // The limit of ten keeps a list that loops back on itself from hanging the test.
        for (uint32_t node = word(head), before = head; node != 0 && nodes.size() < 10;
             before = node, node = word(node)) {
            EXPECT_EQ(word(node + 4), before) << std::hex << node;
            nodes.push_back(node);
        }
        return nodes;
    }
    uint32_t send_bus() const {
        return word(synth + driver::send_buses);
    }
    uint32_t main_bus() const {
        return word(synth + driver::main_bus);
    }
};

TEST_F(SynthDriver, WithoutAnEffectTheMainBusSumsTheSendBusAndEveryVoiceChainsItsThreeFilters) {
    build(0);
    EXPECT_EQ(word(synth + driver::clients), 0u);
    EXPECT_EQ(word(synth + driver::event_time), 0u);
    EXPECT_EQ(word(synth + driver::current_time), 0u);
    EXPECT_EQ(word(synth + driver::voice_count), voices);
    EXPECT_EQ(word(synth + driver::chunk), 160u);
    EXPECT_EQ(word(synth + driver::output_rate), 32000u);
    EXPECT_EQ(word(synth + driver::dma_factory), factory_address);
    EXPECT_EQ(word(synth + driver::pool), pool);
    EXPECT_EQ(word(synth + driver::send_bus_count), 1u);

    uint32_t output = word(synth + driver::output_filter);
    EXPECT_EQ(output, pool_area);  // the first allocation
    EXPECT_EQ(word(output + kind), 3u);
    EXPECT_EQ(word(output + source), main_bus());
    EXPECT_EQ(word(main_bus() + kind), 7u);
    EXPECT_EQ(word(main_bus() + bus_count), 1u);
    EXPECT_EQ(word(main_bus() + bus_capacity), voices);
    // The inner read gives the address of the bus's source array, the outer one its first entry.
    EXPECT_EQ(word(word(main_bus() + bus_sources)), send_bus());
    EXPECT_EQ(word(send_bus() + kind), 6u);

    // Each voice is linked after the free-list head, so the last built comes first.
    std::vector<uint32_t> free_voices = list(synth + driver::free_voices);
    // Stops the test here on a wrong size, because the indexing below would run past the end of
    // the vector.
    ASSERT_EQ(free_voices.size(), voices);
    EXPECT_EQ(free_voices[0], free_voices[1] + voice_size);
    EXPECT_EQ(free_voices[1], free_voices[2] + voice_size);
    EXPECT_TRUE(list(synth + driver::used_voices).empty());
    EXPECT_TRUE(list(synth + driver::released_voices).empty());
    // The voices feed the send bus and not the main bus, whose single source is the send bus
    // itself.
    EXPECT_EQ(word(send_bus() + bus_count), voices);
    for (uint32_t i = 0; i < voices; ++i) {
        // The free list is in reverse build order, so this index turns it round: i = 0 takes
        // free_voices[2], the first voice built. The factory log and the bus slots, both in build
        // order, can then be compared by i.
        uint32_t voice = free_voices[voices - 1 - i];
        uint32_t load_filter = voice + voice_load, resampler_filter = voice + voice_resampler,
                 mixer_filter = voice + voice_mixer;
        EXPECT_EQ(word(voice + voice_owner), 0u) << i;
        // The voice keeps the address of its mixer, the front of its chain, so a parameter sent
        // there can travel back to the resampler and the load filter.
        EXPECT_EQ(word(voice + voice_knob), mixer_filter) << i;
        EXPECT_EQ(word(mixer_filter + kind), 4u) << i;
        EXPECT_EQ(word(mixer_filter + source), resampler_filter) << i;
        EXPECT_EQ(word(resampler_filter + kind), 1u) << i;
        EXPECT_EQ(word(resampler_filter + source), load_filter) << i;
        EXPECT_EQ(word(load_filter + kind), 0u) << i;
        EXPECT_EQ(word(load_filter + source), 0u) << i;  // the load filter does not take parameter 1
        EXPECT_EQ(word(load_filter + load::dma_routine), dma_routine_address) << i;
        EXPECT_EQ(factory_calls.at(i), load_filter + load::dma_state) << i;
        EXPECT_EQ(word(word(send_bus() + bus_sources) + 4 * i), mixer_filter) << i;
    }

    // The update free list holds the last record first, each 28 bytes after the one before.
    uint32_t update = word(synth + driver::free_updates);
    std::vector<uint32_t> updates_seen;
    for (; update != 0 && updates_seen.size() < 10; update = word(update)) {
        updates_seen.push_back(update);
    }
    ASSERT_EQ(updates_seen.size(), updates);
    for (uint32_t i = 1; i < updates; ++i) {
        EXPECT_EQ(updates_seen[i - 1], updates_seen[i] + 28) << i;
    }
    // The record at the front has the highest address; its end must lie within what the allocator
    // has handed out.
    EXPECT_LE(updates_seen[0] + 28, pool_current());
}

TEST_F(SynthDriver, WithAnEffectPresetTheMainBusSumsTheEffectUnitWhoseSourceIsTheSendBus) {
    constexpr uint32_t preset_table = 0x800B40C0;  // preset 1: one plain section
    // The preset has to be in memory before build(1), which reads it while it sets up the effect.
    const uint32_t words[] = {1, 16, 8, 16, 0x100, 0x200, 0x300, 0, 0, 0};
    for (uint32_t i = 0; i < 10; ++i) {
        store_u32(rdram, preset_table + 4 * i, words[i]);
    }
    build(1);
    // The effect unit is not a separate allocation: it is embedded in the send bus record at
    // offset 0x20.
    uint32_t unit = send_bus() + send_effect;
    // The count stays at 1 because the unit takes the send bus's place on the main bus. Sound then
    // goes from send bus to unit to main bus, and adding the send bus as well would mix it in
    // twice.
    EXPECT_EQ(word(main_bus() + bus_count), 1u);
    EXPECT_EQ(word(word(main_bus() + bus_sources)), unit);
    EXPECT_EQ(word(unit + source), send_bus());
    EXPECT_EQ(word(unit + kind), 5u);
    EXPECT_EQ(word(unit + pull), effect_pull);
    EXPECT_EQ(word(unit + parameter), 0x8008BA40u);
    EXPECT_EQ(word(unit + effect_handler), 0x8008BA54u);
    EXPECT_EQ(word(unit + 0x1C), 16u);  // the preset's delay-line length
}

TEST_F(SynthDriver, AllocatingTheEffectOfABusReturnsTheUnit) {
    build(0);
    constexpr uint32_t preset_table = 0x800B4228;  // preset 7 uses the default table
    store_u32(rdram, preset_table, 0);
    store_u32(rdram, preset_table + 4, 8);
    // The preset is changed after build(0), so the driver starts without an effect and the direct
    // call below is the one that creates it.
    store_u8(rdram, config + config_preset, 7);
    uint32_t unit = call(func_8008CBC0, {synth, 0, config, pool});
    EXPECT_EQ(unit, send_bus() + send_effect);
    EXPECT_EQ(word(unit + source), send_bus());
    EXPECT_EQ(word(main_bus() + bus_count), 2u);  // after the send bus added without an effect
    EXPECT_EQ(word(word(main_bus() + bus_sources) + 4), unit);
}

// Walks from the built driver to four of its filters and calls the pull address stored in each.
// These addresses have no entry in the function table, so the lookup must end the process with a
// message naming the address.
TEST_F(SynthDriver, ACallThroughAPullWithoutAFunctionTableEntryEndsTheProgram) {
    build(0);
    uint32_t voice = word(synth + driver::free_voices);
    struct Case {
        uint32_t filter, address;
    };
    const Case cases[] = {
        {voice + voice_mixer, mixer_pull},
        {word(synth + driver::output_filter), save_pull},
        {main_bus(), main_pull},
        {send_bus(), send_pull},
    };
    for (Case c : cases) {
        // Makes sure the address called is the expected one, so the failure below cannot come from
        // a wrong record.
        ASSERT_EQ(word(c.filter + pull), c.address);
        // The call ends the process it runs in, so it is made in a child and the parent goes on to
        // the next row.
        test_support::ChildOutcome outcome = test_support::run_in_child([&] {
            recomp::call_indirect(rdram, &ctx, word(c.filter + pull), c.filter, 0x80270000u, 160u, 0u);
        });
        EXPECT_TRUE(outcome.exited) << std::hex << c.address;
        EXPECT_EQ(outcome.exit_status, 1) << std::hex << c.address;
        char expected[64];
        std::snprintf(expected, sizeof expected, "Failed to find function at 0x%08X\n", c.address);
        // rfind with position 0 tests for a prefix, so further output after the message is
        // accepted.
        EXPECT_EQ(outcome.err.rfind(expected, 0), 0u) << outcome.err;
    }
}

TEST_F(SynthDriver, ReleasedVoicesGoBackToTheFreeList) {
    build(0);
    std::vector<uint32_t> built = list(synth + driver::free_voices);  // v2, v1, v0
    ASSERT_EQ(built.size(), 3u);
    // Both voices are unlinked from the free list they are on. v0 goes to the front of the
    // released list, then v2 in front of it, giving v2, v0.
    call(func_8008CA34, {synth, built[2]});
    call(func_8008CA34, {synth, built[0]});
    EXPECT_EQ(list(synth + driver::free_voices), (std::vector<uint32_t>{built[1]}));
    EXPECT_EQ(list(synth + driver::released_voices), (std::vector<uint32_t>{built[0], built[2]}));

    // v2 is moved first, giving v2, v1; then v0 goes in front, giving v0, v2, v1.
    call(func_8008C9E0, {synth});
    EXPECT_TRUE(list(synth + driver::released_voices).empty());
    // Each is taken from the front of the released list and linked after the free-list head.
    EXPECT_EQ(list(synth + driver::free_voices), (std::vector<uint32_t>{built[2], built[0], built[1]}));
}

TEST_F(SynthDriver, AFreedUpdateGoesOnTheListOfTheDriverTheWordPointsAt) {
    build(0);
    // The routine receives just the update, so it finds the driver through this word, which must
    // be set before the call.
    store_u32(rdram, 0x800B4370, synth);
    uint32_t old_head = word(synth + driver::free_updates);
    constexpr uint32_t update = 0x80240000;
    call(func_8008C9C8, {update});
    EXPECT_EQ(word(synth + driver::free_updates), update);
    // The freed update goes to the front, with the former first record behind it.
    EXPECT_EQ(word(update), old_head);
}

TEST_F(SynthDriver, MicrosecondsBecomeSamplesAtTheOutputRate) {
    // The routine reads its divisor and its rounding term from these two addresses, so they must
    // be planted before the first call.
    store_f64(rdram, 0x8009B700, 1000000.0);
    store_f64(rdram, 0x8009B708, 0.5);
    struct Case {
        int32_t rate, microseconds;
        uint32_t samples;
    };
    // The result is time * rate / 1000000 + 0.5, cut to an integer: 1016 at 32000 gives 32.512 +
    // 0.5, so 33, while 10 at 44100 gives 0.441 + 0.5, so 0.
    for (Case c : {Case{32000, 1000, 32}, Case{32000, 1016, 33}, Case{44100, 10, 0}, Case{32000, 0, 0},
                   Case{22050, 1000000, 22050}}) {
        store_u32(rdram, synth + driver::output_rate, static_cast<uint32_t>(c.rate));
        EXPECT_EQ(call(func_8008CA74, {synth, static_cast<uint32_t>(c.microseconds)}), c.samples)
            << c.rate << " " << c.microseconds;
    }
    store_f64(rdram, 0x8009B708, 0.0);  // both constants are the game's data
    store_u32(rdram, synth + driver::output_rate, 32000);
    // With the rounding term at 0, the same 32.512 is cut to 32.
    EXPECT_EQ(call(func_8008CA74, {synth, 1016}), 32u);
}

TEST_F(SynthDriver, TheNextClientIsTheOneDueSoonestAndTheFirstAmongEquals) {
    constexpr uint32_t clients = 0x80240000, chosen_word = 0x80240F00;
    struct Case {
        const char* name;
        uint32_t now;
        std::vector<uint32_t> due;  // call times, in list order
        uint32_t chosen;            // index
    };
    // Clients are ranked by due time minus now as a signed value. 900 at 1000 is -100 and comes
    // first. Across the wrap, 0x10 is 0x110 ahead of 0xFFFFFF00 but 0xFFFFFF80 just 0x80, so the
    // numerically larger time wins.
    const Case cases[] = {
        {"two due together", 1000, {1300, 1100, 1100}, 1},
        {"one already late", 1000, {1300, 900, 1100}, 1},
        {"a single client", 5, {5}, 0},
        {"across the counter's wrap", 0xFFFFFF00, {0x00000010, 0xFFFFFF80}, 1},
    };
    for (const Case& c : cases) {
        store_u32(rdram, synth + driver::current_time, c.now);
        store_u32(rdram, synth + driver::clients, clients);
        for (uint32_t i = 0; i < c.due.size(); ++i) {
            uint32_t client = clients + 0x20 * i;
            // A client's first word links to the next and its due time is at 0x10. The last one
            // links to 0, which ends the search.
            store_u32(rdram, client, i + 1 < c.due.size() ? client + 0x20 : 0);
            store_u32(rdram, client + 0x10, c.due[i]);
        }
        // There are two results: the due time is returned, and the chosen client's address is
        // written to the word passed as the second argument.
        EXPECT_EQ(call(func_8008CB08, {synth, chosen_word}), c.due[c.chosen]) << c.name;
        EXPECT_EQ(word(chosen_word), clients + 0x20 * c.chosen) << c.name;
    }
    // The last row left a client on the list, so the zero below shows that this call empties it.
    call(func_8008CBB0, {synth});
    EXPECT_EQ(word(synth + driver::clients), 0u);
}

}  // namespace

}  // namespace synth_chain_test
