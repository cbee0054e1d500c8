// Loading a game's mods at game start, and undoing a load that failed. Runs on the Game Start
// Thread with the mod-manager mutex held, before any recompiled game code runs.
//
// A load goes step by step: selection (with each mod's version requirement), cartridge-patch
// conflicts, the cartridge patch, dependencies, placing code, the hook and event tables, code
// handles, linking, and the regeneration of hooked game functions. A step that finds any
// failure still checks every mod, then the load stops: everything done so far is undone and
// the failures are returned, so one bad mod keeps every mod of the game from loading.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

#include "recomp/cartridge.h"
#include "recomp/game.h"
#include "recomp/mods/bps_patch.h"
#include "recomp/mods/function_entry_patch.h"
#include "recomp/mods/mod_context.h"
#include "recomp/mods/mod_events.h"
#include "recomp/overlays.h"
#include "version_order.h"
#include "zentrock/live_generator.h"

namespace recomp::mods {
namespace {

// The bytes hooked game functions are recompiled from: the cartridge image, or the game's code
// decompressed from it. A game that stores its code compressed and gives no way to decompress
// it has none, and then mods cannot hook its functions.
struct CodeImage {
    std::vector<uint8_t> decompressed;
    std::span<const uint8_t> bytes;
};

CodeImage take_code_image(const GameEntry& game) {
    CodeImage image;
    if (!game.code_is_compressed) {
        image.bytes = get_rom_span();
    } else if (game.decompress_code != nullptr) {
        image.decompressed = game.decompress_code(get_rom_span());
        image.bytes = image.decompressed;
    }
    return image;
}

// The detail of a code failure in the later steps: the code error's text, then ":" and the
// step's own detail when it gave one.
std::string code_failure_detail(CodeModLoadError error, const std::string& detail) {
    std::string text = code_mod_load_error_to_string(error);
    if (!detail.empty()) {
        text += ":" + detail;
    }
    return text;
}

std::string version_numbers_text(const Version& version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
}

bool is_lower(const Version& version, const Version& than) {
    return version_numbers(version) < version_numbers(than);
}

constexpr const char* rom_patch_file = "patch.bps";

}  // namespace

std::vector<ModLoadFailure> ModContext::load_mods(const GameEntry& game, const std::string& game_mode, uint8_t* rdram,
                                                  uint32_t code_base, uint32_t& code_size) {
    code_size = 0;
    num_events = overlays::get_base_event_count();
    loaded_code_mods.clear();
    // Taken before any patch: a hooked function is recompiled from the code as the game has it.
    const CodeImage code_image = take_code_image(game);
    const bool hooks_available = !code_image.bytes.empty();
    const BasePatchedLookup base_patched = overlays::build_section_lookup();

    auto registered = registered_game_ids.find(game.mod_game_id);
    if (registered == registered_game_ids.end()) {
        return {ModLoadFailure{game.mod_game_id, ModLoadError::InvalidGame, ""}};
    }
    const std::size_t game_index = registered->second;
    if (!patched_functions.empty()) {
        std::printf("Mods already loaded!\n");
        return {};
    }
    const SectionAddressMap& section_addresses = overlays::get_section_address_map();

    std::vector<ModLoadFailure> failures;
    auto stop = [&] {
        unload_mods();
        return std::move(failures);
    };
    const std::vector<std::size_t> selected = select_mods(game_index, game_mode, failures);
    if (!failures.empty()) {
        return stop();
    }
    std::optional<std::size_t> rom_patch_mod = find_rom_patch_mod(selected, failures);
    if (!failures.empty()) {
        return stop();
    }
    // The patched image becomes the cartridge image only once the whole load succeeded, so a
    // failed load leaves the cartridge as it was and a later attempt patches the original again.
    // (Replacing it at once, as the game's own loader did, left the image patched after a failed
    // load, and the patch's source checksum then refused the already patched image.)
    std::optional<std::vector<uint8_t>> patched_image;
    if (rom_patch_mod) {
        patched_image = apply_rom_patch(opened_mods[*rom_patch_mod], failures);
        if (!failures.empty()) {
            return stop();
        }
    }
    check_dependencies_of(selected, failures);
    if (!failures.empty()) {
        return stop();
    }
    std::vector<uint32_t> base_event_indices(opened_mods.size(), 0);
    place_code_mods(rdram, section_addresses, code_base, hooks_available, code_size, base_event_indices, failures);
    if (!failures.empty()) {
        return stop();
    }
    prepare_hook_and_event_tables();
    build_code_handles(rdram, base_event_indices, failures);
    if (!failures.empty()) {
        return stop();
    }
    link_code_mods(base_patched, failures);
    if (!failures.empty()) {
        return stop();
    }
    regenerate_hooked_base_functions(section_addresses, base_patched, code_image.bytes, failures);
    if (!failures.empty()) {
        return stop();
    }

    sort_event_callbacks(*this);
    sort_hook_callbacks(*this);
    if (patched_image) {
        set_rom_contents(std::move(*patched_image));
    }
    loaded_game_index = game_index;
    report_loaded_mods(selected, rom_patch_mod);
    return {};
}

// One line per loaded mod naming what it changed: the cartridge patch, its code, its native
// libraries, or nothing.
void ModContext::report_loaded_mods(const std::vector<std::size_t>& selected,
                                    std::optional<std::size_t> rom_patch_mod) const {
    for (std::size_t mod_index : selected) {
        const ModHandle& mod = opened_mods[mod_index];
        std::string applied;
        auto add = [&](const std::string& part) {
            applied += (applied.empty() ? "" : ", ") + part;
        };
        if (rom_patch_mod == mod_index) {
            add("cartridge patch " + std::string(rom_patch_file));
        }
        if (mod.recompiler_context && !mod.section_load_addresses.empty()) {
            char address[16];
            std::snprintf(address, sizeof(address), "0x%08X", mod.section_load_addresses.front());
            add("code (" + std::to_string(mod.recompiler_context->functions.size()) + " functions at " + address + ")");
        }
        if (!mod.loaded_native_libraries.empty()) {
            add(std::to_string(mod.loaded_native_libraries.size()) + " native libraries");
        }
        std::printf("[mods] loaded %s %s: %s\n", mod.manifest.mod_id.c_str(),
                    version_to_string(mod.manifest.version).c_str(),
                    applied.empty() ? "nothing to apply" : applied.c_str());
    }
}

// Every opened mod of the game that is enabled (by the user or as a dependency) and, when it
// makes its own game mode, belongs to the chosen one; in the order the scan opened them.
std::vector<std::size_t> ModContext::select_mods(std::size_t game_index, const std::string& game_mode,
                                                 std::vector<ModLoadFailure>& failures) {
    std::vector<std::size_t> selected;
    for (std::size_t mod_index = 0; mod_index < opened_mods.size(); ++mod_index) {
        ModHandle& mod = opened_mods[mod_index];
        const std::string& mod_id = mod.manifest.mod_id;
        bool enabled = is_mod_enabled(mod_id) || is_mod_auto_enabled(mod_id);
        bool in_game_mode = !mod.manifest.custom_gamemode || game_mode == mod_id;
        if (!mod.is_for_game(game_index) || !enabled || !in_game_mode) {
            continue;
        }
        selected.push_back(mod_index);
        loaded_mods_by_id.try_emplace(mod_id, mod_index);
        std::printf("Loading mod %s\n", mod_id.c_str());
        std::string detail;
        ModLoadError error = begin_mod_load(mod, detail);
        if (error != ModLoadError::Good) {
            failures.push_back({mod_id, error, detail});
        }
    }
    return selected;
}

ModLoadError ModContext::begin_mod_load(ModHandle& mod, std::string& detail) {
    mod.section_load_addresses.clear();
    const Version& minimum = mod.manifest.minimum_recomp_version;
    if (is_lower(get_project_version(), minimum)) {
        detail = version_to_string(minimum);
        return ModLoadError::MinimumRecompVersionNotMet;
    }
    for (ModContentTypeId content_type : mod.content_types) {
        if (content_types[content_type].on_loaded) {
            content_types[content_type].on_loaded(*this, mod);
        }
    }
    return ModLoadError::Good;
}

// One cartridge patch per load: the first selected mod carrying one applies it, and every
// later one conflicts with it.
std::optional<std::size_t> ModContext::find_rom_patch_mod(const std::vector<std::size_t>& selected,
                                                          std::vector<ModLoadFailure>& failures) {
    std::optional<std::size_t> patch_mod;
    for (std::size_t mod_index : selected) {
        const ModHandle& mod = opened_mods[mod_index];
        if (std::find(mod.content_types.begin(), mod.content_types.end(), rom_patch_content_type_id) ==
            mod.content_types.end()) {
            continue;
        }
        if (!patch_mod) {
            patch_mod = mod_index;
        } else {
            failures.push_back({mod.manifest.mod_id, ModLoadError::RomPatchConflict,
                                "conflicts with " + opened_mods[*patch_mod].manifest.display_name});
        }
    }
    return patch_mod;
}

// The cartridge image with the mod's patch applied. The mod was found to carry the patch when
// it was opened, so a patch that cannot be read now is an internal error.
std::optional<std::vector<uint8_t>> ModContext::apply_rom_patch(ModHandle& mod, std::vector<ModLoadFailure>& failures) {
    bool exists = false;
    std::vector<char> patch;
    if (mod.manifest.file_handle) {
        patch = mod.manifest.file_handle->read_file(rom_patch_file, exists);
    }
    if (!exists) {
        failures.push_back({mod.manifest.mod_id, ModLoadError::InvalidRomPatch, "Internal error"});
        return std::nullopt;
    }
    std::vector<uint8_t> patched;
    std::span<const uint8_t> patch_bytes(reinterpret_cast<const uint8_t*>(patch.data()), patch.size());
    BpsPatchResult result = apply_bps_patch(get_rom_span(), patch_bytes, patched);
    if (result != BpsPatchResult::applied) {
        // The detail says why, so that a user can tell a patch for another image from a damaged one.
        failures.push_back({mod.manifest.mod_id, ModLoadError::InvalidRomPatch,
                            bps_refusal_reason(get_rom_span(), patch_bytes, result)});
        return std::nullopt;
    }
    return patched;
}

void ModContext::check_dependencies_of(const std::vector<std::size_t>& selected,
                                       std::vector<ModLoadFailure>& failures) {
    std::vector<std::pair<ModLoadError, std::string>> unmet;
    for (std::size_t mod_index : selected) {
        ModHandle& mod = opened_mods[mod_index];
        check_mod_dependencies(mod, unmet);
        for (auto& [error, detail] : unmet) {
            failures.push_back({mod.manifest.mod_id, error, std::move(detail)});
        }
    }
}

// A mod with dependencies, and every mod it needs, can no longer change while loaded.
void ModContext::check_mod_dependencies(ModHandle& mod, std::vector<std::pair<ModLoadError, std::string>>& failures) {
    failures.clear();
    if (!mod.manifest.dependencies.empty()) {
        mod.runtime_toggleable = false;
    }
    for (const Dependency& dependency : mod.manifest.dependencies) {
        if (dependency.optional) {
            continue;
        }
        auto loaded = loaded_mods_by_id.find(dependency.mod_id);
        if (loaded == loaded_mods_by_id.end()) {
            failures.emplace_back(ModLoadError::MissingDependency, dependency.mod_id);
            continue;
        }
        ModHandle& loaded_mod = opened_mods[loaded->second];
        if (is_lower(loaded_mod.manifest.version, dependency.version)) {
            failures.emplace_back(ModLoadError::WrongDependencyVersion,
                                  "requires mod \"" + dependency.mod_id + "\" " +
                                      version_numbers_text(dependency.version) + ", got " +
                                      version_numbers_text(loaded_mod.manifest.version));
        }
        loaded_mod.runtime_toggleable = false;
    }
}

// Code mods lie one after another from `code_base` up; each event of a mod is numbered after
// the base events and the events of the code mods placed before it.
void ModContext::place_code_mods(uint8_t* rdram, const SectionAddressMap& section_addresses, uint32_t code_base,
                                 bool hooks_available, uint32_t& code_size, std::vector<uint32_t>& base_event_indices,
                                 std::vector<ModLoadFailure>& failures) {
    uint32_t address = code_base;
    for (std::size_t mod_index : loaded_code_mods) {
        ModHandle& mod = opened_mods[mod_index];
        uint32_t first_event = static_cast<uint32_t>(num_events);
        uint32_t used_size = 0;
        CodeModLoadError error = load_mod_code(rdram, section_addresses, mod, address, hooks_available, used_size);
        if (error != CodeModLoadError::Good) {
            failures.push_back(
                {mod.manifest.mod_id, ModLoadError::FailedToLoadCode, code_mod_load_error_to_string(error)});
            continue;
        }
        address += used_size;
        code_size += used_size;
        base_event_indices[mod_index] = first_event;
    }
}

// Sized once every code mod has counted its events and claimed its hook slots.
void ModContext::prepare_hook_and_event_tables() {
    resize_event_callbacks(num_events);
    resize_hook_slots(hook_slot_indices.size());
    hook_slots_in_replacements.assign(hook_slot_indices.size(), false);
}

void ModContext::build_code_handles(uint8_t* rdram, const std::vector<uint32_t>& base_event_indices,
                                    std::vector<ModLoadFailure>& failures) {
    for (std::size_t mod_index : loaded_code_mods) {
        ModHandle& mod = opened_mods[mod_index];
        std::string detail;
        CodeModLoadError error = load_mod_callbacks_and_code(rdram, mod, base_event_indices[mod_index], detail);
        if (error != CodeModLoadError::Good) {
            failures.push_back(
                {mod.manifest.mod_id, ModLoadError::FailedToLoadCode, code_failure_detail(error, detail)});
        }
    }
}

void ModContext::link_code_mods(const BasePatchedLookup& base_patched, std::vector<ModLoadFailure>& failures) {
    for (std::size_t mod_index : loaded_code_mods) {
        ModHandle& mod = opened_mods[mod_index];
        std::string detail;
        CodeModLoadError error = resolve_mod_code(mod, mod_index, base_patched, detail);
        if (error != CodeModLoadError::Good) {
            failures.push_back(
                {mod.manifest.mod_id, ModLoadError::FailedToLoadCode, code_failure_detail(error, detail)});
        }
    }
}

// Every hooked place gets its slot's kind; a hooked game function that no mod replaces is
// recompiled with the hook calls in it, in cartridge order.
void ModContext::regenerate_hooked_base_functions(const SectionAddressMap& section_addresses,
                                                  const BasePatchedLookup& base_patched,
                                                  std::span<const uint8_t> code_image,
                                                  std::vector<ModLoadFailure>& failures) {
    std::vector<HookedBaseFunction> hooked;
    for (const auto& [target, slot] : hook_slot_indices) {
        set_hook_slot_return(slot, target.at_return);
        if (!hook_slots_in_replacements[slot]) {
            hooked.push_back({target.section_rom, target.function_vram, target.at_return, slot});
        }
    }
    if (hooked.empty()) {
        return;
    }
    std::sort(hooked.begin(), hooked.end(), [](const HookedBaseFunction& a, const HookedBaseFunction& b) {
        return std::tie(a.section_rom, a.function_vram) < std::tie(b.section_rom, b.function_vram);
    });
    std::vector<ModLoadFailure> regeneration_failures =
        regenerate_hooked_functions(hooked, section_addresses, base_patched, code_image);
    failures.insert(failures.end(), regeneration_failures.begin(), regeneration_failures.end());
}

// Leaves alone what a later load replaces or reuses: the mods' code handles and native
// libraries, the regenerated code with the entry jumps it wrote, the list of code mods, the
// cartridge image and what was written into console memory.
void ModContext::unload_mods() {
    for (const auto& [function_entry, patched] : patched_functions) {
        restore_function_entry(function_entry, patched.original_bytes);
    }
    patched_functions.clear();
    loaded_mods_by_id.clear();
    hook_slot_indices.clear();
    hook_slots_in_replacements.clear();
    for (Zentrock::HookTrampoline& trampoline : trampolines) {
        Zentrock::free_hook_trampoline(trampoline);
    }
    trampolines.clear();
    clear_event_callbacks();
    clear_hook_slots();
    num_events = overlays::get_base_event_count();
    loaded_game_index = static_cast<uint64_t>(-1);
}

bool ModContext::is_content_runtime_toggleable(ModContentTypeId content_type) const {
    return content_types[content_type].runtime_toggleable;
}

}  // namespace recomp::mods
