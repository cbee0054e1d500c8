// Pictures of the game-data image as a person meets them. The test host runs the game's own code
// on the image headless, a controller script taking it to a page, and captures the graphics task
// of the frame the script ends on together with console memory; the renderer then renders that
// frame to console memory on the software Vulkan driver, and the picture is read from the frame's
// colour image and checked against expectations computed from the image's own data: its texts
// and fonts, placed where the layout of the game's routines puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame_capture.h"
#include "game_data_digests.h"
#include "recomp/console_memory.h"
#include "render_to_ram_gpu_fixture.h"
#include "support/child_process.h"
#include "support/game_data_cartridge.h"
#include "support/game_data_files.h"
#include "support/scoped_environment.h"
#include "support/temporary_folder.h"
#include "test_paths.h"

namespace game_data_pictures_test {

namespace {

namespace fs = std::filesystem;
namespace game_data = test_support::game_data;

constexpr uint32_t physical_mask = 0x1FFFFFFF;
constexpr int screen_width = 320, screen_height = 240;

// A word of console memory held as host-order words (the captured memory's form).
uint32_t memory_word(const std::vector<uint8_t>& memory, uint32_t address) {
    uint32_t value = 0;
    std::memcpy(&value, memory.data() + (address & physical_mask), 4);
    return value;
}

// Walks a frame's display list in order, following its calls and branches through the segment
// table it loads, and hands every other command to `visit` with its second word resolved as an
// address.
template <typename Visit>
void walk_list(const std::vector<uint8_t>& memory, uint32_t list, Visit visit) {
    constexpr uint32_t most_commands = 1u << 20;
    std::array<uint32_t, 16> segments{};
    auto resolve = [&segments](uint32_t address) {
        return segments[address >> 24 & 0xF] + (address & 0x00FFFFFF);
    };
    std::vector<uint32_t> returns;
    uint32_t at = list & physical_mask;
    for (uint32_t n = 0; n < most_commands && at + 8 <= memory.size(); ++n) {
        const uint32_t w0 = memory_word(memory, at), w1 = memory_word(memory, at + 4);
        at += 8;
        switch (w0 >> 24) {
            case 0xDB:  // a segment's base (move word, segment index)
                if ((w0 >> 16 & 0xFF) == 0x06) {
                    segments[(w0 & 0xFFFF) / 4 & 0xF] = w1 & 0x00FFFFFF;
                }
                break;
            case 0xDE:  // call (0) or branch (1)
                if ((w0 >> 16 & 0xFF) == 0) {
                    returns.push_back(at);
                }
                at = resolve(w1);
                break;
            case 0xDF:
                if (returns.empty()) {
                    return;
                }
                at = returns.back();
                returns.pop_back();
                break;
            default:
                visit(w0, w1, resolve(w1));
        }
    }
}

// The colour image of a frame: the last 320-wide 16-bit colour image its display list sets; 0
// when it sets none.
uint32_t frame_colour_image(const std::vector<uint8_t>& memory, uint32_t list) {
    constexpr uint32_t rgba16_image_320_wide = 0xFF10013F;
    uint32_t image = 0;
    walk_list(memory, list, [&image](uint32_t w0, uint32_t, uint32_t address) {
        if (w0 == rgba16_image_320_wide) {
            image = address;
        }
    });
    return image;
}

// A colour of 5-bit channels, as the 16-bit colour image holds it.
struct Colour {
    int red = 0, green = 0, blue = 0;
};
constexpr Colour white{31, 31, 31};

// The 320 x 240 16-bit colour image at `address` of console memory.
class Picture {
public:
    Picture(std::vector<uint8_t> memory, uint32_t list, uint32_t address)
        : memory_(std::move(memory)), list_(list), address_(address) {}
    Colour at(int x, int y) const {
        const uint32_t halfword = (address_ + 2 * static_cast<uint32_t>(y * screen_width + x)) ^ 2;
        uint16_t pixel = 0;
        std::memcpy(&pixel, memory_.data() + halfword, 2);
        return {pixel >> 11 & 31, pixel >> 6 & 31, pixel >> 1 & 31};
    }
    // Console memory after the frame, and the frame's display list.
    const std::vector<uint8_t>& memory() const {
        return memory_;
    }
    uint32_t list() const {
        return list_;
    }

private:
    std::vector<uint8_t> memory_;
    uint32_t list_;
    uint32_t address_;
};

// The image's console values, read as the game reads them.
class ImageData {
public:
    ImageData() : values_(game_data::console_values()) {}

    uint8_t byte(uint32_t address) const {
        for (const game_data::ConsoleValue& value : values_) {
            if (address >= value.address && address - value.address < value.bytes.size()) {
                return value.bytes[address - value.address];
            }
        }
        return 0;  // a byte no value names is 0
    }
    uint32_t word(uint32_t address) const {
        return static_cast<uint32_t>(byte(address)) << 24 | byte(address + 1) << 16 | byte(address + 2) << 8 |
               byte(address + 3);
    }
    std::string text(uint32_t address) const {
        std::string text;
        for (uint8_t c = byte(address); c != 0 && text.size() < 256; c = byte(++address)) {
            text += static_cast<char>(c);
        }
        return text;
    }
    // The content of the file whose "rom:" path the text at `address` gives.
    std::vector<uint8_t> file(uint32_t path_address) const {
        const std::string path = text(path_address).substr(4);
        for (const game_data::GameFile& file : game_data::game_files()) {
            if (file.path == path) {
                return file.content;
            }
        }
        ADD_FAILURE() << "the image has no file " << path;
        return {};
    }

private:
    std::vector<game_data::ConsoleValue> values_;
};

// A glyph of a font as the text printer draws it: its rectangle shows w x h texels of the font's
// 8-bit intensity-alpha texture from (s, t), one texel a pixel at scale 1.
struct Glyph {
    uint32_t s = 0, t = 0, w = 0;
};

// A font of the font file, read as the text printer reads its record.
class Font {
public:
    Font(std::vector<uint8_t> file, uint32_t font) : file_(std::move(file)) {
        record_ = word(4 + 4 * font);
        height_ = word(record_ + 0x04);
        texture_width_ = word(record_ + 0x0C);
        texture_ = record_ + word(record_ + 0x14);
    }
    uint32_t height() const {
        return height_;
    }
    std::optional<Glyph> glyph(char code) const {
        const uint8_t number = file_.at(record_ + 0x18 + static_cast<uint8_t>(code));
        if (number == 255) {
            return std::nullopt;
        }
        const uint32_t entry = record_ + 0x98 + 4 * number;
        return Glyph{file_.at(entry), file_.at(entry + 1), file_.at(entry + 2)};
    }
    // Whether the texel at (x, y) of the glyph is drawn: its alpha is not 0.
    bool ink(const Glyph& glyph, uint32_t x, uint32_t y) const {
        return (file_.at(texture_ + (glyph.t + y) * texture_width_ + glyph.s + x) & 0x0F) != 0;
    }
    // The width the printer measures a line by at scale 1: 3 for a space, a glyph's width, 0 for a
    // code without a glyph.
    int width_of(const std::string& text) const {
        int width = 0;
        for (char code : text) {
            width += code == ' ' ? 3 : static_cast<int>(glyph(code).value_or(Glyph{}).w);
        }
        return width;
    }

private:
    uint32_t word(uint32_t offset) const {
        return test_support::big_endian_word_at(file_, offset);
    }
    std::vector<uint8_t> file_;
    uint32_t record_ = 0, height_ = 0, texture_width_ = 0, texture_ = 0;
};

// A line of text as the printer lays it out: from `x` on, at row `y`, in `colour`.
struct PrintedLine {
    std::string text;
    int x = 0;
    int y = 0;
    Colour colour;
};

// The x a centred print starts at between `left` and `right`.
int centred(const Font& font, const std::string& text, int left, int right) {
    return left + (right - left - font.width_of(text)) / 2;
}

// Tolerance: a pixel shows the line's colour when each of its 5-bit channels lies within 3 steps
// of it (the colour image's dither may move a channel by one step). The pictures under the text
// never come near the text's colours (their blue is 0 and their red at most 20), so every pixel
// of a glyph's rectangle is told apart, and none may be wrong: the glyphs are sampled one texel
// a pixel from rectangles on whole pixels, so a glyph one pixel off fails by many pixels.
bool shows(const Colour& pixel, const Colour& colour) {
    return std::abs(pixel.red - colour.red) <= 3 && std::abs(pixel.green - colour.green) <= 3 &&
           std::abs(pixel.blue - colour.blue) <= 3;
}

// The pixels of the line's glyph rectangles that do not show what the glyphs' texels say (the
// line's colour where a texel is drawn, anything else where it is not), with the first few named.
struct LineCheck {
    uint32_t wrong = 0;
    uint32_t ink = 0;
    std::string first;
};
LineCheck check_line(const Picture& picture, const Font& font, const PrintedLine& line) {
    LineCheck check;
    int x = line.x;
    for (char code : line.text) {
        if (code == ' ') {
            x += 3;
            continue;
        }
        const std::optional<Glyph> glyph = font.glyph(code);
        if (!glyph) {
            continue;
        }
        for (uint32_t row = 0; row < font.height(); ++row) {
            for (uint32_t column = 0; column < glyph->w; ++column) {
                const int px = x + static_cast<int>(column), py = line.y + static_cast<int>(row);
                const bool ink = font.ink(*glyph, column, row);
                check.ink += ink;
                if (px < 0 || py < 0 || px >= screen_width || py >= screen_height) {
                    continue;
                }
                const Colour pixel = picture.at(px, py);
                if (shows(pixel, line.colour) != ink && check.wrong++ < 4) {
                    check.first += std::string("\n  '") + code + "' (" + std::to_string(px) + ", " +
                                   std::to_string(py) + "): " + std::to_string(pixel.red) + " " +
                                   std::to_string(pixel.green) + " " + std::to_string(pixel.blue) +
                                   (ink ? ", the line's colour expected" : ", the picture expected");
                }
            }
        }
        x += static_cast<int>(glyph->w);
    }
    return check;
}

void expect_line(const Picture& picture, const Font& font, const PrintedLine& line) {
    SCOPED_TRACE("'" + line.text + "' at (" + std::to_string(line.x) + ", " + std::to_string(line.y) + ")");
    const LineCheck check = check_line(picture, font, line);
    EXPECT_GT(check.ink, 0u) << "no drawn texel";
    EXPECT_EQ(check.wrong, 0u) << "pixels differ from the glyphs; the first:" << check.first;
}

// A line the page prints centred between x 0 and the screen's width: the image's text at an
// address, at its row.
struct CentredLine {
    uint32_t address = 0;
    int y = 0;
};
void expect_centred_lines(const Picture& picture, const ImageData& image, const Font& font,
                          std::initializer_list<CentredLine> lines, const Colour& colour) {
    for (const CentredLine& line : lines) {
        const std::string text = image.text(line.address);
        expect_line(picture, font, {text, centred(font, text, 0, screen_width), line.y, colour});
    }
}

class GameDataPictures : public state_tests::RenderToRAMGpuFixture {
protected:
    GameDataPictures() : RenderToRAMGpuFixture(recomp::console_memory_size) {}

    // Runs the test host headless on the image with `script`, whose last step ends the run,
    // captures the frame the end leads to and renders it here; nullopt (with a failure) when a
    // step of that fails.
    std::optional<Picture> picture_at_end_of(const std::string& script) {
        const fs::path app = temporary_.path() / "app";
        fs::create_directories(app);
        const fs::path exe = app / "KorvelDunmereRecompiled";
        fs::copy_file(KORVEL_TEST_HOST_PATH, exe, fs::copy_options::overwrite_existing);
        const fs::path dump = temporary_.path() / "game_data.z64";
        fs::copy_file(game_data::built_image_path, dump, fs::copy_options::overwrite_existing);
        const fs::path script_path = temporary_.path() / "pictures.script";
        std::ofstream(script_path) << script;
        const fs::path frame = temporary_.path() / "frame.capture";
        fs::remove(frame);
        test_support::ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
        // The limit only bounds a run whose game stops: the script's end comes first.
        const test_support::ChildOutcome outcome = test_support::run_executable(
            exe,
            {"--test-game-data", "--test-controller-script", script_path.string(), "--test-capture-frame",
             frame.string(), "--headless", "--rom", dump.string(), "--seconds", "300"},
            300);
        EXPECT_TRUE(outcome.exited && outcome.exit_status == 0) << outcome.err;
        std::optional<test_host::FrameCapture> capture = test_host::read_frame_capture(frame);
        if (!capture) {
            ADD_FAILURE() << "no frame was captured\n" << outcome.err;
            return std::nullopt;
        }
        return render(*capture);
    }

private:
    // The task's microcode is one of the image's made-up ones, which the program's renderer is
    // told are F3DEX2 builds; here the fixture's own F3DEX2 build stands for it: its words stay
    // where the fixture put them, in the game's code area, whose bytes are 0 in the image and
    // which no list reads, and the rest of memory is the captured one.
    std::optional<Picture> render(const test_host::FrameCapture& capture) {
        auto kept = [&](uint32_t address, uint32_t size) {
            const bool zero = std::all_of(capture.memory.begin() + address, capture.memory.begin() + address + size,
                                          [](uint8_t byte) {
                                              return byte == 0;
                                          });
            EXPECT_TRUE(zero) << "the game's memory at " << std::hex << address << " is not the code area's zeros";
            return std::vector<uint8_t>(bytes() + address, bytes() + address + size);
        };
        const std::vector<uint8_t> text = kept(textAddress, textSize);
        const std::vector<uint8_t> data = kept(dataAddress, dataSize);
        std::memcpy(bytes(), capture.memory.data(), memoryBytes);
        std::memcpy(bytes() + textAddress, text.data(), text.size());
        std::memcpy(bytes() + dataAddress, data.data(), data.size());
        const uint32_t list = capture.display_list & physical_mask;
        interpreter_->loadUCodeGBI(textAddress, dataAddress, true);
        interpreter_->processDisplayList(list, bytes() + list);
        if (memoryAtInterrupt_.size() != memoryBytes) {
            ADD_FAILURE() << "the frame's list raised no display-processor interrupt";
            return std::nullopt;
        }
        const uint32_t image = frame_colour_image(memoryAtInterrupt_, list);
        if (image == 0 || image + 2 * screen_width * screen_height > memoryBytes) {
            ADD_FAILURE() << "the frame's list sets no 320-wide 16-bit colour image";
            return std::nullopt;
        }
        return Picture(memoryAtInterrupt_, list, image);
    }

    test_support::TemporaryFolder temporary_;
};

// The front end's text initialisation loads font set 1's file.
Font front_end_font(const ImageData& image, uint32_t font) {
    return Font(image.file(image.word(0x800AF8D4)), font);
}

// The notice page 30 frames after it first shows: its first notice, three lines centred between
// x 0 and 320 at rows 115, 127 and 139, in font 0 (which its enter routine selects) and white.
TEST_F(GameDataPictures, TheNoticeShowsItsThreeLinesInTheFontsGlyphsWhereTheLayoutPutsThem) {
    std::optional<Picture> picture = picture_at_end_of("page 3 stick 0 0 1\nframes 30 end\n");
    ASSERT_TRUE(picture);
    const ImageData image;
    expect_centred_lines(*picture, image, front_end_font(image, 0),
                         {{0x800A763C, 115}, {0x800A7658, 127}, {0x800A7670, 139}}, white);
}

// The title page 30 frames after it first shows: over its picture, its two lines (the first
// because the image lets the third option be switched) centred between x 0 and 320 at rows 180
// and 200, in the font and colour the notice page left (font 0, white).
TEST_F(GameDataPictures, TheTitleShowsItsTwoLinesInTheFontsGlyphsWhereTheLayoutPutsThem) {
    std::optional<Picture> picture = picture_at_end_of("page 4 stick 0 0 1\nframes 30 end\n");
    ASSERT_TRUE(picture);
    const ImageData image;
    ASSERT_NE(image.byte(0x800AB2E1), 0u) << "the first line shows only when the option can be switched";
    expect_centred_lines(*picture, image, front_end_font(image, 0), {{0x8009885C, 180}, {0x80098870, 200}}, white);
}

// The controller-pak page 30 frames after Start on the title opened it: the save flow finds the
// new, empty pak with room and shows save page 6 over the front end's background, its two lines
// centred between x 0 and the screen's width at rows 20 and 30 and its listing's heading and
// free line at x 24 (the listing's columns times the screen scale, 1) at rows 51 and 210, in
// font 0 and grey (200, 200, 200). (The image held no scale for these pages: their text was
// drawn zero pixels wide, and the main menu after them kept that scale.)
TEST_F(GameDataPictures, TheControllerPakPageShowsItsLinesAndListingWhereTheLayoutPutsThem) {
    std::optional<Picture> picture = picture_at_end_of("page 4 press START\npage 7 stick 0 0 1\nframes 30 end\n");
    ASSERT_TRUE(picture);
    const ImageData image;
    const Font font = front_end_font(image, 0);
    constexpr Colour grey{25, 25, 25};
    expect_centred_lines(*picture, image, font, {{0x800968B8, 20}, {0x800968CC, 30}}, grey);
    expect_line(*picture, font, {image.text(0x80096BBC), 24, 51, grey});
    expect_line(*picture, font, {image.text(0x80096BC4), 24, 210, grey});
}

// The main menu's first screen 30 frames after the controller-pak page went back to it: over its
// picture, in font 2 from x 152, each row's label at its row's y (the image's row table), the
// selected row (0) yellow with its value (the player count, printed leftwards from x 210),
// rows 1 to 4 white (row 1 with its start choice, "new"), row 5 grey (loading is off for a new
// game of one player), and the line below them centred at row 195, white.
TEST_F(GameDataPictures, TheMainMenuShowsEveryRowInItsColourWhereTheLayoutPutsIt) {
    std::optional<Picture> picture =
        picture_at_end_of("page 4 press START\nframes 120 press B\npage 5 stick 0 0 1\nframes 30 end\n");
    ASSERT_TRUE(picture);
    const ImageData image;
    const Font font = front_end_font(image, 2);
    constexpr Colour yellow{31, 31, 0}, grey{16, 16, 16};
    auto row_y = [&image](uint32_t row) {
        return static_cast<int>(image.word(0x800A7E98 + 4 * row));
    };
    const std::string players = image.text(0x80098B8C);
    const std::string game = image.text(0x80098BA0) + image.text(image.word(0x800A73A0));
    const std::string press_start = image.text(0x80098BD4);
    const std::vector<PrintedLine> lines = {
        {players, 152, row_y(0), yellow},
        {"1", 210, row_y(0), yellow},
        {game, 152, row_y(1), white},
        {image.text(0x80098BAC), 152, row_y(2), white},
        {image.text(0x80098BB8), 152, row_y(3), white},
        {image.text(0x80098BC0), 152, row_y(4), white},
        {image.text(0x80098BC8), 152, row_y(5), grey},
        {press_start, centred(font, press_start, 0, 320), 195, white},
    };
    for (const PrintedLine& line : lines) {
        expect_line(*picture, font, line);
    }
}

// The 5-bit channels of an RGBA colour word.
Colour colour_of(uint32_t rgba) {
    return {static_cast<int>(rgba >> 27), static_cast<int>(rgba >> 19 & 31), static_cast<int>(rgba >> 11 & 31)};
}

// From the title through the controller-pak page and the main menu's Start (a new game: level 0)
// into play, which the two presses of A start; the frame 120 frames into play is captured.
constexpr const char* level_script =
    "page 4 press START\nframes 120 press B\npage 5 press START\nframes 30 press A\nframes 10 press A\n"
    "frames 120 end\n";

// An icon of the HUD as the HUD builder draws it: `width` x `height` texels of the icon file's
// 4-bit intensity-alpha image of entry `entry`, read in rows of `row_texels` (the render tile's
// line), one texel a pixel from (x, y), in `colour` with alpha 0xC4 over what lies beneath.
struct HudIcon {
    const char* name;
    uint32_t entry;
    int x, y, width, height;
    uint32_t row_texels;
    Colour colour;
};

// The HUD's colour `colour` at alpha 0xC4 over `beneath`, channel by channel.
Colour translucent(const Colour& colour, const Colour& beneath) {
    auto blend = [](int over, int under) {
        return under + (over - under) * 0xC4 / 0xFF;
    };
    return {blend(colour.red, beneath.red), blend(colour.green, beneath.green), blend(colour.blue, beneath.blue)};
}

// The pixels of an icon's rectangle that do not show its texels: an opaque texel's pixel shows
// the icon's colour over the floor beneath, a see-through texel's pixel the floor itself. The
// floor is one flat colour; it is read at the icon's middle, which is see-through, and must lie
// more than 2 steps from the icon's blend in some channel.
// Tolerance: 2 steps of the 5-bit channels for the blend's rounding and the dither.
LineCheck check_icon(const Picture& picture, const std::vector<uint8_t>& icons, const HudIcon& icon) {
    LineCheck check;
    const uint32_t image = test_support::big_endian_word_at(icons, 4 * icon.entry);
    const Colour floor = picture.at(icon.x + icon.width / 2, icon.y + icon.height / 2);
    const Colour drawn = translucent(icon.colour, floor);
    auto near = [](const Colour& a, const Colour& b) {
        return std::abs(a.red - b.red) <= 2 && std::abs(a.green - b.green) <= 2 && std::abs(a.blue - b.blue) <= 2;
    };
    EXPECT_FALSE(near(drawn, floor)) << "the icon's texels cannot be told from the floor beneath";
    for (int row = 0; row < icon.height; ++row) {
        for (int column = 0; column < icon.width; ++column) {
            const uint32_t texel = static_cast<uint32_t>(row) * icon.row_texels + static_cast<uint32_t>(column);
            const uint8_t byte = icons.at(image + texel / 2);
            const bool opaque = ((texel % 2 == 0 ? byte >> 4 : byte) & 1) != 0;
            check.ink += opaque;
            const Colour pixel = picture.at(icon.x + column, icon.y + row);
            if (!near(pixel, opaque ? drawn : floor) && check.wrong++ < 4) {
                check.first += "\n  (" + std::to_string(icon.x + column) + ", " + std::to_string(icon.y + row) +
                               "): " + std::to_string(pixel.red) + " " + std::to_string(pixel.green) + " " +
                               std::to_string(pixel.blue) + (opaque ? ", the icon expected" : ", the floor expected");
            }
        }
    }
    return check;
}

// Level 0, 120 frames after play started, its unit standing at its spawn point with a full
// health: the HUD over the view at the rectangles its builder gives them from the image's layout
// constants at the HUD scale (the screen's 320 x 240 over the image's reference size: 1, and
// no view margins for the one full-screen view): the health icon (32 x 40 texels of its icon in
// rows of 32 texels) at (32, 196), the bar frame (icon 5, 64 x 8) at (68, 196), the weapon icon
// (64 x 32) at (224, 196), all white and translucent, and the full health bar, an opaque dark
// red (127, 0, 0) rectangle 64 x 4 at (68, 226). Every icon of the file is a frame of opaque
// texels around see-through ones, so what the health level and the weapon pick does not change
// the texels checked. (The image's HUD scale divisors were 2 and 4: the HUD was drawn 160 and 60
// times too large and far, off the screen.)
TEST_F(GameDataPictures, TheLevelShowsTheHudsPanelsAtTheirRectangles) {
    std::optional<Picture> picture = picture_at_end_of(level_script);
    ASSERT_TRUE(picture);
    const ImageData image;
    const std::vector<uint8_t> icons = image.file(0x80097F40);
    auto layout = [&image](uint32_t address) {
        return static_cast<int>(std::bit_cast<float>(image.word(address)));
    };
    const Colour white_hud = colour_of(image.word(0x800A8368));
    const int icons_y = layout(0x80097FD4);
    const HudIcon drawn[] = {
        {"health icon", 18, layout(0x80097FD0), icons_y, layout(0x80097FD0), layout(0x80097FD8), 32, white_hud},
        {"bar frame", 5, layout(0x80097FFC), icons_y, layout(0x80098000), layout(0x80098004), 64, white_hud},
        {"weapon icon", image.word(0x800A5DD4), layout(0x80098010), layout(0x80098014), layout(0x80098000),
         layout(0x80097FD0), 64, white_hud},
    };
    for (const HudIcon& icon : drawn) {
        SCOPED_TRACE(icon.name);
        const LineCheck check = check_icon(*picture, icons, icon);
        EXPECT_GT(check.ink, 0u);
        EXPECT_EQ(check.wrong, 0u) << "pixels differ from the icon; the first:" << check.first;
    }
    const int bar_x = layout(0x80097FEC), bar_y = layout(0x80097FF4);
    const int bar_width = layout(0x80097FF0), bar_height = layout(0x80097FF8);
    uint32_t bar_wrong = 0;
    for (int y = bar_y; y < bar_y + bar_height; ++y) {
        for (int x = bar_x; x < bar_x + bar_width; ++x) {
            bar_wrong += !shows(picture->at(x, y), Colour{127 >> 3, 0, 0});
        }
    }
    EXPECT_EQ(bar_wrong, 0u) << "pixels of the health bar not dark red";
}

// A 4 x 4 transform in the console's row-vector convention (a point is a row times the matrix).
using Matrix = std::array<std::array<double, 4>, 4>;

Matrix product(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            for (int k = 0; k < 4; ++k) {
                m[i][j] += a[i][k] * b[k][j];
            }
        }
    }
    return m;
}

// A halfword of console memory held as host-order words.
uint16_t memory_halfword(const std::vector<uint8_t>& memory, uint32_t address) {
    uint16_t value = 0;
    std::memcpy(&value, memory.data() + ((address & physical_mask) ^ 2), 2);
    return value;
}

// A matrix of the console's fixed-point form at `address`: the 16 elements' signed integer
// halves, row by row, then their fractions.
Matrix console_matrix(const std::vector<uint8_t>& memory, uint32_t address) {
    Matrix m{};
    for (uint32_t i = 0; i < 16; ++i) {
        m[i / 4][i % 4] = static_cast<int16_t>(memory_halfword(memory, address + 2 * i)) +
                          memory_halfword(memory, address + 32 + 2 * i) / 65536.0;
    }
    return m;
}

// What the frame's list gives the unit's model: the projection and the model's transform in
// force where its list loads the root part's matrix (segment 15, matrix 0, as the image's model
// list does), and the viewport (scale, then translation, in quarter pixels) last set before it.
struct UnitView {
    bool found = false;
    Matrix projection{};
    Matrix model{};
    std::array<int16_t, 8> viewport{};
};
UnitView unit_view(const Picture& picture) {
    constexpr uint32_t root_part_matrix = 0x0F000000;
    constexpr uint32_t set_viewport = 0xDC080008;
    const std::vector<uint8_t>& memory = picture.memory();
    UnitView view;
    Matrix projection{};
    std::array<int16_t, 8> viewport{};
    walk_list(memory, picture.list(), [&](uint32_t w0, uint32_t w1, uint32_t address) {
        if (w0 >> 24 == 0xDA) {  // a matrix: its parameters, the push bit inverted
            const uint32_t parameters = (w0 & 0xFF) ^ 1;
            const Matrix m = console_matrix(memory, address);
            if ((parameters & 4) != 0) {
                projection = (parameters & 2) != 0 ? m : product(m, projection);
            } else if (w1 == root_part_matrix && !view.found) {
                view = {true, projection, m, viewport};
            }
        } else if (w0 == set_viewport) {
            for (uint32_t i = 0; i < 8; ++i) {
                viewport[i] = static_cast<int16_t>(memory_halfword(memory, address + 2 * i));
            }
        }
    });
    return view;
}

struct ScreenPoint {
    double x = 0, y = 0;
};

// The points' convex hull, in order around it.
std::vector<ScreenPoint> convex_hull(std::vector<ScreenPoint> points) {
    std::sort(points.begin(), points.end(), [](const ScreenPoint& a, const ScreenPoint& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    auto cross = [](const ScreenPoint& o, const ScreenPoint& a, const ScreenPoint& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<ScreenPoint> hull;
    for (int pass = 0; pass < 2; ++pass) {
        const std::size_t start = hull.size();
        for (const ScreenPoint& p : points) {
            while (hull.size() >= start + 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0) {
                hull.pop_back();
            }
            hull.push_back(p);
        }
        hull.pop_back();
        std::reverse(points.begin(), points.end());
    }
    return hull;
}

// How far `p` lies beyond the hull's edges: the largest of its distances past each edge's line,
// negative inside (then minus the distance to the nearest edge).
double outside_by(const std::vector<ScreenPoint>& hull, const ScreenPoint& p) {
    double most = -1e9;
    for (std::size_t i = 0; i < hull.size(); ++i) {
        const ScreenPoint& a = hull[i];
        const ScreenPoint& b = hull[(i + 1) % hull.size()];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        most = std::max(most, -((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / length);
    }
    return most;
}

// Level 0 as above: the player's unit, class 0's model (the image's box, 12 units across and 24
// high, in its primitive colour), stands at the level's spawn point, and the frame shows its
// silhouette there: the hull of the box's corners taken through the root part's transform, the
// projection and the viewport the frame's list gives the model. Tolerance: pixels whose centres
// lie within a pixel of the hull's edges are not checked (the rasteriser's coverage rules step
// the edges); every pixel more than a pixel inside shows the box's colour (within 2 steps of
// each 5-bit channel) and none more than a pixel outside does (the floor and the sky around it
// are far from that colour). (The model's vertices and list lay off the 8-byte boundaries the
// signal processor reads them from: the box never showed.)
TEST_F(GameDataPictures, TheLevelShowsThePlayersUnitWhereItsSpawnPointPlacesIt) {
    std::optional<Picture> picture = picture_at_end_of(level_script);
    ASSERT_TRUE(picture);
    const UnitView view = unit_view(*picture);
    ASSERT_TRUE(view.found) << "the frame loads no root part matrix";
    const game_data::SpawnPoint spawn = game_data::level_spawn_point();
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(view.model[3][axis], spawn.position[axis], 1.0 / 65536) << "the unit's place, axis " << axis;
    }
    const Matrix transform = product(view.model, view.projection);
    std::vector<ScreenPoint> corners;
    for (uint32_t corner = 0; corner < 8; ++corner) {  // bit 0 x, bit 1 z, bit 2 y
        const double w = game_data::unit_model_half_width, h = game_data::unit_model_height;
        const std::array<double, 4> point = {corner & 1 ? w : -w, corner & 4 ? h : 0.0, corner & 2 ? w : -w, 1.0};
        std::array<double, 4> clip{};
        for (int j = 0; j < 4; ++j) {
            for (int k = 0; k < 4; ++k) {
                clip[j] += point[k] * transform[k][j];
            }
        }
        ASSERT_GT(clip[3], 0.0) << "corner " << corner << " lies behind the camera";
        corners.push_back({view.viewport[4] / 4.0 + view.viewport[0] / 4.0 * clip[0] / clip[3],
                           view.viewport[5] / 4.0 - view.viewport[1] / 4.0 * clip[1] / clip[3]});
    }
    const std::vector<ScreenPoint> hull = convex_hull(corners);
    const Colour box = colour_of(game_data::unit_model_colour);
    uint32_t inside = 0, wrong = 0;
    std::string first;
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            const double distance = outside_by(hull, {x + 0.5, y + 0.5});
            if (std::abs(distance) <= 1.0) {
                continue;
            }
            inside += distance < 0;
            const Colour pixel = picture->at(x, y);
            const bool shown = std::abs(pixel.red - box.red) <= 2 && std::abs(pixel.green - box.green) <= 2 &&
                               std::abs(pixel.blue - box.blue) <= 2;
            if (shown != (distance < 0) && wrong++ < 4) {
                first += "\n  (" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(pixel.red) +
                         " " + std::to_string(pixel.green) + " " + std::to_string(pixel.blue) +
                         (distance < 0 ? ", the box expected" : ", no box expected");
            }
        }
    }
    EXPECT_GT(inside, 100u) << "the box's silhouette covers too few pixels to check";
    EXPECT_EQ(wrong, 0u) << "pixels differ from the box's silhouette; the first:" << first;
}

}  // namespace

}  // namespace game_data_pictures_test
