/*
 * Turns a mod's code into host functions in one of two ways: LiveRecompilerCodeHandle generates
 * them in memory, DynamicLibraryCodeHandle finds them in a library built beforehand. Both take the
 * same ModCodeBindings, the runtime's functions and tables that mod code calls back into.
 * Construction leaves the outcome in good_, which the loader checks before using the handle.
 * Imports, calls into the game and section addresses are then filled in through the setters, after
 * the code itself exists. The helpers for opening a library and checking its API version also
 * serve native libraries.
 */
#include "recomp/mods/mod_code_handles.h"

#include <cstdio>
#include <sstream>

#include "osrt/errors.h"
#include "recomp/mods/mod_events.h"
#include "recomp/mods/mod_hooks.h"
#include "recomp/overlays.h"
#include "recomp/traps.h"
#include "zentrock/context.h"
#include "zentrock/live_generator.h"

namespace recomp::mods {
namespace {

// Resolves a console address at run time. load_mod_callbacks_and_code registers mod functions with
// the same overlays tables.
recomp_func_t* lookup_function(uint32_t vram) {
    return overlays::get_function(vram);
}

// A mod thread that pauses itself needs the console library's thread pause, which this runtime
// does not have yet.
[[noreturn]] void pause_self_pending(uint8_t*) {
    std::fprintf(stderr, "[pending] pause_self (pausing the calling console thread) is not available yet\n");
    osrt::quick_exit_with_location(__FILE__, __LINE__, "pause_self", 1);
}

// Takes over runtime_section_indices, so the caller's vector must not be relied on afterwards; the
// section address tables are passed as bare pointers and must outlive whatever reads them.
Zentrock::LiveGeneratorInputs generator_inputs(const ModCodeBindings& bindings, const int32_t* local_sections,
                                               const LiveRecompilerCodeHandle::HookSlots& entry_hooks,
                                               const LiveRecompilerCodeHandle::HookSlots& return_hooks,
                                               std::vector<uint64_t>&& runtime_section_indices) {
    Zentrock::LiveGeneratorInputs inputs;
    inputs.base_event_index = bindings.base_event_index;
    inputs.cop0_status_write = bindings.cop0_status_write;
    inputs.cop0_status_read = bindings.cop0_status_read;
    inputs.switch_error = bindings.switch_error;
    inputs.do_break = bindings.do_break;
    inputs.get_function = bindings.get_function;
    inputs.pause_self = pause_self_pending;
    inputs.trigger_event = bindings.trigger_event;
    inputs.reference_section_addresses = bindings.reference_section_addresses;
    inputs.local_section_addresses = local_sections;
    inputs.run_hook = run_hook;
    inputs.entry_hooks = entry_hooks;
    inputs.return_hooks = return_hooks;
    inputs.runtime_section_indices = std::move(runtime_section_indices);
    return inputs;
}

// The cast is unchecked: T has to match what the library really defines under that name. The
// module is dereferenced, so it must have opened; a missing symbol comes back as null for the
// caller to test.
template <typename T>
T* exported(const ModLibrary& library, const char* name) {
    return reinterpret_cast<T*>(library.module->symbol(name));
}

}  // namespace

// The values are matched by position, so their order has to follow the fields of ModCodeBindings.
ModCodeBindings runtime_code_bindings(uint32_t base_event_index) {
    return {base_event_index, recomp_trigger_event, lookup_function, cop0_status_write,
            cop0_status_read, switch_error,         do_break,        overlays::base_section_addresses()};
}

// Failure is reported through the result: module stays empty when the library does not open, and
// api_version keeps its initial value when the library has no recomp_api_version.
ModLibrary open_mod_library(const std::filesystem::path& path) {
    ModLibrary library;
    // System loaders may search their own directories for a bare file name; an absolute path pins
    // the file that is meant.
    library.module = platform::DynamicLibrary::open(std::filesystem::absolute(path).string());
    if (library.module) {
        if (const auto* version = exported<const int32_t>(library, "recomp_api_version")) {
            library.api_version = *version;
        }
    }
    return library;
}

CodeModLoadError check_mod_api_version(int32_t api_version, std::string& detail) {
    if (api_version == supported_mod_api_version) {
        return CodeModLoadError::Good;
    }
    // -1 stands for a library that names no version, so detail stays as it was and the message
    // carries no number.
    if (api_version == -1) {
        return CodeModLoadError::NoApiVersion;
    }
    // Printed as unsigned: a version of -2 would read 4294967294.
    detail = std::to_string(static_cast<uint32_t>(api_version));
    return CodeModLoadError::UnsupportedApiVersion;
}

// Both numbers are in hexadecimal, though only the offset carries the prefix: section 10 at offset
// 420 gives "section: a func offset: 0x1a4".
std::string missing_reference_detail(uint16_t section_index, uint32_t section_offset) {
    std::ostringstream text;
    text << std::hex << "section: " << section_index << " func offset: 0x" << section_offset;
    return text.str();
}

// --- code recompiled at load time -------------------------------------------------------------

LiveRecompilerCodeHandle::LiveRecompilerCodeHandle(const Zentrock::Context& context, const ModCodeBindings& bindings,
                                                   const HookSlots& entry_hooks, const HookSlots& return_hooks,
                                                   std::vector<uint64_t>&& runtime_section_indices, bool regenerated)
    : base_event_index_(bindings.base_event_index) {
    // The table starts out all zero and is handed to the generator before any address is known;
    // set_local_section_address fills it in later. Regenerated code has no table of its own and
    // uses the reference section addresses instead.
    if (!regenerated) {
        local_section_addresses_ = std::make_unique<int32_t[]>(context.sections.size());
    }
    const int32_t* local_sections = regenerated ? bindings.reference_section_addresses : local_section_addresses_.get();
    Zentrock::LiveGenerator generator(
        context.functions.size(),
        generator_inputs(bindings, local_sections, entry_hooks, return_hooks, std::move(runtime_section_indices)));
    bool translated = true;
    // Stops at the first function that fails to translate. The output is still finished below, and
    // good_ then needs both the translation and the output to have succeeded.
    for (std::size_t i = 0; i < context.functions.size() && translated; ++i) {
        std::ostringstream discarded;
        Zentrock::StaticFunctionLists no_static_functions;
        translated = Zentrock::recompile_function_live(generator, context, i, discarded, no_static_functions, true);
    }
    output_ = std::make_unique<Zentrock::LiveGeneratorOutput>(generator.finish());
    good_ = translated && output_->good;
}

// The generated code goes with the output; the section addresses it reads go first.
LiveRecompilerCodeHandle::~LiveRecompilerCodeHandle() {
    local_section_addresses_.reset();
    output_.reset();
}

// std::get throws std::bad_variant_access if the reference holds anything but a plain function
// pointer.
void LiveRecompilerCodeHandle::set_imported_function(uint64_t import_index, const ModFunctionRef& function) {
    output_->set_import_jumps(import_index, std::get<recomp_func_t*>(function));
}

// The context is not needed here, because the generated output keeps its own list of jumps into
// the game. An unknown target ends the walk with its section and offset in error_detail, leaving
// the earlier jumps already set.
CodeModLoadError LiveRecompilerCodeHandle::populate_reference_symbols(const Zentrock::Context&,
                                                                      std::string& error_detail) {
    for (std::size_t j = 0; j < output_->num_reference_jumps(); ++j) {
        Zentrock::ReferenceJumpTarget target = output_->get_reference_jump_details(j);
        recomp_func_t* function = overlays::get_section_function(target.section_index, target.section_offset);
        if (function == nullptr) {
            error_detail = missing_reference_detail(target.section_index, target.section_offset);
            return CodeModLoadError::ReferenceSymbolNotFound;
        }
        output_->set_reference_jump(j, function);
    }
    return CodeModLoadError::Good;
}

// Only for handles built with regenerated false; the others never allocate this table.
void LiveRecompilerCodeHandle::set_local_section_address(uint64_t section_index, int32_t address) {
    local_section_addresses_[section_index] = address;
}

ModFunctionRef LiveRecompilerCodeHandle::get_function_handle(uint64_t function_index) {
    return output_->functions[function_index];
}

// --- code from an offline-built library --------------------------------------------------------

DynamicLibraryCodeHandle::DynamicLibraryCodeHandle(const std::filesystem::path& library_path,
                                                   const Zentrock::Context& context, const ModCodeBindings& bindings)
    : library_(open_mod_library(library_path)) {
    // The order matters: both searches dereference the module, so they run only once it is known
    // to have opened.
    good_ = library_.module.has_value() && find_functions(context) && find_data_exports();
    if (good_) {
        bind(bindings);
    }
}

bool DynamicLibraryCodeHandle::find_functions(const Zentrock::Context& context) {
    functions_.assign(context.functions.size(), nullptr);
    for (std::size_t i = 0; i < context.functions.size(); ++i) {
        const std::string& name = context.functions[i].name;
        // Functions without a name are exported by index, so an unnamed function at index 3 is
        // looked up as "mod_func_3".
        std::string export_name = name.empty() ? "mod_func_" + std::to_string(i) : name;
        functions_[i] = exported<recomp_func_t>(library_, export_name.c_str());
        if (functions_[i] == nullptr) {
            return false;
        }
    }
    return true;
}

// Each result is the address of a variable or array inside the library. For the callbacks and
// reference_section_addresses that variable is itself a pointer, which bind overwrites;
// imported_funcs, reference_symbol_funcs and section_addresses are arrays whose elements the
// setters write directly.
bool DynamicLibraryCodeHandle::find_data_exports() {
    imported_funcs_ = exported<recomp_func_t*>(library_, "imported_funcs");
    reference_symbol_funcs_ = exported<recomp_func_t*>(library_, "reference_symbol_funcs");
    base_event_index_ = exported<uint32_t>(library_, "base_event_index");
    recomp_trigger_event_ = exported<decltype(ModCodeBindings::trigger_event)>(library_, "recomp_trigger_event");
    get_function_ = exported<decltype(ModCodeBindings::get_function)>(library_, "get_function");
    cop0_status_write_ = exported<decltype(ModCodeBindings::cop0_status_write)>(library_, "cop0_status_write");
    cop0_status_read_ = exported<decltype(ModCodeBindings::cop0_status_read)>(library_, "cop0_status_read");
    switch_error_ = exported<decltype(ModCodeBindings::switch_error)>(library_, "switch_error");
    do_break_ = exported<decltype(ModCodeBindings::do_break)>(library_, "do_break");
    reference_section_addresses_ = exported<const int32_t*>(library_, "reference_section_addresses");
    section_addresses_ = exported<int32_t>(library_, "section_addresses");
    // One missing export fails the whole library, which is what lets bind and the setters write
    // without null checks.
    return imported_funcs_ && reference_symbol_funcs_ && base_event_index_ && recomp_trigger_event_ && get_function_ &&
           cop0_status_write_ && cop0_status_read_ && switch_error_ && do_break_ && reference_section_addresses_ &&
           section_addresses_;
}

// Must run before any of the library's functions, since they reach the runtime through these
// variables.
void DynamicLibraryCodeHandle::bind(const ModCodeBindings& bindings) {
    *base_event_index_ = bindings.base_event_index;
    *recomp_trigger_event_ = bindings.trigger_event;
    *get_function_ = bindings.get_function;
    *cop0_status_write_ = bindings.cop0_status_write;
    *cop0_status_read_ = bindings.cop0_status_read;
    *switch_error_ = bindings.switch_error;
    *do_break_ = bindings.do_break;
    *reference_section_addresses_ = bindings.reference_section_addresses;
}

void DynamicLibraryCodeHandle::set_imported_function(uint64_t import_index, const ModFunctionRef& function) {
    imported_funcs_[import_index] = std::get<recomp_func_t*>(function);
}

// One entry of the library's reference_symbol_funcs per call into the game, in the order of the
// sections and their relocations: the order the offline recompilation wrote them in.
CodeModLoadError DynamicLibraryCodeHandle::populate_reference_symbols(const Zentrock::Context& context,
                                                                      std::string& error_detail) {
    // Counts game calls only, not relocations: for a data word, a game call, an import call and
    // another game call, the two game calls take entries 0 and 1. Changing the filter below would
    // shift every later entry away from the call it belongs to.
    std::size_t k = 0;
    for (const Zentrock::Section& section : context.sections) {
        for (const Zentrock::Reloc& reloc : section.relocs) {
            bool game_call = reloc.type == Zentrock::R_MIPS_26 && reloc.is_reference &&
                             reloc.target_section != Zentrock::SECTION_IMPORT &&
                             reloc.target_section != Zentrock::SECTION_EVENT;
            if (!game_call) {
                continue;
            }
            recomp_func_t* function = overlays::get_section_function(reloc.target_section, reloc.target_section_offset);
            if (function == nullptr) {
                error_detail = missing_reference_detail(reloc.target_section, reloc.target_section_offset);
                return CodeModLoadError::ReferenceSymbolNotFound;
            }
            reference_symbol_funcs_[k++] = function;
        }
    }
    return CodeModLoadError::Good;
}

// Writes into the library's own array, so its code sees the new address without being bound again.
void DynamicLibraryCodeHandle::set_local_section_address(uint64_t section_index, int32_t address) {
    section_addresses_[section_index] = address;
}

}  // namespace recomp::mods
