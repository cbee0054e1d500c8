/*
 * Keeps the stacks of transform groups attached to model-view and projection transforms, and can
 * rewrite groups already recorded in the workload. matrixId replaces or pushes the top group and
 * popMatrixId uncovers an earlier one; both raise a changed flag so that the group is recorded
 * anew. With both edit flags set, matrixId goes to editRecordedGroups instead and leaves the
 * stacks alone.
 */
#include "ulvo/rsp.h"
#include "ulvo/state.h"
#include "ulvo/workload.h"

namespace Ulvo {
namespace {

// The byte fields of a group, mode to editable, without its id.
void copyFields(TransformGroup& target, const TransformGroup& fields) {
    // The assignment below replaces the whole group, so the id is saved and put back.
    const int32_t id = target.id;
    target = fields;
    target.id = id;
}

}  // namespace

void RSP::matrixId(uint32_t id, bool push, bool projection, const TransformGroup& fields, bool editA, bool editB) {
    if (editA && editB) {
        // In this form the id is the segmented address of a matrix, not a group id.
        editRecordedGroups(id, projection, fields);
        return;
    }
    auto& stack = projection ? projectionGroupStack : modelViewGroupStack;
    int32_t& size = projection ? projectionGroupStackSize : modelViewGroupStackSize;
    // On a full stack the push turns into a replacement of the top.
    if (push && size < groupStackCapacity) {
        ++size;
    }
    TransformGroup& top = stack[size - 1];
    top = fields;
    top.id = static_cast<int32_t>(id);
    (projection ? projectionGroupChanged : modelViewGroupChanged) = true;
}

void RSP::editRecordedGroups(uint32_t segmentedAddress, bool projection, const TransformGroup& fields) {
    Workload& workload = state->currentWorkload();
    DrawData& d = workload.drawData;
    const std::vector<int32_t>& indices = projection ? d.viewProjTransformGroupIndices : d.worldTransformGroupIndices;
    const auto [first, last] = workload.transformAddressMap.equal_range(fromSegmentedMasked(segmentedAddress));
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second >= indices.size()) {
            continue;
        }
        // The address leads to a transform's position, and this list leads from there to its
        // group.
        const int32_t group = indices[entry->second];
        // A record index outside the groups cannot come from the RSP's own appends; skip it
        // rather than write outside the array.
        if (group < 0 || static_cast<size_t>(group) >= d.transformGroups.size()) {
            continue;
        }
        TransformGroup& recorded = d.transformGroups[static_cast<size_t>(group)];
        if (recorded.editable == 1) {
            copyFields(recorded, fields);
        }
    }
}

void RSP::popMatrixId(uint8_t count, bool projection) {
    int32_t& size = projection ? projectionGroupStackSize : modelViewGroupStackSize;
    bool& changed = projection ? projectionGroupChanged : modelViewGroupChanged;
    // The bottom group stays, and the flag is raised only if something was popped.
    for (uint32_t i = 0; i < count && size >= 2; ++i) {
        --size;
        changed = true;
    }
}

}  // namespace Ulvo
