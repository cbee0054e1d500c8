// Reading a code mod's symbol file and binary, placing its sections in console memory, and the
// tables that later steps of the load read: its exports and events by name, the event count
// and the hook slots. Then, once every code mod is placed, building each mod's code (recompiled
// now, or from its offline-built library), loading its native libraries and making calls to
// its functions' console addresses reach them.
#include <filesystem>
#include <variant>
#include <vector>

#include "recomp/mods/mod_code_handles.h"
#include "recomp/mods/mod_code_placement.h"
#include "recomp/mods/mod_context.h"
#include "recomp/overlays.h"
#include "zentrock/context.h"
#include "zentrock/mod_symbols.h"

namespace recomp::mods {
namespace {

std::span<const uint8_t> as_bytes(const std::vector<char>& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// Whether the manifest declares every dependency the symbol file uses, other than the game ("*")
// and the mod itself (".").
bool every_dependency_declared(const Zentrock::Context& context, const ModManifest& manifest) {
    for (const auto& [name, index] : context.dependency_index_by_name) {
        if (name != "*" && name != "." && !manifest.dependencies_by_id.contains(name)) {
            return false;
        }
    }
    return true;
}

// An offline mod's file or folder is named <something>.offline.ztk; its code is the library
// beside it of the same name with ".so" for ".ztk".
bool is_offline_mod(const std::filesystem::path& mod_path) {
    static const std::string suffix = ".offline.ztk";
    std::string name = mod_path.filename().string();
    return name.size() >= 12 && name.ends_with(suffix);
}

std::filesystem::path offline_library_path(const std::filesystem::path& mod_path) {
    return std::filesystem::path(mod_path).replace_extension(".so");
}

// The library's file name, then ":" and the version when the check names one.
std::string version_failure_detail(const std::filesystem::path& library, const std::string& version) {
    std::string detail = library.filename().string();
    return version.empty() ? detail : detail + ":" + version;
}

// A native library is named by its manifest as a file in the mod's folder, never a path.
bool is_plain_file_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

}  // namespace

void ModHandle::build_export_table() {
    for (uint64_t function_index : recompiler_context->exports) {
        exported_functions.emplace(recompiler_context->functions[function_index].name, function_index);
    }
}

void ModHandle::build_event_table() {
    for (std::size_t i = 0; i < recompiler_context->events.size(); ++i) {
        events_by_name.emplace(recompiler_context->events[i].name, i);
    }
}

CodeModLoadError ModContext::load_mod_code(uint8_t* rdram, const SectionAddressMap& section_addresses, ModHandle& mod,
                                           uint32_t address, bool hooks_available, uint32_t& used_size) {
    bool symbols_exist = false;
    bool binary_exists = false;
    std::vector<char> symbols = mod.manifest.file_handle->read_file("mod_syms.bin", symbols_exist);
    std::vector<char> binary = mod.manifest.file_handle->read_file("mod_binary.bin", binary_exists);
    if (symbols_exist && !binary_exists) {
        return CodeModLoadError::SymbolFileWithoutBinary;
    }
    if (binary_exists && !symbols_exist) {
        return CodeModLoadError::BinaryWithoutSymbolFile;
    }

    mod.recompiler_context = std::make_unique<Zentrock::Context>();
    Zentrock::Context& context = *mod.recompiler_context;
    if (Zentrock::parse_mod_symbols(as_bytes(symbols), as_bytes(binary), section_addresses, context) !=
        Zentrock::ModSymbolsResult::Ok) {
        return CodeModLoadError::FailedToParseSymbolFile;
    }
    if (!hooks_available && !context.hooks.empty()) {
        return CodeModLoadError::HooksUnavailable;
    }
    // Mod code reaches every game section through the section address table, and its calls into
    // the game may carry addends.
    context.treat_ref_sections_relocatable = true;
    context.skip_jal_addend_check = true;
    mod.build_export_table();
    mod.build_event_table();
    if (!every_dependency_declared(context, mod.manifest)) {
        return CodeModLoadError::DependencyNotInManifest;
    }

    CodeModLoadError placed =
        place_mod_sections(rdram, context, as_bytes(binary), address, mod.section_load_addresses, used_size);
    if (placed != CodeModLoadError::Good) {
        return placed;
    }
    num_events += context.events.size();
    for (const Zentrock::FunctionHook& hook : context.hooks) {
        HookTarget target{hook.base_section_rom, hook.base_vram, (hook.flags & 1) != 0};
        hook_slot_indices.try_emplace(target, hook_slot_indices.size());
    }
    context.rom_bytes.assign(binary.begin(), binary.end());
    return CodeModLoadError::Good;
}

CodeModLoadError ModHandle::load_native_library(const NativeLibraryManifest& library, std::string& detail) {
    std::string file_name = library.name + ".so";
    if (!is_plain_file_name(library.name)) {
        detail = file_name;
        return CodeModLoadError::FailedToLoadNativeLibrary;
    }
    std::filesystem::path path = manifest.mod_root_path.parent_path() / file_name;
    const ModLibrary& loaded =
        *loaded_native_libraries.emplace_back(std::make_unique<ModLibrary>(open_mod_library(path)));
    if (!loaded.module) {
        detail = file_name;
        return CodeModLoadError::FailedToLoadNativeLibrary;
    }
    std::string version;
    if (CodeModLoadError checked = check_mod_api_version(loaded.api_version, version);
        checked != CodeModLoadError::Good) {
        detail = version_failure_detail(file_name, version);
        return checked;
    }
    for (const std::string& name : library.function_names) {
        if (native_exports.contains(name)) {
            detail = name;
            return CodeModLoadError::DuplicateExport;
        }
        void* function = loaded.module->symbol(name.c_str());
        if (function == nullptr) {
            detail = library.name + ":" + name;
            return CodeModLoadError::NativeExportNotFound;
        }
        native_exports.emplace(name, reinterpret_cast<recomp_func_t*>(function));
    }
    return CodeModLoadError::Good;
}

// Replacements of functions that mods hook run those hooks themselves: each claims the slot of
// its target, at entry and at return.
void ModContext::claim_hooks_of_replacements(const Zentrock::Context& context, HookSlotsByFunction& entry_hooks,
                                             HookSlotsByFunction& return_hooks) {
    for (const Zentrock::FunctionReplacement& replacement : context.replacements) {
        for (bool at_return : {false, true}) {
            auto slot = hook_slot_indices.find({replacement.base_section_rom, replacement.base_vram, at_return});
            if (slot == hook_slot_indices.end()) {
                continue;
            }
            (at_return ? return_hooks : entry_hooks)[replacement.func_index] = slot->second;
            hook_slots_in_replacements[slot->second] = true;
        }
    }
}

CodeModLoadError ModContext::build_offline_code(ModHandle& mod, const ModCodeBindings& bindings, std::string& detail) {
    std::filesystem::path library = offline_library_path(mod.manifest.mod_root_path);
    mod.code_handle = std::make_unique<DynamicLibraryCodeHandle>(library, *mod.recompiler_context, bindings);
    if (!mod.code_handle->good()) {
        mod.code_handle.reset();
        detail = library.string();
        return CodeModLoadError::FailedToLoadOfflineLibrary;
    }
    std::string version;
    CodeModLoadError checked = check_mod_api_version(mod.code_handle->get_api_version(), version);
    if (checked != CodeModLoadError::Good) {
        detail = version_failure_detail(library, version);
    }
    return checked;
}

CodeModLoadError ModContext::load_mod_callbacks_and_code(uint8_t*, ModHandle& mod, uint32_t base_event_index,
                                                         std::string& detail) {
    const Zentrock::Context& context = *mod.recompiler_context;
    HookSlotsByFunction entry_hooks;
    HookSlotsByFunction return_hooks;
    claim_hooks_of_replacements(context, entry_hooks, return_hooks);
    ModCodeBindings bindings = runtime_code_bindings(base_event_index);

    if (is_offline_mod(mod.manifest.mod_root_path)) {
        if (!entry_hooks.empty() || !return_hooks.empty()) {
            detail.clear();
            return CodeModLoadError::OfflineModHooked;
        }
        if (CodeModLoadError built = build_offline_code(mod, bindings, detail); built != CodeModLoadError::Good) {
            return built;
        }
    } else {
        mod.code_handle = std::make_unique<LiveRecompilerCodeHandle>(context, bindings, entry_hooks, return_hooks,
                                                                     std::vector<uint64_t>{}, false);
        if (!mod.code_handle->good()) {
            mod.code_handle.reset();
            detail.clear();
            return CodeModLoadError::FailedToRecompile;
        }
    }

    mod.native_exports.clear();
    for (const NativeLibraryManifest& library : mod.manifest.native_libraries) {
        if (CodeModLoadError loaded = mod.load_native_library(library, detail); loaded != CodeModLoadError::Good) {
            return loaded;
        }
    }

    for (std::size_t i = 0; i < context.functions.size(); ++i) {
        const Zentrock::Function& function = context.functions[i];
        if (function.section_index >= context.sections.size()) {
            return CodeModLoadError::FailedToParseSymbolFile;
        }
        uint32_t address = mod.section_load_addresses[function.section_index] + function.vram -
                           context.sections[function.section_index].vram;
        overlays::register_function_address(address, std::get<recomp_func_t*>(mod.code_handle->get_function_handle(i)));
    }
    return CodeModLoadError::Good;
}

}  // namespace recomp::mods
