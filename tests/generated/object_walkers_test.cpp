// The per-frame walkers over the object lists, with test routines of their own in the
// behaviour table's slots: the update walker's results (keep, park, free, anything else runs
// the object again), the enable rows, parked and newly created objects across frames, the draw
// walker's visit order and view, the message walker's arguments, and a table address the
// lookup cannot resolve.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "object_scene.h"
#include "support/child_process.h"
#include "support/console_fixture.h"

namespace object_walkers_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::store_u32;
using recomp::store_u8;
using Lines = std::vector<std::string>;
using Indices = std::vector<int>;

constexpr uint32_t pool = 0x80200000;
constexpr uint32_t view = 0x80123450;
constexpr uint32_t list_a = 1;
constexpr uint32_t list_b = 0;
// Kinds as the table fills them: units have all three routines, pickups no message routine,
// effects only an update routine, cameras no draw routine.
constexpr uint32_t unit = 2;
constexpr uint32_t pickup = 4;
constexpr uint32_t effect = 5;
constexpr uint32_t camera = 0;

class ObjectWalkers : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        install_function_map(ObjectScene::routines());
        // A non-zero start keeps the serials of live objects apart from the 0 that a freed record
        // holds.
        store_u32(rdram, objects::serial_counter, 0x1000);
        scene.emplace(rdram, &ctx);
        scene->initialise(pool);
        // This has to follow initialise, which fills the table: use_test_routines looks at the
        // filled slots to decide which ones to replace.
        for (uint32_t kind : {unit, pickup, effect, camera}) {
            scene->use_test_routines(kind);
        }
    }

    // `count` objects of `kind` created onto list A and transferred; the first one's index.
    int place(uint32_t kind, int count = 1) {
        // On a fresh pool the objects take consecutive indices from the returned one. The transfer
        // puts them in creation order ahead of objects that were already active.
        int first = scene->create(list_a, kind);
        for (int n = 1; n < count; ++n) {
            scene->create(list_a, kind);
        }
        scene->transfer();
        return first;
    }
    void update(uint32_t row = 0) {
        call(func_80046ED4, {row});
    }
    void draw() {
        call(func_800470B0, {view});
    }
    void send_messages() {
        call(func_80047370);
    }
    // One frame as the frame routines run it: update, then draw; the calls it made.
    Lines frame() {
        // Dropping the earlier log makes the returned lines those of this frame alone.
        scene->clear();
        update();
        draw();
        return scene->lines();
    }
    Indices list(uint32_t head) const {
        return scene->list(head);
    }
    uint32_t serial(int index) const {
        return load_u32(rdram, scene->record(index) + 4);
    }

    std::optional<ObjectScene> scene;
};

TEST_F(ObjectWalkers, TheUpdateResultKeepsParksOrFreesEachObject) {
    place(unit, 5);
    // A result of 1 parks the object and 2 frees it. Object 0 has no script, so its word stays 0,
    // which keeps it.
    for (int index : {1, 2, 3}) {
        scene->script_results(index, {1});
    }
    scene->script_results(4, {2});
    update();
    EXPECT_EQ(scene->lines(), (Lines{"update 0", "update 1", "update 2", "update 3", "update 4"}));
    for (const ObjectCall& call : scene->calls) {
        EXPECT_EQ(call.a0, scene->record(call.object));
        EXPECT_EQ(call.result_word, 0u) << call.line;
        EXPECT_EQ(call.a1, scene->calls[0].a1) << "one result word on the walker's stack";
        // These two bounds place the result word within the 256 bytes below the top of the stack,
        // where the walker's own frame lies.
        EXPECT_LT(call.a1, stack_top);
        EXPECT_GT(call.a1, stack_top - 0x100);
    }
    EXPECT_EQ(list(objects::active_list_a), Indices{0});
    // The walk parks 1, then 2, then 3, so the last one parked is at the head.
    EXPECT_EQ(list(objects::active_list_b), (Indices{3, 2, 1})) << "each parked object pushed at the head";
    EXPECT_EQ(list(objects::free_list).front(), 4);
    EXPECT_EQ(serial(4), 0u);
    // Five creations used serials 0x1000 to 0x1004 and left the counter at 0x1005, so object 0
    // must still hold 0x1000.
    EXPECT_EQ(serial(0), load_u32(rdram, objects::serial_counter) - 5) << "kept objects keep their serial";

    uint32_t next_serial = load_u32(rdram, objects::serial_counter);
    EXPECT_EQ(scene->create(list_a, unit), 4) << "the last freed record is the next one created";
    EXPECT_EQ(serial(4), next_serial);
    scene->clear();
    update();
    // Record 4 was only created, not transferred by the test, yet it runs ahead of record 0 in
    // this walk. The parked records 1 to 3 don't run.
    EXPECT_EQ(scene->lines(), (Lines{"update 4", "update 0"}));
}

TEST_F(ObjectWalkers, AnyOtherResultRunsTheSameObjectAgainAtOnceWithTheWordReset) {
    place(unit, 2);
    // Neither 3 nor 0x80000000 is keep, park or free, so each brings another run; the final 0 lets
    // the walk go on to object 1. The second value also has its sign bit set.
    scene->script_results(0, {3, 0x80000000, 0});
    update();
    EXPECT_EQ(scene->lines(), (Lines{"update 0", "update 0", "update 0", "update 1"}));
    for (const ObjectCall& call : scene->calls) {
        // Without a reset before each run, the second call would find the 3 that the first one
        // left.
        EXPECT_EQ(call.result_word, 0u);
    }
    EXPECT_EQ(list(objects::active_list_a), (Indices{0, 1}));
}

TEST_F(ObjectWalkers, TheUpdateWalkerReadsTheRowItIsGivenTheDrawWalkerRowZeroTheMessageWalkerNone) {
    struct Case {
        uint32_t row;
        uint8_t row_0, row_1;
        bool updated, drawn;
    };
    // In the third case the update walker is given row 1, where the kind is on, while the draw
    // walker still reads row 0, where it is off. The message line is expected in all four cases.
    const Case cases[] = {
        {0, 1, 0, true, true},
        {0, 0, 1, false, false},
        {1, 0, 1, true, false},
        {1, 1, 0, false, true},
    };
    int object = place(unit);
    for (const Case& c : cases) {
        store_u8(rdram, objects::kind_enable + unit, c.row_0);
        // A row holds one byte for each of the 30 kinds, so the unit's byte in row 1 is at offset
        // 32.
        store_u8(rdram, objects::kind_enable + 30 + unit, c.row_1);
        scene->clear();
        update(c.row);
        draw();
        send_messages();
        Lines expected;
        if (c.updated) {
            expected.push_back("update " + std::to_string(object));
        }
        if (c.drawn) {
            expected.push_back("draw " + std::to_string(object));
        }
        expected.push_back("message " + std::to_string(object));
        EXPECT_EQ(scene->lines(), expected) << "row " << c.row << " bytes " << int(c.row_0) << int(c.row_1);
        EXPECT_EQ(list(objects::active_list_a), Indices{object}) << "a disabled object stays where it is";
    }
}

TEST_F(ObjectWalkers, AParkedObjectIsDrawnEveryFrameButUpdatedOnlyOnceWoken) {
    place(unit, 2);
    scene->script_results(0, {1});
    // Object 0 is parked during this update, so by the draw it is on active list B, which is
    // visited after list A.
    EXPECT_EQ(frame(), (Lines{"update 0", "update 1", "draw 1", "draw 0"}));
    for (int n = 0; n < 2; ++n) {
        // Object 0's script is used up, so another update would simply keep it. The missing line
        // therefore shows that the walk does not visit the parked list.
        EXPECT_EQ(frame(), (Lines{"update 1", "draw 1", "draw 0"}));
    }
    scene->clear();
    send_messages();
    EXPECT_EQ(scene->lines(), (Lines{"message 1", "message 0"}));

    call(func_800475A4, {scene->record(0)});
    // Waking makes object 0 the next active record of list A, ahead of object 1. With no result
    // left in its script it is kept there.
    EXPECT_EQ(frame(), (Lines{"update 0", "update 1", "draw 0", "draw 1"}));
    EXPECT_EQ(list(objects::active_list_b), Indices{});
}

TEST_F(ObjectWalkers, ObjectsCreatedDuringTheUpdateWalkAreDrawnThatFrameAndUpdatedFromTheNext) {
    place(unit);
    bool created = false;
    // The hook runs on every update call, so the flag limits the creation to the first; otherwise
    // each later update would create two more objects.
    scene->during_update = [&](uint32_t) {
        if (!created) {
            created = true;
            EXPECT_EQ(scene->create(list_a, unit), 1);
            EXPECT_EQ(scene->create(list_b, pickup), 2);
        }
    };
    // Objects 1 and 2 are missing from the updates because the walk under way does not reach them.
    // By the draw they have been transferred: 1 stands ahead of 0 on active A, and 2 is on active
    // B.
    EXPECT_EQ(frame(), (Lines{"update 0", "draw 1", "draw 0", "draw 2"}));
    EXPECT_EQ(list(objects::new_list_a), Indices{});
    EXPECT_EQ(list(objects::new_list_b), Indices{});
    EXPECT_EQ(frame(), (Lines{"update 1", "update 0", "draw 1", "draw 0", "draw 2"}));
}

TEST_F(ObjectWalkers, TheDrawWalkerVisitsTheFourListsInOrderHandingOnItsView) {
    // Active A: a unit, an effect (no draw routine), a camera (none either); active B: a pickup;
    // new A: a unit; new B: a pickup.
    for (uint32_t kind : {unit, effect, camera}) {
        scene->create(list_a, kind);
    }
    scene->create(list_b, pickup);
    scene->transfer();
    scene->create(list_a, unit);
    scene->create(list_b, pickup);
    const Indices active_a = list(objects::active_list_a);
    ASSERT_EQ(active_a, (Indices{0, 1, 2}));
    draw();
    // The order is active A, active B, new A, new B. Objects 1 and 2 have an empty draw slot and
    // are passed over.
    EXPECT_EQ(scene->lines(), (Lines{"draw 0", "draw 3", "draw 4", "draw 5"}));
    for (const ObjectCall& call : scene->calls) {
        EXPECT_EQ(call.a0, view);
        EXPECT_EQ(call.a1, scene->record(call.object));
    }
    EXPECT_EQ(list(objects::active_list_a), active_a) << "nothing is unlinked";
    // Records 4 and 5 are still on the new lists, so drawing makes no transfer.
    EXPECT_EQ(list(objects::new_list_a), Indices{4});
    EXPECT_EQ(list(objects::new_list_b), Indices{5});
}

TEST_F(ObjectWalkers, TheMessageWalkerSendsTheTransitionToEveryObjectWithAMessageRoutine) {
    // Active A: a unit, a pickup (no message routine); active B: a camera; new A: a unit; new B:
    // a camera. No kind is enabled.
    scene->create(list_a, unit);
    scene->create(list_a, pickup);
    scene->create(list_b, camera);
    scene->transfer();
    scene->create(list_a, unit);
    scene->create(list_b, camera);
    // With row 0 cleared for every kind, the messages below show that this walker does not consult
    // it.
    for (uint32_t kind = 0; kind < 30; ++kind) {
        store_u8(rdram, objects::kind_enable + kind, 0);
    }
    // The stack is filled with a non-zero pattern so that a stack word of 0 must have been written
    // by the walker, not left over from earlier memory.
    recomp::fill_console(rdram, stack_top - 0x100, 0xEE, 0x100);
    send_messages();
    EXPECT_EQ(scene->lines(), (Lines{"message 0", "message 2", "message 3", "message 4"}));
    for (const ObjectCall& call : scene->calls) {
        EXPECT_EQ(call.a0, scene->record(call.object));
        EXPECT_EQ(call.a1, 0u);
        EXPECT_EQ(call.a2, 1u);
        EXPECT_EQ(call.a3, 0u);
        EXPECT_EQ(call.stack_word, 0u);
    }
}

TEST_F(ObjectWalkers, ARoutineAddressTheLookupCannotResolveEndsTheProgram) {
    constexpr uint32_t nowhere = test_routine_base + 0x9000;
    place(unit);
    struct Case {
        // The byte offset of the routine's word in the kind's 12-byte table entry.
        uint32_t slot;
        std::function<void()> walk;
    };
    const Case cases[] = {
        {0,
         [this] {
             update();
         }},
        {4,
         [this] {
             draw();
         }},
        {8,
         [this] {
             send_messages();
         }},
    };
    for (const Case& c : cases) {
        // Slots overwritten by earlier cases stay that way, but each case starts only the walker
        // that reads its own slot.
        store_u32(rdram, objects::behaviour_table + 12 * unit + c.slot, nowhere);
        // The failed lookup ends the process, so the walk runs in a child and the test checks its
        // exit status and error output.
        test_support::ChildOutcome outcome = test_support::run_in_child(c.walk);
        EXPECT_TRUE(outcome.exited) << c.slot;
        EXPECT_NE(outcome.exit_status, 0) << c.slot;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test and further output may follow.
        EXPECT_EQ(outcome.err.rfind("Failed to find function at 0x80689000\n", 0), 0u) << outcome.err;
    }
}

}  // namespace

}  // namespace object_walkers_test
