// Camera objects: the level's set-up entries found by id and their markers, instantiation by
// id, creation of a listed kind-0 object with its view and link record, the world object list
// with its reset, marking and retiring, the kind-0 update and the routines a camera runs (path
// step, aim, free flight).
#include <gtest/gtest.h>

#include <cstdint>
#include <numbers>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "support/console_fixture.h"
#include "support/trigonometry_data.h"

namespace camera_objects_test {

namespace {

using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

// Views lie one after another, 960 bytes apart, so view 1 is at views + view_size. A created
// object takes the first one whose in_use word is 0.
constexpr uint32_t views = 0x80142918;
constexpr uint32_t view_size = 960;
// 0x3BC is 956, the last word of a 960-byte view. Nonzero means taken; retiring an object sets it
// back to 0.
constexpr uint32_t in_use = 0x3BC;
// Object addresses, one word each, with their number kept apart in `count`. The list holds 32, so
// it ends at 0x80146618 + 128 = 0x80146698.
constexpr uint32_t list = 0x80146618;
constexpr uint32_t count = 0x80142910;
// The level's entries are 64 bytes apart and end at the first one of kind 0. The built-in entry
// lies outside this array and answers to id 9999.
constexpr uint32_t entries = 0x80310000;
constexpr uint32_t builtin = 0x8009BC60;
constexpr uint32_t nodes = 0x80320000;
constexpr uint32_t pool = 0x80300000;
constexpr uint32_t links = 0x801609A8;
// Link records are 160 bytes each. SetUp marks 0 to 4 as taken, so tests that create an object
// find its link data in record 5, and the other tests use the same record by hand.
constexpr uint32_t link = links + 160 * 5;
constexpr uint32_t record = 0x80330000;  // the unit object the entry refers to
constexpr uint32_t active_units = 0x801670A0;
constexpr uint32_t active_unit_count = 0x80167154;
constexpr uint32_t unit_id = 0x4D;  // the entry's reference: that unit's id
constexpr uint32_t game_clock = 0x80141CAC;
constexpr uint32_t clock_step = 0x80141CB0;
constexpr uint32_t scene_active = 0x80163BA8;
constexpr uint32_t current_view = 0x80101510;

// The test's object routine: it notes the object it is given.
constexpr uint32_t object_routine = generated_test::test_routine_base + 0x10;
// A global because the routine is called through a plain function pointer and has no access to the
// fixture; SetUp empties it so that calls don't carry over between tests.
std::vector<uint32_t> routine_calls;
void run_object_routine(uint8_t* rdram, recomp_context* ctx) {
    routine_calls.push_back(recomp::argument(rdram, ctx, 0));
}

// Host-side form of a set-up entry; put_entry gives the fields their console offsets. The tests
// initialise it by position and by name, so the order of the fields matters. A default Entry has
// kind 0, which would end the walk over the entries.
struct Entry {
    uint32_t kind = 0, id = 0;
    float position[3] = {}, angles[3] = {};
    uint32_t category = 0, variant = 0, path = 0, referenced = 0, type = 0;
    float fov = 0.0f;
    uint32_t flags = 0;
};

// Plants the tables that creation, lookup and update read, so that a test adds just what it is
// about. Memory a test doesn't write is expected to read 0: free views, the end of the entry array
// and unset flags depend on it.
class CameraObjects : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // Halfword 0x80164180 = 0 offers the record at `pool`, whose own first halfword 0xFFFF
        // says that no other follows. 0xFFFF in 0x80164180 itself is the empty pool, and
        // 0x80164182 keeps its 0xFFFF as long as nothing has been taken.
        store_u32(rdram, 0x801642F8, pool);  // one free pool record
        store_u16(rdram, 0x80164180, 0);
        store_u16(rdram, pool, 0xFFFF);
        store_u16(rdram, 0x80164182, 0xFFFF);
        store_u32(rdram, 0x801014E4, entries);
        store_u32(rdram, 0x801014E8, nodes);
        store_u32(rdram, game_clock, 1234);
        store_f32(rdram, 0x80096160, 1.5f);   // a fresh view's aspect
        store_f32(rdram, 0x80096164, 0.25f);  // and angle rate
        // The routine table has rows of 20 bytes, five words, picked by category and then by
        // variant. Category 1, variant 2 is at 0x8009BEC4 + 28 = 0x8009BEE0, and `camera` below
        // has just these two values.
        store_u32(rdram, 0x8009BEC4 + 20 * 1 + 4 * 2, 0x8000B29C);
        // Link records 0..4 are taken, so the creation's link record is record 5.
        for (uint32_t i = 0; i < 80; ++i) {
            store_u32(rdram, links + 160 * i + 0x9C, i < 5 ? 0x400 : 0);
        }
        // The unit the entries refer to is in play, after another one.
        store_u16(rdram, 0x80330400 + 0x84, unit_id + 1);
        // The match is second in the list, so the lookup has to step past a unit whose id differs
        // by one.
        store_u16(rdram, record + 0x84, unit_id);
        store_u32(rdram, active_units, 0x80330400);
        store_u32(rdram, active_units + 4, record);
        store_u32(rdram, active_unit_count, 2);
        routine_calls.clear();
        // Lets console code that finds object_routine's address in an object call the host
        // function above.
        generated_test::install_function_map({{object_routine, run_object_routine}});
    }
    // Writes the 64-byte console form of an entry; the word at +8 is left as it was. The float
    // fields go through store_f32, since handing them to store_u32 would convert 33.0 to the
    // integer 33 instead of storing its bits.
    void put_entry(uint32_t address, const Entry& e) {
        store_u32(rdram, address, e.kind);
        store_u32(rdram, address + 4, e.id);
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, address + 0x0C + 4 * k, e.position[k]);
            store_f32(rdram, address + 0x18 + 4 * k, e.angles[k]);
        }
        for (auto [offset, word] : {std::pair{0x24u, e.category},
                                    {0x28u, e.variant},
                                    {0x2Cu, e.path},
                                    {0x30u, e.referenced},
                                    {0x34u, e.type},
                                    {0x3Cu, e.flags}}) {
            store_u32(rdram, address + offset, word);
        }
        store_f32(rdram, address + 0x38, e.fov);
    }
    // Replaces the list from its start and sets the count. Slots past the new end keep their old
    // words.
    void list_objects(std::vector<uint32_t> objects) {
        for (uint32_t i = 0; i < objects.size(); ++i) {
            store_u32(rdram, list + 4 * i, objects[i]);
        }
        store_u32(rdram, count, static_cast<uint32_t>(objects.size()));
    }
    // Reads by the count alone, so a stale or zero word after the end has no effect; the removal
    // test checks that word separately.
    std::vector<uint32_t> listed() const {
        std::vector<uint32_t> objects;
        for (uint32_t i = 0; i < load_u32(rdram, count); ++i) {
            objects.push_back(load_u32(rdram, list + 4 * i));
        }
        return objects;
    }
    // The id needs more than 16 bits, which shows that an object keeps its low halfword, 0x41. The
    // flags have the bits 25 to 30 set but not bit 31, the marker that creation adds to the
    // object's copy.
    const Entry camera{3, 0x10041, {1, 2, 3}, {4, 5, 6}, 1, 2, 3, unit_id, 8, 33.0f, 0x7E000000};
};

TEST_F(CameraObjects, EntriesAreFoundByIdWithTheBuiltInEntryForThePlayerCamera) {
    put_entry(entries, camera);
    put_entry(entries + 64, {.kind = 6, .id = 77});
    EXPECT_EQ(call(func_800095A4, {9999}), builtin);
    EXPECT_EQ(call(func_800095A4, {0x10041}), entries);
    EXPECT_EQ(call(func_800095A4, {77}), entries + 64);
    EXPECT_EQ(call(func_800095A4, {78}), 0u);  // the kind-0 entry after the last ends the walk
    // With the array address 0 an ordinary id finds nothing, while 9999 still gives the built-in
    // entry, which doesn't depend on the array.
    store_u32(rdram, 0x801014E4, 0);
    EXPECT_EQ(call(func_800095A4, {77}), 0u);  // no entry array
    EXPECT_EQ(call(func_800095A4, {9999}), builtin);
}

// Bit 31 of an entry's flags is the marker. Bit 23 is set beside it, so the expected 0x00800000
// shows that clearing the marker leaves the other flag alone.
TEST_F(CameraObjects, MarkersAreClearedOneByIdOrAllAtOnce) {
    for (uint32_t k = 0; k < 3; ++k)
        put_entry(entries + 64 * k, {.kind = 1, .id = 10 + k, .flags = 0x80800000});
    EXPECT_EQ(call(func_80009724, {11}), 1u);
    EXPECT_EQ(load_u32(rdram, entries + 64 + 0x3C), 0x00800000u);
    EXPECT_EQ(load_u32(rdram, entries + 0x3C), 0x80800000u);
    EXPECT_EQ(call(func_80009724, {99}), 0u);
    // The middle entry is already clear by now; clearing the whole array leaves it as it is and
    // takes the marker from its two neighbours.
    call(func_800095F8);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(load_u32(rdram, entries + 64 * k + 0x3C), 0x00800000u) << k;
    }
}

// The cases take out the first, a middle and the last object. In the fourth, 0xF is not in the
// list and the count still drops by one: {A, B} becomes {A}. Callers therefore have to pass an
// object that is listed.
TEST_F(CameraObjects, RemovalClosesTheGapAndZeroesTheWordAfterTheLast) {
    struct Case {
        std::vector<uint32_t> before;
        uint32_t removed;
        std::vector<uint32_t> after;
    };
    for (const Case& c : {Case{{0xA, 0xB}, 0xA, {0xB}}, Case{{0xA, 0xB, 0xC}, 0xB, {0xA, 0xC}},
                          Case{{0xA, 0xB}, 0xB, {0xA}}, Case{{0xA, 0xB}, 0xF, {0xA}}}) {
        list_objects(c.before);
        call(func_80009030, {c.removed});
        EXPECT_EQ(listed(), c.after) << c.removed;
        EXPECT_EQ(load_u32(rdram, list + 4 * c.after.size()), 0u) << c.removed;
    }
}

TEST_F(CameraObjects, ObjectsAreFoundByTheirIdHalfword) {
    store_u16(rdram, 0x80340000 + 0x68, 7);
    store_u16(rdram, 0x80340100 + 0x68, 8);
    list_objects({0x80340000, 0x80340100});
    EXPECT_EQ(call(func_800094AC, {8}), 0x80340100u);
    EXPECT_EQ(call(func_800094AC, {9}), 0u);
    // Category 1 and variant 2 select the routine address that SetUp planted in the table.
    EXPECT_EQ(call(func_800090C4, {1, 2}), 0x8000B29Cu);
}

TEST_F(CameraObjects, CreationFillsTheObjectItsLinkRecordAndItsViewAndListsIt) {
    // All ones make the rewritten bits visible. Creation replaces bits 22 to 29 with category 1
    // (bit 26) and variant 2 (bit 23) and keeps the others, so the word ends as 0xC4BFFFFF.
    store_u32(rdram, link, 0xFFFFFFFF);
    store_u32(rdram, link + 0x9C, 0x6000);  // free: the creation takes it
    store_u32(rdram, link + 0x70, 0xEE);
    put_entry(entries, camera);
    store_u32(rdram, views + in_use, 1);  // view 0 taken: the object gets view 1
    list_objects({0x80350000});
    uint32_t obj = call(func_80009260, {entries});
    // The checks below read through `obj`, so a failed creation has to stop the test here.
    ASSERT_EQ(obj, pool);
    const uint32_t view = views + view_size;
    EXPECT_EQ(load_u32(rdram, obj + 0x28), 1234u);
    EXPECT_EQ(load_u32(rdram, obj + 0x2C), 1234u);
    EXPECT_EQ(load_u32(rdram, obj + 0x40), 3u);
    EXPECT_EQ(load_u32(rdram, obj + 0x44), 0xFE000000u);  // the entry's flags with bit 31
    EXPECT_EQ(load_f32(rdram, obj + 0x14), 3.0f);
    EXPECT_EQ(load_f32(rdram, obj + 0x20), 6.0f);
    EXPECT_EQ(load_f32(rdram, obj + 0x5C), 33.0f);
    EXPECT_EQ(load_u32(rdram, obj + 0x38), 0x8000B29Cu);
    EXPECT_EQ(load_u32(rdram, obj + 0x3C), link);
    EXPECT_EQ(load_u32(rdram, obj + 0x48), view);
    // The low half of id 0x10041. Lookups among the listed objects compare this halfword.
    EXPECT_EQ(load_u16(rdram, obj + 0x68), 0x41u);
    // Bit 0x8000 is set on a new object and bit 0x4000, the request to retire it, is clear; the
    // mask leaves the other bits open.
    EXPECT_EQ(load_u16(rdram, obj + 0x6A) & 0xC000u, 0x8000u);
    // The link record: routine bits, path node, reference and its resolution, flags.
    EXPECT_EQ(load_u32(rdram, link), (0xFFFFFFFFu & ~0x3FC00000u) | (1u << 26) | (2u << 22));
    // Path nodes are 16 bytes each, so the entry's path 3 gives nodes + 48.
    EXPECT_EQ(load_u32(rdram, link + 0x08), nodes + 16 * 3);
    // The record keeps both the id from the entry (+0x68) and the address of the unit found for it
    // (+0x64).
    EXPECT_EQ(load_u32(rdram, link + 0x64), record);
    EXPECT_EQ(load_u32(rdram, link + 0x68), unit_id);
    EXPECT_EQ(load_u32(rdram, link + 0x6C), 8u);
    EXPECT_EQ(load_u32(rdram, link + 0x70), 0u);
    // The old 0x6000 is gone. 0x400 marks the record as taken, and 0x1000 is set along with it;
    // retiring later clears 0x400 and leaves 0x1000.
    EXPECT_EQ(load_u32(rdram, link + 0x9C), 0x1400u);
    EXPECT_EQ(load_u8(rdram, link + 0x9F), 0u);
    // The view: initialised from the object, looking at the resolved record, following it.
    EXPECT_EQ(load_u32(rdram, view + 0x64), 3u);
    EXPECT_EQ(load_f32(rdram, view + 0x08), 3.0f);
    EXPECT_EQ(load_f32(rdram, view + 0x14), 6.0f);
    EXPECT_EQ(load_f32(rdram, view + 0xBC), 33.0f);
    EXPECT_EQ(load_f32(rdram, view + 0xC0), 1.5f);
    // The view holds the address of the unit's position, at +0x0C, and not a copy, so it can
    // follow the unit as it moves.
    EXPECT_EQ(load_u32(rdram, view + 0x90), record + 12);
    EXPECT_EQ(load_f32(rdram, view + 0x94), 1.0f);  // look offset = position
    EXPECT_EQ(load_u32(rdram, view + 0x6C), record + 12);
    EXPECT_EQ(load_f32(rdram, view + 0x70), 1.0f);
    // The angles come from the camera object's own fields at +0x18, whereas the position target
    // above is in the unit.
    EXPECT_EQ(load_u32(rdram, view + 0x7C), obj + 0x18);
    EXPECT_EQ(load_f32(rdram, view + 0x88), 6.0f);
    EXPECT_EQ(listed(), (std::vector<uint32_t>{0x80350000, obj}));
}

// Flag 0x10000000 gives the view a position target and 0x02000000 an angle target; 0x40000000
// together with 0x08000000 gives both, and 0x00800000 gives neither.
TEST_F(CameraObjects, FollowBitsChooseWhichTargetsTheViewTakes) {
    struct Case {
        uint32_t flags;
        bool position, angles;
    };
    for (Case c : {Case{0x00800000, false, false}, Case{0x10000000, true, false}, Case{0x02000000, false, true},
                   Case{0x40000000 | 0x08000000, true, true}}) {
        // The previous case used up the single pool record, so it is offered again. Link records
        // are not reset: four cases take four of the 75 free ones.
        store_u16(rdram, 0x80164180, 0);
        store_u16(rdram, pool, 0xFFFF);
        // The fill tells a written word from an untouched one. Without the flags the position
        // target is set to 0, but the angle target keeps 0xABABABAB. It stops at 0xC0, well short
        // of the in_use word.
        recomp::fill_console(rdram, views, 0xAB, 0xC0);
        Entry e = camera;
        e.flags = c.flags;
        put_entry(entries, e);
        list_objects({});
        uint32_t obj = call(func_80009260, {entries});
        ASSERT_EQ(obj, pool);
        EXPECT_EQ(load_u32(rdram, views + 0x6C), c.position ? record + 12 : 0u) << c.flags;
        EXPECT_EQ(load_u32(rdram, views + 0x7C), c.angles ? obj + 0x18 : 0xABABABABu) << c.flags;
        EXPECT_EQ(load_u32(rdram, obj + 0x44), c.flags | 0x80000000u);
        // Frees view 0, so that the next case is given the same view and the fixed addresses above
        // still hold.
        store_u32(rdram, views + in_use, 0);
    }
}

TEST_F(CameraObjects, CreationTakesNothingWithoutAPoolRecordAViewOrALinkRecord) {
    put_entry(entries, camera);
    // Each case takes away one of the three things creation needs. `prepare` is a plain function
    // pointer, so its lambdas can't capture the fixture and are handed rdram instead.
    struct Case {
        const char* name;
        void (*prepare)(uint8_t* rdram);
        bool links_left_free;  // the last free link record is still free afterwards
    };
    const Case cases[] = {
        {"empty pool",
         [](uint8_t* rdram) {
             store_u16(rdram, 0x80164180, 0xFFFF);
         },
         true},
        {"both views taken",
         [](uint8_t* rdram) {
             store_u32(rdram, views + in_use, 1);
             store_u32(rdram, views + view_size + in_use, 1);
         },
         true},
        {"every link record taken",
         [](uint8_t* rdram) {
             for (uint32_t i = 0; i < 80; ++i) {
                 store_u32(rdram, links + 160 * i + 0x9C, 0x400);
             }
         },
         false},
    };
    // Before each case the pool and both views are made free again and link record 79 is left as
    // the only free one, so a case fails for the resource its `prepare` removes and for no other
    // reason.
    for (const Case& c : cases) {
        store_u16(rdram, 0x80164180, 0);
        for (uint32_t v = 0; v < 2; ++v) {
            store_u32(rdram, views + view_size * v + in_use, 0);
        }
        for (uint32_t i = 0; i < 80; ++i) {
            store_u32(rdram, links + 160 * i + 0x9C, i == 79 ? 0 : 0x400);
        }
        c.prepare(rdram);
        list_objects({});
        EXPECT_EQ(call(func_80009260, {entries}), 0u) << c.name;
        EXPECT_EQ(load_u16(rdram, 0x80164182), 0xFFFFu) << c.name;  // nothing taken from the pool
        // A creation that fails for want of a pool record or a view must leave record 79 free. In
        // the third case `prepare` has taken it already, hence 0x400.
        EXPECT_EQ(load_u32(rdram, links + 160 * 79 + 0x9C), c.links_left_free ? 0u : 0x400u) << c.name;
        EXPECT_EQ(load_u32(rdram, count), 0u) << c.name;
    }
}

TEST_F(CameraObjects, AFullListRefusesTheAppend) {
    put_entry(entries, camera);
    list_objects(std::vector<uint32_t>(32, 0x80350000));
    store_f32(rdram, 0x80146698, -1.0f);  // shake_sign, the word after the list
    // The object is still created and returned, just not listed. A 33rd address would land on
    // 0x80146698, so the -1 planted there shows that nothing was written past the end.
    EXPECT_EQ(call(func_80009260, {entries}), pool);
    EXPECT_EQ(load_u32(rdram, count), 32u);
    EXPECT_EQ(load_f32(rdram, 0x80146698), -1.0f);
}

TEST_F(CameraObjects, UpdateRunsTheRoutineAndHandsTheViewItsPlace) {
    const uint32_t obj = 0x80340000, view = views;
    // An object of kind 6 is retired when no scene is active, so scene_active has to be 1 for this
    // one to outlast the update.
    store_u32(rdram, obj + 0x40, 6);
    store_u32(rdram, scene_active, 1);
    store_u32(rdram, obj + 0x38, object_routine);
    store_u32(rdram, obj + 0x28, 1200);
    store_u32(rdram, obj + 0x48, view);
    // Bit 31 makes the update set the object's view as the current one; the whole word is also
    // handed to the view at +0x68.
    store_u32(rdram, obj + 0x44, 0x80800000);
    store_f32(rdram, obj + 0x0C, 7.0f);
    store_f32(rdram, obj + 0x1C, 8.0f);
    uint32_t result = 0x80370000;
    // The update reports through this word: it stays 0 while the object lives and becomes 2 when
    // it is retired.
    store_u32(rdram, result, 0);
    call(func_8000AF84, {obj, result});
    EXPECT_EQ(routine_calls, std::vector<uint32_t>{obj});
    EXPECT_EQ(load_u32(rdram, current_view), view);
    // The object's position at +0x0C goes to the view's start and its angles at +0x18 to the
    // view's +0x0C, so the angle at +0x1C arrives at +0x10.
    EXPECT_EQ(load_f32(rdram, view), 7.0f);
    EXPECT_EQ(load_f32(rdram, view + 0x10), 8.0f);
    EXPECT_EQ(load_u32(rdram, view + 0x68), 0x80800000u);
    EXPECT_EQ(load_u32(rdram, obj + 0x28), 1234u);
    EXPECT_EQ(load_u32(rdram, result), 0u);

    // Without bit 31 the current view stays; without a routine nothing is called.
    store_u32(rdram, current_view, 0x55);
    store_u32(rdram, obj + 0x44, 0x00800000);
    store_u32(rdram, obj + 0x38, 0);
    call(func_8000AF84, {obj, result});
    EXPECT_EQ(load_u32(rdram, current_view), 0x55u);
    // Still the one call from the first update.
    EXPECT_EQ(routine_calls.size(), 1u);
}

TEST_F(CameraObjects, MarkedAndOutOfSceneObjectsAreRetiredAndFreed) {
    struct Case {
        uint32_t kind, scene, flags;
        bool retired;
    };
    // Two things retire an object: kind 6 while no scene is active, or bit 0x4000 in its flag
    // halfword, which 0xC000 includes. Kind 3 without that bit stays even when no scene is active.
    for (Case c :
         {Case{6, 0, 0x8000, true}, Case{6, 1, 0x8000, false}, Case{3, 0, 0x8000, false}, Case{3, 1, 0xC000, true}}) {
        const uint32_t obj = 0x80340000, other = 0x80350000, result = 0x80370000;
        put_entry(entries, {.kind = c.kind, .id = 77, .flags = 0x80800000});
        store_u32(rdram, obj + 0x40, c.kind);
        store_u16(rdram, obj + 0x68, 77);
        store_u32(rdram, scene_active, c.scene);
        store_u16(rdram, obj + 0x6A, c.flags);
        store_u32(rdram, obj + 0x48, views);
        // The view has to be in use, because retiring an object whose view is free does nothing,
        // as the next test shows.
        store_u32(rdram, views + in_use, 1);
        store_u32(rdram, obj + 0x3C, link);
        store_u32(rdram, link + 0x9C, 0x1400);
        list_objects({obj, other});
        store_u32(rdram, result, 0);
        store_u32(rdram, current_view, 0);
        call(func_8000AF84, {obj, result});
        EXPECT_EQ(load_u32(rdram, result), c.retired ? 2u : 0u) << c.kind << c.scene;
        EXPECT_EQ(load_u16(rdram, obj + 0x6A) & 0x4000u, c.retired ? 0x4000u : 0u);
        // Retiring gives back the view and the link record, unlists the object and clears the
        // entry's marker so that the id can be instantiated again.
        EXPECT_EQ(load_u32(rdram, views + in_use), c.retired ? 0u : 1u) << c.kind << c.scene;
        const std::vector<uint32_t> still_listed =
            c.retired ? std::vector<uint32_t>{other} : std::vector<uint32_t>{obj, other};
        EXPECT_EQ(listed(), still_listed);
        EXPECT_EQ(load_u32(rdram, link + 0x9C), c.retired ? 0x1000u : 0x1400u);
        EXPECT_EQ(load_u32(rdram, entries + 0x3C), c.retired ? 0x00800000u : 0x80800000u);
    }
}

TEST_F(CameraObjects, RetiringAnObjectWhoseViewIsFreeChangesNothing) {
    const uint32_t obj = 0x80340000;
    put_entry(entries, {.kind = 3, .id = 77, .flags = 0x80800000});
    store_u16(rdram, obj + 0x68, 77);
    // This view's in_use word is left at 0. Retiring takes that as a sign that there is nothing to
    // give back and leaves the list, the link record and the marker as they are.
    store_u32(rdram, obj + 0x48, views);
    store_u32(rdram, obj + 0x3C, link);
    store_u32(rdram, link + 0x9C, 0x1400);
    list_objects({obj});
    call(func_80009548, {obj});
    EXPECT_EQ(listed(), std::vector<uint32_t>{obj});
    EXPECT_EQ(load_u32(rdram, link + 0x9C), 0x1400u);
    EXPECT_EQ(load_u32(rdram, entries + 0x3C), 0x80800000u);
}

TEST_F(CameraObjects, AnIdIsInstantiatedOnceUntilItsMarkerIsCleared) {
    // The marker, bit 31, starts clear. Instantiation creates the object and sets it, and from
    // then on the same id answers 1 without a new object.
    put_entry(entries, {.kind = 3, .id = 77, .position = {1, 2, 3}, .fov = 30.0f, .flags = 0x00800000});
    EXPECT_EQ(call(func_80009684, {77}), 1u);
    EXPECT_EQ(listed(), std::vector<uint32_t>{pool});
    EXPECT_EQ(load_u32(rdram, entries + 0x3C), 0x80800000u);
    EXPECT_EQ(load_f32(rdram, pool + 0x10), 2.0f);
    EXPECT_EQ(call(func_80009684, {77}), 1u);  // already instantiated: nothing more is created
    EXPECT_EQ(load_u32(rdram, count), 1u);
    // The first call took record 5; a second creation would have taken this one.
    EXPECT_EQ(load_u32(rdram, links + 160 * 6 + 0x9C), 0u) << "one link record taken";
    EXPECT_EQ(call(func_80009684, {78}), 0u);  // no such entry
    EXPECT_EQ(load_u32(rdram, count), 1u);
}

TEST_F(CameraObjects, ThePlayerCameraIdStartsAtPlayerOnesPositionAndAngles) {
    const uint32_t player = 0x80380000, unit = 0x80380100;
    // The nines must be gone afterwards: for id 9999 the unit's position and angles are written
    // into the built-in entry before the object is created from it, so both show the same values.
    put_entry(builtin, {.kind = 3, .id = 9999, .position = {9, 9, 9}, .angles = {9, 9, 9}, .flags = 0x00800000});
    store_u32(rdram, 0x801643D0, player);
    store_u32(rdram, player + 0x18, unit);
    for (uint32_t k = 0; k < 3; ++k) {
        store_f32(rdram, unit + 0x0C + 4 * k, 100.0f + k);
        store_f32(rdram, unit + 0x18 + 4 * k, 10.0f + k);
    }
    EXPECT_EQ(call(func_80009684, {9999}), 1u);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(load_f32(rdram, builtin + 0x0C + 4 * k), 100.0f + k) << k;
        EXPECT_EQ(load_f32(rdram, builtin + 0x18 + 4 * k), 10.0f + k) << k;
        EXPECT_EQ(load_f32(rdram, pool + 0x0C + 4 * k), 100.0f + k) << k;
        EXPECT_EQ(load_f32(rdram, pool + 0x18 + 4 * k), 10.0f + k) << k;
    }
    EXPECT_EQ(load_u16(rdram, pool + 0x68), 9999u);
    EXPECT_EQ(listed(), std::vector<uint32_t>{pool});
}

TEST_F(CameraObjects, TheListResetClearsTheBuiltInMarkerAndTheLevelsWhenAsked) {
    // The built-in marker and the list are cleared for either argument; the level's own entries
    // lose their markers when it is 1 and keep them when it is 0.
    for (uint32_t flag : {0u, 1u}) {
        put_entry(builtin, {.kind = 3, .id = 9999, .flags = 0x80800000});
        put_entry(entries, {.kind = 3, .id = 77, .flags = 0x80800000});
        list_objects({0x80340000, 0x80350000});
        call(func_80009640, {flag});
        EXPECT_EQ(load_u32(rdram, count), 0u) << flag;
        EXPECT_EQ(load_u32(rdram, builtin + 0x3C), 0x00800000u) << flag;
        EXPECT_EQ(load_u32(rdram, entries + 0x3C), flag != 0 ? 0x00800000u : 0x80800000u) << flag;
    }
}

TEST_F(CameraObjects, MarkingByIdFlagsTheFirstListedObjectWithThatId) {
    // b and c share id 8. The walk stops at b, which gets bit 0x4000, the bit that makes a later
    // update retire it; c keeps 0x8000.
    const uint32_t a = 0x80340000, b = 0x80340100, c = 0x80340200;
    for (auto [obj, id] : {std::pair{a, 7u}, {b, 8u}, {c, 8u}}) {
        store_u16(rdram, obj + 0x68, static_cast<uint16_t>(id));
        store_u16(rdram, obj + 0x6A, 0x8000);
    }
    list_objects({a, b, c});
    EXPECT_EQ(call(func_800094F4, {8}), 1u);
    EXPECT_EQ(load_u16(rdram, a + 0x6A), 0x8000u);
    EXPECT_EQ(load_u16(rdram, b + 0x6A), 0xC000u);
    EXPECT_EQ(load_u16(rdram, c + 0x6A), 0x8000u);
    EXPECT_EQ(call(func_800094F4, {9}), 0u);
    EXPECT_EQ(load_u16(rdram, a + 0x6A), 0x8000u);
}

TEST_F(CameraObjects, PathStepFollowsItsPathAtTheTypesSpeedForTheClockAdvance) {
    const uint32_t obj = 0x80340000, descriptor = 0x80360000, path = nodes + 32, points = nodes + 0x100;
    math_data::plant(rdram);
    store_f32(rdram, 0x8009AB30, 1.0f);  // a point counts as reached within 1
    store_u32(rdram, 0x800AFF50, descriptor);
    store_f32(rdram, descriptor + 0x30, 2.5f);
    store_u16(rdram, descriptor + 0x36, 0x9000);
    store_u32(rdram, obj + 0x3C, link);
    store_u32(rdram, link + 0x08, path);
    store_u8(rdram, link + 0x9F, 0);
    // The path: two points, the first 1000 due north (-z) of the object at (5, 0, 7).
    store_u32(rdram, path, points);
    store_u32(rdram, path + 4, 2);
    store_u32(rdram, path + 8, 0);
    // Point 1 is given no coordinates: after moving 85 of the 1000 units the object is still 915
    // short of point 0, so the step doesn't get that far.
    const float point_zero[3] = {5.0f, 0.0f, -993.0f};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store_f32(rdram, points + 4 * axis, point_zero[axis]);
        store_f32(rdram, obj + 0x0C + 4 * axis, axis == 2 ? 7.0f : point_zero[axis]);
    }
    store_u16(rdram, obj + 0x24, 0x2345);
    // The clock value of the previous step. SetUp put the game clock at 1234, so the advance is
    // 1234 - 1200 = 34.
    store_u32(rdram, obj + 0x28, 1200);
    store_u32(rdram, obj + 0x2C, 1234);
    store_u32(rdram, obj + 0x34, 99);
    EXPECT_EQ(call(func_8000B220, {obj}), 1u);
    // The acceleration word is cleared, so the speed stays the type's 2.5; the clock advance of
    // 34 moves the object 85 toward point 0, turned straight onto it (no turn-first).
    EXPECT_EQ(load_u32(rdram, obj + 0x34), 0u);
    EXPECT_EQ(load_f32(rdram, obj + 0x30), 2.5f);
    EXPECT_EQ(load_u16(rdram, obj + 0x24), 0u);
    EXPECT_NEAR(load_f32(rdram, obj + 0x0C), 5.0f, 1e-3);
    EXPECT_NEAR(load_f32(rdram, obj + 0x14), 7.0f - 85.0f, 1e-3);
    // The byte stays 0 because point 0, the one being approached, has not been reached.
    EXPECT_EQ(load_u8(rdram, link + 0x9F), 0u);
}

TEST_F(CameraObjects, FreeFlightMovesTheFocusByTheButtonsAndTurnsByTheSticks) {
    const uint32_t obj = 0x80340000, view = views, player = 0x80380000, controller = 0x80380100;
    store_u32(rdram, 0x801643D0, player);  // player 0's control object, found by its id
    store_u32(rdram, 0x800AADAC, 1);
    store_u32(rdram, player + 0x3C, 0x1111);
    store_u32(rdram, obj + 0x3C, link);
    // The link's id has to equal the word at +0x3C of a player's control object, or the routine
    // moves nothing, as the last part of this test shows.
    store_u32(rdram, link + 0x68, 0x1111);
    store_u32(rdram, obj + 0x48, view);
    store_u32(rdram, player + 0x1C, controller);
    store_f32(rdram, 0x80096308, 2.0f);
    store_f64(rdram, 0x80096310, 0.5);
    store_f32(rdram, 0x80096318, 360.0f);
    store_f32(rdram, 0x8009631C, 360.0f);
    store_f32(rdram, clock_step, 3.0f);  // step = 2 x 3 x 0.5 = 3
    trigonometry_data::plant(rdram);
    store_f32(rdram, 0x800B3810, static_cast<float>(std::numbers::pi / 180.0));  // angles 0: no turn
    store_u16(rdram, controller + 0x04, 0x8000 | 0x0001 | 0x0004);
    store_f32(rdram, controller + 0x14, 10.0f);  // yaw rate: 3 x 10 x 0.5 = 15
    store_f32(rdram, controller + 0x18, -4.0f);  // pitch rate: -6 → wraps to 354
    EXPECT_EQ(call(func_8000B2CC, {obj}), 0u);
    EXPECT_EQ(load_u32(rdram, link + 0x64), player);
    EXPECT_EQ(load_f32(rdram, obj + 0x30), 2.0f);
    // The focus starts at the origin. It moves by the step of 3 along x and z, while the move down
    // in y is 8 and not the step.
    EXPECT_NEAR(load_f32(rdram, view + 0x00), 3.0f, 1e-3f);
    EXPECT_NEAR(load_f32(rdram, view + 0x04), -8.0f, 1e-3f);
    EXPECT_NEAR(load_f32(rdram, view + 0x08), 3.0f, 1e-3f);
    EXPECT_EQ(load_f32(rdram, view + 0x0C), 354.0f);
    EXPECT_EQ(load_f32(rdram, view + 0x10), 15.0f);
    // Here the object takes its place from the view, the reverse of the update in func_8000AF84,
    // which copies from the object to the view.
    EXPECT_EQ(load_f32(rdram, obj + 0x0C), load_f32(rdram, view));
    EXPECT_EQ(load_f32(rdram, obj + 0x18), 354.0f);
    EXPECT_EQ(load_f32(rdram, obj + 0x1C), 15.0f);

    // No buttons from here on, but the stick values stay planted, so the turns of 15 and -6 apply
    // again: 350 + 15 wraps to 5, and 10 - 6 = 4 needs no wrap.
    store_u16(rdram, controller + 0x04, 0);
    store_f32(rdram, view + 0x10, 350.0f);  // past a full turn: 365 - 360
    store_f32(rdram, view + 0x0C, 10.0f);
    call(func_8000B2CC, {obj});
    EXPECT_EQ(load_f32(rdram, view + 0x10), 5.0f);
    EXPECT_EQ(load_f32(rdram, view + 0x0C), 4.0f);

    store_u32(rdram, player + 0x3C, 0x2222);  // no player has the link's id
    store_f32(rdram, view + 0x10, 1.0f);
    EXPECT_EQ(call(func_8000B2CC, {obj}), 0u);
    // The player address found by the earlier calls is replaced with 0, so it doesn't outlast the
    // match. The yaw of 1 would have become 16 had the stick still applied.
    EXPECT_EQ(load_u32(rdram, link + 0x64), 0u);
    EXPECT_EQ(load_f32(rdram, view + 0x10), 1.0f);  // nothing moved
}

}  // namespace

}  // namespace camera_objects_test
