// The recompiler context: its defaults, its moves and its three queries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/mod_code_files.h"
#include "zentrock/context.h"
#include "zentrock/mod_symbols.h"

namespace recompiler_context_test {

namespace {

using namespace Zentrock;
using test_support::mod_code::carried_fields;

// Of the flags only skip_jal_addend_check begins true. These defaults matter beyond construction,
// because a moved-from context has to return to exactly this state, which the next test checks by
// comparing it with Context{}.
TEST(RecompilerContext, FreshOneHasOnlyTheAddendCheckSkippedAndEveryTableEmpty) {
    Context context;
    EXPECT_TRUE(context.skip_jal_addend_check);
    EXPECT_FALSE(context.treat_ref_sections_relocatable);
    EXPECT_FALSE(context.always_lookup_calls);
    EXPECT_FALSE(context.trace_output);
    EXPECT_TRUE(context.ref_sections.empty() && context.ref_symbols.empty() && context.symbol_index_by_name.empty());
    EXPECT_TRUE(context.sections.empty() && context.functions.empty() && context.functions_of_section.empty());
    EXPECT_TRUE(context.function_indices_by_vram.empty() && context.ref_section_remap.empty() &&
                context.rom_bytes.empty());
    EXPECT_TRUE(context.dependency_names.empty() && context.dependency_index_by_name.empty() &&
                context.imports.empty() && context.dependency_events.empty());
    EXPECT_TRUE(context.dependency_event_lookup.empty() && context.import_lookup.empty() &&
                context.replacements.empty() && context.exports.empty());
    EXPECT_TRUE(context.callbacks.empty() && context.events.empty() && context.hooks.empty());
}

TEST(RecompilerContext, MovingTakesEveryMemberAndLeavesTheSourceFresh) {
    test_support::mod_code::ModCodeBuilder builder(SectionAddressMap{{0x1000, 0}});
    uint16_t section = builder.add_section(0x80000000);
    // 0x03E00008 is jr $ra and 0 is the nop in its delay slot, so this is about the smallest
    // function that returns.
    builder.add_function(section, {0x03E00008, 0});
    builder.add_event("ready");
    builder.add_import("helper", builder.add_dependency("*"));
    Context source = builder.context();
    // Each flag is set to the opposite of its default, so a move that forgot one would leave the
    // target with a visibly wrong value.
    source.skip_jal_addend_check = false;
    source.always_lookup_calls = true;
    source.treat_ref_sections_relocatable = true;
    source.trace_output = true;
    source.rom_bytes = {1, 2, 3};
    // The text has to be taken before the move, while source still holds its contents. The flags,
    // the ROM bytes and the reference sections get checks of their own below.
    const std::string fields = carried_fields(source);

    Context moved(std::move(source));
    EXPECT_EQ(carried_fields(moved), fields);
    EXPECT_FALSE(moved.skip_jal_addend_check);
    EXPECT_TRUE(moved.always_lookup_calls && moved.treat_ref_sections_relocatable && moved.trace_output);
    EXPECT_EQ(moved.rom_bytes.size(), 3u);
    EXPECT_EQ(moved.ref_sections.size(), 1u);

    const std::string fresh = carried_fields(Context{});
    // A plain memberwise move would copy the bools and leave them set in the source. Passing here
    // needs the move to reset them explicitly, with skip_jal_addend_check going back to true
    // rather than to false.
    EXPECT_EQ(carried_fields(source), fresh);
    EXPECT_TRUE(source.skip_jal_addend_check);
    EXPECT_FALSE(source.always_lookup_calls || source.treat_ref_sections_relocatable || source.trace_output);
    EXPECT_TRUE(source.rom_bytes.empty() && source.ref_sections.empty());

    // Move assignment is separate code from the move constructor, so it gets the same two checks:
    // the target carries everything and the source becomes fresh again.
    Context assigned;
    assigned = std::move(moved);
    EXPECT_EQ(carried_fields(assigned), fields);
    EXPECT_EQ(carried_fields(moved), fresh);
    EXPECT_TRUE(moved.skip_jal_addend_check);
}

// The section index picks the table and the symbol index picks the entry in it: SECTION_IMPORT
// reads imports, SECTION_EVENT reads events, and an ordinary section reads ref_symbols. Because
// ref_sections stays empty here, section 3 must not be rejected for being unlisted.
TEST(RecompilerContext, ReferenceSymbolsComeFromImportsEventsOrTheReferenceTable) {
    Context context;
    context.imports.push_back({{"imported", SECTION_IMPORT, 0, true}, 0});
    context.events.push_back({"first_event", SECTION_EVENT, 0, true});
    context.events.push_back({"second_event", SECTION_EVENT, 0, true});
    context.ref_symbols.push_back({"base_symbol", 3, 0x40, false});
    EXPECT_EQ(context.get_reference_symbol(SECTION_IMPORT, 0)->name, "imported");
    EXPECT_EQ(context.get_reference_symbol(SECTION_EVENT, 1)->name, "second_event");
    EXPECT_EQ(context.get_reference_symbol(3, 0)->name, "base_symbol");
    // An index past its table names nothing.
    EXPECT_EQ(context.get_reference_symbol(SECTION_IMPORT, 1), nullptr);
    // Two events were pushed, so index 2 is the first one past the end; the same index bound is
    // checked for the other two tables.
    EXPECT_EQ(context.get_reference_symbol(SECTION_EVENT, 2), nullptr);
    EXPECT_EQ(context.get_reference_symbol(3, 1), nullptr);
}

// Imports and events count as relocatable without the flag, while absolute symbols and listed
// non-relocatable sections do so only with it.
TEST(RecompilerContext, ReferenceSectionRelocatability) {
    struct Case {
        uint16_t section;
        bool treat_all_relocatable;
        bool expected;
    };
    const Case cases[] = {
        {SECTION_ABSOLUTE, false, false},
        {SECTION_ABSOLUTE, true, true},
        {SECTION_IMPORT, false, true},
        {SECTION_EVENT, false, true},
        {0, false, true},
        {1, false, false},
        {1, true, true},
        {7, false, false},  // not listed
    };
    for (const Case& test : cases) {
        Context context;
        // Section 0 is relocatable and section 1 is not, which leaves 7 beyond the end of the
        // list. Without the flag it must answer false instead of reading past the table.
        context.ref_sections = {{0x1000, true}, {0x2000, false}};
        context.treat_ref_sections_relocatable = test.treat_all_relocatable;
        EXPECT_EQ(context.is_reference_section_relocatable(test.section), test.expected)
            << "section " << test.section << " all relocatable " << test.treat_all_relocatable;
    }
}

// Calls are made from section 0 (0x80000000, 0x100 bytes, relocatable); sections 1 and 2 lie
// elsewhere and are not relocatable, section 3 is relocatable.
class JalTargets : public testing::Test {
protected:
    // The order of these calls fixes the section indices 0 to 3 that the tests pass around, so a
    // new section belongs at the end.
    JalTargets() {
        add_section(0x80000000, true);
        add_section(0x80100000, false);
        add_section(0x80200000, false);
        add_section(0x80300000, true);
    }

    void add_section(uint32_t vram, bool relocatable) {
        Section& section = context.sections.emplace_back();
        section.vram = vram;
        // With 0x100 bytes, section 0 covers 0x80000000 to 0x800000FF; 0x80000100 is already
        // outside it.
        section.size = 0x100;
        section.relocatable = relocatable;
    }

    // Adds a function to both the list and the address lookup, and returns its index. The index is
    // read before emplace_back, when the size equals the position the new entry will get. Passing
    // 0 words makes a function without a body.
    uint64_t add_function(uint16_t section, uint32_t vram, std::size_t words = 2) {
        uint64_t index = context.functions.size();
        Function& function = context.functions.emplace_back();
        function.vram = vram;
        function.section_index = section;
        function.words.assign(words, 0);
        context.function_indices_by_vram[vram].push_back(index);
        return index;
    }

    Context context;
};

// The one candidate lies in the calling section and would otherwise be found, so the result shows
// that the flag overrides even the clearest match.
TEST_F(JalTargets, AlwaysLookingUpCallsMakesEvenASingleCandidateAmbiguous) {
    add_function(0, 0x80000040);
    context.always_lookup_calls = true;
    EXPECT_EQ(context.find_jal_target(0, 0x80000040).kind, JalTargetKind::ambiguous);
}

TEST_F(JalTargets, AFunctionOfTheCallingSectionWinsOverEveryOther) {
    add_function(1, 0x80000040);
    // The section's own function is added between two others and gets index 1, so neither taking
    // the first candidate nor taking the last would pass.
    uint64_t own = add_function(0, 0x80000040);
    add_function(2, 0x80000040);
    JalTarget target = context.find_jal_target(0, 0x80000040);
    EXPECT_EQ(target.kind, JalTargetKind::found);
    EXPECT_EQ(target.function_index, own);
}

// The first target has a candidate, but in another section; the second, the last word of section
// 0, has none. Both give unknown_in_section rather than not_found, because the address lies inside
// the caller's own range.
TEST_F(JalTargets, InsideTheCallingSectionOnlyItsOwnFunctionsCount) {
    add_function(1, 0x80000040);  // another, non-relocatable section's function at that address
    EXPECT_EQ(context.find_jal_target(0, 0x80000040).kind, JalTargetKind::unknown_in_section);
    EXPECT_EQ(context.find_jal_target(0, 0x800000FC).kind, JalTargetKind::unknown_in_section);
}

TEST_F(JalTargets, OutsideTheCallingSectionNonRelocatableSectionsDecide) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint16_t, std::size_t>> functions;  // section, words, all at the target
        uint32_t target;
        JalTargetKind expected;
        // Position in the order the row lists its functions. It is compared only when a function
        // is found, so the 0 in the other rows is a filler.
        std::size_t expected_index;
    };
    const Case cases[] = {
        {"no function", {}, 0x80200000, JalTargetKind::not_found, 0},
        {"one", {{2, 2}}, 0x80200000, JalTargetKind::found, 0},
        {"two non-relocatable sections", {{1, 2}, {2, 2}}, 0x80200000, JalTargetKind::ambiguous, 0},
        {"one of two has no words", {{1, 0}, {2, 2}}, 0x80200000, JalTargetKind::found, 1},
        {"a relocatable section's is skipped", {{3, 2}}, 0x80200000, JalTargetKind::not_found, 0},
        {"relocatable and non-relocatable", {{3, 2}, {2, 2}}, 0x80200000, JalTargetKind::found, 1},
        {"a manual patch has no words but counts", {{1, 0}}, 0x8F000100, JalTargetKind::found, 0},
        {"two manual patches", {{1, 0}, {2, 0}}, 0x8FFFFFFC, JalTargetKind::ambiguous, 0},
        {"just below the patch range", {{1, 0}}, 0x8EFFFFFC, JalTargetKind::not_found, 0},
        {"just past the calling section", {{2, 2}}, 0x80000100, JalTargetKind::found, 0},
    };
    for (const Case& test : cases) {
        // All rows share one fixture object, so both containers must be emptied together.
        // Otherwise old indices would remain as candidates and expected_index would no longer
        // count from 0. In the row where one of two has no words, section 1's empty function gets
        // index 0 and is passed over, so index 1 is found.
        context.functions.clear();
        context.function_indices_by_vram.clear();
        for (auto [section, words] : test.functions) {
            add_function(section, test.target, words);
        }
        JalTarget target = context.find_jal_target(0, test.target);
        EXPECT_EQ(target.kind, test.expected) << test.name;
        if (test.expected == JalTargetKind::found) {
            EXPECT_EQ(target.function_index, test.expected_index) << test.name;
        }
    }
}

}  // namespace

}  // namespace recompiler_context_test
