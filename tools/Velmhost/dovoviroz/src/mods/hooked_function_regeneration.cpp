// Recompiling hooked game functions with their hook calls, at the end of a load (after every
// mod is linked), on the Game Start Thread before game code runs.
#include "recomp/mods/hooked_function_regeneration.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "recomp/mods/mod_code_handles.h"
#include "recomp/overlays.h"
#include "zentrock/context.h"

namespace recomp::mods {
namespace {

// The runtime's table one pass reads: the game's sections or the patch sections.
struct SectionSource {
    uint32_t (*ram_address)(std::size_t position);
    std::span<const overlays::RelocEntry> (*relocs)(std::size_t position);
    bool (*find_function)(std::size_t position, uint32_t offset, overlays::FunctionTableEntry& out);
};

constexpr SectionSource game_sections{overlays::get_section_ram_address, overlays::get_section_relocs,
                                      overlays::find_section_function};
constexpr SectionSource patch_sections{overlays::get_patch_section_ram_address, overlays::get_patch_section_relocs,
                                       overlays::find_patch_section_function};

// "<error text>:section: 0x<rom> func: 0x<vram>", the address without leading zeros, the
// function's padded to 8 digits.
ModLoadFailure hook_failure(CodeModLoadError error, const HookedBaseFunction& hooked) {
    char place[48];
    std::snprintf(place, sizeof(place), "section: 0x%x func: 0x%08x", hooked.section_rom, hooked.function_vram);
    return {"", ModLoadError::FailedToLoadCode, code_mod_load_error_to_string(error) + ":" + place};
}

ModLoadFailure internal_failure() {
    return {"", ModLoadError::FailedToLoadCode, code_mod_load_error_to_string(CodeModLoadError::InternalError)};
}

// Walks the sorted list, remembering the section and function of the previous entry: each
// section and each function is looked up once, the hooks of one function go to one index.
class Collector {
public:
    Collector(const SectionSource& source, const SectionAddressMap& positions, const BasePatchedLookup* base_patched,
              HookedFunctionCollection& collection)
        : source_(source), positions_(positions), base_patched_(base_patched), collection_(collection) {}

    std::vector<ModLoadFailure> collect(const std::vector<HookedBaseFunction>& hooked) {
        const HookedBaseFunction* previous = nullptr;
        for (const HookedBaseFunction& entry : hooked) {
            const bool new_section = previous == nullptr || entry.section_rom != previous->section_rom;
            if (new_section && !begin_section(entry.section_rom)) {
                return {hook_failure(CodeModLoadError::HookedFunctionNotFound, entry)};
            }
            if (new_section || entry.function_vram != previous->function_vram) {
                if (CodeModLoadError error = take_function(entry.function_vram); error != CodeModLoadError::Good) {
                    return {hook_failure(error, entry)};
                }
            }
            record_hook(entry);
            previous = &entry;
        }
        return {};
    }

private:
    bool begin_section(uint32_t section_rom) {
        auto found = positions_.find(section_rom);
        if (found == positions_.end()) {
            return false;
        }
        position_ = found->second;
        ram_address_ = source_.ram_address(position_);
        relocs_ = source_.relocs(position_);
        reloc_cursor_ = 0;
        collection_.sections.push_back({section_rom, ram_address_, static_cast<uint16_t>(position_),
                                        collection_.functions.size(), collection_.relocs.size(), !relocs_.empty()});
        return true;
    }

    CodeModLoadError take_function(uint32_t vram) {
        overlays::FunctionTableEntry function{};
        if (!source_.find_function(position_, vram - ram_address_, function)) {
            return CodeModLoadError::HookedFunctionNotFound;
        }
        if (function.size == 0) {
            return CodeModLoadError::FunctionNotHookable;
        }
        patch_location_.reset();
        if (base_patched_ != nullptr) {
            if (auto patched = base_patched_->find(function.func); patched != base_patched_->end()) {
                patch_location_ = patched->second;
                return CodeModLoadError::Good;  // its patch function is recompiled instead
            }
        }
        collection_.functions.push_back({function.offset, function.size});
        collection_.redirected_functions.push_back(function.func);
        take_relocs_of(function);
        return CodeModLoadError::Good;
    }

    // The section's relocations are in ascending offset order and its functions come in
    // ascending address order: each function takes those inside its byte range.
    void take_relocs_of(const overlays::FunctionTableEntry& function) {
        const uint64_t end = uint64_t{function.offset} + function.size;
        while (reloc_cursor_ < relocs_.size() && relocs_[reloc_cursor_].offset < function.offset) {
            ++reloc_cursor_;
        }
        for (; reloc_cursor_ < relocs_.size() && relocs_[reloc_cursor_].offset < end; ++reloc_cursor_) {
            const overlays::RelocEntry& reloc = relocs_[reloc_cursor_];
            collection_.relocs.push_back({reloc.offset, reloc.target_section, reloc.target_section_offset, reloc.type});
        }
    }

    void record_hook(const HookedBaseFunction& entry) {
        if (patch_location_) {
            collection_.patched_hooks.push_back({patch_location_->first, patch_location_->second, entry});
            return;
        }
        HookSlotsByFunctionIndex& hooks = entry.at_return ? collection_.return_hooks : collection_.entry_hooks;
        hooks[collection_.functions.size() - 1] = entry.slot_index;
    }

    const SectionSource& source_;
    const SectionAddressMap& positions_;
    const BasePatchedLookup* base_patched_;
    HookedFunctionCollection& collection_;
    std::size_t position_ = 0;
    uint32_t ram_address_ = 0;
    std::span<const overlays::RelocEntry> relocs_;
    std::size_t reloc_cursor_ = 0;
    std::optional<std::pair<std::size_t, std::size_t>> patch_location_;  // of the current function
};

// The patch function of every patched hook, as an entry of the patch pass, in the same order
// as the game pass's list.
std::vector<HookedBaseFunction> patch_function_entries(const std::vector<PatchedHook>& patched_hooks) {
    std::vector<HookedBaseFunction> entries;
    for (const PatchedHook& patched : patched_hooks) {
        const overlays::FunctionTableEntry* function =
            overlays::get_patch_section_function(patched.patch_section, patched.patch_function);
        entries.push_back({overlays::get_patch_section_rom_address(patched.patch_section),
                           overlays::get_patch_section_ram_address(patched.patch_section) + function->offset,
                           patched.hook.at_return, patched.hook.slot_index});
    }
    std::sort(entries.begin(), entries.end(), [](const HookedBaseFunction& a, const HookedBaseFunction& b) {
        return std::tie(a.section_rom, a.function_vram) < std::tie(b.section_rom, b.function_vram);
    });
    return entries;
}

// The words of a function as stored (big-endian MIPS code read as host words); none when its
// bytes do not all lie in the image.
std::vector<uint32_t> stored_words(std::span<const uint8_t> image, uint32_t rom_offset, uint32_t size) {
    const std::size_t count = size / 4;
    if (rom_offset > image.size() || count * 4 > image.size() - rom_offset) {
        return {};
    }
    std::vector<uint32_t> words(count);
    std::memcpy(words.data(), image.data() + rom_offset, count * 4);
    return words;
}

}  // namespace

std::vector<ModLoadFailure> collect_hooked_base_functions(const std::vector<HookedBaseFunction>& hooked,
                                                          const SectionAddressMap& section_addresses,
                                                          const BasePatchedLookup& base_patched,
                                                          HookedFunctionCollection& collection) {
    return Collector(game_sections, section_addresses, &base_patched, collection).collect(hooked);
}

std::vector<ModLoadFailure> collect_hooked_patch_functions(const std::vector<HookedBaseFunction>& hooked,
                                                           const SectionAddressMap& patch_section_addresses,
                                                           HookedFunctionCollection& collection) {
    return Collector(patch_sections, patch_section_addresses, nullptr, collection).collect(hooked);
}

Zentrock::Context build_regenerated_context(const HookedFunctionCollection& collection,
                                            std::span<const uint8_t> image) {
    Zentrock::Context context;
    context.rom_bytes.assign(image.begin(), image.end());
    context.treat_ref_sections_relocatable = true;
    context.always_lookup_calls = true;
    context.functions_of_section.resize(collection.sections.size());
    for (std::size_t i = 0; i < collection.sections.size(); ++i) {
        const RegeneratedSection& collected = collection.sections[i];
        const bool last = i + 1 == collection.sections.size();
        const std::size_t functions_end =
            last ? collection.functions.size() : collection.sections[i + 1].first_function;
        const std::size_t relocs_end = last ? collection.relocs.size() : collection.sections[i + 1].first_reloc;

        Zentrock::Section& section = context.sections.emplace_back();
        section.rom_offset = collected.rom_address;
        section.vram = collected.ram_address;
        section.name = "patch_section_" + std::to_string(i);
        section.relocatable = collected.relocatable;
        for (std::size_t r = collected.first_reloc; r < relocs_end; ++r) {
            const RegeneratedReloc& reloc = collection.relocs[r];
            const auto target_section = static_cast<uint16_t>(reloc.target_section);
            section.relocs.push_back({collected.ram_address + reloc.offset, reloc.target_section_offset,
                                      target_section == Zentrock::SECTION_EVENT ? reloc.target_section_offset : 0,
                                      target_section, static_cast<uint8_t>(reloc.type), true});
        }
        for (std::size_t n = collected.first_function; n < functions_end; ++n) {
            const RegeneratedFunction& collected_function = collection.functions[n];
            Zentrock::Function& function = context.functions.emplace_back();
            function.vram = collected.ram_address + collected_function.offset;
            function.rom_offset = collected.rom_address + collected_function.offset;
            function.words = stored_words(image, function.rom_offset, collected_function.size);
            function.name = "patch_function_" + std::to_string(n);
            function.section_index = static_cast<uint16_t>(i);
            context.function_indices_by_vram[function.vram].push_back(n);
            context.functions_of_section[i].push_back(n);
        }
    }
    return context;
}

RegeneratedCode create_regenerated_code_handle(const HookedFunctionCollection& collection,
                                               std::span<const uint8_t> image) {
    const Zentrock::Context context = build_regenerated_context(collection, image);
    for (std::size_t n = 0; n < context.functions.size(); ++n) {
        if (context.functions[n].words.size() != collection.functions[n].size / 4) {
            return {};  // its code is not in the image
        }
    }
    std::vector<uint64_t> runtime_section_indices;
    for (const RegeneratedSection& section : collection.sections) {
        runtime_section_indices.push_back(section.runtime_index);
    }
    auto handle =
        std::make_unique<LiveRecompilerCodeHandle>(context, runtime_code_bindings(0), collection.entry_hooks,
                                                   collection.return_hooks, std::move(runtime_section_indices), true);
    std::string detail;
    if (!handle->good() || handle->populate_reference_symbols(context, detail) != CodeModLoadError::Good) {
        return {};
    }
    RegeneratedCode code(std::move(handle));
    for (std::size_t n = 0; n < collection.redirected_functions.size(); ++n) {
        code.redirect(collection.redirected_functions[n], n);
    }
    return code;
}

// Both passes. A pass's earlier code goes (its entries back) before its new code is written, so
// the bytes a new jump saves are the function's own. When the patch pass fails after the game
// pass redirected its functions, the game pass's code goes too: the failed load clears the hook
// slots that code calls, so each hooked function runs its own code again. (Left in place, those
// jumps led into code whose hook slots were gone, or, when the patch code could not be built,
// into the freed game-pass code.)
std::vector<ModLoadFailure> ModContext::regenerate_hooked_functions(const std::vector<HookedBaseFunction>& hooked,
                                                                    const SectionAddressMap& section_addresses,
                                                                    const BasePatchedLookup& base_patched,
                                                                    std::span<const uint8_t> code_image) {
    HookedFunctionCollection base;
    if (auto failures = collect_hooked_base_functions(hooked, section_addresses, base_patched, base);
        !failures.empty()) {
        return failures;
    }
    if (!base.functions.empty()) {
        regenerated_code_handle.reset();
        regenerated_code_handle = create_regenerated_code_handle(base, code_image);
        if (!regenerated_code_handle) {
            return {internal_failure()};
        }
    }
    if (base.patched_hooks.empty()) {
        return {};
    }

    const SectionAddressMap patch_section_addresses = overlays::get_patch_section_map();
    HookedFunctionCollection patch;
    std::vector<ModLoadFailure> failures =
        collect_hooked_patch_functions(patch_function_entries(base.patched_hooks), patch_section_addresses, patch);
    if (failures.empty()) {
        regenerated_patch_code_handle.reset();
        regenerated_patch_code_handle = create_regenerated_code_handle(patch, overlays::get_patch_data_span());
        if (!regenerated_patch_code_handle) {
            failures.push_back(internal_failure());
        }
    }
    if (!failures.empty()) {
        regenerated_patch_code_handle.reset();
        regenerated_code_handle.reset();
    }
    return failures;
}

}  // namespace recomp::mods
