#include "support/game_data_files.h"

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <utility>

#include "support/display_list_builder.h"
#include "support/stream_encoder.h"

namespace test_support::game_data {
namespace {

void put_word(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
    for (uint32_t k = 0; k < 4; ++k) {
        bytes[offset + k] = static_cast<uint8_t>(value >> (24 - 8 * k));
    }
}

std::vector<uint8_t> lines_of(const std::string& first, uint32_t size) {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; bytes.size() < size; ++i) {
        std::string line = first + std::to_string(i % 13) + "; ";
        bytes.insert(bytes.end(), line.begin(), line.end());
    }
    bytes.resize(size);
    return bytes;
}

// The letters of codes 33 to 126, five columns each, bit k of a column its row k (top first).
constexpr uint8_t letter_columns[94][5] = {
    {0x00, 0x00, 0x5F, 0x00, 0x00}, {0x00, 0x07, 0x00, 0x07, 0x00}, {0x14, 0x7F, 0x14, 0x7F, 0x14},  // ! " #
    {0x24, 0x2A, 0x7F, 0x2A, 0x12}, {0x23, 0x13, 0x08, 0x64, 0x62}, {0x36, 0x49, 0x55, 0x22, 0x50},  // $ % &
    {0x00, 0x05, 0x03, 0x00, 0x00}, {0x00, 0x1C, 0x22, 0x41, 0x00}, {0x00, 0x41, 0x22, 0x1C, 0x00},  // ' ( )
    {0x08, 0x2A, 0x1C, 0x2A, 0x08}, {0x08, 0x08, 0x3E, 0x08, 0x08}, {0x00, 0x50, 0x30, 0x00, 0x00},  // * + ,
    {0x08, 0x08, 0x08, 0x08, 0x08}, {0x00, 0x60, 0x60, 0x00, 0x00}, {0x20, 0x10, 0x08, 0x04, 0x02},  // - . /
    {0x3E, 0x51, 0x49, 0x45, 0x3E}, {0x00, 0x42, 0x7F, 0x40, 0x00}, {0x42, 0x61, 0x51, 0x49, 0x46},  // 0 1 2
    {0x21, 0x41, 0x45, 0x4B, 0x31}, {0x18, 0x14, 0x12, 0x7F, 0x10}, {0x27, 0x45, 0x45, 0x45, 0x39},  // 3 4 5
    {0x3C, 0x4A, 0x49, 0x49, 0x30}, {0x01, 0x71, 0x09, 0x05, 0x03}, {0x36, 0x49, 0x49, 0x49, 0x36},  // 6 7 8
    {0x06, 0x49, 0x49, 0x29, 0x1E}, {0x00, 0x36, 0x36, 0x00, 0x00}, {0x00, 0x56, 0x36, 0x00, 0x00},  // 9 : ;
    {0x08, 0x14, 0x22, 0x41, 0x00}, {0x14, 0x14, 0x14, 0x14, 0x14}, {0x00, 0x41, 0x22, 0x14, 0x08},  // < = >
    {0x02, 0x01, 0x51, 0x09, 0x06}, {0x32, 0x49, 0x79, 0x41, 0x3E}, {0x7E, 0x11, 0x11, 0x11, 0x7E},  // ? @ A
    {0x7F, 0x49, 0x49, 0x49, 0x36}, {0x3E, 0x41, 0x41, 0x41, 0x22}, {0x7F, 0x41, 0x41, 0x22, 0x1C},  // B C D
    {0x7F, 0x49, 0x49, 0x49, 0x41}, {0x7F, 0x09, 0x09, 0x09, 0x01}, {0x3E, 0x41, 0x49, 0x49, 0x7A},  // E F G
    {0x7F, 0x08, 0x08, 0x08, 0x7F}, {0x00, 0x41, 0x7F, 0x41, 0x00}, {0x20, 0x40, 0x41, 0x3F, 0x01},  // H I J
    {0x7F, 0x08, 0x14, 0x22, 0x41}, {0x7F, 0x40, 0x40, 0x40, 0x40}, {0x7F, 0x02, 0x0C, 0x02, 0x7F},  // K L M
    {0x7F, 0x04, 0x08, 0x10, 0x7F}, {0x3E, 0x41, 0x41, 0x41, 0x3E}, {0x7F, 0x09, 0x09, 0x09, 0x06},  // N O P
    {0x3E, 0x41, 0x51, 0x21, 0x5E}, {0x7F, 0x09, 0x19, 0x29, 0x46}, {0x46, 0x49, 0x49, 0x49, 0x31},  // Q R S
    {0x01, 0x01, 0x7F, 0x01, 0x01}, {0x3F, 0x40, 0x40, 0x40, 0x3F}, {0x1F, 0x20, 0x40, 0x20, 0x1F},  // T U V
    {0x3F, 0x40, 0x38, 0x40, 0x3F}, {0x63, 0x14, 0x08, 0x14, 0x63}, {0x07, 0x08, 0x70, 0x08, 0x07},  // W X Y
    {0x61, 0x51, 0x49, 0x45, 0x43}, {0x00, 0x7F, 0x41, 0x41, 0x00}, {0x02, 0x04, 0x08, 0x10, 0x20},  // Z [ backslash
    {0x00, 0x41, 0x41, 0x7F, 0x00}, {0x04, 0x02, 0x01, 0x02, 0x04}, {0x40, 0x40, 0x40, 0x40, 0x40},  // ] ^ _
    {0x00, 0x01, 0x02, 0x04, 0x00}, {0x20, 0x54, 0x54, 0x54, 0x78}, {0x7F, 0x48, 0x44, 0x44, 0x38},  // ` a b
    {0x38, 0x44, 0x44, 0x44, 0x20}, {0x38, 0x44, 0x44, 0x48, 0x7F}, {0x38, 0x54, 0x54, 0x54, 0x18},  // c d e
    {0x08, 0x7E, 0x09, 0x01, 0x02}, {0x0C, 0x52, 0x52, 0x52, 0x3E}, {0x7F, 0x08, 0x04, 0x04, 0x78},  // f g h
    {0x00, 0x44, 0x7D, 0x40, 0x00}, {0x20, 0x40, 0x44, 0x3D, 0x00}, {0x7F, 0x10, 0x28, 0x44, 0x00},  // i j k
    {0x00, 0x41, 0x7F, 0x40, 0x00}, {0x7C, 0x04, 0x18, 0x04, 0x78}, {0x7C, 0x08, 0x04, 0x04, 0x78},  // l m n
    {0x38, 0x44, 0x44, 0x44, 0x38}, {0x7C, 0x14, 0x14, 0x14, 0x08}, {0x08, 0x14, 0x14, 0x18, 0x7C},  // o p q
    {0x7C, 0x08, 0x04, 0x04, 0x08}, {0x48, 0x54, 0x54, 0x54, 0x20}, {0x04, 0x3F, 0x44, 0x40, 0x20},  // r s t
    {0x3C, 0x40, 0x40, 0x20, 0x7C}, {0x1C, 0x20, 0x40, 0x20, 0x1C}, {0x3C, 0x40, 0x30, 0x40, 0x3C},  // u v w
    {0x44, 0x28, 0x10, 0x28, 0x44}, {0x0C, 0x50, 0x50, 0x50, 0x3C}, {0x44, 0x64, 0x54, 0x4C, 0x44},  // x y z
    {0x00, 0x08, 0x36, 0x41, 0x00}, {0x00, 0x00, 0x7F, 0x00, 0x00}, {0x00, 0x41, 0x36, 0x08, 0x00},  // { | }
    {0x08, 0x04, 0x08, 0x10, 0x08},                                                                  // ~
};
constexpr uint32_t first_letter = 33, last_letter = 126;
constexpr uint32_t glyph_column_pitch = 8, glyph_row_pitch = 10;

}  // namespace

bool glyph_ink_at(char code, uint32_t x, uint32_t y) {
    const auto c = static_cast<uint8_t>(code);
    if (c < first_letter || c > last_letter || x >= 5 || y < 1 || y > 7) {
        return false;
    }
    return (letter_columns[c - first_letter][x] >> (y - 1) & 1) != 0;
}

std::vector<uint8_t> font_file(uint32_t fonts) {
    std::vector<uint8_t> bytes(font_record_offset + font_record_size * fonts);
    put_word(bytes, 0, fonts);
    for (uint32_t font = 0; font < fonts; ++font) {
        uint32_t record = font_record_offset + font_record_size * font;
        put_word(bytes, 4 + 4 * font, record);
        put_word(bytes, record + 0x04, glyph_height(font));
        put_word(bytes, record + 0x0C, font_texture_width);
        put_word(bytes, record + 0x14, font_texture_offset);
        for (uint32_t code = 0; code < 128; ++code) {
            bool drawn = code >= first_letter && code <= last_letter;
            bytes[record + 0x18 + code] = drawn ? static_cast<uint8_t>(code) : 255;
            if (!drawn) {
                continue;
            }
            const uint32_t s = glyph_column_pitch * (code % 16), t = glyph_row_pitch * (code / 16);
            uint32_t glyph = record + 0x98 + 4 * code;
            bytes[glyph] = static_cast<uint8_t>(s);
            bytes[glyph + 1] = static_cast<uint8_t>(t);
            bytes[glyph + 2] = static_cast<uint8_t>(glyph_width(font));
            for (uint32_t y = 0; y < glyph_row_pitch; ++y) {
                for (uint32_t x = 0; x < glyph_column_pitch; ++x) {
                    const bool ink = glyph_ink_at(static_cast<char>(code), x, y);
                    bytes[record + font_texture_offset + (t + y) * font_texture_width + s + x] = ink ? glyph_ink : 0;
                }
            }
        }
    }
    return bytes;
}

std::vector<uint8_t> sprite_file() {
    std::vector<uint8_t> bytes(sprite_header_size + sprite_image_size * sprite_count);
    for (uint32_t id = 0; id < sprite_count; ++id) {
        uint32_t image = sprite_header_size + sprite_image_size * id;
        put_word(bytes, 4 * id, image);
        for (uint32_t k = 0; k < sprite_image_size; ++k) {
            bytes[image + k] = static_cast<uint8_t>(0x10 * id + k % 7);
        }
    }
    return bytes;
}

std::vector<uint8_t> image_bundle(const std::vector<std::vector<uint8_t>>& images) {
    uint32_t offset = 4 * static_cast<uint32_t>(images.size());
    std::vector<uint8_t> bytes(offset);
    for (std::size_t n = 0; n < images.size(); ++n) {
        put_word(bytes, static_cast<uint32_t>(4 * n), static_cast<uint32_t>(bytes.size()));
        bytes.insert(bytes.end(), images[n].begin(), images[n].end());
    }
    return bytes;
}

std::vector<uint8_t> indexed_image(uint32_t width, uint32_t height, uint8_t seed) {
    std::vector<uint8_t> bytes(512 + width * height);
    for (uint32_t colour = 0; colour < 256; ++colour) {  // a grey ramp tinted by the seed, opaque
        uint16_t texel = static_cast<uint16_t>((colour >> 3) << 11 | ((colour + seed) >> 3 & 31) << 6 | 1);
        bytes[2 * colour] = static_cast<uint8_t>(texel >> 8);
        bytes[2 * colour + 1] = static_cast<uint8_t>(texel);
    }
    for (uint32_t y = 0; y < height; ++y) {  // diagonal stripes
        for (uint32_t x = 0; x < width; ++x) {
            bytes[512 + y * width + x] = static_cast<uint8_t>((x + y + seed) / 4);
        }
    }
    return bytes;
}

std::vector<uint8_t> front_end_bundle() {
    std::vector<std::vector<uint8_t>> images;
    for (uint8_t n = 0; n <= 14; ++n) {
        if (n == 11) {
            std::vector<uint8_t> background(128 * 64 / 2);
            for (std::size_t k = 0; k < background.size(); ++k) {
                background[k] = static_cast<uint8_t>(k % 64 < 32 ? 0x35 : 0x53);
            }
            images.push_back(background);
        } else if (n == 14) {
            images.push_back(indexed_image(34, 13, n));
        } else {
            images.push_back(indexed_image(9, 9, n));
        }
    }
    return image_bundle(images);
}

std::vector<uint8_t> picture_bundle(uint8_t seed) {
    return image_bundle({indexed_image(9, 9, seed), indexed_image(320, 240, seed)});
}

std::vector<uint8_t> menu_bundle() {
    return image_bundle({indexed_image(9, 9, 0x70), indexed_image(320, 240, 0x71), indexed_image(142, 13, 0x72),
                         indexed_image(112, 13, 0x73)});
}

std::vector<uint8_t> code_bundle() {
    return image_bundle({indexed_image(9, 9, 0x80), indexed_image(13, 13, 0x81), indexed_image(34, 12, 0x82),
                         indexed_image(159, 164, 0x83)});
}

std::vector<uint8_t> track_file(const Song& song, uint32_t size, char seed) {
    std::vector<uint8_t> bytes = song_record(song);
    std::vector<uint8_t> lines =
        lines_of(std::string("track ") + seed + " bar ", size - static_cast<uint32_t>(bytes.size()));
    bytes.insert(bytes.end(), lines.begin(), lines.end());
    return bytes;
}

std::vector<uint8_t> data_file() {
    std::vector<uint8_t> text;
    const std::string line = "Tamsk holds the northern pass; the garrison counts its lanterns at dusk. ";
    for (int i = 0; text.size() < 6000; ++i) {
        text.insert(text.end(), line.begin(), line.end());
        text.push_back(static_cast<uint8_t>('0' + i % 10));
    }
    return text;
}

LevelOverlayData level_overlay_data() {
    LevelOverlayData overlay;
    overlay.level_names = {{"Lantern Yard", 0x2000}, {"Northern Pass", 0x4000}};
    return overlay;
}

// A level's chunks with nothing in them: an empty group table and record lists that end at
// once, one word in the others, the last two (triggers and scenes) empty.
void bare_chunks(LevelDescription& level) {
    for (LevelChunk& chunk : level.chunks) {
        chunk.data = big_endian_words({0x33});
    }
    for (std::size_t k : {0, 1, 2, 11, 12, 13}) {
        level.chunks[k].data = big_endian_words({0, 0});
    }
    level.chunks[14] = {};
    level.chunks[15] = {};
}

SpawnPoint level_spawn_point() {
    return {.start_word = 0x5A01, .unit_type = 2, .unit_id = 0x101, .position = {32.0f, 0.0f, -48.0f}};
}

// The spawn point's player start and unit placement in their chunks (the fifth and sixth, which
// the level record's +0x20 and +0x1C point at).
void add_spawn_point(LevelDescription& level) {
    constexpr std::size_t placement_chunk = 4, start_chunk = 5;
    const SpawnPoint spawn = level_spawn_point();
    std::vector<uint32_t> start(player_start_size / 4, 0);
    start[0] = spawn.start_word;
    start[0x0C / 4] = spawn.unit_id;
    std::vector<uint32_t> placements(2 * unit_placement_size / 4, 0);
    placements[0] = spawn.unit_type;
    placements[1] = spawn.unit_id;
    for (uint32_t axis = 0; axis < 3; ++axis) {
        placements[3 + axis] = std::bit_cast<uint32_t>(spawn.position[axis]);
    }
    level.chunks[start_chunk].data = big_endian_words(start);
    level.chunks[placement_chunk].data = big_endian_words(placements);
}

LevelPickup level_pickup() {
    return {.type = 1, .model_entry = 1, .position = {-64.0f, 0.0f, 96.0f}, .heading = 0x2000};
}

// The pickup's record in the third chunk (the level record's +0x28), its model word the index of
// the body entry whose list it shows, then a record whose zero first word ends the list.
void add_pickup(LevelDescription& level) {
    constexpr std::size_t pickup_chunk = 2;
    const LevelPickup pickup = level_pickup();
    std::vector<uint32_t> records(2 * pickup_record_size / 4, 0);
    records[0] = pickup.type;
    records[1] = pickup.model_entry;
    for (uint32_t axis = 0; axis < 3; ++axis) {
        records[3 + axis] = std::bit_cast<uint32_t>(pickup.position[axis]);
    }
    records[6] = static_cast<uint32_t>(pickup.heading) << 16;
    level.chunks[pickup_chunk].data = big_endian_words(records);
}

LevelLight level_light() {
    return {.variant = 20,  // a variant no routine of the game creates
            .position = {0.0f, 56.0f, 0.0f},
            .lift = 8.0f,
            .colour_indices = {1, 2},
            .colours = {0xFFD08CFF, 0xE0A060FF},
            .radius = 240,
            .fade_in = 500,
            .hold = 60000,
            .fade_out = 500,
            .relight = 60500};  // the next light fades in as the last fades out
}

// The rule program as the trigger chunk stores it: the header, whose address words (the pairs,
// both routine-pointer tables, both list pools and the checkpoint table) are offsets from the
// chunk's data that the build's relocation turns into addresses, as it does the non-zero words
// of the two pointer tables (their slot counts at +0x0C and +0x18); then the two pairs, a zero
// word that is an empty list for both list pools, the three commands and the two tables. Slots
// 1 to 4 of the action table are the load step's (the four built-in actions), so the music's
// action takes slot 5 and the lantern's slot 6. The checkpoint offset 0 becomes the chunk's own
// address, with a count of 0.
std::vector<uint8_t> lantern_rules() {
    constexpr uint32_t header_words = 11;
    constexpr uint32_t first_frame_flag = 1;
    constexpr uint32_t condition_slot = 1, condition_slots = 2;
    constexpr uint32_t music_slot = 5, lantern_slot = 6, action_slots = 7;
    const LevelLight lantern = level_light();
    std::vector<uint32_t> words(header_words, 0);
    auto here = [&words] {
        return static_cast<uint32_t>(4 * words.size());
    };
    const uint32_t pairs = here();
    words.insert(words.end(), {condition_slot << 16 | music_slot, condition_slot << 16 | lantern_slot});
    const uint32_t empty_list = here();
    words.push_back(0);
    const uint32_t first_frame = here();
    words.insert(words.end(), {rule_code::flag_set, first_frame_flag});
    const uint32_t music = here();
    words.insert(words.end(), {rule_code::music, level_music_track});
    const uint32_t light = here();
    words.insert(words.end(), {rule_code::effect, lantern.variant});
    for (float axis : lantern.position) {
        words.push_back(std::bit_cast<uint32_t>(axis));
    }
    const uint32_t conditions = here();
    words.resize(words.size() + condition_slots, 0);
    words[conditions / 4 + condition_slot] = first_frame;
    const uint32_t actions = here();
    words.resize(words.size() + action_slots, 0);
    words[actions / 4 + music_slot] = music;
    words[actions / 4 + lantern_slot] = light;
    const std::vector<uint32_t> header = {
        pairs, 2, conditions, condition_slots, empty_list, actions, action_slots, empty_list, 0, 0, 0};
    std::copy(header.begin(), header.end(), words.begin());
    return big_endian_words(words);
}

// Four corners drawn as two triangles: a load of the four vertices, the triangles 0-1-2 and
// 0-2-3. The load's offset is where the vertices lie in the expanded list: after its three
// commands and its end command, 0x20 bytes from its start.
std::vector<uint8_t> quad_geometry(const std::vector<LevelVertex>& corners) {
    constexpr uint16_t load_four_vertices = 0x8004;
    constexpr uint16_t vertices_offset = 4 * 8;
    return pack_geometry({load_four_vertices, vertices_offset, packed_triangle(0, 1, 2), packed_triangle(0, 2, 3)},
                         corners);
}

// A room, as both levels have it: its extent, its far distance and the spawn point's start and
// placement, the other chunks bare; its body's node entry draws the floor, part 1, and is the
// room's one node, the level's collision geometry.
void add_room(LevelDescription& level) {
    level.header.far_distance = 4000.0f;
    level.header.bounds = {-256.0f, -16.0f, -256.0f, 256.0f, 128.0f, 256.0f};
    level.header.list_base_size = 0x1000;
    level.header.tint_scale = 1.0f;  // the build's vertex tint keeps the stored colours
    bare_chunks(level);
    add_spawn_point(level);
}
const LevelNodeEntry room_entry{.transform = 0, .has_node = true, .sub_lists = {{1}}};

// The room's transform, packed as the overlay's default steps read it: no move (positions
// 4096 x 0.25 - 1024), unit scale (16 x 0.0625) and no turn (angles 512 x 360 / 1024 - 180, the
// third 2880 x 0.0625 - 180). Drawing the room loads it as the model-view matrix: without one
// the floor's vertices go through the signal processor's empty model-view, all to one point.
std::vector<uint8_t> identity_transform() {
    constexpr uint32_t unit_scale = 16u << 26, no_move = 4096;
    return big_endian_words(
        {unit_scale | no_move, unit_scale | no_move, unit_scale | no_move, 512u << 22 | 512u << 12 | 2880u});
}

LevelFileDescription level_file_description() {
    LevelFileDescription file;
    file.packed = true;
    LevelDescription& yard = file.levels[0];
    yard.header.name = "Lantern Yard";
    add_room(yard);
    yard.body = level_body({room_entry});
    LevelDescription& pass = file.levels[1];
    pass.header.name = "Northern Pass";
    add_room(pass);
    add_pickup(pass);
    constexpr std::size_t trigger_chunk = 14;  // the fifteenth, which the level record's +0x6C points at
    pass.chunks[trigger_chunk].data = lantern_rules();
    // Then the pickup's model, an entry without a node whose list draws part 2.
    pass.body = level_body({room_entry, {.transform = 0xFFFF, .has_node = false, .sub_lists = {{2}}}});
    // Both parts take two-sided materials: the 3D pass sets the geometry mode with front and back
    // faces culled (the microcode then draws no triangle), and a level's materials choose the
    // faces their surfaces show; these are seen from either side. The 3D pass's combiner shows
    // the primitive colour, which each material sets: the floor's an olive grey (the pass leaves
    // white, the colour of the HUD's icons, which did not show over it), the pickup's red.
    constexpr uint32_t clear_culling = 0xD9FFF9FF, set_primitive_colour = 0xFA000000, end_list = 0xDF000000;
    file.resources.materials[1] = {.list = {clear_culling, 0, set_primitive_colour, level_floor_colour, end_list, 0}};
    file.resources.materials[2] = {.list = {clear_culling, 0, set_primitive_colour, 0xE04040FF, end_list, 0}};
    file.resources.transforms[0] = identity_transform();
    file.resources.parts[1] = {1, 1};
    file.resources.parts[2] = {2, 2};
    // The floor: a square of two triangles at height 0.
    const std::vector<LevelVertex> corners = {{.x = -256, .z = -256, .colour = {0x81, 0x81, 0x81}},
                                              {.x = 256, .z = -256, .colour = {0x81, 0x81, 0x81}},
                                              {.x = 256, .z = 256, .colour = {0x81, 0x81, 0x81}},
                                              {.x = -256, .z = 256, .colour = {0x81, 0x81, 0x81}}};
    file.resources.geometries[1] = quad_geometry(corners);
    // The pickup: an upright square 16 units wide, standing on the floor.
    const std::vector<LevelVertex> square = {{.x = -8, .y = 0, .colour = {0xE0, 0x40, 0x40}},
                                             {.x = 8, .y = 0, .colour = {0xE0, 0x40, 0x40}},
                                             {.x = 8, .y = 16, .colour = {0xE0, 0x40, 0x40}},
                                             {.x = -8, .y = 16, .colour = {0xE0, 0x40, 0x40}}};
    file.resources.geometries[2] = quad_geometry(square);
    return file;
}

namespace {

// The model file's layout: the MeshList records, the one-word material and list arrays, the
// material record, the vertices, then the display list. The signal processor reads vertices and
// display lists from 8-byte boundaries (the low three bits of their addresses are dropped), so
// both start on one, after the material's padding (at +0x44 and +0xC4 they were read from +0x40
// and +0xC0: every command of the unit's list was read across two, and the box was never drawn).
namespace unit_model_layout {
constexpr uint32_t mesh_list_size = 12;
constexpr uint32_t materials = mesh_list_size * unit_model_mesh_lists;
constexpr uint32_t lists = materials + 4;
constexpr uint32_t material = lists + 4;
constexpr uint32_t material_size = 0x18;
constexpr uint32_t command_alignment = 8;
constexpr uint32_t vertices =
    (material + material_size + command_alignment - 1) / command_alignment * command_alignment;
constexpr uint32_t vertex_count = 8;
constexpr uint32_t display_list = vertices + 16 * vertex_count;
}  // namespace unit_model_layout

constexpr uint32_t segment_14 = 0x0E000000;  // the model file, as model drawing points it
constexpr uint32_t segment_15 = 0x0F000000;  // the unit's part matrices
constexpr uint16_t unlit_material = 0x0200;

void append_words(std::vector<uint8_t>& bytes, std::initializer_list<uint32_t> words) {
    for (uint32_t word : words) {
        bytes.resize(bytes.size() + 4);
        put_word(bytes, static_cast<uint32_t>(bytes.size() - 4), word);
    }
}

}  // namespace

std::vector<uint8_t> unit_model_file() {
    namespace layout = unit_model_layout;
    std::vector<uint8_t> bytes;
    for (uint32_t level = 0; level < unit_model_mesh_lists; ++level) {
        append_words(bytes, {1u << 16, layout::materials, layout::lists});  // one part
    }
    append_words(bytes, {segment_14 | layout::material, segment_14 | layout::display_list});
    append_words(bytes, {unlit_material, 0, 0, 0, 0, unit_model_colour});
    bytes.resize(layout::vertices, 0);
    const int16_t w = unit_model_half_width, h = unit_model_height;
    const std::array<uint8_t, 3> colour = {static_cast<uint8_t>(unit_model_colour >> 24),
                                           static_cast<uint8_t>(unit_model_colour >> 16),
                                           static_cast<uint8_t>(unit_model_colour >> 8)};
    for (uint32_t corner = 0; corner < layout::vertex_count; ++corner) {  // bit 0 x, bit 1 z, bit 2 y
        LevelVertex vertex{.x = static_cast<int16_t>(corner & 1 ? w : -w),
                           .y = static_cast<int16_t>(corner & 4 ? h : 0),
                           .z = static_cast<int16_t>(corner & 2 ? w : -w),
                           .colour = colour};
        std::vector<uint8_t> one = vertex_bytes(vertex);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    namespace gbi = f3dex2;
    std::vector<gbi::Command> list = {gbi::loadModelView(segment_15),
                                      gbi::vertices(segment_14 | layout::vertices, layout::vertex_count)};
    // Two triangles a face, counter-clockwise seen from outside.
    const uint32_t faces[6][4] = {{1, 3, 2, 0}, {6, 7, 5, 4}, {4, 5, 1, 0}, {3, 7, 6, 2}, {2, 6, 4, 0}, {5, 7, 3, 1}};
    for (const auto& face : faces) {
        list.push_back(gbi::triangle(face[0], face[1], face[2]));
        list.push_back(gbi::triangle(face[0], face[2], face[3]));
    }
    list.push_back(gbi::endList);
    for (const gbi::Command& command : list) {
        append_words(bytes, {command.first, command.second});
    }
    return bytes;
}

namespace {

// 4-bit intensity-alpha texels, two a byte (the first in the high nibble): 3 bits of
// intensity, then the alpha bit.
std::vector<uint8_t> ia4_image(uint32_t width, uint32_t height, auto texel) {
    std::vector<uint8_t> bytes(width * height / 2);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t index = y * width + x;
            const auto [intensity, opaque] = texel(x, y);
            const auto nibble = static_cast<uint8_t>((intensity & 7) << 1 | (opaque ? 1 : 0));
            bytes[index / 2] |= index % 2 == 0 ? nibble << 4 : nibble;
        }
    }
    return bytes;
}

}  // namespace

std::vector<uint8_t> hud_icon_file() {
    constexpr uint32_t width = 64, height = 32;
    std::vector<uint8_t> bytes(4 * hud_icon_count);
    for (uint32_t icon = 0; icon < hud_icon_count; ++icon) {
        put_word(bytes, 4 * icon, static_cast<uint32_t>(bytes.size()));
        std::vector<uint8_t> image = ia4_image(width, height, [icon](uint32_t x, uint32_t y) {
            const bool frame = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            return std::pair<uint32_t, bool>{frame ? 7 : icon % 8, frame};
        });
        bytes.insert(bytes.end(), image.begin(), image.end());
    }
    return bytes;
}

std::vector<uint8_t> scope_overlay_file() {
    constexpr int32_t width = 320, height = 240, radius = 100;
    return ia4_image(width, height, [](uint32_t x, uint32_t y) {
        const int32_t dx = static_cast<int32_t>(x) - width / 2, dy = static_cast<int32_t>(y) - height / 2;
        return std::pair<uint32_t, bool>{0, dx * dx + dy * dy > radius * radius};
    });
}

std::vector<uint8_t> packed_game_file(const std::vector<uint8_t>& content) {
    std::vector<uint8_t> file = pack_stream(content).bytes;
    std::reverse(file.begin(), file.begin() + 4);
    return file;
}

}  // namespace test_support::game_data
