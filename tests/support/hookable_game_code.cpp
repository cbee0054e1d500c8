/*
 * Keeps two forms of one small game: MIPS words for a cartridge image, and host functions that
 * give the same v0. The object from tables() joins them by listing each host function at the
 * section offset where its MIPS code is written. Registration hands that object to the runtime,
 * while native_function searches it directly and so works without registration. An offset changed
 * in one form must change in the other and in the relocations.
 */
#include "support/hookable_game_code.h"

#include <array>
#include <vector>

#include "recomp/overlays.h"
#include "support/kept_whole.h"
#include "support/mips_assembler.h"

// Every call reaches the entry a jump is written at (each routine's address is kept in the table
// below).
#define HOOKABLE __attribute__((KORVEL_KEPT_WHOLE, aligned(16), section(".text.korvel_hookable_game_code")))

namespace test_support::hookable {
namespace {

using namespace test_support::mips;
using recomp::overlays::FunctionTableEntry;
using recomp::overlays::RelocEntry;
using recomp::overlays::SectionTableEntry;

// A 32-bit result sits sign-extended in a 64-bit MIPS register: 0x80000680 becomes
// 0xFFFFFFFF80000680. The parameter type drops a carry out of bit 31.
int64_t sign_extend(uint32_t word) {
    return static_cast<int32_t>(word);
}

// The console address of `offset` in the relocated section where it is loaded now.
int64_t relocated_word(uint32_t offset) {
    return sign_extend(static_cast<uint32_t>(recomp::overlays::base_section_addresses()[relocated_index]) + offset);
}

HOOKABLE void native_add_offset(uint8_t*, recomp_context* ctx) {
    ctx->r2 = sign_extend(ctx->r4 + 0x100);
}

HOOKABLE void native_call_add(uint8_t* rdram, recomp_context* ctx) {
    // The callee is looked up by console address at each call, not named directly, so the function
    // the runtime currently holds for that address is the one that runs.
    recomp::overlays::get_function(add_offset)(rdram, ctx);
    ctx->r2 = sign_extend(ctx->r2 + 0x20);
}

HOOKABLE void native_size_unknown(uint8_t*, recomp_context* ctx) {
    ctx->r2 = sign_extend(ctx->r4 + 0x300);
}
HOOKABLE void native_first_address(uint8_t*, recomp_context* ctx) {
    ctx->r2 = relocated_word(0x80);
}
HOOKABLE void native_second_address(uint8_t*, recomp_context* ctx) {
    ctx->r2 = relocated_word(0x90);
}
HOOKABLE void native_third_address(uint8_t*, recomp_context* ctx) {
    ctx->r2 = relocated_word(0xA0);
}

uint16_t high_half(uint32_t address) {
    // addiu sign-extends its immediate, so a low half of 0x8000 or more subtracts; adding 0x8000
    // first makes up for that. 0x80008000 splits into 0x8001 and 0x8000, and 0x80010000 - 0x8000
    // gives it back.
    return static_cast<uint16_t>((address + 0x8000) >> 16);
}
uint16_t low_half(uint32_t address) {
    return static_cast<uint16_t>(address);
}

// lui v0, %hi(word); addiu v0, v0, %lo(word); jr ra; nop
std::vector<uint32_t> address_code(uint32_t word) {
    return {i_type(op_lui, zero, v0, high_half(word)), i_type(op_addiu, v0, v0, low_half(word)), jr_ra, nop};
}

struct CodeAt {
    uint32_t rom;
    std::vector<uint32_t> words;
};

// The word after a jump runs before the jump takes effect, so the addiu behind jr_ra still sets
// v0. call_add saves ra in a 0x18-byte frame (0xFFE8 is -0x18) because jal overwrites it.
std::vector<CodeAt> hookable_code() {
    return {
        {calls_rom + 0x00, {jr_ra, i_type(op_addiu, a0, v0, 0x100)}},
        {calls_rom + 0x10,
         {i_type(op_addiu, sp, sp, 0xFFE8), i_type(op_sw, sp, ra, 0x14), jump(op_jal, add_offset), nop,
          i_type(op_lw, sp, ra, 0x14), i_type(op_addiu, sp, sp, 0x18), jr_ra, i_type(op_addiu, v0, v0, 0x20)}},
        {calls_rom + 0x30, {jr_ra, i_type(op_addiu, a0, v0, 0x300)}},
        {relocated_rom + 0x00, address_code(relocated_ram + 0x80)},
        {relocated_rom + 0x10, {relocated_ram + 0x80}},
        {relocated_rom + 0x20, address_code(relocated_ram + 0x90)},
        {relocated_rom + 0x30, {relocated_ram + 0x90}},
        {relocated_rom + 0x40, address_code(relocated_ram + 0xA0)},
    };
}

constexpr uint8_t r_mips_32 = 2;
constexpr uint8_t r_mips_hi16 = 5;
constexpr uint8_t r_mips_lo16 = 6;
constexpr auto relocated = static_cast<uint16_t>(relocated_index);

// The section entries point into the arrays beside them, so the object must stay where it was
// built: a copy's entries would still refer to the first object's arrays.
struct HookableSections {
    std::array<FunctionTableEntry, 3> calls_funcs = {{
        {native_add_offset, 0x00, 0x08},
        {native_call_add, 0x10, 0x20},
        {native_size_unknown, 0x30, 0},
    }};
    std::array<FunctionTableEntry, 3> relocated_funcs = {{
        {native_first_address, 0x00, relocated_function_size},
        {native_second_address, 0x20, relocated_function_size},
        {native_third_address, 0x40, relocated_function_size},
    }};
    // Each row gives the offset of a word to patch and the section offset it names. Both halves of
    // a lui/addiu pair share one target; the address words at 0x10 and 0x30 take a single 32-bit
    // row.
    std::array<RelocEntry, 8> relocated_relocs = {{
        {0x00, 0x80, relocated, r_mips_hi16},
        {0x04, 0x80, relocated, r_mips_lo16},
        {0x10, 0x80, relocated, r_mips_32},
        {0x20, 0x90, relocated, r_mips_hi16},
        {0x24, 0x90, relocated, r_mips_lo16},
        {0x30, 0x90, relocated, r_mips_32},
        {0x40, 0xA0, relocated, r_mips_hi16},
        {0x44, 0xA0, relocated, r_mips_lo16},
    }};
    std::array<SectionTableEntry, 2> sections = {{
        {calls_rom, calls_ram, 0x40, calls_funcs.data(), calls_funcs.size(), nullptr, 0, 0},
        {relocated_rom, relocated_ram, 0x100, relocated_funcs.data(), relocated_funcs.size(), relocated_relocs.data(),
         relocated_relocs.size(), relocated_index},
    }};
    std::array<uint32_t, 1> no_overlays = {recomp::overlays::no_address};
};

HookableSections& tables() {
    static HookableSections sections;
    return sections;
}

}  // namespace

void register_hookable_sections() {
    HookableSections& sections = tables();
    recomp::overlays::register_overlays({sections.sections.data(), sections.sections.size(), sections.sections.size()},
                                        {sections.no_overlays.data(), sections.no_overlays.size()});
}

void unregister_hookable_sections() {
    recomp::overlays::register_overlays({nullptr, 0, 0}, {nullptr, 0});
}

// The image must reach at least 0x1250, where the last function's four words end (0x1240 + 16).
// Bytes between the listed pieces are left as they were.
void write_hookable_code(std::span<uint8_t> image) {
    for (const CodeAt& code : hookable_code()) {
        for (std::size_t i = 0; i < code.words.size(); ++i) {
            const uint32_t word = code.words[i];
            const std::size_t at = code.rom + 4 * i;
            image[at] = static_cast<uint8_t>(word >> 24);
            image[at + 1] = static_cast<uint8_t>(word >> 16);
            image[at + 2] = static_cast<uint8_t>(word >> 8);
            image[at + 3] = static_cast<uint8_t>(word);
        }
    }
}

recomp_func_t* native_function(uint32_t address) {
    for (const SectionTableEntry& section : tables().sections) {
        for (std::size_t i = 0; i < section.num_funcs; ++i) {
            // Only an exact entry at the section's listed address matches, wherever the section is
            // loaded: 0x80000450 finds native_call_add, 0x80000454 gives null.
            if (section.ram_addr + section.funcs[i].offset == address) {
                return section.funcs[i].func;
            }
        }
    }
    return nullptr;
}

}  // namespace test_support::hookable
