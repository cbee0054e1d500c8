/*
 * Checks the names given to draw attribute ids and the bit mask that holds one bit per id,
 * including ids that are unnamed or too large for the 32-bit mask.
 */
#include <gtest/gtest.h>

#include <map>
#include <string_view>

#include <ulvo/draw_attributes.h>

namespace draw_attributes_test {

using Ulvo::DrawAttributeMask;

namespace {

TEST(DrawAttributes, NamesOfEveryId) {
    const std::map<uint32_t, std::string_view> named = {
        {0, "Zero"},      {1, "UID"},        {2, "Tris"},          {5, "Scissor"},    {7, "Combine"},
        {8, "Texture"},   {9, "OtherMode"},  {11, "GeometryMode"}, {12, "PrimColor"}, {13, "EnvColor"},
        {14, "FogColor"}, {15, "FillColor"}, {16, "BlendColor"},   {18, "Lights"},    {26, "Extended"},
    };
    // Running to 39 covers the gaps between named ids, such as 3 and 4, and ids past the last bit
    // of the mask.
    for (uint32_t id = 0; id < 40; ++id) {
        const auto found = named.find(id);
        EXPECT_EQ(Ulvo::drawAttributeName(id), found != named.end() ? found->second : "Unknown") << id;
    }
    EXPECT_EQ(Ulvo::drawAttributeName(0xFFFFFFFFu), "Unknown");
}

TEST(DrawAttributes, MaskOperations) {
    DrawAttributeMask mask;
    EXPECT_FALSE(mask.any());
    // Sets bits 0 to 27, so 27 and 28 lie on either side of the edge.
    mask.assign(0x0FFFFFFFu);
    EXPECT_TRUE(mask.any());
    EXPECT_TRUE(mask.isSet(0));
    EXPECT_TRUE(mask.isSet(27));
    EXPECT_FALSE(mask.isSet(28));
    mask.unset(8);
    EXPECT_FALSE(mask.isSet(8));
    EXPECT_EQ(mask.value, 0x0FFFFEFFu);
    mask.clear();
    EXPECT_EQ(mask.value, 0u);
    EXPECT_FALSE(mask.any());
}

TEST(DrawAttributes, IdsBeyond31WrapToTheirLowFiveBits) {
    DrawAttributeMask mask;
    mask.assign(1u << 3);
    // 35 & 31 = 3, so id 35 tests and clears the bit of id 3.
    EXPECT_TRUE(mask.isSet(35));
    mask.unset(35);
    EXPECT_FALSE(mask.any());
}

}  // namespace

}  // namespace draw_attributes_test
