// The level preparation from synthetic level files in synthetic cartridges, under the real
// runtime: the real cartridge DMA loads the level-data overlay, the real level build builds the
// level, and the real multiplayer choices' step, frame timing reset, spatial tree, object pool,
// players' creation with the unit creation, re-arming and placement, video context, trigger load
// step, unit model load and music request run; the log holds, in order, notes of what the
// built steps had done by then.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "call_log.h"
#include "generated/routines.h"
#include "level_build_fixture.h"
#include "level_samples.h"
#include "model_file_builder.h"
#include "music_player_watch.h"
#include "player_scene.h"
#include "support/cartridge_files.h"
#include "support/console_fixture.h"
#include "support/level_file.h"
#include "units/unit_layout.h"

namespace level_preparation_test {

namespace {

using namespace level_testing;
using namespace level_testing::samples;
using namespace test_support;
using generated_test::CallLog;
using generated_test::hex;
using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_u16;
using recomp::store_u32;
using Lines = std::vector<std::string>;

// The game's words the preparation reads and writes.
constexpr uint32_t game_state = 0x80101430;
constexpr uint32_t game_mode = 0x80101500;
constexpr uint32_t current_level = 0x80101504;
constexpr uint32_t player_count = 0x800AADAC;
constexpr uint32_t music_option = 0x801599D0;
constexpr uint32_t level_frame_word = 0x8014E174;
constexpr uint32_t near_distance = 0x80141E0C;
constexpr uint32_t near_distance_data = 0x80098EA0;
constexpr uint32_t far_distance = 0x80141E10;
constexpr uint32_t opening_routine = 0x80159688;
constexpr uint32_t opening_length = 0x8015FC54;
constexpr uint32_t level_name_address = 0x801596A4;
constexpr uint32_t opening_counter = 0x801599D4;
constexpr uint32_t level_end_time = 0x8015FBF4;
constexpr uint32_t pause_menu_page = 0x80159684;
constexpr uint32_t elapsed_milliseconds = 0x80141CB0;
constexpr uint32_t frame_clocks[] = {0x80141CA8, 0x80141CAC, 0x80141CB4};
constexpr uint32_t spatial_tree = 0x80164590;
constexpr uint32_t tree_origin = spatial_tree + 0x08;
constexpr uint32_t tree_build_kind = spatial_tree + 0x1C;
constexpr uint32_t cart_dma_queue = 0x800B9F38;
constexpr uint32_t queue_valid_count = 0x08;
constexpr uint32_t frame_rate = 0x8007CAB4;
constexpr uint32_t music_state = 0x80142148;
constexpr uint32_t song_handle = 0x80142144;
constexpr uint32_t requested_track = 0x8014214C;  // halfword
constexpr uint32_t object_free_list = 0x80164180;
constexpr uint32_t kind15_table =
    0x80169F20;  // the placed kind-15 objects, ended by 0  // halfword: the pool's first free record
constexpr uint32_t pickup_table = 0x801643F0;  // the placed pickups, ended by 0
constexpr uint32_t pickup_count = 0x80164580;
constexpr uint32_t object_record_size = 148;
constexpr uint32_t player_objects = generated_test::players::player_objects;
constexpr uint32_t unit_placements = 0x20;  // the record's field the players' creation looks units up in
// Each player's multiplayer choices (16-byte records): the first choice (word), the value the
// second choice looks up (word).
constexpr uint32_t mp_setup_records = 0x80164060;
uint32_t chosen_value(uint32_t player) {
    return 0x40 + player;
}
uint32_t first_choice(uint32_t player) {
    return 3 - player;
}
constexpr uint32_t placement_first_choice = 0x1C;  // where the choices' step puts the first choice
// Where the unit creation's cartridge data and the weapon descriptors lie.
constexpr uint32_t unit_creation_data = 0x80260000;
constexpr uint32_t weapon_descriptors = 0x80270000;
// The model of the sample levels' doors: a display list holding only its end command.
constexpr uint32_t door_model = 0x80278000;
// The update enable byte of units, one of the kinds a scene freezes.
constexpr uint32_t unit_kind_enable = 0x800AA6B4 + 2;

// The unit model file of class 0, the class of every unit type the levels place, in the
// cartridge's file directory; the words the level load fills with the level's unit models.
constexpr uint32_t unit_model_name = 0x8027A000;
constexpr const char* unit_model_path = "units/unit0.mdl";
constexpr uint32_t unit_model_offset = 0x700000;
using generated::units::level_unit_models;
constexpr uint32_t unit_classes = generated::units::unit_class_count;
// The group type of the preparation's levels: its units are of kind 22, and its spawn routine is
// the fixture's group_spawn_routine, which marks the group spawn's place among the steps.
constexpr uint32_t object_type_table = 0x800AFF24;
constexpr uint32_t type_spawn_routines = 0x800AF8E0;
constexpr uint32_t group_type_descriptor = 0x80279000;
constexpr uint32_t group_type = 1;

void plant_group_type(uint8_t* rdram) {
    store_u32(rdram, object_type_table + 4 * group_type, group_type_descriptor);
    store_u32(rdram, group_type_descriptor, 22);
    store_u32(rdram, type_spawn_routines + 4 * group_type, group_spawn_routine);
}

// A level's group entries: one of the group type in group 0, out of play and without a path,
// which the object set-up puts in play.
std::vector<uint8_t> one_group_entry() {
    std::vector<uint32_t> words(60 / 4 + 1, 0);
    words[0] = group_type;
    words[2] = 0x77;        // id
    words[3] = 0xFFFFFFFF;  // no path
    return big_endian_words(words);
}
// A unit slot and a link record the previous level left taken: the object set-up frees them.
constexpr uint32_t taken_slot_flags = 0x80167190 + 236 * 31 + 0xE8;
constexpr uint32_t taken_link_flags = 0x801609A8 + 160 * 79 + 0x9C;

// A note, in the log's order, once the level's unit models are loaded: the classes whose word
// holds a model (an earlier level's guards all cleared first).
void watch_unit_models(CallLog& log, const uint8_t* rdram) {
    log.watch([rdram, noted = false](std::vector<std::string>& lines) mutable {
        if (noted || load_u32(rdram, level_unit_models + 4 * (unit_classes - 1)) == 0x5151) {
            return;
        }
        noted = true;
        std::string note = "unit models of classes";
        for (uint32_t c : generated_test::loaded_unit_classes(rdram)) {
            note += " " + std::to_string(c);
        }
        lines.push_back(note);
    });
}

// Notes, in the log's order, when the object set-up has freed the unit slots and then the link
// records planted as taken.
void watch_pool_resets(CallLog& log, const uint8_t* rdram) {
    log.watch([rdram, slots_seen = false, links_seen = false](std::vector<std::string>& lines) mutable {
        if (!slots_seen && load_u32(rdram, taken_slot_flags) == 0) {
            slots_seen = true;
            lines.push_back("unit slots freed");
        }
        if (!links_seen && load_u32(rdram, taken_link_flags) == 0) {
            links_seen = true;
            lines.push_back("link records freed");
        }
    });
}
// The trigger load step's words: flag 1 (set and changed by the load), the pair list's and the
// checkpoint table's globals.
constexpr uint32_t first_frame_flag = 0x8014D974;
constexpr uint32_t trigger_pairs = 0x8014D964;
constexpr uint32_t checkpoint_table = 0x8014D948;
constexpr uint32_t checkpoint_count = 0x8014D96C;
constexpr uint32_t song = 0x66;
constexpr uint32_t fade_frames = 30;
constexpr uint32_t world_object_count = 0x80142910;  // 500 ms at 60 frames a second

// Level 0 is bare (its trigger and scene chunks empty); levels 5 and 21 are full, level 21's
// bounds with the lower corner second in x and z. Each has starts for four players.
// The spawn-point list of levels 5 and 21: one active spawn point whose target is a unit entry
// the level lacks, then the end record (which keeps its index, as the samples' lists do).
constexpr uint32_t spawn_point_id = 3;
constexpr uint32_t spawn_target_id = 0x5B;
std::vector<uint8_t> active_spawn_point() {
    constexpr uint32_t words_per_record = 36 / 4;
    std::vector<uint32_t> words(2 * words_per_record, 0);
    for (auto [index, word] : {std::pair{0u, 1u},
                               {1u, spawn_point_id},
                               {2u, 1u},
                               {3u, 100u},
                               {4u, 1u},
                               {5u, 8u},
                               {6u, spawn_target_id},
                               {words_per_record + 1, spawn_point_id}}) {
        words[index] = word;  // in use, id, state 1, interval, count, target type 8 and id
    }
    return big_endian_words(words);
}

std::vector<uint8_t> preparation_cartridge(bool with_level_0 = true) {
    LevelFileDescription description = two_levels(false);
    description.levels.erase(3);
    if (with_level_0) {
        description.levels[0] = with_player_starts(description.levels[0]);
    } else {
        description.levels.erase(0);
    }
    description.levels[5] = with_player_starts(marsh_gate());
    description.levels[21] = with_player_starts(marsh_gate());
    description.levels[21].header.bounds = {800.0f, 5.0f, -200.0f, -600.0f, 50.0f, 900.0f};
    for (uint32_t level : {5u, 21u}) {
        description.levels[level].chunks[11].data = active_spawn_point();
    }
    for (auto& [number, level] : description.levels) {
        level.chunks[level_testing::samples::group_entry_chunk].data = one_group_entry();
    }
    const LevelFile file = build_level_file(description);
    std::vector<uint8_t> image = make_level_cartridge(overlay_data(), file);
    // The directory again, with the unit model file beside the level file.
    std::string level_path = overlay_data().level_file_path;
    level_path.erase(0, level_path.find(':') + 1);
    add_file_directory(image, {{level_path, file.bytes, default_level_file_offset},
                               {unit_model_path, generated_test::model_file(generated_test::unit_model_mesh_lists),
                                unit_model_offset}});
    return image;
}

// What the game holds before the level starts: the players, their multiplayer choices and the
// music option, guards in the words the preparation sets, a song playing, a near distance and
// the weapon descriptors in the game's data.
struct GameBefore {
    uint32_t players = 1;
    uint32_t music = 0;
};

void set_up_game_before(uint8_t* rdram, const GameBefore& before) {
    store_u32(rdram, player_count, before.players);
    store_u32(rdram, music_option, before.music);
    store_u32(rdram, level_frame_word, 0xAAAA);
    store_u32(rdram, kind15_table, 0x5151);  // the placement of the level's kind-15 list ends it
    store_u32(rdram, pickup_table, 0x5151);  // and the placement of its pickup list ends this one
    store_u32(rdram, pickup_count, 0x5151);
    store_u32(rdram, game_mode, 9);
    store_u32(rdram, elapsed_milliseconds, std::bit_cast<uint32_t>(5.0f));
    for (uint32_t clock : frame_clocks) {
        store_u32(rdram, clock, 0x1234);
    }
    store_u32(rdram, tree_build_kind, 7);
    store_u32(rdram, opening_length, 0x99);
    store_u32(rdram, pause_menu_page, 4);
    store_u16(rdram, next_video_context, 0x0041);  // the repeat-line bit and one more
    store_u32(rdram, frame_rate, 60);
    store_u32(rdram, music_state, 1);
    store_u32(rdram, song_handle, song);
    store_u16(rdram, requested_track, 0x7777);
    store_u32(rdram, near_distance_data, std::bit_cast<uint32_t>(2.5f));
    store_u16(rdram, object_free_list, 0x5151);
    store_u32(rdram, world_object_count, 3);
    for (uint32_t player = 0; player < 4; ++player) {
        store_u32(rdram, mp_setup_records + 16 * player, first_choice(player));
        store_u32(rdram, mp_setup_records + 16 * player + 4, chosen_value(player));
    }
    generated_test::players::store_weapon_descriptors(rdram, weapon_descriptors);
    for (uint32_t c = 0; c < unit_classes; ++c) {
        store_u32(rdram, level_unit_models + 4 * c, 0x5151);  // an earlier level's models
    }
    // The text scale's reference screen: the child's 16 × 8 screen gives scales 4 and 0.5.
    recomp::store_f64(rdram, 0x8009A380, 4.0);
    recomp::store_f64(rdram, 0x8009A388, 16.0);
    for (uint32_t word : {opening_counter, level_end_time, opening_routine, game_state + 0xA8, game_state + 0xD8,
                          game_state + 0xE0, player_objects, player_objects + 4, player_objects + 8,
                          player_objects + 12, first_frame_flag, trigger_pairs, checkpoint_table}) {
        store_u32(rdram, word, 0x5151);
    }
}

// The sample levels' door records name parts and a world record whose display lists the level
// data of the tests does not hold: before the doors are placed, every door record and the world
// record each sliding door names get the door model, which the doors' box walk and matrix
// search then read.
void plant_door_models(uint8_t* rdram) {
    constexpr uint32_t end_of_list = 0xDF000000;
    constexpr uint32_t sliding_door_size = 52, door_size = 76, world_record_size = 44;
    store_u32(rdram, door_model, end_of_list);
    store_u32(rdram, door_model + 4, 0);
    for (auto [field, size] : {std::pair{0x64u, sliding_door_size}, std::pair{0xBCu, door_size}}) {
        const uint32_t list = load_u32(rdram, game_state + field);
        for (uint32_t record = list; list != 0 && load_u32(rdram, record) != 0; record += size) {
            store_u32(rdram, record + 4, door_model);
            if (size == sliding_door_size) {
                const uint32_t world_record =
                    load_u32(rdram, game_state + 0x6C) + world_record_size * load_u32(rdram, record + 0x30);
                store_u32(rdram, world_record + 4, door_model);
            }
        }
    }
}

// What the built steps have done at a point of the preparation.
std::string progress(const uint8_t* rdram) {
    return "mode " + hex(load_u32(rdram, game_mode)) + ", elapsed " + hex(load_u32(rdram, elapsed_milliseconds)) +
           ", tree " + hex(load_u32(rdram, tree_build_kind)) + ", opening " + hex(load_u32(rdram, opening_length)) +
           ", page " + hex(load_u32(rdram, pause_menu_page)) + ", video " + hex(load_u16(rdram, next_video_context)) +
           ", track " + hex(load_u16(rdram, requested_track));
}

// The four players' control objects as the players' creation left them.
std::string players_note(const uint8_t* rdram) {
    std::string note = "players";
    for (uint32_t player = 0; player < 4; ++player) {
        note += (player == 0 ? " " : ",") + hex(load_u32(rdram, player_objects + 4 * player));
    }
    return note;
}

// The 136-byte record the build returns for a level, read from its own run with the same
// cartridge and memory.
struct Record {
    std::array<uint32_t, 34> words{};
    uint32_t at(uint32_t offset) const {
        return words[offset / 4];
    }
    std::string operator[](uint32_t offset) const {
        return hex(at(offset));
    }
};

class LevelPreparation : public LevelBuildTest {
protected:
    Record record_of(const std::vector<uint8_t>& cartridge, uint32_t level) {
        LevelBuildResult result = build(cartridge, level);
        Record record;
        EXPECT_TRUE(result.returned && result.v0 != 0) << result.child.err;
        for (uint32_t k = 0; k < record.words.size(); ++k) {
            record.words[k] = load_u32(rdram, result.v0 + 4 * k);
        }
        return record;
    }

    // `at_group_spawn` runs when the group unit is spawned, in place of the door models' planting.
    LevelPreparationResult prepare(const std::vector<uint8_t>& cartridge, uint32_t level, const GameBefore& before,
                                   std::function<void(uint8_t*)> at_group_spawn = nullptr) {
        LevelPreparationSetUp set_up;
        set_up.build.prepare = [before](uint8_t* rdram, recomp_context* ctx) {
            set_up_game_before(rdram, before);
            store_u32(rdram, taken_slot_flags, 0x20000000);
            store_u32(rdram, taken_link_flags, 0x400);
            recomp::store_u8(rdram, unit_kind_enable, 0xAA);
            generated_test::plant_music_player(rdram, ctx);  // the song plays on it
            generated_test::keep_playing(rdram, 4, song);
            generated_test::plant_unit_creation_data(rdram, unit_creation_data);
            // After the types: the type table's words from type 12 on lie where the
            // model-file records are.
            generated_test::plant_unit_model_record(rdram, unit_model_name, std::string("rom:") + unit_model_path);
            plant_group_type(rdram);
        };
        // The groups are spawned after the players' creation and the units' placement, right
        // before the pickups and the doors are placed.
        set_up.on_group_spawn = [at_group_spawn](CallLog& log, uint8_t* rdram) {
            log.note(players_note(rdram));
            if (at_group_spawn) {
                at_group_spawn(rdram);
            } else {
                plant_door_models(rdram);
            }
        };
        set_up.on_calls = [](CallLog& log, const uint8_t* memory) {
            watch_unit_models(log, memory);  // first: the models are loaded before the music request
            generated_test::watch_music_player(log, memory);
            watch_pool_resets(log, memory);
            // Once the object set-up has freed the pools (after the level build and the anchor
            // tables), the frame word the preparation cleared before it, then the progress.
            log.watch([memory, noted = false](std::vector<std::string>& lines) mutable {
                if (!noted && load_u32(memory, taken_link_flags) == 0) {
                    noted = true;
                    lines.push_back("frame word " + hex(load_u32(memory, level_frame_word)));
                    lines.push_back(progress(memory));
                }
            });
        };
        return prepare_level(cartridge, level, set_up);
    }

    uint32_t game_state_word(uint32_t field) const {
        return load_u32(rdram, game_state + field);
    }

    // The level's unit models: class 0's file, read and relocated where its word points, and no
    // other class's.
    void expect_unit_model_loaded() const {
        EXPECT_EQ(generated_test::loaded_unit_classes(rdram), std::vector<uint32_t>{0});
        EXPECT_TRUE(generated_test::holds_relocated_unit_model(rdram, load_u32(rdram, level_unit_models)));
    }

    // The level-data records of the objects of `kind` on active list A, read from the object's
    // word `record_field`.
    std::vector<uint32_t> active_records(uint32_t kind, uint32_t record_field) const {
        constexpr uint32_t pool_word = 0x801642F8, active_list_a = 0x801642F0, record_size = 148;
        const uint32_t pool = load_u32(rdram, pool_word);
        std::vector<uint32_t> records;
        for (int16_t index = recomp::load_s16(rdram, active_list_a); index != -1;
             index = recomp::load_s16(rdram, pool + record_size * static_cast<uint32_t>(index))) {
            const uint32_t object = pool + record_size * static_cast<uint32_t>(index);
            if (load_u32(rdram, object + 0x08) == kind) {
                records.push_back(load_u32(rdram, object + record_field));
            }
        }
        return records;
    }
    std::vector<uint32_t> active_spawn_records() const {
        return active_records(16, 0x28);
    }

    // Each player's control object (kind 1) holds its start's word and the unit created for it,
    // which carries the player's index; the placement it came from is marked brought in.
    void expect_players_created(const Record& r, uint32_t players) {
        namespace fields = generated_test::players;
        for (uint32_t player = 0; player < players; ++player) {
            SCOPED_TRACE("player " + std::to_string(player));
            uint32_t object = load_u32(rdram, player_objects + 4 * player);
            EXPECT_EQ(load_u32(rdram, object + 0x08), 1u);
            EXPECT_EQ(load_u32(rdram, object + 0x3C), player_starts::start_word(player));
            const uint32_t unit = load_u32(rdram, object + fields::unit);
            EXPECT_EQ(load_u32(rdram, unit + 0x08), 2u) << "a unit object";
            EXPECT_EQ(load_u32(rdram, unit + fields::unit_flags), fields::player_unit_flag | 0x10000000u | player << 29)
                << "made active";
            EXPECT_EQ(load_u32(rdram, r.at(unit_placements) + player_starts::placement_offset(player) + 0x38),
                      0x40001234u);
            // The player's view (record 3 + player) is its third-person camera, following it.
            const uint32_t view = 0x80142918 + 960 * (3 + player);
            EXPECT_EQ(load_u32(rdram, view + 0xB4), 0x8000A1D8u);
            EXPECT_EQ(load_u32(rdram, view + 0x6C), object + fields::target);
        }
        EXPECT_EQ(load_u32(rdram, 0x80143098 + 0x64), 5u) << "the fixed cameras are placed too";
    }

    // With several players each player's placement took its chosen value and first choice, and
    // the table ends after the last player.
    void expect_choices_applied(const Record& r, uint32_t players) {
        const uint32_t table = r.at(unit_placements);
        for (uint32_t player = 0; player < players; ++player) {
            SCOPED_TRACE("player " + std::to_string(player));
            const uint32_t placement = table + player_starts::placement_offset(player);
            EXPECT_EQ(load_u32(rdram, placement), chosen_value(player));
            EXPECT_EQ(load_u32(rdram, placement + placement_first_choice), first_choice(player));
        }
        EXPECT_EQ(load_u32(rdram, table + player_starts::placement_size * players), 0u);
    }

    // The trigger load step ran on the level's trigger header (GameState +0xAC), or, for a level
    // without trigger data, did not run.
    void expect_rules_loaded(bool loaded) {
        uint32_t header = game_state_word(0xAC);
        if (!loaded) {
            EXPECT_EQ(header, 0u);
            EXPECT_EQ(load_u32(rdram, first_frame_flag), 0x5151u);
            EXPECT_EQ(load_u32(rdram, trigger_pairs), 0x5151u);
            return;
        }
        ASSERT_NE(header, 0u);
        EXPECT_EQ(load_u32(rdram, first_frame_flag), 0xA0005151u);
        EXPECT_EQ(load_u32(rdram, trigger_pairs), load_u32(rdram, header));
        EXPECT_EQ(load_u32(rdram, checkpoint_table), load_u32(rdram, header + 0x28));
        EXPECT_EQ(load_u32(rdram, checkpoint_count), load_u32(rdram, header + 0x24));
        uint32_t actions = load_u32(rdram, header + 0x14);
        for (uint32_t slot = 1; slot <= 4; ++slot) {
            EXPECT_EQ(load_u32(rdram, actions + 4 * slot), 0x800A04B0 + 12 * (slot - 1)) << "action slot " << slot;
        }
    }
};

// The order for a level built from the record `r` for `players` players: the steps that depend
// on the number of players, the level's trigger data and the lists the object set-up finds.
struct Expected {
    bool triggers = true;
    bool optional_lists = true;
    bool level_routine = false;
    bool spawn_point = true;  // the level lists an active spawn point
    bool doors = true;        // the level lists a sliding door and a door
};

// players_note once the players' creation gave each player a control object and then its unit:
// every other one of the pool's records from its first; the other slots keep their guards.
std::string expected_players_note(uint32_t players) {
    std::string note = "players";
    for (uint32_t player = 0; player < 4; ++player) {
        note += (player == 0 ? " " : ",") +
                (player < players ? hex(object_pool_block + object_record_size * 2 * player) : std::string("5151"));
    }
    return note;
}

Lines preparation_lines(uint32_t players, const Expected& e, const std::string& tree_built) {
    Lines lines = {"unit slots freed", "link records freed", "frame word 0", tree_built};
    lines.insert(lines.end(), {"group unit spawned", expected_players_note(players)});
    lines.push_back("unit models of classes 0");  // every placed type is of class 0
    if (e.level_routine) {
        lines.push_back("level routine");
    }
    return lines;
}

TEST_F(LevelPreparation, RunsTheLevelLoadStepsInTheirOrder) {
    const std::vector<uint8_t> cartridge = preparation_cartridge();
    const Record level_0 = record_of(cartridge, 0);
    const Record level_5 = record_of(cartridge, 5);
    const Record level_21 = record_of(cartridge, 21);
    // A set-up step that finds the optional lists gone (the group spawn, right after the
    // players' creation and the units' placement, drops them) and leaves a level routine behind.
    auto without_lists_with_routine = [](uint8_t* rdram) {
        for (uint32_t field : {0x60u, 0x64u, 0x68u, 0xB4u, 0xBCu, 0xC0u}) {
            store_u32(rdram, game_state + field, 0);
        }
        store_u32(rdram, game_state + 0xA4, level_routine);
    };
    struct Case {
        const char* name;
        uint32_t level;
        GameBefore before;
        std::function<void(uint8_t*)> at_group_spawn;
        const Record* record;
        Expected expected;
        uint32_t opening;      // 0x8015FC54 once the record is copied
        Lines music;           // the music request's fade of the playing song
        uint16_t track;        // the requested track afterwards
        uint32_t built_level;  // current_level afterwards
    };
    const Case cases[] = {
        {"one player", 5, {1, 1}, nullptr, &level_5, {}, 420, {}, 0x7777, 5},
        {"two players with music, level 21", 21, {2, 1}, nullptr, &level_21, {}, 50, {"stop 66 fade 1E"}, 38, 21},
        {"three players without music", 5, {3, 0}, nullptr, &level_5, {}, 50, {}, 0x7777, 5},
        {"a level the file lacks: level 0, whose trigger chunk is empty",
         9,
         {2, 1},
         nullptr,
         &level_0,
         {.triggers = false, .spawn_point = false, .doors = false},
         50,
         {"stop 66 fade 1E"},
         0,
         0},
        {"optional lists gone, a level routine",
         5,
         {1, 0},
         without_lists_with_routine,
         &level_5,
         {.optional_lists = false, .level_routine = true},
         420,
         {},
         0x7777,
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelPreparationResult result = prepare(cartridge, c.level, c.before, c.at_group_spawn);
        ASSERT_TRUE(result.returned) << result.child.out << result.child.err;
        const std::string opening = hex(c.opening);
        Lines expected =
            preparation_lines(c.before.players, c.expected,
                              "mode 0, elapsed 0, tree 1, opening " + opening + ", page 4, video 41, track 7777");
        expected.insert(expected.end(), c.music.begin(), c.music.end());
        EXPECT_EQ(result.lines, expected);
        EXPECT_EQ(load_u16(rdram, next_video_context), 0x0001u);  // the repeat-line bit cleared last but one
        EXPECT_EQ(load_u16(rdram, requested_track), c.track);
        EXPECT_EQ(load_u32(rdram, current_level), c.built_level);
        EXPECT_EQ(load_u32(rdram, opening_length), c.opening);
        EXPECT_EQ(load_f32(rdram, 0x8016A0D0), 4.0f);  // the text scale from the screen size
        EXPECT_EQ(load_f32(rdram, 0x8016A0D4), 0.5f);
        expect_players_created(*c.record, c.before.players);
        EXPECT_EQ(load_u32(rdram, world_object_count), c.expected.optional_lists ? 0u : 3u)
            << "the level's world object list starts empty";
        EXPECT_EQ(recomp::load_u8(rdram, unit_kind_enable), c.before.players > 1 ? 1u : 0xAAu)
            << "several players: the scene-frozen kinds move again";
        if (c.before.players > 1) {
            expect_choices_applied(*c.record, c.before.players);
        }
        expect_rules_loaded(c.expected.triggers);
        expect_unit_model_loaded();
        // The levels' kind-15 lists are empty: their placement only ends the table.
        EXPECT_EQ(load_u32(rdram, kind15_table), c.expected.optional_lists ? 0u : 0x5151u);
        // Their pickup lists are empty too: the placement places none and ends the table.
        EXPECT_EQ(load_u32(rdram, pickup_table), c.expected.optional_lists ? 0u : 0x5151u);
        EXPECT_EQ(load_u32(rdram, pickup_count), c.expected.optional_lists ? 0u : 0x5151u);
        // The active spawn point's object is in play from the level's first frame.
        EXPECT_EQ(active_spawn_records(), c.expected.optional_lists && c.expected.spawn_point
                                              ? std::vector<uint32_t>{game_state_word(0x68)}
                                              : std::vector<uint32_t>{});
        // So are the sliding door and the door, made from the first record of their lists.
        const bool doors = c.expected.optional_lists && c.expected.doors;
        EXPECT_EQ(active_records(17, 0x24),
                  doors ? std::vector<uint32_t>{game_state_word(0x64)} : std::vector<uint32_t>{});
        EXPECT_EQ(active_records(28, 0x24),
                  doors ? std::vector<uint32_t>{game_state_word(0xBC)} : std::vector<uint32_t>{});
    }
}

TEST_F(LevelPreparation, CopiesTheRecordIntoTheGameStateAndSetsTheLevelWords) {
    const std::vector<uint8_t> cartridge = preparation_cartridge();
    struct Case {
        uint32_t level;
        uint32_t players;
        float origin_x;  // the lower x and z of the level's bounds
        float origin_z;
    };
    for (Case c : {Case{5, 1, -1000.0f, -3000.0f}, Case{21, 4, -600.0f, -200.0f}}) {
        SCOPED_TRACE(c.level);
        const Record r = record_of(cartridge, c.level);
        // A step of the object set-up leaves a word where the record's +0x68 goes afterwards.
        LevelPreparationResult result = prepare(cartridge, c.level, {c.players, 0}, [](uint8_t* rdram) {
            plant_door_models(rdram);
            store_u32(rdram, game_state + 0xA8, 0x7E7E);
        });
        ASSERT_TRUE(result.returned) << result.child.err << "OUT" << result.child.out << "SIG" << result.child.signal
                                     << "ST" << result.child.exit_status;

        for (uint32_t offset = 0; offset <= 0x3C; offset += 4) {
            EXPECT_EQ(game_state_word(0x38 + offset), r.at(offset)) << "GameState +" << std::hex << 0x38 + offset;
        }
        for (uint32_t offset = 0x6C; offset <= 0x80; offset += 4) {
            EXPECT_EQ(game_state_word(0x40 + offset), r.at(offset)) << "GameState +" << std::hex << 0x40 + offset;
        }
        EXPECT_EQ(game_state_word(0xA0), r.at(0x50));
        EXPECT_EQ(game_state_word(0xA4), r.at(0x54));
        EXPECT_EQ(game_state_word(0xA8), r.at(0x68));  // 0, over the set-up's word
        EXPECT_EQ(game_state_word(0x78), 3u);
        EXPECT_EQ(game_state_word(0xD0), 0u);
        EXPECT_EQ(game_state_word(0xD8), 3u);
        EXPECT_EQ(game_state_word(0xE0), 0x80143458u);
        EXPECT_NE(game_state_word(0xAC), 0u);  // the full levels have trigger data

        EXPECT_EQ(load_f32(rdram, near_distance), 2.5f);
        EXPECT_EQ(load_u32(rdram, far_distance), r.at(0x58));
        EXPECT_EQ(load_u32(rdram, opening_routine), r.at(0x5C));
        EXPECT_EQ(load_u32(rdram, opening_length), c.players == 1 ? r.at(0x60) : 50u);
        EXPECT_EQ(load_u32(rdram, level_name_address), r.at(0x64));
        EXPECT_EQ(load_u32(rdram, level_frame_word), 0u);
        EXPECT_EQ(load_u32(rdram, opening_counter), 0u);
        EXPECT_EQ(load_u32(rdram, level_end_time), 0u);
        EXPECT_EQ(load_u32(rdram, pause_menu_page), 1u);

        // The spatial tree's origin: the lower corner of the bounds at height 0.
        EXPECT_EQ(load_f32(rdram, tree_origin), c.origin_x);
        EXPECT_EQ(load_f32(rdram, tree_origin + 4), 0.0f);
        EXPECT_EQ(load_f32(rdram, tree_origin + 8), c.origin_z);
        // The frame timing restarted from clock 2's reset value.
        EXPECT_EQ(load_f32(rdram, elapsed_milliseconds), 0.0f);
        for (uint32_t clock : frame_clocks) {
            EXPECT_EQ(load_u32(rdram, clock), 0u) << std::hex << clock;
        }
        // The overlay came from the cartridge, and its transfer's message was taken.
        for (uint32_t i = 0; i < level_overlay_size; i += 4) {
            uint32_t expected = (uint32_t{cartridge[level_overlay_offset + i]} << 24) |
                                (uint32_t{cartridge[level_overlay_offset + i + 1]} << 16) |
                                (uint32_t{cartridge[level_overlay_offset + i + 2]} << 8) |
                                cartridge[level_overlay_offset + i + 3];
            ASSERT_EQ(load_u32(rdram, level_overlay_address + i), expected) << std::hex << i;
        }
        EXPECT_EQ(load_u32(rdram, cart_dma_queue + queue_valid_count), 0u);
        // The object pool was initialised, then the players' creation took its first records
        // (a control object and a unit each), the group spawn the next one (the level's group
        // unit), the placement of the level's sliding door and door the next two and the
        // spawn-point walk the next one (the level's active spawn point): the others are free
        // from the next to the last.
        const uint32_t taken = 2 * c.players + 4;
        EXPECT_EQ(load_u16(rdram, object_free_list), taken);
        EXPECT_EQ(load_u16(rdram, object_pool_block + object_record_size * taken), taken + 1);
        EXPECT_EQ(load_u16(rdram, object_pool_block + 499 * object_record_size), 0xFFFFu);
        expect_players_created(r, c.players);
        if (c.players > 1) {
            expect_choices_applied(r, c.players);
        }
    }
}

TEST_F(LevelPreparation, ALevelFileWithoutLevelZeroEndsTheProgramNamingTheFile) {
    LevelPreparationResult result = prepare(preparation_cartridge(false), 9, {1, 0});
    EXPECT_FALSE(result.returned);
    EXPECT_TRUE(result.child.exited);
    EXPECT_EQ(result.child.exit_status, 1);
    EXPECT_NE(result.child.err.find("[level] the level file \"rom:data/levels.bin\" cannot be built from: it holds "
                                    "no level 0"),
              std::string::npos)
        << result.child.err;
}

using ByteCopy = test_support::ConsoleTest;

TEST_F(ByteCopy, CopiesOneByteAtATimeFromTheLowestAddress) {
    struct Case {
        const char* name;
        uint32_t source;
        uint32_t destination;
        uint32_t count;
        std::vector<uint8_t> expected;  // from the destination on, one byte past the count
    };
    const Case cases[] = {
        {"apart, an unaligned count", 0x80100000, 0x80100101, 5, {1, 2, 3, 4, 5, 0xEE}},
        {"no bytes", 0x80100000, 0x80100100, 0, {0xEE}},
        // One byte above its source, each copied byte is read again: the first repeats.
        {"overlapping upward", 0x80100000, 0x80100001, 4, {1, 1, 1, 1, 6}},
    };
    for (const Case& c : cases) {
        recomp::fill_console(rdram, 0x80100100, 0xEE, 16);
        for (uint8_t i = 0; i < 8; ++i) {
            recomp::store_u8(rdram, 0x80100000 + i, static_cast<uint8_t>(i + 1));
        }
        call(func_8003E52C, {c.source, c.destination, c.count});
        for (uint32_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(recomp::load_u8(rdram, c.destination + i), c.expected[i]) << c.name << " byte " << i;
        }
    }
}

}  // namespace

}  // namespace level_preparation_test
