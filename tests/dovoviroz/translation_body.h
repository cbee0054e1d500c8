/*
 * Turns MIPS instructions written as function calls into 32-bit words at compile time and
 * assembles them into a Context that the code under test can read. The encoders give plain host
 * integers, which a test lists in a vector and hands to CodeBody. CodeBody stores them in the
 * console's big-endian order, both in the section's bytes and in the function's own words.
 * Branches need their own address, so at() supplies it from the word's index, counted from the
 * start of the section.
 */
#pragma once
// Small hand-assembled functions for the tests of function translation and of the generators
// it drives: instruction encoders, and a context of one relocatable section at 0x80001000 that
// holds them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zentrock/context.h"

namespace translation_body {

using namespace Zentrock;

// Registers and the instructions the functions below use, assembled as on the console.
constexpr uint32_t zero = 0, v0 = 2, a0 = 4, a1 = 5, t0 = 8, t1 = 9, t2 = 10, t9 = 25, sp = 29, ra = 31;

// Only imm is masked, so a negative value passed as unsigned works: addiu(sp, sp, -24) gives
// 0x27BDFFE8. The opcode must be below 64 and the registers below 32, or they spill into
// neighbouring fields.
constexpr uint32_t immediate(uint32_t opcode, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (opcode << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
constexpr uint32_t special(uint32_t function, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | function;
}
constexpr uint32_t cop1(uint32_t format, uint32_t ft, uint32_t fs, uint32_t fd, uint32_t function) {
    return (17u << 26) | (format << 21) | (ft << 16) | (fs << 11) | (fd << 6) | function;
}
// Counts in instructions from the one after the branch, the delay slot. A branch at 0x80001010
// back to 0x80001000 gives 0x3FFFFFFB after the unsigned division; immediate() keeps the low 16
// bits, 0xFFFB, which is -5.
constexpr uint32_t branch_offset(uint32_t at, uint32_t target) {
    return (target - (at + 4)) / 4;
}

constexpr uint32_t nop = 0;
constexpr uint32_t lui(uint32_t rt, uint32_t imm) {
    return immediate(15, 0, rt, imm);
}
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, uint32_t imm) {
    return immediate(9, rs, rt, imm);
}
constexpr uint32_t lw(uint32_t rt, uint32_t offset, uint32_t rs) {
    return immediate(35, rs, rt, offset);
}
constexpr uint32_t sw(uint32_t rt, uint32_t offset, uint32_t rs) {
    return immediate(43, rs, rt, offset);
}
constexpr uint32_t ldc1(uint32_t ft, uint32_t offset, uint32_t rs) {
    return immediate(53, rs, ft, offset);
}
constexpr uint32_t sdc1(uint32_t ft, uint32_t offset, uint32_t rs) {
    return immediate(61, rs, ft, offset);
}
constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) {
    return special(0, 0, rt, rd, sa);
}
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) {
    return special(33, rs, rt, rd);
}
constexpr uint32_t mult(uint32_t rs, uint32_t rt) {
    return special(24, rs, rt, 0);
}
constexpr uint32_t jr(uint32_t rs) {
    return special(8, rs, 0, 0);
}
constexpr uint32_t jalr(uint32_t rd, uint32_t rs) {
    return special(9, rs, 0, rd);
}
constexpr uint32_t syscall_ = special(12, 0, 0, 0);
constexpr uint32_t break_ = special(13, 0, 0, 0);
constexpr uint32_t sync_ = special(15, 0, 0, 0);
constexpr uint32_t teq(uint32_t rs, uint32_t rt) {
    return special(52, rs, rt, 0);
}
// The instruction holds 26 bits of the word address, and the processor takes the top four bits
// from the address of the delay slot. A jump to 0x80001100 is encoded as 0x08000440.
constexpr uint32_t j(uint32_t target) {
    return (2u << 26) | ((target >> 2) & 0x03FFFFFF);
}
constexpr uint32_t jal(uint32_t target) {
    return (3u << 26) | ((target >> 2) & 0x03FFFFFF);
}
constexpr uint32_t beq(uint32_t rs, uint32_t rt, uint32_t at, uint32_t target) {
    return immediate(4, rs, rt, branch_offset(at, target));
}
// The "likely" form: the delay slot runs only if the branch is taken.
constexpr uint32_t beql(uint32_t rs, uint32_t rt, uint32_t at, uint32_t target) {
    return immediate(20, rs, rt, branch_offset(at, target));
}
// This opcode has no second register; the rt field selects the kind of branch instead, 17 here and
// 19 for the likely form below. Both write the return address to ra.
constexpr uint32_t bgezal(uint32_t rs, uint32_t at, uint32_t target) {
    return immediate(1, rs, 17, branch_offset(at, target));
}
constexpr uint32_t bgezall(uint32_t rs, uint32_t at, uint32_t target) {
    return immediate(1, rs, 19, branch_offset(at, target));
}
constexpr uint32_t b(uint32_t at, uint32_t target) {
    return beq(zero, zero, at, target);
}
// Here 8 in the rs field marks a branch on the floating-point condition, and 3 in the rt field
// means "if true" together with "likely".
constexpr uint32_t bc1tl(uint32_t at, uint32_t target) {
    return immediate(17, 8, 3, branch_offset(at, target));
}
constexpr uint32_t mfc0(uint32_t rt, uint32_t rd) {
    return (16u << 26) | (rt << 16) | (rd << 11);
}
constexpr uint32_t mtc0(uint32_t rt, uint32_t rd) {
    return (16u << 26) | (4u << 21) | (rt << 16) | (rd << 11);
}
constexpr uint32_t cfc1(uint32_t rt, uint32_t fs) {
    return (17u << 26) | (2u << 21) | (rt << 16) | (fs << 11);
}
constexpr uint32_t ctc1(uint32_t rt, uint32_t fs) {
    return (17u << 26) | (6u << 21) | (rt << 16) | (fs << 11);
}
constexpr uint32_t add_s(uint32_t fd, uint32_t fs, uint32_t ft) {
    return cop1(16, ft, fs, fd, 0);
}
// Format 17 is double, where add_s uses 16 for single. The result goes to the condition flag, so
// the fd field stays 0.
constexpr uint32_t c_eq_d(uint32_t fs, uint32_t ft) {
    return cop1(17, ft, fs, 0, 50);
}

constexpr uint32_t f_vram = 0x80001000;
// Leaves 0x100 bytes, or 64 instructions, for a function at f_vram before it would run into one
// placed here.
constexpr uint32_t g_vram = 0x80001100;
inline uint32_t at(std::size_t index) {
    return f_vram + static_cast<uint32_t>(4 * index);
}

// One relocatable section from 0x80001000 holding the functions and data placed in it; the
// section grows to cover what is placed, and rom_bytes holds its contents.
class CodeBody {
public:
    CodeBody() {
        Section& section = context.sections.emplace_back();
        section.vram = f_vram;
        section.relocatable = true;
        section.name = "code";
    }

    // The returned index is the position in context.functions. The vram must not be below f_vram,
    // since the offset is an unsigned difference. A second function at the same address is added
    // to that address's list and overwrites the bytes there.
    std::size_t add_function(const std::string& name, uint32_t vram, const std::vector<uint32_t>& code) {
        std::size_t index = context.functions.size();
        Function& function = context.functions.emplace_back();
        function.name = name;
        function.vram = vram;
        function.rom_offset = vram - f_vram;
        for (std::size_t i = 0; i < code.size(); ++i) {
            place(vram + static_cast<uint32_t>(4 * i), code[i]);
            function.words.push_back(__builtin_bswap32(code[i]));
        }
        context.function_indices_by_vram[vram].push_back(index);
        return index;
    }

    void add_data(uint32_t vram, const std::vector<uint32_t>& words) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            place(vram + static_cast<uint32_t>(4 * i), words[i]);
        }
    }

    // The instruction index counts from the start of the section, not of a function: index 64 is
    // the first instruction at g_vram. The last value is a symbol index for imports and events and
    // a section offset otherwise.
    void add_reloc(std::size_t instruction, uint8_t type, uint16_t target_section, uint32_t offset_or_symbol,
                   bool is_reference) {
        Reloc reloc;
        reloc.vram = at(instruction);
        reloc.type = type;
        reloc.target_section = target_section;
        reloc.is_reference = is_reference;
        if (target_section == SECTION_IMPORT || target_section == SECTION_EVENT) {
            reloc.symbol_index = offset_or_symbol;
        } else {
            reloc.target_section_offset = offset_or_symbol;
        }
        context.sections[0].relocs.push_back(reloc);
    }

    Context context;

private:
    // Grows the bytes as needed and fills gaps with zeros, which read as nop. A first word at
    // f_vram + 8 makes the section 12 bytes long. The most significant byte goes first.
    void place(uint32_t vram, uint32_t word) {
        std::size_t offset = vram - f_vram;
        if (context.rom_bytes.size() < offset + 4) {
            context.rom_bytes.resize(offset + 4);
        }
        for (int byte = 0; byte < 4; ++byte) {
            context.rom_bytes[offset + byte] = static_cast<uint8_t>(word >> (24 - 8 * byte));
        }
        context.sections[0].size = static_cast<uint32_t>(context.rom_bytes.size());
    }
};

}  // namespace translation_body
