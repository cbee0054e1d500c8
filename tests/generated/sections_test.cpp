#include <gtest/gtest.h>

#include "generated/routines.h"
#include "generated/sections.h"
#include "recomp/overlays.h"
#include "support/child_process.h"

namespace sections_test {

namespace {

using namespace recomp::overlays;

TEST(GameSections, EveryRoutineLandsInItsSectionAndTheBootRangeResolves) {
    SectionTable table = generated::game_section_table();
    ASSERT_EQ(table.count, 3u);
    EXPECT_EQ(table.total_sections, 3u);
    std::size_t listed = 0;
    for (std::size_t i = 0; i < table.count; ++i) {
        listed += table.sections[i].num_funcs;
    }
    EXPECT_EQ(listed, generated::game_routines().size());

    register_overlays(table, generated::game_overlay_table());
    init_overlays();
    load_overlays(0x1000, 0x80000400, 0x100000);
    for (const recomp::RoutineInfo& routine : generated::game_routines()) {
        if (routine.address < 0x801F9870) {
            EXPECT_EQ(get_function(routine.address), routine.function) << std::hex << routine.address;
        }
    }
    EXPECT_EQ(get_section_ram_address(2), 0x801F9870u);
}

TEST(GameSections, AResidentSectionRoutineIsNotReachableThroughThePointerLookup) {
    auto outcome = test_support::run_in_child([] {
        register_overlays(generated::game_section_table(), generated::game_overlay_table());
        init_overlays();
        load_overlays(0x1000, 0x80000400, 0x100000);
        get_function(0x801F9870);
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.err.rfind("Failed to find function at 0x801F9870\n", 0), 0u);
}

}  // namespace

}  // namespace sections_test
