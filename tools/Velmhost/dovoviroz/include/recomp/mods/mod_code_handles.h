#pragma once
// The two kinds of mod code. Code recompiled from the mod's MIPS code when the mods load, and
// code recompiled ahead of time that ships as a shared library beside the mod (an offline mod).
// Both reach the runtime through the same bindings: the routines generated code calls and the
// game's section address table. Also opening a mod's library and checking the interface version
// it was built for, which native libraries share.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dynamic_library.h"
#include "recomp/mods/mod_code_handle.h"

namespace Zentrock {
struct LiveGeneratorOutput;
}

namespace recomp::mods {

// The interface version mod libraries and native libraries must be built for.
inline constexpr int32_t supported_mod_api_version = 1;

// What mod code calls in the runtime, and where it finds the game's sections.
struct ModCodeBindings {
    uint32_t base_event_index = 0;  // the mod's event n is raised as base_event_index + n
    void (*trigger_event)(uint8_t* rdram, recomp_context* ctx, uint32_t event_index) = nullptr;
    recomp_func_t* (*get_function)(uint32_t vram) = nullptr;
    void (*cop0_status_write)(recomp_context* ctx, gpr value) = nullptr;
    uint32_t (*cop0_status_read)(recomp_context* ctx) = nullptr;
    void (*switch_error)(const char* function_name, uint32_t vram, uint32_t table_vram) = nullptr;
    void (*do_break)(uint32_t vram) = nullptr;
    const int32_t* reference_section_addresses = nullptr;  // by game section index
};

// The runtime's own routines and section address table, for a mod whose first event is
// `base_event_index`.
ModCodeBindings runtime_code_bindings(uint32_t base_event_index);

// A mod or native library: the loaded module (none when it did not load) and the interface
// version it exports as `recomp_api_version` (-1 when it exports none).
struct ModLibrary {
    std::optional<platform::DynamicLibrary> module;
    int32_t api_version = -1;
};

// Opens the library at `path` (made absolute; std::filesystem::filesystem_error when that
// fails), resolving every symbol at once. Libraries it depends on are found through its own run
// path and the system's library path.
ModLibrary open_mod_library(const std::filesystem::path& path);

// Good for the supported version; NoApiVersion for -1; otherwise UnsupportedApiVersion with the
// version, read as unsigned, written to `detail`.
CodeModLoadError check_mod_api_version(int32_t api_version, std::string& detail);

// Mod code recompiled when the mods load.
class LiveRecompilerCodeHandle final : public ModCodeHandle {
public:
    using HookSlots = std::unordered_map<std::size_t, std::size_t>;  // function index -> hook slot

    // Translates every function of `context`; `good` tells whether all did. With `regenerated`
    // (base functions translated again) the code reads the game's section addresses for its
    // own sections, found through `runtime_section_indices`.
    LiveRecompilerCodeHandle(const Zentrock::Context& context, const ModCodeBindings& bindings,
                             const HookSlots& entry_hooks, const HookSlots& return_hooks,
                             std::vector<uint64_t>&& runtime_section_indices, bool regenerated);
    ~LiveRecompilerCodeHandle() override;

    bool good() override {
        return good_;
    }
    int32_t get_api_version() override {
        return supported_mod_api_version;
    }
    void set_imported_function(uint64_t import_index, const ModFunctionRef& function) override;
    CodeModLoadError populate_reference_symbols(const Zentrock::Context& context, std::string& error_detail) override;
    uint32_t get_base_event_index() override {
        return base_event_index_;
    }
    void set_local_section_address(uint64_t section_index, int32_t address) override;
    ModFunctionRef get_function_handle(uint64_t function_index) override;

private:
    uint32_t base_event_index_ = 0;
    std::unique_ptr<Zentrock::LiveGeneratorOutput> output_;
    bool good_ = false;
    std::unique_ptr<int32_t[]> local_section_addresses_;  // none for regenerated base functions
};

// Mod code from an offline-built library: its functions by name (a function without a name as
// "mod_func_<index>") and eleven data exports through which it is bound to the runtime.
class DynamicLibraryCodeHandle final : public ModCodeHandle {
public:
    DynamicLibraryCodeHandle(const std::filesystem::path& library_path, const Zentrock::Context& context,
                             const ModCodeBindings& bindings);

    bool good() override {
        return good_ && library_.module.has_value();
    }
    int32_t get_api_version() override {
        return library_.api_version;
    }
    void set_imported_function(uint64_t import_index, const ModFunctionRef& function) override;
    CodeModLoadError populate_reference_symbols(const Zentrock::Context& context, std::string& error_detail) override;
    uint32_t get_base_event_index() override {
        return *base_event_index_;
    }
    void set_local_section_address(uint64_t section_index, int32_t address) override;
    ModFunctionRef get_function_handle(uint64_t function_index) override {
        return functions_[function_index];
    }

private:
    bool find_functions(const Zentrock::Context& context);
    bool find_data_exports();
    void bind(const ModCodeBindings& bindings);

    bool good_ = true;
    ModLibrary library_;
    std::vector<recomp_func_t*> functions_;
    // The library's exported variables.
    recomp_func_t** imported_funcs_ = nullptr;
    recomp_func_t** reference_symbol_funcs_ = nullptr;
    uint32_t* base_event_index_ = nullptr;
    decltype(ModCodeBindings::trigger_event)* recomp_trigger_event_ = nullptr;
    decltype(ModCodeBindings::get_function)* get_function_ = nullptr;
    decltype(ModCodeBindings::cop0_status_write)* cop0_status_write_ = nullptr;
    decltype(ModCodeBindings::cop0_status_read)* cop0_status_read_ = nullptr;
    decltype(ModCodeBindings::switch_error)* switch_error_ = nullptr;
    decltype(ModCodeBindings::do_break)* do_break_ = nullptr;
    const int32_t** reference_section_addresses_ = nullptr;
    int32_t* section_addresses_ = nullptr;
};

// The detail of a call into the game whose target has no function:
// "section: <index> func offset: 0x<offset>", both in lower-case hexadecimal.
std::string missing_reference_detail(uint16_t section_index, uint32_t section_offset);

}  // namespace recomp::mods
