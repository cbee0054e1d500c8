#pragma once
// The host functions that recompiled game code calls at fixed points.
//
// The enhancement hooks: the one-player frame's begin and end and the opening and closing of
// the renderer-extension commands in its display list, the widescreen queries of the view clears
// and the 2D pass, the level-of-detail hooks of model drawing and the remains hooks of wrecks and
// bodies. The music hooks: the game's music request and music-volume setter, which the host hands
// to the external music. A hook left null is not called (a query left null answers false), and
// the game then behaves as its own code does.
//
// Where each is called (docs/recompiled-code.md lists them too):
//   begin_frame, push/pop_display_list_extension, end_frame   func_8000185C
//   widescreen_applied     func_8002E440, func_8002FFC4 (then read the byte 0x800A729C as 0),
//                          func_8002E7B0 (returns at once when true)
//   set_pass_flag          func_80012BBC: true after its sixth 2D mode command, false after its
//                          bars and frame lines (func_8000315C)
//   pass_skips_draw        func_8000315C at its start (returns at once when true)
//   force_max_lod_distance func_8005571C in its per-view loop, before it compares f0 with f2
//   select_top_lod_mesh    func_80068324 after its distance loop has chosen s1
//   keep_body              func_800584E4 at its start (returns v0 = 0 at once when true)
//   hold_wreck_counter     func_80062490, func_800624B4, func_800624D8, func_80064428 at their
//                          start (return v0 = 0 at once when true)
//   play_music             func_800038A8 at its start (may set a0 to 0)
//   volume_setting         func_800040AC at its start
//   on_textures_loaded     func_8005E140 at its end, after the button-sprite file is loaded
//   apply                  func_8005E36C at its start
//   fix_sprite             func_8005DED0 after its rectangle's stack arguments are written,
//                          before the rectangle is drawn (t8 holds the sprite id)
//   mission_transition_reset  func_8003E668 at its start
//   cinematic_request      func_80020ACC at its start (returns v0 = 1 at once when non-zero)
//
// The controller-pak hooks: the raw block access and the probes of the controller-pak code
// (a pak hook left null answers 1, as a port with nothing attached). The host installs every
// table before the game starts.
#include <cstdint>

#include "recomp/context.h"

namespace generated {

struct FrameEnhancementHooks {
    // After the frame's camera is chosen, before its aspect is read; a0 holds the word at
    // 0x800B9A5C, as for the display-list start that follows.
    void (*begin_frame)(uint8_t* rdram, recomp_context* ctx) = nullptr;
    // Right after the display-list start.
    void (*push_display_list_extension)(uint8_t* rdram) = nullptr;
    // After the frame's 2D overlay.
    void (*pop_display_list_extension)(uint8_t* rdram) = nullptr;
    // At the frame's end, after its graphics task was handed over.
    void (*end_frame)(uint8_t* rdram) = nullptr;
    // True while this frame's widescreen camera patch is applied: the fog-colour clear then
    // draws no letterbox bands and the edge rows are left out.
    bool (*widescreen_applied)() = nullptr;
    // The scene's 2D pass marks its rectangle call, which the widescreen frame then skips.
    void (*set_pass_flag)(bool flag) = nullptr;
    bool (*pass_skips_draw)() = nullptr;
    // Level of detail: may change the caller's f0 (the near-detail distance) and s1 (the mesh).
    void (*force_max_lod_distance)(uint8_t* rdram, recomp_context* ctx) = nullptr;
    void (*select_top_lod_mesh)(uint8_t* rdram, recomp_context* ctx) = nullptr;
    // Persistent remains: true makes the caller return v0 = 0 at once (the hook has set v0).
    bool (*keep_body)(uint8_t* rdram, recomp_context* ctx) = nullptr;
    bool (*hold_wreck_counter)(uint8_t* rdram, recomp_context* ctx) = nullptr;
};

// Replaces the installed hooks; call it only while no game thread runs.
void install_frame_enhancement_hooks(const FrameEnhancementHooks& hooks);
const FrameEnhancementHooks& frame_enhancement_hooks();

// Where the console library would talk to a pak over the serial interface, the game's
// controller-pak code calls these with its own registers; each sets v0 to a pak result code.
struct ControllerPakHooks {
    // a1 port, a2 block (low 16 bits), a3 address of the 32 bytes read.
    recomp_func_t* read_block = nullptr;
    // a1 port, a2 block, a3 address of the 32 bytes to write, the fifth argument word 1 to
    // force a write of the identity area.
    recomp_func_t* write_block = nullptr;
    // a1 port: whether a usable pak is there.
    recomp_func_t* probe = nullptr;
    // Register 30 port (a signed byte): the rumble service's probe, 11 when the port can vibrate.
    recomp_func_t* rumble_probe = nullptr;
};

// Replaces the installed hooks; call it only while no game thread runs.
void install_controller_pak_hooks(const ControllerPakHooks& hooks);
const ControllerPakHooks& controller_pak_hooks();

struct GameMusicHooks {
    // First thing in the music request func_800038A8, with its a0 (track) and a1 (fade time in
    // milliseconds) in place; setting a0 to 0 turns the request into a stop of the game's music.
    void (*play_music)(uint8_t* rdram, recomp_context* ctx) = nullptr;
    // First thing in the music-volume setter func_800040AC, with the setting (0..10) in a0.
    void (*volume_setting)(uint8_t* rdram, recomp_context* ctx) = nullptr;
};

// Replaces the installed hooks; call it only while no game thread runs.
void install_game_music_hooks(const GameMusicHooks& hooks);
const GameMusicHooks& game_music_hooks();

// The button-prompt enhancement: the game's button sprites of N64 Start, A and B replaced by
// pictures of the pad buttons bound to them.
struct ButtonPromptHooks {
    // Once the text printer has loaded its fonts and button sprites.
    void (*on_textures_loaded)(uint8_t* rdram, recomp_context* ctx) = nullptr;
    // Before every text escape, so the sprites follow the options.
    void (*apply)(uint8_t* rdram) = nullptr;
    // With the sprite's rectangle arguments at sp+0x10..sp+0x3C and its id in t8; may change the
    // texture size (sp+0x10, sp+0x14) and the texels per pixel (sp+0x38, sp+0x3C).
    void (*fix_sprite)(uint8_t* rdram, recomp_context* ctx) = nullptr;
};

// Replaces the installed hooks; call it only while no game thread runs.
void install_button_prompt_hooks(const ButtonPromptHooks& hooks);
const ButtonPromptHooks& button_prompt_hooks();

// The enhancement-disc media's cinematics follow the game's missions.
struct MovieHooks {
    // First thing in the transition reset func_8003E668, before the game's own steps.
    void (*mission_transition_reset)(uint8_t* rdram) = nullptr;
    // First thing in the start-scene action func_80020ACC, with its registers (a0 the command):
    // non-zero when the host played a cinematic in the scene's place and put the game into its
    // state after the scene; the action then ends with v0 = 1.
    uint32_t (*cinematic_request)(uint8_t* rdram, recomp_context* ctx) = nullptr;
};

// Replaces the installed hooks; call it only while no game thread runs.
void install_movie_hooks(const MovieHooks& hooks);
const MovieHooks& movie_hooks();

}  // namespace generated
