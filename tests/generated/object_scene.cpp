/*
 * Drives the recompiled pool routines over console memory and logs what they call back. The game's
 * code reaches a table routine with nothing but memory and a context, so the static test routines
 * find their scene through one file-level pointer, set on construction and cleared on destruction.
 * Creating, transferring and converting between index and address all need initialise first,
 * because the pool's base is read back from the pool word. An update call is logged before its
 * scripted answer is written, and the hook runs last.
 */
#include "object_scene.h"

#include <gtest/gtest.h>

#include "generated/routines.h"
#include "recomp/calls.h"
#include "recomp/memory.h"

namespace generated_test {

namespace {

ObjectScene* current_scene = nullptr;

// In the order of an entry's words: update at byte 0, draw at 4, message at 8.
constexpr uint32_t slot_routines[] = {ObjectScene::update_routine, ObjectScene::draw_routine,
                                      ObjectScene::message_routine};

}  // namespace

ObjectScene::ObjectScene(uint8_t* rdram, recomp_context* ctx) : rdram_(rdram), ctx_(ctx) {
    EXPECT_EQ(current_scene, nullptr) << "one object scene at a time";
    current_scene = this;
}

ObjectScene::~ObjectScene() {
    current_scene = nullptr;
}

std::vector<TestRoutine> ObjectScene::routines() {
    return {{update_routine, run_update}, {draw_routine, run_draw}, {message_routine, run_message}};
}

void ObjectScene::initialise(uint32_t pool) {
    recomp::store_u32(rdram_, objects::pool_word, pool);
    recomp::call_routine(rdram_, ctx_, func_80047ABC);
}

void ObjectScene::use_test_routines(uint32_t kind) {
    uint32_t entry = objects::behaviour_table + 12 * kind;
    // The whole entry is examined before anything is written, since an empty entry would look
    // filled after its first store. Kind 4, whose message word is 0, gets update and draw only;
    // kind 26, all zeros, gets all three.
    bool has_routines = false;
    for (uint32_t slot = 0; slot < 3; ++slot) {
        has_routines = has_routines || recomp::load_u32(rdram_, entry + 4 * slot) != 0;
    }
    for (uint32_t slot = 0; slot < 3; ++slot) {
        if (!has_routines || recomp::load_u32(rdram_, entry + 4 * slot) != 0) {
            recomp::store_u32(rdram_, entry + 4 * slot, slot_routines[slot]);
        }
    }
    recomp::store_u8(rdram_, objects::kind_enable + kind, 1);
}

int ObjectScene::create(uint32_t selector, uint32_t kind) {
    uint32_t address = recomp::call_routine(rdram_, ctx_, func_80046CF0, selector, kind);
    // Address 0 means no record was free, so it must not reach index_of, which would turn it into
    // a meaningless index.
    return address == 0 ? -1 : index_of(address);
}

void ObjectScene::transfer() {
    recomp::call_routine(rdram_, ctx_, func_80046E14);
}

uint32_t ObjectScene::record(int index) const {
    return recomp::load_u32(rdram_, objects::pool_word) + objects::record_size * static_cast<uint32_t>(index);
}

int ObjectScene::index_of(uint32_t record) const {
    // With the pool at 0x80200000, record 0x80200128 gives offset 296 and index 2. The subtraction
    // is unsigned, so an address below the pool wraps to a large offset.
    uint32_t offset = record - recomp::load_u32(rdram_, objects::pool_word);
    EXPECT_EQ(offset % objects::record_size, 0u) << "not a record's address: " << std::hex << record;
    return static_cast<int>(offset / objects::record_size);
}

std::vector<int> ObjectScene::list(uint32_t head) const {
    std::vector<int> indices;
    // A record's first halfword is the index of the next one, and -1 ends the list. The size limit
    // stops a looped list after 501 entries, one more than the pool holds.
    for (int index = recomp::load_s16(rdram_, head); index != -1 && indices.size() <= 500;
         index = recomp::load_s16(rdram_, record(index))) {
        indices.push_back(index);
    }
    return indices;
}

void ObjectScene::script_results(int index, std::vector<uint32_t> results) {
    results_[index] = std::deque<uint32_t>(results.begin(), results.end());
}

std::vector<std::string> ObjectScene::lines() const {
    std::vector<std::string> lines;
    for (const ObjectCall& call : calls) {
        lines.push_back(call.line);
    }
    return lines;
}

void ObjectScene::record_call(const char* slot, uint32_t object, uint8_t* rdram, recomp_context* ctx,
                              uint32_t stack_word, uint32_t result_word) {
    int index = index_of(object);
    ObjectCall call{std::string(slot) + " " + std::to_string(index),
                    index,
                    recomp::argument(rdram, ctx, 0),
                    recomp::argument(rdram, ctx, 1),
                    recomp::argument(rdram, ctx, 2),
                    recomp::argument(rdram, ctx, 3),
                    stack_word,
                    result_word};
    calls.push_back(call);
    // The hook gets the local copy, which stays valid even if the hook clears or extends calls.
    if (also_note) {
        also_note(call);
    }
}

void ObjectScene::run_update(uint8_t* rdram, recomp_context* ctx) {
    ObjectScene& scene = *current_scene;
    uint32_t object = recomp::argument(rdram, ctx, 0);
    uint32_t result = recomp::argument(rdram, ctx, 1);
    scene.record_call("update", object, rdram, ctx, 0, recomp::load_u32(rdram, result));
    // Indexing the map gives an unscripted record an empty script, so its result word stays as the
    // walker set it.
    std::deque<uint32_t>& script = scene.results_[scene.index_of(object)];
    if (!script.empty()) {
        recomp::store_u32(rdram, result, script.front());
        script.pop_front();
    }
    if (scene.during_update) {
        scene.during_update(object);
    }
}

void ObjectScene::run_draw(uint8_t* rdram, recomp_context* ctx) {
    // The view comes first in a draw call, so the object is argument 1, not 0.
    current_scene->record_call("draw", recomp::argument(rdram, ctx, 1), rdram, ctx, 0, 0);
}

void ObjectScene::run_message(uint8_t* rdram, recomp_context* ctx) {
    uint32_t stack_word = recomp::argument(rdram, ctx, 4);
    current_scene->record_call("message", recomp::argument(rdram, ctx, 0), rdram, ctx, stack_word, 0);
}

}  // namespace generated_test
