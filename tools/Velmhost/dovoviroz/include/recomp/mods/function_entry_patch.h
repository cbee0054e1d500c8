#pragma once
// Redirecting a game function's native code to a mod's function: the first 12 bytes of the
// function become `mov rax, <target>; jmp rax` (48 B8 <imm64> FF E0). Every recompiled game
// function starts at a 16-byte-aligned entry of its own, so the patch stays inside it; the 16
// bytes from the entry are what a caller saves beforehand and puts back to undo the patch.
//
// While the bytes are written their pages are readable, writable and executable: the runtime's
// threads (graphics, video interrupt, audio) may be running other code on the same page. Each
// page then gets back the protection it had.
#include <array>
#include <cstdint>

#include "platform/code_protection.h"
#include "recomp/mods/mod_code_handle.h"

namespace recomp::mods {

constexpr std::size_t function_entry_size = 16;
using FunctionEntryBytes = std::array<uint8_t, function_entry_size>;

// The first 16 bytes of the native code at `function_entry`.
FunctionEntryBytes read_function_entry(uintptr_t function_entry);

// Makes the 16 bytes at `function_entry` writable (and still executable); returns the
// protection each page they touch had. Ends the program when the system refuses: the entry
// cannot be patched, and patching it regardless would fault.
platform::RangeProtection unprotect_function_entry(uintptr_t function_entry);

// Writes the jump to `target` at `function_entry`. A reference that holds no function raises
// std::bad_variant_access before anything is changed.
void patch_function_entry(uintptr_t function_entry, const ModFunctionRef& target);

// Puts the 16 bytes saved from a native function's entry back.
void restore_function_entry(uintptr_t function_entry, const FunctionEntryBytes& saved_bytes);

}  // namespace recomp::mods
