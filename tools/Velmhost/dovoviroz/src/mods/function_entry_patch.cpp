/*
 * Redirects a compiled x86-64 function by overwriting the start of its machine code with an
 * absolute jump, and later puts the saved bytes back. Patching saves nothing itself, so a caller
 * must read the entry bytes before the first patch to be able to restore them. Both writes take
 * the same path: unprotect, copy, reprotect.
 */
#include "recomp/mods/function_entry_patch.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "osrt/errors.h"

namespace recomp::mods {
namespace {

constexpr std::size_t jump_size = 12;

// Using jmp rather than call leaves the caller's return address on the stack, so the target
// returns straight to the caller.
std::array<uint8_t, jump_size> jump_to(recomp_func_t* target) {
    const uint64_t address = reinterpret_cast<uint64_t>(target);
    std::array<uint8_t, jump_size> jump{0x48, 0xB8};  // mov rax, imm64
    for (std::size_t i = 0; i < sizeof(address); ++i) {
        // Lowest byte first, as the immediate is little-endian: 0x1122334455667788 puts 0x88 in
        // jump[2] and 0x11 in jump[9].
        jump[2 + i] = static_cast<uint8_t>(address >> (8 * i));
    }
    jump[10] = 0xFF;  // jmp rax
    jump[11] = 0xE0;
    return jump;
}

// Writes `bytes` at the entry with its pages writable for the time of the copy.
void write_function_entry(uintptr_t function_entry, std::span<const uint8_t> bytes) {
    const platform::RangeProtection previous = unprotect_function_entry(function_entry);
    std::memcpy(reinterpret_cast<void*>(function_entry), bytes.data(), bytes.size());
    // A failure here is only reported, because the new bytes are already in place.
    if (!platform::restore_protection(previous)) {
        std::fprintf(stderr, "Could not give the code at 0x%jx its protection back\n",
                     static_cast<uintmax_t>(function_entry));
    }
}

}  // namespace

FunctionEntryBytes read_function_entry(uintptr_t function_entry) {
    FunctionEntryBytes bytes;
    std::memcpy(bytes.data(), reinterpret_cast<const void*>(function_entry), bytes.size());
    return bytes;
}

platform::RangeProtection unprotect_function_entry(uintptr_t function_entry) {
    // No write may exceed function_entry_size, the 12-byte jump included.
    std::optional<platform::RangeProtection> previous =
        platform::make_writable_executable(reinterpret_cast<const void*>(function_entry), function_entry_size);
    if (!previous) {
        std::fprintf(stderr, "Could not make the code at 0x%jx writable\n", static_cast<uintmax_t>(function_entry));
        osrt::quick_exit_with_location(__FILE__, __LINE__, __func__, 1);
    }
    return *previous;
}

void patch_function_entry(uintptr_t function_entry, const ModFunctionRef& target) {
    const std::array<uint8_t, jump_size> jump = jump_to(std::get<recomp_func_t*>(target));
    write_function_entry(function_entry, jump);
}

void restore_function_entry(uintptr_t function_entry, const FunctionEntryBytes& saved_bytes) {
    write_function_entry(function_entry, saved_bytes);
}

}  // namespace recomp::mods
