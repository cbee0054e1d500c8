// The test host's run of the game's multiplayer set-up page: the test game opens the page with
// the page's own start-up and enter routines and draws it through the game's frame start, the
// page's draw and the frame end, headless, for 2, 3 and 4 players; the display lists it wrote are
// read back and checked for the page's scene scissor, frame pictures, player icons and quadrants,
// and the scene view it left for a finite camera that sees the characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "multiplayer_setup_data.h"
#include "multiplayer_setup_run.h"
#include "support/child_process.h"
#include "support/display_list_reader.h"
#include "support/synthetic_cartridge.h"
#include "support/temporary_folder.h"
#include "synthetic_edition.h"
#include "test_paths.h"

namespace multiplayer_setup_run_test {

namespace {

namespace fs = std::filesystem;
namespace page = test_support::multiplayer_setup;
using test_support::ChildOutcome;
using test_support::Command;
using Commands = std::vector<Command>;

constexpr uint32_t frames_drawn = 3;

const Command scene_scissor{0xED060040, 0x004A0380};
const Command full_scissor{0xED000000, 0x005003C0};
const Command rgba16_lookup{0xE3001001, 0x00008000};
const Command translucent_mode{0xE200001C, 0x00504240};
const Command icon_combiner{0xFC119623, 0xFF2FFFFF};
const Command pipe_sync{0xE7000000, 0};
const Command model_combiner{0xFCFFFFFF, 0xFFFCF279};
constexpr uint32_t palette_load = 0xFD100000;  // an RGBA16 image one texel wide: a picture's palette
constexpr uint32_t primitive_colour = 0xFA000101;

// The pictures of the page's frame in the order it draws them: number, x, y, width, height.
struct Placed {
    uint32_t picture, x, y, width, height;
};
constexpr Placed frame_pictures[] = {
    {10, 47, 26, 228, 13}, {4, 26, 16, 268, 3},   {4, 26, 48, 268, 3}, {2, 26, 134, 133, 3}, {2, 26, 221, 133, 3},
    {3, 162, 134, 132, 3}, {3, 162, 221, 132, 3}, {5, 23, 16, 3, 208}, {6, 159, 51, 3, 173}, {7, 294, 16, 3, 208},
};

// A rectangle in pixels: left, top, right, bottom.
using Rect = std::array<uint32_t, 4>;

// One frame of a list file (multiplayer_setup_run.h): the scene line's numbers and the commands.
struct PageFrame {
    std::vector<float> scene;
    Commands commands;
};

std::vector<float> read_numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<float> numbers;
    for (std::string number; in >> number;) {
        numbers.push_back(std::strtof(number.c_str(), nullptr));
    }
    return numbers;
}

std::vector<PageFrame> read_frames(const fs::path& path) {
    std::vector<PageFrame> frames;
    std::ifstream in(path);
    const std::string scene_prefix = test_support::list_file_scene_prefix;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(test_support::list_file_frame_prefix)) {
            frames.emplace_back();
            continue;
        }
        if (!frames.empty() && frames.back().commands.empty() && line.starts_with(scene_prefix + " ")) {
            frames.back().scene = read_numbers(line.substr(scene_prefix.size()));
            continue;
        }
        Command command;
        if (frames.empty() || std::sscanf(line.c_str(), "%8X %8X", &command.w0, &command.w1) != 2) {
            ADD_FAILURE() << "not a command of a frame: " << line;
            return frames;
        }
        frames.back().commands.push_back(command);
    }
    return frames;
}

// The scene line: the view's eye, view matrix and projection (row-major, points as row vectors)
// and the characters' position. Every number is finite (a view whose eye is not a number lets
// every model through the visibility test) and the position lies inside the view, in front of
// the eye: the quadrants' draws below show characters the camera sees.
void check_scene(const std::vector<float>& scene) {
    ASSERT_EQ(scene.size(), 38u) << "eye, view matrix, projection, position";
    for (std::size_t k = 0; k < scene.size(); ++k) {
        EXPECT_TRUE(std::isfinite(scene[k])) << "scene number " << k << ": " << scene[k];
    }
    const float* view = &scene[3];
    const float* projection = &scene[19];
    const std::array<float, 4> position{scene[35], scene[36], scene[37], 1.0f};
    auto times = [](const std::array<float, 4>& p, const float* m) {
        std::array<float, 4> out{};
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) {
                out[c] += p[r] * m[4 * r + c];
            }
        }
        return out;
    };
    const std::array<float, 4> seen = times(position, view);
    EXPECT_LT(seen[2], 0.0f) << "the characters lie in front of the eye";
    const std::array<float, 4> clip = times(seen, projection);
    ASSERT_GT(clip[3], 0.0f);
    EXPECT_LE(std::abs(clip[0] / clip[3]), 1.0f) << "the characters lie inside the view's sides";
    EXPECT_LE(std::abs(clip[1] / clip[3]), 1.0f) << "the characters lie inside the view's top and bottom";
}

// The offset of picture n in the page image (the bundle's table word n); its palette leads it.
uint32_t picture_offset(uint32_t n) {
    static const std::vector<uint8_t> image = page::page_image();
    return static_cast<uint32_t>(image[4 * n]) << 24 | image[4 * n + 1] << 16 | image[4 * n + 2] << 8 |
           image[4 * n + 3];
}

// One picture as drawn: its palette's address and the rectangle its texture rectangles cover.
struct DrawnPicture {
    uint32_t palette = 0;
    Rect covered{0xFFF, 0xFFF, 0, 0};
};

// The picture whose palette load is at `at`, up to the next palette load or `end`.
DrawnPicture picture_at(const Commands& list, std::size_t at, std::size_t end) {
    DrawnPicture drawn{list[at].w1};
    for (std::size_t i = at; i < end; ++i) {
        if (list[i].w0 >> 24 != 0xE4) {
            continue;
        }
        // Corners in quarter pixels: the lower right in the first word, the upper left in the second.
        Rect tile{(list[i].w1 >> 12 & 0xFFF) / 4, (list[i].w1 & 0xFFF) / 4, (list[i].w0 >> 12 & 0xFFF) / 4,
                  (list[i].w0 & 0xFFF) / 4};
        drawn.covered = {std::min(drawn.covered[0], tile[0]), std::min(drawn.covered[1], tile[1]),
                         std::max(drawn.covered[2], tile[2]), std::max(drawn.covered[3], tile[3])};
    }
    return drawn;
}

std::size_t find_from(const Commands& list, std::size_t from, const Command& command) {
    return static_cast<std::size_t>(std::find(list.begin() + static_cast<std::ptrdiff_t>(from), list.end(), command) -
                                    list.begin());
}

std::size_t next_palette_load(const Commands& list, std::size_t from, std::size_t end) {
    while (from < end && list[from].w0 != palette_load) {
        ++from;
    }
    return from;
}

// The scissor of a quadrant of 130 × 83 pixels from (left, top), in quarter pixels.
Command quadrant_scissor(const page::PlayerLayout& layout) {
    auto quarter = [](int32_t pixels) {
        return static_cast<uint32_t>(4 * pixels);
    };
    return {0xED000000 | quarter(layout.left) << 12 | quarter(layout.top),
            quarter(layout.left + 130) << 12 | quarter(layout.top + 83)};
}

// Checks one frame of the page for `players` players: the scene's scissor, then RGBA16 palettes,
// the translucent mode and the ten frame pictures from one page image block at the table's
// places; the icons' combiner and per player the first choice's colour and icon at the player's
// place; the model combiner; per player the quadrant's scissor; the full-screen scissor.
void check_page_frame(const Commands& list, uint32_t players) {
    std::size_t at = find_from(list, 0, scene_scissor);
    ASSERT_LT(at, list.size()) << "the scene's scissor";
    // The background between (its own 2D set-up also chooses RGBA16 palettes).
    const Commands picture_modes = {rgba16_lookup, translucent_mode};
    std::size_t pictures =
        static_cast<std::size_t>(std::search(list.begin() + static_cast<std::ptrdiff_t>(at), list.end(),
                                             picture_modes.begin(), picture_modes.end()) -
                                 list.begin()) +
        1;
    ASSERT_LT(pictures, list.size()) << "the palette mode and render mode of the pictures";
    std::size_t icons = find_from(list, pictures, icon_combiner);
    ASSERT_LT(icons, list.size()) << "the icons' combiner";

    std::vector<uint32_t> drawn_offsets;
    std::vector<Rect> covered;
    uint32_t block = list[pictures + 1].w1 - picture_offset(frame_pictures[0].picture);
    for (std::size_t start = next_palette_load(list, pictures, icons); start < icons;) {
        std::size_t end = next_palette_load(list, start + 1, icons);
        DrawnPicture drawn = picture_at(list, start, end);
        drawn_offsets.push_back(drawn.palette - block);
        covered.push_back(drawn.covered);
        start = end;
    }
    std::vector<uint32_t> expected_offsets;
    std::vector<Rect> expected_covered;
    for (const Placed& p : frame_pictures) {
        expected_offsets.push_back(picture_offset(p.picture));
        expected_covered.push_back({p.x, p.y, p.x + p.width, p.y + p.height});
    }
    EXPECT_EQ(drawn_offsets, expected_offsets) << "the frame pictures' offsets in the page image";
    EXPECT_EQ(covered, expected_covered) << "the frame pictures' places";

    // Between the icons' combiner and the pipe sync before the model combiner: per player the
    // colour of its first choice, then that choice's icon at the player's place.
    std::size_t models = find_from(list, icons, model_combiner);
    ASSERT_LT(models, list.size()) << "the model combiner";
    ASSERT_EQ(list[models - 1], pipe_sync);
    std::vector<std::size_t> colours;
    for (std::size_t i = icons + 1; i < models - 1; ++i) {
        if (list[i].w0 == primitive_colour) {
            colours.push_back(i);
        }
    }
    ASSERT_EQ(colours.size(), players);
    EXPECT_EQ(colours[0], icons + 1);
    for (uint32_t p = 0; p < players; ++p) {
        SCOPED_TRACE("player " + std::to_string(p));
        const uint32_t choice = page::first_choice(p);
        EXPECT_EQ(list[colours[p]], (Command{primitive_colour, page::choice_colours[choice] | 0xFF}));
        std::size_t end = p + 1 < players ? colours[p + 1] : models - 1;
        std::size_t icon = next_palette_load(list, colours[p], end);
        ASSERT_LT(icon, end) << "the icon";
        DrawnPicture drawn = picture_at(list, icon, end);
        EXPECT_EQ(drawn.palette - block, picture_offset(page::first_icon + choice));
        const page::PlayerLayout& layout = page::player_layouts[p];
        EXPECT_EQ(drawn.covered, (Rect{layout.icon_x, layout.icon_y, layout.icon_x + 48, layout.icon_y + 30}));
    }

    // The scene of each player in its quadrant: its view's scissor when its models are drawn.
    std::size_t full = find_from(list, models, full_scissor);
    ASSERT_LT(full, list.size()) << "the full-screen scissor of the text";
    Commands scissors;
    std::copy_if(list.begin() + static_cast<std::ptrdiff_t>(models), list.begin() + static_cast<std::ptrdiff_t>(full),
                 std::back_inserter(scissors), [](const Command& c) {
                     return c.w0 >> 24 == 0xED;
                 });
    Commands quadrants;
    for (uint32_t p = 0; p < players; ++p) {
        quadrants.push_back(quadrant_scissor(page::player_layouts[p]));
    }
    EXPECT_EQ(scissors, quadrants);
}

// The test host copied into a folder of its own (its data root) with the synthetic cartridge.
class MultiplayerSetupRun : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(app);
        fs::copy_file(KORVEL_TEST_HOST_PATH, exe);
        test_support::write_cartridge(dump, test_support::synthetic_edition_image(),
                                      test_support::CartridgeByteOrder::z64);
    }
    ChildOutcome run(std::vector<std::string> page_arguments) const {
        std::vector<std::string> arguments = {"--test-multiplayer-setup"};
        arguments.insert(arguments.end(), page_arguments.begin(), page_arguments.end());
        arguments.insert(arguments.end(), {"--headless", "--rom", dump.string(), "--seconds", "60"});
        return test_support::run_executable(exe, arguments, 120);
    }

    test_support::TemporaryFolder temporary;
    fs::path app = temporary.path() / "app";
    fs::path exe = app / "KorvelDunmereRecompiled";
    fs::path dump = temporary.path() / "dump.z64";
};

// The page opens and draws for 2, 3 and 4 players with status 0: a routine that is not built
// would end the run naming it, with another status. Every frame holds the whole page.
TEST_F(MultiplayerSetupRun, ThePageOpensAndDrawsItsFramePicturesIconsAndQuadrantsForTwoToFourPlayers) {
    for (uint32_t players : {2u, 3u, 4u}) {
        SCOPED_TRACE(std::to_string(players) + " players");
        const fs::path lists = temporary.path() / ("lists-" + std::to_string(players) + ".txt");
        ChildOutcome outcome = run({std::to_string(players), std::to_string(frames_drawn), lists.string()});
        ASSERT_TRUE(outcome.exited) << outcome.err;
        EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
        const std::string opened =
            "[test-game] multiplayer set-up page opened for " + std::to_string(players) + " players";
        EXPECT_NE(outcome.err.find(opened), std::string::npos) << outcome.err;
        const std::string drawn =
            "[test-game] multiplayer set-up page drawn in " + std::to_string(frames_drawn) + " frames";
        EXPECT_NE(outcome.err.find(drawn), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find("display list of this frame is full"), std::string::npos) << outcome.err;

        const std::vector<PageFrame> frames = read_frames(lists);
        ASSERT_EQ(frames.size(), frames_drawn);
        for (uint32_t f = 0; f < frames.size(); ++f) {
            SCOPED_TRACE("frame " + std::to_string(f + 1));
            check_scene(frames[f].scene);
            const Commands& list = frames[f].commands;
            check_page_frame(list, players);
            ASSERT_GE(list.size(), 2u);
            EXPECT_EQ(list.back(), (Command{0xDF000000, 0})) << "the frame end closes the list";
        }
    }
}

// A page run the test game cannot make ends the test host before the run with status 2 and a
// line saying why.
TEST_F(MultiplayerSetupRun, PlayersOrFramesOutOfRangeAreRefusedBeforeTheRun) {
    const std::vector<std::array<std::string, 2>> cases = {
        {"1", "3"}, {"5", "3"}, {"two", "3"}, {"2", "0"}, {"2", "601"}};
    for (const auto& [players, frames] : cases) {
        ChildOutcome outcome = run({players, frames, (temporary.path() / "lists.txt").string()});
        ASSERT_TRUE(outcome.exited) << outcome.err;
        EXPECT_EQ(outcome.exit_status, 2) << players << " " << frames;
        EXPECT_NE(outcome.err.find("[test-host] multiplayer set-up run: " + players + " players and " + frames +
                                   " frames are not 2 to 4 and 1 to 600"),
                  std::string::npos)
            << outcome.err;
        EXPECT_FALSE(fs::exists(temporary.path() / "lists.txt"));
    }
}

}  // namespace

}  // namespace multiplayer_setup_run_test
