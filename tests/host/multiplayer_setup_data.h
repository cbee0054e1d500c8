#pragma once
// What the test game's multiplayer set-up run gives the page, shared with the tests that read
// back what the page drew: the page image's pictures, each player's layout and colour, and the
// first choices the players hold when the page opens.
#include <cstdint>
#include <vector>

namespace test_support::multiplayer_setup {

// The page image: the ten frame pictures (numbers 2 to 7 and 10) at the sizes the page draws
// them, the four player icons (11 to 14, 48 × 30) and small pictures in the numbers the page
// leaves.
struct PictureSize {
    uint32_t width;
    uint32_t height;
};
inline constexpr PictureSize pictures[] = {
    {9, 9}, {9, 9}, {133, 3},  {132, 3}, {268, 3}, {3, 208}, {3, 173}, {3, 208},
    {9, 9}, {9, 9}, {228, 13}, {48, 30}, {48, 30}, {48, 30}, {48, 30},
};
inline constexpr uint8_t first_icon = 11;  // the icon of first choice c is picture first_icon + c
// The page image as the page's file holds it unpacked: an image bundle of the pictures.
std::vector<uint8_t> page_image();

// Each player's quadrant corner, icon position, lines and ready mark, as a four-player screen
// lays them out.
struct PlayerLayout {
    int16_t left, top;
    uint32_t icon_x, icon_y;
    uint32_t line_y, line_left, line_right;
    uint32_t ready_x, ready_y;
};
inline constexpr PlayerLayout player_layouts[] = {
    {26, 51, 30, 60, 60, 26, 159, 70, 120},
    {162, 51, 166, 60, 60, 162, 294, 206, 120},
    {26, 138, 30, 147, 147, 26, 159, 70, 207},
    {162, 138, 166, 147, 147, 162, 294, 206, 207},
};
// The colour table's entries (R, G, B in the top three bytes), one per first choice.
inline constexpr uint32_t choice_colours[] = {0xE0202000, 0x2040E000, 0x20C04000, 0xE0C02000};
// Player p's first choice when the page opens: not p, so that what follows the choice and what
// follows the player differ.
inline constexpr uint32_t first_choice(uint32_t player) {
    return (player + 1) % 4;
}

}  // namespace test_support::multiplayer_setup
