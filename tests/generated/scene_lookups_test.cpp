// The scene set-up's look-ups: the model index of an id, the animation table of model ids, and
// the group type look-up of an actor through the group search over the level's entries.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "generated/routines.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"

namespace scene_lookups_test {

namespace {

using recomp::load_u32;
using recomp::store_u32;

constexpr uint32_t model_def_table = 0x800ADC4C;
constexpr uint32_t group_list = 0x8010148C;
constexpr uint32_t unit_type_table = 0x800AFF24;

using SceneLookups = test_support::ConsoleTest;

TEST_F(SceneLookups, AnimationOfAModelIdFollowsTheTable) {
    struct Case {
        int32_t id;
        uint32_t animation;
    };
    const Case cases[] = {
        {29, 85},  {93, 6},    {180, 105}, {223, 105}, {28, 6},  {27, 105}, {48, 85},   {49, 105},  {50, 105},
        {51, 85},  {52, 105},  {70, 105},  {71, 85},   {72, 6},  {73, 105}, {91, 105},  {92, 85},   {179, 6},
        {181, 85}, {182, 85},  {183, 105}, {186, 105}, {187, 6}, {207, 6},  {208, 105}, {211, 105}, {212, 6},
        {213, 6},  {214, 105}, {216, 105}, {217, 6},   {222, 6}, {0, 105},  {-1, 105},  {-93, 105},
    };
    for (Case c : cases) {
        EXPECT_EQ(call(func_80013A94, {static_cast<uint32_t>(c.id)}), c.animation) << c.id;
    }
}

TEST_F(SceneLookups, ModelIndexSearchesEntriesOneTo218InOrder) {
    constexpr uint32_t definitions = 0x80200000;
    for (uint32_t i = 0; i <= 219; ++i) {
        uint32_t definition = definitions + 0x20 * i;
        store_u32(rdram, model_def_table + 4 * i, definition);
        store_u32(rdram, definition + 0x10, 1000 + i);
    }
    store_u32(rdram, definitions + 0x10, 7);               // entry 0 is never examined
    store_u32(rdram, definitions + 0x20 * 219 + 0x10, 8);  // nor entry 219
    store_u32(rdram, definitions + 0x20 * 5 + 0x10, 9);
    store_u32(rdram, definitions + 0x20 * 9 + 0x10, 9);  // the first match wins
    store_u32(rdram, definitions + 0x20 * 218 + 0x10, 10);
    struct Case {
        uint32_t id, index;
    };
    for (Case c : {Case{7, 0}, Case{8, 0}, Case{9, 5}, Case{10, 218}, Case{1001, 1}, Case{1100, 100}, Case{5, 0}}) {
        EXPECT_EQ(call(func_80013A58, {c.id}), c.index) << c.id;
    }
}

TEST_F(SceneLookups, GroupTypeLookUpGivesTheDescriptorAndParameterOrZeros) {
    constexpr uint32_t actor = 0x80200000;
    constexpr uint32_t output = 0x80200100;
    constexpr uint32_t groups = 0x80210000;
    constexpr uint32_t entry = groups + 60 * 2;
    store_u32(rdram, group_list, groups);
    store_u32(rdram, actor, 44);
    // The level's group entries: ids 40 and 41, then the actor's (entry), then the end.
    for (uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, groups + 60 * k, 1);
        store_u32(rdram, groups + 60 * k + 8, k < 2 ? 40 + k : 44);
    }
    store_u32(rdram, entry, 3);         // type index
    store_u32(rdram, entry + 4, 0x55);  // parameter
    store_u32(rdram, unit_type_table + 4 * 3, 0x80220000);

    store_u32(rdram, output, 0xDEAD);
    EXPECT_EQ(call(func_80011198, {actor, output}), 0x80220000u);
    EXPECT_EQ(load_u32(rdram, output), 0x55u);

    store_u32(rdram, actor, 45);
    store_u32(rdram, output, 0xDEAD);
    EXPECT_EQ(call(func_80011198, {actor, output}), 0u);
    EXPECT_EQ(load_u32(rdram, output), 0u) << "a missing group leaves the output 0";
}

}  // namespace

}  // namespace scene_lookups_test
