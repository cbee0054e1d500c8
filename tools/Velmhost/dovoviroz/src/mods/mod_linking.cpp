// Linking a loaded code mod to the rest of the program: its imports are bound to base exports,
// other loaded mods' exports or its own, its callbacks join the events they name, its hooks join
// their slots, its code learns where its sections were placed, and each game function it
// replaces gets a jump to the mod's function at its native entry. Everything linking makes is
// undone by unload_mods.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "osrt/errors.h"
#include "recomp/mod_bridge.h"
#include "recomp/mods/function_entry_patch.h"
#include "recomp/mods/mod_context.h"
#include "recomp/mods/mod_events.h"
#include "recomp/overlays.h"
#include "zentrock/context.h"
#include "zentrock/live_generator.h"

namespace recomp::mods {
namespace {

// Turns the names and addresses a mod's code refers to into live functions, table entries and
// patched game code. resolve_mod_code drives this for one mod and stops at the first failure, with
// the reason passed out in detail. An import or callback names its dependency by a string, tried
// in turn as the base program, the mod itself, a loaded mod and a declared but absent one. The
// code handles of the mods and the sized event and hook tables must exist beforehand, because
// lookups reach into other mods and callbacks are added to shared tables.
constexpr const char* base_dependency = "*";
// Both markers are compared before loaded_mods_by_id is searched, so they take precedence over a
// mod id spelled the same way.
constexpr const char* own_dependency = ".";

// "section: 0x10a0 func: 0x80001000": the base section's cartridge address and the function's
// address, as a replacement names them.
std::string base_function_detail(uint32_t section_rom, uint32_t vram) {
    // The longest text is 36 characters plus the terminator, so 48 bytes hold any pair of 32-bit
    // values. Only the function address is padded to eight digits.
    char text[48];
    std::snprintf(text, sizeof(text), "section: 0x%" PRIx32 " func: 0x%08" PRIx32, section_rom, vram);
    return text;
}

// Null means the manifest does not declare the id. The map holds a position in the dependencies
// vector, not the entry itself.
const Dependency* manifest_dependency(const ModHandle& mod, const std::string& dependency_id) {
    auto found = mod.manifest.dependencies_by_id.find(dependency_id);
    return found == mod.manifest.dependencies_by_id.end() ? nullptr : &mod.manifest.dependencies[found->second];
}

}  // namespace

// Calls of an import whose optional dependency is not loaded land here, through a trampoline
// that carries the importing mod's index (low word) and the import's index (high word).
void unmet_dependency_handler(uint8_t*, recomp_context*, uint64_t mod_and_import) {
    // Undoes the packing done in link_import: 0x0000000500000002 gives mod index 2 and import
    // index 5.
    const std::size_t mod_index = static_cast<uint32_t>(mod_and_import);
    const std::size_t import_index = static_cast<uint32_t>(mod_and_import >> 32);
    const std::string mod_name = get_mod_display_name(mod_index);
    const auto [dependency_id, function_name] = get_mod_import_info(mod_index, import_index);
    osrt::show_error_message("Fatal error in mod \"" + mod_name + "\": Called function \"" + function_name +
                             "\" in unmet optional dependency \"" + dependency_id + "\".\n");
    // Game code expects a result from the import and there is none to give, so the program ends
    // here instead of returning to the caller.
    osrt::quick_exit_with_location(__FILE__, __LINE__, __func__, 1);
}

// Recompiled exports are looked up before native ones, so a name present in both resolves to the
// recompiled function. That path goes through code_handle, which must already be built; on failure
// the output is left untouched.
bool ModHandle::get_export_function(const std::string& name, ModFunctionRef& function) const {
    if (auto exported = exported_functions.find(name); exported != exported_functions.end()) {
        function = code_handle->get_function_handle(exported->second);
        return true;
    }
    if (auto native = native_exports.find(name); native != native_exports.end()) {
        function = native->second;
        return true;
    }
    return false;
}

// Binds a 64-bit value to a target function and yields an entry that can be called like an
// ordinary import. An empty result means that no trampoline could be created, and nothing is
// stored then.
std::optional<ModFunctionRef> ModContext::make_trampoline(Zentrock::TrampolineTarget* target, uint64_t value) {
    Zentrock::HookTrampoline trampoline = Zentrock::create_hook_trampoline(target, value);
    if (trampoline.entry == nullptr) {
        return std::nullopt;
    }
    // The list keeps the trampoline until unload_mods frees it, so the returned entry must not be
    // used after that. The entry is read from the stored element because the local has been moved
    // from.
    trampolines.push_back(std::move(trampoline));
    return ModFunctionRef{trampolines.back().entry};
}

CodeModLoadError ModContext::link_import(ModHandle& mod, uint64_t mod_index, uint64_t import_index,
                                         const std::string& dependency_id, std::string& detail) {
    const std::string& name = mod.recompiler_context->imports[import_index].name;
    std::optional<ModFunctionRef> function;
    if (dependency_id == base_dependency) {
        // A plain export wins over one that takes a mod index when both carry the name.
        if (recomp_func_t* plain = overlays::find_base_export(name)) {
            function = plain;
        } else if (overlays::ModIndexExportFunc* with_index = overlays::find_base_export_with_mod_index(name)) {
            // The trampoline carries the importing mod's index, so each mod importing such an
            // export gets a trampoline of its own.
            function = make_trampoline(with_index, mod_index);
            if (!function) {
                detail = "Failed to create import trampoline: " + dependency_id + ":" + name;
                return CodeModLoadError::InternalError;
            }
        }
    } else if (dependency_id == own_dependency) {
        ModFunctionRef own;
        if (mod.get_export_function(name, own)) {
            function = own;
        }
    } else if (auto loaded = loaded_mods_by_id.find(dependency_id); loaded != loaded_mods_by_id.end()) {
        // The other mod may come later in the linking order: load_mods builds the code handles in
        // a separate pass before any mod is linked.
        ModFunctionRef other;
        if (opened_mods[loaded->second].get_export_function(name, other)) {
            function = other;
        }
    } else if (manifest_dependency(mod, dependency_id) != nullptr) {
        // Only optional dependencies get here: a missing required one failed the load before.
        function = make_trampoline(unmet_dependency_handler, (mod_index & 0xFFFFFFFF) | (import_index << 32));
        if (!function) {
            detail = "Failed to create import trampoline: " + dependency_id + ":" + name;
            return CodeModLoadError::InternalError;
        }
    } else {
        detail = "Failed to find import dependency while loading code: " + dependency_id;
        return CodeModLoadError::InternalError;
    }
    // Reached empty when the dependency is present but lacks the name. This fails the load even
    // for an optional dependency, since only an absent one gets the fallback handler.
    if (!function) {
        detail = dependency_id + ":" + name;
        return CodeModLoadError::ImportNotFound;
    }
    mod.code_handle->set_imported_function(import_index, *function);
    return CodeModLoadError::Good;
}

CodeModLoadError ModContext::link_callback(ModHandle& mod, uint64_t mod_index, const Zentrock::Callback& callback,
                                           const std::vector<std::string>& dependencies, std::string& detail) {
    const Zentrock::DependencyEvent& event = mod.recompiler_context->dependency_events[callback.dependency_event_index];
    const std::string& dependency_id = dependencies[event.dependency_index];
    std::optional<std::size_t> event_index;
    // Event names are numbered locally within a mod, so the owner's base index is added: a base of
    // 40 and a local index of 2 give event 42.
    auto event_of_mod = [&](ModHandle& owner) -> std::optional<std::size_t> {
        auto local = owner.events_by_name.find(event.event_name);
        if (local == owner.events_by_name.end()) {
            return std::nullopt;
        }
        return owner.code_handle->get_base_event_index() + local->second;
    };
    if (dependency_id == base_dependency) {
        event_index = overlays::find_base_event(event.event_name);
    } else if (dependency_id == own_dependency) {
        event_index = event_of_mod(mod);
    } else if (auto loaded = loaded_mods_by_id.find(dependency_id); loaded != loaded_mods_by_id.end()) {
        event_index = event_of_mod(opened_mods[loaded->second]);
    } else {
        // An absent dependency is accepted only if the manifest declares it optional; an
        // undeclared id is an error.
        const Dependency* declared = manifest_dependency(mod, dependency_id);
        if (declared != nullptr && declared->optional) {
            return CodeModLoadError::Good;  // the event never happens without its mod
        }
        detail = "Failed to find callback dependency while loading code: " + dependency_id;
        return CodeModLoadError::InternalError;
    }
    if (!event_index) {
        detail = dependency_id + ":" + event.event_name;
        return CodeModLoadError::EventNotFound;
    }
    // The order of adding is not final, as load_mods sorts the callbacks after every mod is
    // linked.
    add_event_callback(*event_index, mod_index, mod.code_handle->get_function_handle(callback.function_index));
    return CodeModLoadError::Good;
}

CodeModLoadError ModContext::link_replacement(ModHandle& mod, const Zentrock::FunctionReplacement& replacement,
                                              const BasePatchedLookup& base_patched, std::string& detail) {
    recomp_func_t* replaced =
        overlays::get_function_by_section_address(replacement.base_section_rom, replacement.base_vram);
    if (replaced == nullptr) {
        detail = base_function_detail(replacement.base_section_rom, replacement.base_vram);
        return CodeModLoadError::ReplacedFunctionNotFound;
    }
    // Bit 0 lets a replacement override a function the base program already patches. It does not
    // lift the conflict check between mods below.
    const bool forced = (replacement.flags & 1) != 0;
    if (!forced && base_patched.contains(replaced)) {
        detail = base_function_detail(replacement.base_section_rom, replacement.base_vram);
        return CodeModLoadError::ReplacesBasePatch;
    }
    const uintptr_t entry = reinterpret_cast<uintptr_t>(replaced);
    // The first mod to replace a function keeps it. The detail names that earlier mod, while the
    // failure is recorded against the current one.
    if (auto earlier = patched_functions.find(entry); earlier != patched_functions.end()) {
        detail = earlier->second.mod_id;
        return CodeModLoadError::ModConflict;
    }
    // The original bytes must be read before the jump overwrites them, because unload_mods
    // restores the entry from this record.
    patched_functions.emplace(entry, PatchedFunction{read_function_entry(entry), mod.manifest.mod_id});
    patch_function_entry(entry, mod.code_handle->get_function_handle(replacement.func_index));
    return CodeModLoadError::Good;
}

CodeModLoadError ModContext::resolve_mod_code(ModHandle& mod, uint64_t mod_index, const BasePatchedLookup& base_patched,
                                              std::string& detail) {
    ModCodeHandle& code = *mod.code_handle;
    const Zentrock::Context& context = *mod.recompiler_context;
    // Runs before any linking, so a failure here leaves the shared tables and the game's entries
    // untouched by this mod.
    if (CodeModLoadError error = code.populate_reference_symbols(context, detail); error != CodeModLoadError::Good) {
        return error;
    }
    const std::vector<std::string>& dependencies = context.dependency_names;  // by dependency index
    for (uint64_t import_index = 0; import_index < context.imports.size(); ++import_index) {
        const std::string& dependency_id = dependencies[context.imports[import_index].dependency_index];
        if (CodeModLoadError error = link_import(mod, mod_index, import_index, dependency_id, detail);
            error != CodeModLoadError::Good) {
            return error;
        }
    }
    for (const Zentrock::Callback& callback : context.callbacks) {
        if (CodeModLoadError error = link_callback(mod, mod_index, callback, dependencies, detail);
            error != CodeModLoadError::Good) {
            return error;
        }
    }
    for (const Zentrock::FunctionHook& hook : context.hooks) {
        // Bit 0 separates a hook at return from one at entry, so the same function can own two
        // slots. Slots are claimed before linking; a missing one is therefore an internal error.
        auto slot = hook_slot_indices.find(HookTarget{hook.base_section_rom, hook.base_vram, (hook.flags & 1) != 0});
        if (slot == hook_slot_indices.end()) {
            detail = "Failed to register hook";
            return CodeModLoadError::InternalError;
        }
        add_hook_callback(slot->second, mod_index, code.get_function_handle(hook.func_index));
    }
    for (uint64_t section = 0; section < mod.section_load_addresses.size(); ++section) {
        // The signed cast keeps the bit pattern but makes high addresses negative: 0x80400000
        // becomes -0x7FC00000.
        code.set_local_section_address(section, static_cast<int32_t>(mod.section_load_addresses[section]));
    }
    // Replacements come last, so a mod whose imports, callbacks or hooks fail has not patched any
    // game function.
    for (const Zentrock::FunctionReplacement& replacement : context.replacements) {
        if (CodeModLoadError error = link_replacement(mod, replacement, base_patched, detail);
            error != CodeModLoadError::Good) {
            return error;
        }
    }
    return CodeModLoadError::Good;
}

}  // namespace recomp::mods
