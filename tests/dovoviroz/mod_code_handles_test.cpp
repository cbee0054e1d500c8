// The two kinds of mod code handle: offline-built libraries (tested on shared libraries the build
// makes, each lacking one export) and code recompiled at load time; the interface version check
// both share with native libraries; and the detail of a call into the game that has no target.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "platform/dynamic_library.h"
#include "recomp/mods/mod_code_handles.h"
#include "recomp/overlays.h"
#include "test_paths.h"
#include "zentrock/context.h"

namespace mod_code_handles_test {

namespace {

using recomp::mods::CodeModLoadError;
using recomp::mods::DynamicLibraryCodeHandle;
using recomp::mods::LiveRecompilerCodeHandle;
using recomp::mods::ModCodeBindings;

std::filesystem::path library_path(const std::string& file_name) {
    return std::filesystem::path(KORVEL_MOD_LIBRARIES) / file_name;
}

// Has nothing to do: the tests compare its address and do not call it.
void game_function(uint8_t*, recomp_context*) {}

// The mod the offline test libraries were built for: four functions, "alpha" and three without
// a name, in two sections; calls into the game are added by the tests that need them.
Zentrock::Context offline_mod_context() {
    Zentrock::Context context;
    context.sections.resize(2);
    // The position is the function's index: a function without a name is looked up in the library
    // as "mod_func_" plus that index, so the last one is "mod_func_3".
    for (const char* name : {"alpha", "", "", ""}) {
        context.functions.emplace_back().name = name;
    }
    return context;
}

// The runtime's bindings for a mod whose first event is number 7.
ModCodeBindings test_bindings() {
    // Non-zero, so a base event index left at zero cannot pass for one that was written.
    return recomp::mods::runtime_code_bindings(7);
}

// The library's own view of one of its variables.
template <typename T>
T* library_variable(const std::string& file_name, const char* name) {
    // Opening a library that the handle has already loaded gives the same loaded image, so this
    // sees what the handle wrote. The result is the address of the exported symbol: a pointer
    // variable needs one dereference, an array is indexed directly.
    auto library = platform::DynamicLibrary::open(library_path(file_name).string());
    return library ? static_cast<T*>(library->symbol(name)) : nullptr;  // stays loaded: the handle holds it
}

TEST(ModApiVersion, OnlyVersionOneIsAcceptedAndOthersAreNamedUnsigned) {
    struct Case {
        int32_t version;
        CodeModLoadError expected;
        const char* detail;
    };
    // -1 means that no version is given and leaves the detail alone. The other refused values are
    // written to it unsigned, so -2 becomes 2^32 - 2 = 4294967294.
    const Case cases[] = {
        {1, CodeModLoadError::Good, "untouched"},
        {-1, CodeModLoadError::NoApiVersion, "untouched"},
        {2, CodeModLoadError::UnsupportedApiVersion, "2"},
        {0, CodeModLoadError::UnsupportedApiVersion, "0"},
        {-2, CodeModLoadError::UnsupportedApiVersion, "4294967294"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::string detail = "untouched";
        EXPECT_EQ(recomp::mods::check_mod_api_version(c.version, detail), c.expected);
        EXPECT_EQ(detail, c.detail);
    }
}

TEST(DynamicLibraryCodeHandle, ALibraryIsUsableOnlyWithEveryFunctionAndDataExport) {
    struct Case {
        const char* file_name;
        bool good;
        int32_t api_version;
    };
    // good() looks at the exports alone, so the libraries of version 2 and -2 are usable here;
    // refusing them is up to check_mod_api_version. The version is reported even when an export is
    // lacking, and is -1 when none can be read.
    const Case cases[] =
        {
            {"whole.offline.so", true, 1},        {"unversioned.offline.so", true, -1},
            {"version2.offline.so", true, 2},     {"version_minus2.offline.so", true, -2},
            {"no_func_3.offline.so", false, 1},    // the unnamed function 3 must be "mod_func_3"
            {"no_sections.offline.so", false, 1},  // only section_addresses missing
            {"absent.offline.so", false, -1},
        };
    Zentrock::Context context = offline_mod_context();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file_name);
        DynamicLibraryCodeHandle handle(library_path(c.file_name), context, test_bindings());
        EXPECT_EQ(handle.good(), c.good);
        EXPECT_EQ(handle.get_api_version(), c.api_version);
    }
}

TEST(DynamicLibraryCodeHandle, TheBindingsAndAddressesAreWrittenIntoTheLibrary) {
    Zentrock::Context context = offline_mod_context();
    DynamicLibraryCodeHandle handle(library_path("whole.offline.so"), context, test_bindings());
    ASSERT_TRUE(handle.good());
    const std::string library = "whole.offline.so";

    EXPECT_EQ(handle.get_base_event_index(), 7u);
    EXPECT_EQ(*library_variable<uint32_t>(library, "base_event_index"), 7u);
    // The library holds a pointer to the game's own address table, not a copy, so the pointers are
    // compared.
    EXPECT_EQ(*library_variable<const int32_t*>(library, "reference_section_addresses"),
              recomp::overlays::base_section_addresses());
    EXPECT_NE(*library_variable<void*>(library, "get_function"), nullptr);

    // Addresses are kept as signed 32-bit values, and 0x81000420 is above INT32_MAX, hence the
    // cast.
    handle.set_local_section_address(1, static_cast<int32_t>(0x81000420));
    EXPECT_EQ(library_variable<int32_t>(library, "section_addresses")[1], static_cast<int32_t>(0x81000420));
    handle.set_imported_function(1, &game_function);
    EXPECT_EQ(library_variable<recomp_func_t*>(library, "imported_funcs")[1], &game_function);
    EXPECT_EQ(std::get<recomp_func_t*>(handle.get_function_handle(3)),
              reinterpret_cast<recomp_func_t*>(library_variable<void>(library, "mod_func_3")));
    EXPECT_EQ(std::get<recomp_func_t*>(handle.get_function_handle(0)),
              reinterpret_cast<recomp_func_t*>(library_variable<void>(library, "alpha")));
}

TEST(DynamicLibraryCodeHandle, CallsIntoTheGameAreBoundInRelocationOrderOrNameTheMissingTarget) {
    // The table ends with the {0, nullptr} entry. It is static, so it is still there if the
    // registration keeps pointing to it.
    static const recomp::overlays::ManualPatchSymbol symbols[] = {{0x8F0000C0, game_function}, {0, nullptr}};
    ASSERT_TRUE(recomp::overlays::register_manual_patch_symbols(symbols));
    auto game_call = [](uint32_t offset) {
        return Zentrock::Reloc{0x80000000, offset, 0, Zentrock::SECTION_ABSOLUTE, Zentrock::R_MIPS_26, true};
    };
    Zentrock::Context context = offline_mod_context();
    // Only the first of these is a call into the game, so it binds slot 0 of
    // reference_symbol_funcs; the others need no game function and do not make the binding fail.
    context.sections[0].relocs = {
        game_call(0x8F0000C0),
        {0x80000004, 0, 0, Zentrock::SECTION_IMPORT, Zentrock::R_MIPS_26, true},  // an import: not the game's
        {0x80000008, 0x10, 0, 1, Zentrock::R_MIPS_26, false},                     // a call inside the mod
    };
    DynamicLibraryCodeHandle handle(library_path("whole.offline.so"), context, test_bindings());
    ASSERT_TRUE(handle.good());
    std::string detail;
    EXPECT_EQ(handle.populate_reference_symbols(context, detail), CodeModLoadError::Good);
    EXPECT_EQ(library_variable<recomp_func_t*>("whole.offline.so", "reference_symbol_funcs")[0], &game_function);

    // No symbol is registered for 0x1A0, so binding now fails although the call in section 0 still
    // has its target. The detail gives the section in hexadecimal, where fffe is SECTION_ABSOLUTE.
    context.sections[1].relocs = {game_call(0x1A0)};
    EXPECT_EQ(handle.populate_reference_symbols(context, detail), CodeModLoadError::ReferenceSymbolNotFound);
    EXPECT_EQ(detail, "section: fffe func offset: 0x1a0");
}

TEST(LiveRecompilerCodeHandle, CodeWithoutFunctionsIsUsableAtVersionOne) {
    Zentrock::Context context;
    // There is no library to ask for a version, so the handle reports 1, the one version
    // check_mod_api_version accepts.
    LiveRecompilerCodeHandle handle(context, test_bindings(), {}, {}, {}, false);
    EXPECT_TRUE(handle.good());
    EXPECT_EQ(handle.get_api_version(), 1);
    EXPECT_EQ(handle.get_base_event_index(), 7u);
    std::string detail;
    EXPECT_EQ(handle.populate_reference_symbols(context, detail), CodeModLoadError::Good);
}

TEST(LiveRecompilerCodeHandle, EveryFunctionGetsAHostEntry) {
    Zentrock::Context context;
    context.sections.emplace_back().vram = 0x80000000;
    context.sections[0].size = 16;
    for (uint32_t i = 0; i < 2; ++i) {
        Zentrock::Function& function = context.functions.emplace_back();
        // Two functions of two words, 8 bytes each, fill the 16-byte section: they start at
        // 0x80000000 and 0x80000008.
        function.vram = 0x80000000 + 8 * i;
        function.rom_offset = 8 * i;
        function.words = {0x0800E003, 0x00000000};  // jr ra; nop (stored big-endian)
    }
    LiveRecompilerCodeHandle handle(context, test_bindings(), {}, {}, {}, false);
    ASSERT_TRUE(handle.good());
    EXPECT_NE(std::get<recomp_func_t*>(handle.get_function_handle(0)), nullptr);
    // The two functions have the same code, yet each index must lead to its own entry.
    EXPECT_NE(std::get<recomp_func_t*>(handle.get_function_handle(1)),
              std::get<recomp_func_t*>(handle.get_function_handle(0)));
}

TEST(ModCodeHandles, TheMissingTargetDetailIsLowerCaseHexadecimal) {
    // Neither number is padded: section 0 prints as 0, and the offset gets a 0x prefix that the
    // section lacks.
    EXPECT_EQ(recomp::mods::missing_reference_detail(0xFFFE, 0x1A0), "section: fffe func offset: 0x1a0");
    EXPECT_EQ(recomp::mods::missing_reference_detail(0, 0xABCDEF0), "section: 0 func offset: 0xabcdef0");
}

}  // namespace

}  // namespace mod_code_handles_test
