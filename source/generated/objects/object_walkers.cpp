// The per-frame walkers over the object lists: the update walker runs every enabled object of
// active list A and parks or frees it as its routine asks; the draw walker and the message
// walker visit every record of the four lists in use. Routines are reached through the
// behaviour table's console addresses.
#include "generated/routines.h"
#include "objects/object_layout.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::objects;

namespace {

// The update walker's frame: the result word it hands to every update routine.
namespace update_frame {
constexpr uint32_t result = 0x10;
constexpr uint32_t size = result + 4;
}  // namespace update_frame

// The draw walker reads this row of enable bytes, whatever row the update walker is given.
constexpr uint32_t draw_enable_row = 0;

constexpr uint32_t lists_in_visit_order[] = {active_list_a, active_list_b, new_list_a, new_list_b};

// Calls `visit` with every record of the four lists, in visit order; each record's next index is
// read after its visit.
template <typename Visit>
void visit_every_object(uint8_t* rdram, Visit visit) {
    for (uint32_t head : lists_in_visit_order) {
        for (int16_t index = index_at(rdram, head); index != end_of_list;) {
            uint32_t record = object_address(rdram, index);
            visit(record);
            index = index_at(rdram, record + game_object::next);
        }
    }
}

uint32_t kind_of(const uint8_t* rdram, uint32_t record) {
    return load_u32(rdram, record + game_object::kind);
}

}  // namespace

// Update walker, a0 = row of enable bytes. Transfers the new lists, runs the update routine of
// every enabled object of active list A and acts on its result word (keep, park on active list
// B, free), then transfers again so that objects created meanwhile are drawn this frame. A
// result other than these leaves the object in place, and it is run again at once.
extern "C" void func_80046ED4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t row = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, update_frame::size);
    uint32_t result = frame.address(update_frame::result);
    call_routine(rdram, ctx, func_80046E14);

    uint32_t link = active_list_a;
    for (int16_t index = index_at(rdram, link); index != end_of_list; index = index_at(rdram, link)) {
        uint32_t record = object_address(rdram, index);
        uint32_t next = record + game_object::next;
        store_u32(rdram, result, update_result::keep);
        uint32_t kind = kind_of(rdram, record);
        if (!kind_enabled(rdram, row, kind)) {
            link = next;
            continue;
        }
        frame.call(overlays::get_function(behaviour_routine(rdram, kind, behaviour::update)), record, result);
        switch (load_u32(rdram, result)) {
            case update_result::keep:
                link = next;
                break;
            case update_result::park:
                set_index_at(rdram, link, index_at(rdram, next));
                push_on_list(rdram, active_list_b, index, record);
                break;
            case update_result::free:
                free_record(rdram, link, index, record);
                break;
            default:
                break;
        }
    }

    call_routine(rdram, ctx, func_80046E14);
}

// Draw walker, a0 = the frame's first view record, handed on to the draw routine of every
// object whose kind has one and is enabled in row 0.
extern "C" void func_800470B0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    visit_every_object(rdram, [&](uint32_t record) {
        uint32_t kind = kind_of(rdram, record);
        uint32_t draw = behaviour_routine(rdram, kind, behaviour::draw);
        if (draw != 0 && kind_enabled(rdram, draw_enable_row, kind)) {
            call_indirect(rdram, ctx, draw, view, record);
        }
    });
}

// Message walker: sends the mission-transition message to every object whose kind has a message
// routine, enabled or not.
extern "C" void func_80047370(uint8_t* rdram, recomp_context* ctx) {
    StackFrame frame(rdram, ctx, call_frame_size(1));  // the message routines' fifth argument word
    visit_every_object(rdram, [&](uint32_t record) {
        uint32_t message = behaviour_routine(rdram, kind_of(rdram, record), behaviour::message);
        if (message != 0) {
            frame.call(overlays::get_function(message), record, 0u, message_mission_transition, 0u, 0u);
        }
    });
}
