// The object pool and its lists: initialisation at every level start, creation onto the new
// lists, the transfer of new records into the active lists, and waking a parked record so that
// it is updated again.
#include "generated/routines.h"
#include "objects/object_layout.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::objects;

namespace {

constexpr uint8_t list_a_selector = 1;

// Moves every record of the new list at `new_head` to the head of the active list at
// `active_head`, newest first, so the active list begins with the oldest record moved.
void transfer_list(uint8_t* rdram, uint32_t new_head, uint32_t active_head) {
    for (int16_t index = index_at(rdram, new_head); index != end_of_list; index = index_at(rdram, new_head)) {
        uint32_t record = object_address(rdram, index);
        set_index_at(rdram, new_head, index_at(rdram, record + game_object::next));
        push_on_list(rdram, active_head, index, record);
    }
}

// The link of the list at `head` that holds `index` (the head or a record's next field), or 0.
uint32_t find_link(const uint8_t* rdram, uint32_t head, int32_t index) {
    uint32_t link = head;
    for (int16_t held = index_at(rdram, link); held != end_of_list; held = index_at(rdram, link)) {
        if (held == index) {
            return link;
        }
        link = object_address(rdram, held) + game_object::next;
    }
    return 0;
}

}  // namespace

// Fills the behaviour table, chains every record on the free list in index order and empties
// the other four lists. The serial counter and the records' other fields stay as they are.
extern "C" void func_80047ABC(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80047804);
    for (uint32_t index = 0; index < object_count; ++index) {
        int16_t next = index + 1 < object_count ? static_cast<int16_t>(index + 1) : end_of_list;
        set_index_at(rdram, object_address(rdram, static_cast<int32_t>(index)) + game_object::next, next);
    }
    set_index_at(rdram, free_list, 0);
    for (uint32_t head : {new_list_a, new_list_b, active_list_a, active_list_b}) {
        set_index_at(rdram, head, end_of_list);
    }
}

// Takes the first free record onto new list A (low byte of a0 is 1) or new list B (any other
// byte), stamps the next serial number and the kind a1, and returns its address; 0 when the
// pool is exhausted, with nothing changed.
extern "C" void func_80046CF0(uint8_t* rdram, recomp_context* ctx) {
    uint8_t selector = static_cast<uint8_t>(argument(rdram, ctx, 0));
    uint32_t kind = argument(rdram, ctx, 1);
    int16_t index = index_at(rdram, free_list);
    if (index == end_of_list) {
        set_result(ctx, 0);
        return;
    }
    uint32_t record = object_address(rdram, index);
    set_index_at(rdram, free_list, index_at(rdram, record + game_object::next));
    push_on_list(rdram, selector == list_a_selector ? new_list_a : new_list_b, index, record);
    uint32_t serial = load_u32(rdram, serial_counter);
    store_u32(rdram, record + game_object::serial, serial);
    store_u32(rdram, serial_counter, serial + 1);
    store_u32(rdram, record + game_object::kind, kind);
    set_result(ctx, record);
}

// Moves new list A into active list A, then new list B into active list B.
extern "C" void func_80046E14(uint8_t* rdram, recomp_context*) {
    transfer_list(rdram, new_list_a, active_list_a);
    transfer_list(rdram, new_list_b, active_list_b);
}

// Moves the record at a0 from active list B (searched first) or new list B to the head of new
// list A, so that the next transfer makes it an updated object again; a record on neither list
// stays where it is.
extern "C" void func_800475A4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t address = argument(rdram, ctx, 0);
    int32_t index = static_cast<int32_t>(address - load_u32(rdram, object_pool)) / static_cast<int32_t>(object_size);
    uint32_t link = find_link(rdram, active_list_b, index);
    if (link == 0) {
        link = find_link(rdram, new_list_b, index);
    }
    if (link == 0) {
        return;
    }
    uint32_t record = object_address(rdram, index);
    set_index_at(rdram, link, index_at(rdram, record + game_object::next));
    push_on_list(rdram, new_list_a, static_cast<int16_t>(index), record);
}
