// The signal processor's transform groups: pushing and replacing on the model-view and
// projection group stacks, their bounds, popping, the records the vertex path appends, and the
// editing of recorded groups by matrix address.
#include <gtest/gtest.h>

#include <vector>

#include "rsp_fixture.h"

namespace state_tests {
namespace rsp_transform_groups_test {
namespace {

using Ulvo::TransformGroup;

TransformGroup group(uint8_t position, uint8_t editable) {
    TransformGroup g;
    g.position = position;
    g.editable = editable;
    return g;
}

class TransformGroupTest : public RSPDrawTest {
protected:
    TransformGroupTest() {
        loadMatrices(Ulvo::identityMatrix4(), Ulvo::identityMatrix4());
    }
    void pushGroup(uint32_t id, const TransformGroup& fields = {}, bool projection = false) {
        rsp().matrixId(id, true, projection, fields, false, false);
    }
};

TEST_F(TransformGroupTest, PushesStopAt256EntriesAndThenOverwriteTheTop) {
    for (uint32_t id = 0; id < 300; ++id) {
        pushGroup(id);
    }
    EXPECT_EQ(rsp().modelViewGroupStackSize, 256);
    EXPECT_EQ(rsp().modelViewGroupStack[0], TransformGroup{});
    EXPECT_EQ(rsp().modelViewGroupStack[254].id, 253);  // push n lands at entry n + 1 until the stack is full
    EXPECT_EQ(rsp().modelViewGroupStack[255].id, 299);
    EXPECT_EQ(rsp().projectionGroupStackSize, 1);
    EXPECT_FALSE(rsp().projectionGroupChanged);
}

TEST_F(TransformGroupTest, ReplaceWritesTheTopOfTheChosenStack) {
    rsp().matrixId(9, false, true, group(3, 1), false, false);
    EXPECT_EQ(rsp().projectionGroupStackSize, 1);
    TransformGroup expected = group(3, 1);
    expected.id = 9;
    EXPECT_EQ(rsp().projectionGroupStack[0], expected);
    EXPECT_TRUE(rsp().projectionGroupChanged);
    EXPECT_FALSE(rsp().modelViewGroupChanged);
    EXPECT_EQ(rsp().modelViewGroupStack[0], TransformGroup{});
}

TEST_F(TransformGroupTest, PopsStopAtOneEntry) {
    struct Case {
        int32_t depth;
        uint8_t count;
        bool changedBefore;
        int32_t depthAfter;
        bool changedAfter;
    };
    const Case cases[] = {
        {3, 0, false, 3, false},  // a count of 0 does nothing
        {1, 1, false, 1, false},  // at depth 1 the flag stays as it was
        {1, 5, true, 1, true},   {3, 1, false, 2, true}, {3, 255, false, 1, true},
    };
    for (bool projection : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << projection << " depth " << c.depth << " count " << int{c.count});
            int32_t& size = projection ? rsp().projectionGroupStackSize : rsp().modelViewGroupStackSize;
            bool& changed = projection ? rsp().projectionGroupChanged : rsp().modelViewGroupChanged;
            size = c.depth;
            changed = c.changedBefore;
            rsp().popMatrixId(c.count, projection);
            EXPECT_EQ(size, c.depthAfter);
            EXPECT_EQ(changed, c.changedAfter);
        }
    }
}

TEST_F(TransformGroupTest, WithoutGroupCommandsEveryTransformRefersToTheDefaultGroup) {
    loadVertices(3);
    rsp().matrix(0x1000, load);
    loadVertices(3);
    const Ulvo::DrawData& d = drawData();
    ASSERT_GE(d.worldTransformGroupIndices.size(), 3u);
    for (int32_t index : d.worldTransformGroupIndices) {
        EXPECT_EQ(index, 0);
    }
    for (int32_t index : d.viewProjTransformGroupIndices) {
        EXPECT_EQ(index, 0);
    }
    EXPECT_EQ(d.transformGroups.size(), 1u);
}

TEST_F(TransformGroupTest, ChangedGroupsAreRecordedOnceForTheTransformsThatFollow) {
    pushGroup(7, group(1, 0));
    pushGroup(8, group(0, 0), true);
    rsp().matrix(0x1040, projection | load);
    loadVertices(3);
    rsp().matrix(0x1000, load);
    loadVertices(3);
    const Ulvo::DrawData& d = drawData();
    ASSERT_EQ(d.transformGroups.size(), 3u);
    EXPECT_EQ(d.transformGroups[1].id, 7);
    EXPECT_EQ(d.transformGroups[2].id, 8);
    EXPECT_EQ(d.worldTransformGroupIndices.back(), 1);
    EXPECT_EQ(d.worldTransformGroupIndices[d.worldTransformGroupIndices.size() - 2], 1);
    EXPECT_EQ(d.viewProjTransformGroupIndices.back(), 2);
    EXPECT_FALSE(rsp().modelViewGroupChanged);
    EXPECT_FALSE(rsp().projectionGroupChanged);
}

TEST_F(TransformGroupTest, EditRewritesEveryEditableGroupRecordedForTheAddress) {
    // Two model-view loads from 0x1000, each under a group of its own; a third from 0x1100.
    writeFixedMatrix(0x1100, Ulvo::identityMatrix4());
    const std::vector<std::pair<uint32_t, uint8_t>> loads = {{0x1000, 1}, {0x1000, 1}, {0x1100, 1}};
    for (size_t i = 0; i < loads.size(); ++i) {
        pushGroup(static_cast<uint32_t>(10 + i), group(0, loads[i].second));
        rsp().matrix(loads[i].first, load);
        loadVertices(1);
    }
    // A fourth load from 0x1000 under a group that cannot be edited.
    pushGroup(13, group(0, 0));
    rsp().matrix(0x1000, load);
    loadVertices(1);
    const int32_t sizeBefore = rsp().modelViewGroupStackSize;

    rsp().matrixId(0x1000, false, false, group(3, 1), true, true);

    const Ulvo::DrawData& d = drawData();
    ASSERT_EQ(d.transformGroups.size(), 5u);
    for (size_t g = 1; g < d.transformGroups.size(); ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(d.transformGroups[g].id, static_cast<int32_t>(9 + g));  // ids stay
        EXPECT_EQ(d.transformGroups[g].position, (g == 1 || g == 2) ? 3 : 0);
    }
    EXPECT_EQ(rsp().modelViewGroupStackSize, sizeBefore);
    EXPECT_FALSE(rsp().modelViewGroupChanged);

    // An address no transform was loaded from, or the projection side, edits nothing.
    const std::vector<TransformGroup> before = d.transformGroups;
    rsp().matrixId(0x1200, false, false, group(2, 1), true, true);
    rsp().matrixId(0x1100, false, true, group(2, 1), true, true);
    EXPECT_EQ(d.transformGroups, before);
}

}  // namespace
}  // namespace rsp_transform_groups_test
}  // namespace state_tests
