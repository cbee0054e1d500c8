/*
 * Ties the recompiled game to the host: one function builds the entry that describes the game, one
 * passes the generated section and overlay tables to the runtime, and one gives the generated code
 * its callbacks into host features. They keep no state here and none calls another, so the caller
 * decides when each runs.
 */
#include "host/game_entry.h"

#include "generated/enhancement_hooks.h"
#include "generated/entry.h"
#include "generated/routines.h"
#include "generated/sections.h"
#include "host/button_prompts.h"
#include "host/controller_paks.h"
#include "host/enhancement_discs.h"
#include "host/enhancement_hooks.h"
#include "host/music_trace.h"
#include "recomp/overlays.h"

namespace host {

// The digest is the one value taken from the caller; the rest is fixed here or comes from
// generated code.
recomp::GameEntry make_game_entry(uint64_t cartridge_digest) {
    recomp::GameEntry entry;
    entry.cartridge_digest = cartridge_digest;
    entry.internal_name = "Korvel Tamsk";
    entry.display_name = "Korvel: Dunmere 64 Recompiled";
    entry.game_id = korvel_game_id;
    entry.mod_game_id = "korvel";
    entry.save_type = recomp::SaveType::any;
    entry.enabled = true;
    entry.entry_address = generated::game_entry_address();
    // Named directly, while the address above is looked up, so a new name for this generated
    // function has to be repeated here.
    entry.entry_function = func_80000400;
    entry.game_init_hook = generated::init_game_data;
    return entry;
}

void register_game_overlays() {
    recomp::overlays::register_overlays(generated::game_section_table(), generated::game_overlay_table());
}

void install_game_hooks() {
    // Designated initialisers must keep the order in which the hook struct declares its members,
    // and a member left out is default-initialised without an error, unless warnings are on.
    generated::install_frame_enhancement_hooks({
        .begin_frame = enhancement_begin_frame,
        .push_display_list_extension = enhancement_push_display_list_extension,
        .pop_display_list_extension = enhancement_pop_display_list_extension,
        .end_frame = enhancement_end_frame,
        .widescreen_applied = enhancement_widescreen_applied,
        .set_pass_flag = enhancement_set_pass_flag,
        .pass_skips_draw = enhancement_pass_skips_draw,
        .force_max_lod_distance = enhancement_force_max_lod_distance,
        .select_top_lod_mesh = enhancement_select_top_lod_mesh,
        .keep_body = persistent_remains_keep_body,
        .hold_wreck_counter = persistent_remains_hold_counter,
    });
    generated::install_controller_pak_hooks({
        .read_block = controller_pak_read_block,
        .write_block = controller_pak_write_block,
        .probe = controller_pak_probe,
        .rumble_probe = controller_pak_rumble_probe,
    });
    generated::install_game_music_hooks({
        .play_music = on_game_play_music,
        .volume_setting = on_game_volume_setting,
    });
    generated::install_button_prompt_hooks({
        .on_textures_loaded = button_prompts_on_textures_loaded,
        .apply = button_prompts_apply,
        .fix_sprite = button_prompts_fix_sprite,
    });
    generated::install_movie_hooks({
        .mission_transition_reset = movie_on_mission_transition_reset,
        .cinematic_request = movie_on_cinematic_request,
    });
}

}  // namespace host
