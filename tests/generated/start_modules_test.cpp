// The start-up module list and the per-frame callback list, with the modules' and callbacks'
// routines reached through the function lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "support/child_process.h"
#include "support/console_fixture.h"

namespace start_modules_test {

namespace {

using generated_test::test_routine_base;
using recomp::load_u32;
using recomp::store_u32;

// Each bounds address holds two words: the address of the first slot, then the address just past
// the last. No length is stored, so an empty list is one whose two words are equal.
constexpr uint32_t module_list_bounds = 0x8007CAB8;
constexpr uint32_t callback_list_bounds = 0x8007CAC0;
constexpr uint32_t module_slots = 0x80100000;
constexpr uint32_t module_records = 0x80100100;    // 0x20 bytes each
// Each list ends in a zero word, so 0x10 bytes hold at most three dependencies; a fourth would
// push the zero into the next module's list.
constexpr uint32_t dependency_lists = 0x80100400;  // 0x10 bytes each
constexpr uint32_t callback_slots = 0x80101000;

// What the test routines were called with, in call order.
std::vector<std::string> calls;

// Upper-case digits without prefix or padding, the form the expected strings use: 0x11 becomes
// "11".
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%X", value);
    return text;
}

// Routines at test addresses: each records its name and a0 (and a1 for initialisations).
template <char Name>
void callback(uint8_t* rdram, recomp_context* ctx) {
    calls.push_back(std::string(1, Name) + "(" + hex(recomp::argument(rdram, ctx, 0)) + ")");
}
// Result is a template argument because a plain routine has nowhere to keep a value of its own;
// each instantiation is a separate routine with its own outcome.
template <char Name, uint32_t Result>
void initialisation(uint8_t* rdram, recomp_context* ctx) {
    calls.push_back(std::string("init ") + Name + "(" + hex(recomp::argument(rdram, ctx, 0)) + "," +
                    hex(recomp::argument(rdram, ctx, 1)) + ")");
    recomp::set_result(ctx, Result);
}
template <char Name>
void registration(uint8_t*, recomp_context*) {
    calls.push_back(std::string("register ") + Name);
}

constexpr uint32_t F = test_routine_base + 0x00;
constexpr uint32_t G = test_routine_base + 0x04;
constexpr uint32_t H = test_routine_base + 0x08;
constexpr uint32_t X = test_routine_base + 0x0C;
constexpr uint32_t register_a = test_routine_base + 0x10;
constexpr uint32_t register_b = test_routine_base + 0x14;
constexpr uint32_t register_c = test_routine_base + 0x18;
constexpr uint32_t init_a = test_routine_base + 0x20;
constexpr uint32_t init_b_fails = test_routine_base + 0x24;
constexpr uint32_t init_c = test_routine_base + 0x28;
// As a callback list entry this is an instruction to the normalisation, not an address to call.
constexpr uint32_t marker = 0xFFFFFFFF;

// The tests write both lists into console memory, call the generated routines and then compare the
// slots, the records and the global `calls`.
class StartModules : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // `calls` outlives the fixture object, so entries from an earlier test would otherwise
        // still be in it.
        calls.clear();
        generated_test::install_function_map({
            {F, callback<'F'>},
            {G, callback<'G'>},
            {H, callback<'H'>},
            {X, callback<'X'>},
            {register_a, registration<'A'>},
            {register_b, registration<'B'>},
            {register_c, registration<'C'>},
            {init_a, initialisation<'A', 0x400>},
            {init_b_fails, initialisation<'B', 0xFFFFFFFF>},
            {init_c, initialisation<'C', 0>},
        });
        // Both lists start out empty, so a test that sets only one can still call func_80078D68,
        // which walks both.
        set_callback_list({});
        set_module_list({});
    }

    // Slots past the new end keep whatever a longer, earlier list left there; only the bounds say
    // where the list stops.
    void set_callback_list(const std::vector<uint32_t>& entries) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            store_u32(rdram, callback_slots + 4 * static_cast<uint32_t>(i), entries[i]);
        }
        store_u32(rdram, callback_list_bounds, callback_slots);
        store_u32(rdram, callback_list_bounds + 4, callback_slots + 4 * static_cast<uint32_t>(entries.size()));
    }
    // Reads the slots directly and ignores the bounds, so the caller can also see the zeros left
    // behind when normalisation shortens a list.
    std::vector<uint32_t> callback_list(std::size_t count) {
        std::vector<uint32_t> entries;
        for (std::size_t i = 0; i < count; ++i) {
            entries.push_back(load_u32(rdram, callback_slots + 4 * static_cast<uint32_t>(i)));
        }
        return entries;
    }

    struct Module {
        uint32_t registration;
        uint32_t initialisation;
        std::vector<uint32_t> dependencies;  // identities (registration addresses)
    };
    // Record 1, for example, is at 0x80100120. A record's address depends on its index in the list
    // given to set_module_list, not on its later start order.
    static uint32_t record(std::size_t i) {
        return module_records + 0x20 * static_cast<uint32_t>(i);
    }

    // Module i gets record i; the list holds them in the given order.
    void set_module_list(const std::vector<Module>& modules) {
        for (std::size_t i = 0; i < modules.size(); ++i) {
            uint32_t dependencies = dependency_lists + 0x10 * static_cast<uint32_t>(i);
            store_u32(rdram, record(i) + 0x00, modules[i].registration);
            store_u32(rdram, record(i) + 0x04, modules[i].initialisation);
            store_u32(rdram, record(i) + 0x08, 0x5A5A5A5A);  // not touched
            // The place in the start order. Ordering numbers from 1, so 0 cannot be mistaken for
            // an assigned place, and a record that is used again loses its old number.
            store_u32(rdram, record(i) + 0x0C, 0);
            store_u32(rdram, record(i) + 0x10, dependencies);
            for (std::size_t d = 0; d < modules[i].dependencies.size(); ++d) {
                store_u32(rdram, dependencies + 4 * static_cast<uint32_t>(d), modules[i].dependencies[d]);
            }
            // Written even when there are no dependencies: the record then points to a list
            // holding just the terminating zero, not to address 0.
            store_u32(rdram, dependencies + 4 * static_cast<uint32_t>(modules[i].dependencies.size()), 0);
            // The list holds record addresses, so ordering can rearrange the slots while the
            // records themselves stay where they are.
            store_u32(rdram, module_slots + 4 * static_cast<uint32_t>(i), record(i));
        }
        store_u32(rdram, module_list_bounds, module_slots);
        store_u32(rdram, module_list_bounds + 4, module_slots + 4 * static_cast<uint32_t>(modules.size()));
    }
    uint32_t slot(std::size_t i) {
        return load_u32(rdram, module_slots + 4 * static_cast<uint32_t>(i));
    }
    uint32_t place(std::size_t i) {
        return load_u32(rdram, record(i) + 0x0C);
    }
};

TEST_F(StartModules, CallbackListNormalisationResolvesMarkersAndDuplicates) {
    struct Case {
        std::vector<uint32_t> list;
        std::vector<uint32_t> normalised;
    };
    // The results agree with a marker swapping the two entries before it and a repeated entry
    // keeping its last position. In the second case the first G drops out, leaving X, G, F, and
    // the marker turns that into X, F, G. In the fifth, F, G becomes G, F, then H joins and the
    // next marker moves it before F.
    const Case cases[] = {
        {{F, G, marker, H, 0}, {G, F, H, 0, 0}},
        {{G, X, G, F, marker}, {X, F, G, 0, 0}},
        {{F, F, F}, {F, 0, 0}},
        {{F, 0, marker, F}, {F, 0, marker, F}},              // nothing after the first 0 is looked at
        {{F, G, marker, H, marker, 0}, {G, H, F, 0, 0, 0}},  // the entry after a marker is looked at next
        {{}, {}},
    };
    for (const Case& c : cases) {
        set_callback_list(c.list);
        call(func_80078AC0);
        // Compares as many slots as the original list had, so the freed slots at the end must hold
        // zero.
        EXPECT_EQ(callback_list(c.list.size()), c.normalised) << "list of " << c.list.size();
    }
}

TEST_F(StartModules, CallbacksRunInNormalisedOrderWithTheCallersValueUpToTheFirstZero) {
    // X stands behind the zero and must not run, although it is a valid routine within the bounds.
    set_callback_list({F, G, marker, H, 0, X});
    call(func_80078D68);  // normalises the callback list before the (empty) module list
    call(func_80078F24, {0x11});
    EXPECT_EQ(calls, (std::vector<std::string>{"G(11)", "F(11)", "H(11)"}));

    // Run without normalising first: a zero in the first slot already ends the walk, so F is not
    // reached.
    set_callback_list({0, F});
    calls.clear();
    call(func_80078F24, {1});
    EXPECT_TRUE(calls.empty());
}

TEST_F(StartModules, ModulesAreOrderedByDependenciesNumberedAndRegisteredInThatOrder) {
    // Listed B, C, A, E: B needs A; C and A need nothing; E has no registration routine.
    set_module_list({{register_b, 0, {register_a}}, {register_c, 0, {}}, {register_a, 0, {}}, {0, 0, {}}});
    call(func_80078D68);

    // The order matches taking, at each step, the first listed module whose dependencies are
    // already placed: B waits, C goes first, then A, which frees B ahead of E. E has no routine to
    // record, yet it still gets place 4 below.
    EXPECT_EQ(calls, (std::vector<std::string>{"register C", "register A", "register B"}));
    EXPECT_EQ((std::vector<uint32_t>{slot(0), slot(1), slot(2), slot(3)}),
              (std::vector<uint32_t>{record(1), record(2), record(0), record(3)}));
    EXPECT_EQ(place(1), 1u);  // C
    EXPECT_EQ(place(2), 2u);  // A
    EXPECT_EQ(place(0), 3u);  // B
    EXPECT_EQ(place(3), 4u);  // E
    EXPECT_EQ(load_u32(rdram, record(0) + 0x08), 0x5A5A5A5Au);
    // Looks a module up by its identity and gives the record's address, or 0 when no listed module
    // has that identity.
    EXPECT_EQ(call(func_80078C4C, {register_a}), record(2));
    EXPECT_EQ(call(func_80078C4C, {register_b + 0x100}), 0u);
}

TEST_F(StartModules, EveryInitialisationRunsInStartOrderAndOneFailureMakesTheResultZero) {
    // C has no initialisation routine and is passed over. B is listed first but depends on A, so
    // A's initialisation comes first.
    set_module_list({{register_b, init_b_fails, {register_a}}, {register_a, init_a, {}}, {register_c, 0, {}}});
    call(func_80078D68);
    // Drops the registration entries that the ordering call has just recorded.
    calls.clear();
    EXPECT_EQ(call(func_80078E20, {0x8007C214, 7}), 0u);
    EXPECT_EQ(calls, (std::vector<std::string>{"init A(8007C214,7)", "init B(8007C214,7)"}));

    // This list is not put through func_80078D68, so the initialisations follow the slots as
    // written. Results of 0x400 and 0 both count as success; only B's 0xFFFFFFFF above turned the
    // result to 0.
    set_module_list({{register_a, init_a, {}}, {register_c, init_c, {}}});
    calls.clear();
    EXPECT_EQ(call(func_80078E20, {1, 2}), 1u);
    EXPECT_EQ(calls, (std::vector<std::string>{"init A(1,2)", "init C(1,2)"}));
}

TEST_F(StartModules, AMissingDependencyOrACycleEndsTheProgramAtItsBreak) {
    struct Case {
        std::vector<Module> modules;
        const char* expected;
    };
    // The address in the message tells the two failures apart: the first case names register_c,
    // which no module has, while the others wait on each other or on themselves. A module that
    // depends on itself ends at the same break as a cycle of two.
    const Case cases[] = {
        {{{register_a, 0, {}}, {register_b, 0, {register_a, register_c}}},
         "Encountered break at original vram 0x80078CEC\n"},
        {{{register_a, 0, {register_b}}, {register_b, 0, {register_a}}},
         "Encountered break at original vram 0x80078DB4\n"},
        {{{register_a, 0, {register_a}}}, "Encountered break at original vram 0x80078DB4\n"},
    };
    for (const Case& c : cases) {
        set_module_list(c.modules);
        // The break ends the whole process, so the call runs in a child whose exit status and
        // output can still be examined here.
        auto outcome = test_support::run_in_child([&] {
            call(func_80078D68);
        });
        EXPECT_EQ(outcome.exit_status, 1);
        EXPECT_EQ(outcome.out, c.expected);
    }
}

}  // namespace

}  // namespace start_modules_test
