// Jump-table analysis: the register-tracking step and Context::analyze_function, which runs it
// over a function and reads each table's entries from the context's rom bytes.
#include "zentrock/function_analysis.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "zentrock/context.h"

namespace Zentrock {
namespace {

// Stack offsets from 0 to 32764 give at most 8192 word slots.
bool check_stack_offset(const Instruction& instruction, const char* access) {
    int32_t offset = instruction.signed_imm16();
    if (offset % 4 != 0) {
        fmt::print(stderr, "Invalid alignment on offset for {} stack: {}\n", access, offset);
        return false;
    }
    // stack_slot turns the offset into an unsigned index, so a negative one would become a huge
    // slot number.
    if (offset < 0) {
        fmt::print(stderr, "Negative offset for {} stack: {}\n", access, offset);
        return false;
    }
    return true;
}

// Grows the list on demand, so offset 8 on an empty list creates slots 0 to 2. The returned
// reference points into the vector and holds only until the next call that grows it. The offset
// must have passed check_stack_offset.
TrackedRegister& stack_slot(std::vector<TrackedRegister>& stack_slots, int32_t offset) {
    std::size_t slot = static_cast<std::size_t>(offset) / 4;
    if (slot >= stack_slots.size()) {
        stack_slots.resize(slot + 1);
    }
    return stack_slots[slot];
}

// or, daddu and the last rule of addu: a register combined with $0 passes its state on; two
// real registers make an untracked result.
TrackedRegister moved_state(const Instruction& instruction, const TrackedRegister (&registers)[32]) {
    int rs = instruction.rs();
    int rt = instruction.rt();
    if (rs != 0 && rt != 0) {
        return {};
    }
    return registers[rs != 0 ? rs : rt];
}

// Marks `base` as having had an index register added to it. The address of the addu is kept
// because it ends up as the table's sum_vram, by which the translator finds the table again at
// that instruction.
TrackedRegister indexed_state(const TrackedRegister& base, int index_register, uint32_t vram) {
    TrackedRegister result = base;
    result.index_register = static_cast<uint8_t>(index_register);
    result.has_index = true;
    result.sum_vram = vram;
    return result;
}

// Decides what an addu produces, trying the rules in order: a global offset table entry plus an
// index, a loaded table entry plus gp, an upper half plus an index, and last a plain move. The
// first three need exactly one operand with the property, as otherwise it is unclear which one is
// the base.
TrackedRegister added_state(const Instruction& instruction, const TrackedRegister (&registers)[32]) {
    int rs = instruction.rs();
    int rt = instruction.rt();
    const TrackedRegister& s = registers[rs];
    const TrackedRegister& t = registers[rt];
    if (s.has_got_entry != t.has_got_entry) {
        return s.has_got_entry ? indexed_state(s, rt, instruction.vram()) : indexed_state(t, rs, instruction.vram());
    }
    // Adding gp to a loaded entry changes nothing in the tracked state; analyze_function adds
    // gp_value to the entries itself when it reads them from the rom.
    if ((rs == gp_register || rt == gp_register) && s.holds_got_table_entry != t.holds_got_table_entry) {
        return s.holds_got_table_entry ? s : t;
    }
    if (s.has_upper != t.has_upper) {
        return s.has_upper ? indexed_state(s, rt, instruction.vram()) : indexed_state(t, rs, instruction.vram());
    }
    return moved_state(instruction, registers);
}

// Gives the state of a register after an lw that is not from the stack. An indexed upper half
// yields a table entry, an indexed global offset table entry yields a gp-relative table entry, and
// a load straight off gp yields a global offset table entry. Anything else comes out untracked.
TrackedRegister loaded_state(const Instruction& instruction, const TrackedRegister& base, bool section_has_gp_value) {
    TrackedRegister result;
    uint16_t imm = instruction.imm16();
    uint32_t offset = static_cast<uint32_t>(instruction.signed_imm16());
    if (base.has_upper && base.has_index) {
        if (imm != 0 && base.has_lower) {
            return result;  // both an addiu and an lw offset: not a pattern the tables come in
        }
        // The low half comes from either the lw or an earlier addiu. The offset is sign-extended,
        // so unsigned wraparound does the subtraction: 0x80130000 + 0xFFFFF000 gives 0x8012F000.
        result.table_address = base.upper_value + (imm != 0 ? offset : base.lower_offset);
        result.holds_table_entry = true;
        result.load_vram = instruction.vram();
        result.load_sum_vram = base.sum_vram;
        result.load_index_register = base.index_register;
    } else if (base.has_got_entry && base.has_index) {
        result.holds_got_table_entry = true;
        result.load_vram = instruction.vram();
        // Only the lw offset is known at this point; analyze_function later adds the global offset
        // table word and the section's vram.
        result.table_address = offset;
        result.load_index_register = base.index_register;
        result.load_sum_vram = base.sum_vram;
        result.got_entry_offset = base.got_entry_offset;
    } else if (instruction.rs() == gp_register && section_has_gp_value) {
        result.got_entry_offset = offset;
        result.has_got_entry = true;
    }
    return result;
}

// Turns a jr into a table record if its register holds an entry loaded from a table. A jr through
// any other register is passed over without an error. The targets stay empty here, since the
// extent of a table is known only after the whole function has been walked.
void record_jump_table(const Instruction& instruction, const TrackedRegister& target,
                       std::vector<JumpTable>& jump_tables) {
    if (!target.holds_table_entry && !target.holds_got_table_entry) {
        return;
    }
    JumpTable table;
    table.address = target.table_address;
    table.index_register = target.load_index_register;
    table.load_vram = target.load_vram;
    table.sum_vram = target.load_sum_vram;
    table.jump_vram = instruction.vram();
    if (!target.holds_table_entry) {
        table.got_entry_offset = target.got_entry_offset;
        table.got_relative = true;
    }
    jump_tables.push_back(std::move(table));
}

// The big-endian word at `rom_position`, or nothing when it does not lie wholly in `rom_bytes`.
std::optional<uint32_t> read_rom_word(const std::vector<uint8_t>& rom_bytes, int64_t rom_position) {
    if (rom_position < 0 || rom_position + 4 > static_cast<int64_t>(rom_bytes.size())) {
        return std::nullopt;
    }
    const uint8_t* bytes = rom_bytes.data() + rom_position;
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
}

// Where `vram` of `function` lies in rom_bytes, computed in 64 bits so that no address wraps
// (negative for an address before the start of rom_bytes).
int64_t rom_position_of(const Function& function, uint32_t vram) {
    // With rom_offset 0x1000 and function vram 0x80000400, address 0x80000500 lies at 0x1100.
    return int64_t{function.rom_offset} + int64_t{vram} - int64_t{function.vram};
}

}  // namespace

// Applies one instruction to the tracked registers and stack slots, and appends to jump_tables at
// a jr. Instructions must come in program order with the same state passed each time. Branches are
// not followed, so the state is that of a straight walk through the code. The result is false only
// for a stack offset that check_stack_offset rejects.
bool analyze_instruction(const Instruction& instruction, TrackedRegister (&registers)[32],
                         std::vector<TrackedRegister>& stack_slots, std::vector<JumpTable>& jump_tables,
                         bool section_has_gp_value) {
    int rs = instruction.rs();
    int rt = instruction.rt();
    int rd = instruction.rd();
    switch (instruction.id()) {
        case InstrId::lui:
            // Clearing first drops index and load marks left from the register's earlier use.
            registers[rt] = {};
            registers[rt].upper_value = uint32_t{instruction.imm16()} << 16;
            registers[rt].has_upper = true;
            break;
        case InstrId::addiu: {
            // Works on a copy because rs and rt are often the same register. A second addiu on a
            // tracked address makes it untracked, as only one low half can be recorded.
            TrackedRegister result = registers[rs];
            if (result.has_lower) {
                result = {};
            } else {
                result.lower_offset = static_cast<uint32_t>(instruction.signed_imm16());
                result.has_lower = true;
            }
            registers[rt] = result;
            break;
        }
        case InstrId::addu:
            registers[rd] = added_state(instruction, registers);
            break;
        case InstrId::or_:
        case InstrId::daddu:
            registers[rd] = moved_state(instruction, registers);
            break;
        case InstrId::sw:
            if (rs == sp_register) {
                if (!check_stack_offset(instruction, "sw to")) {
                    return false;
                }
                // A spilled register keeps its state in the slot, so a table address saved to the
                // stack and loaded back is still recognised.
                stack_slot(stack_slots, instruction.signed_imm16()) = registers[rt];
            }
            break;
        case InstrId::lw:
            if (rs == sp_register) {
                if (!check_stack_offset(instruction, "lw from")) {
                    return false;
                }
                registers[rt] = stack_slot(stack_slots, instruction.signed_imm16());
            } else {
                registers[rt] = loaded_state(instruction, registers[rs], section_has_gp_value);
            }
            break;
        case InstrId::jr:
            // A jr to ra is the ordinary return and never a table jump.
            if (rs != ra_register) {
                record_jump_table(instruction, registers[rs], jump_tables);
            }
            break;
        default:
            // An instruction without a rule of its own makes its destination untracked; otherwise
            // a stale table address could survive in an overwritten register.
            if (instruction.writes_rd()) {
                registers[rd] = {};
            }
            if (instruction.writes_rt()) {
                registers[rt] = {};
            }
            break;
    }
    return true;
}

// Works in four steps: walk the instructions to collect tables, complete the addresses of
// gp-relative ones, sort by address, then read each table's entries. The sort has to follow the
// address fix-up, because each table ends at the latest where the next begins. On false,
// jump_tables may hold partial results.
bool Context::analyze_function(const Function& function, const std::vector<Instruction>& instructions,
                               std::vector<JumpTable>& jump_tables) const {
    const Section& section = sections[function.section_index];
    TrackedRegister registers[32]{};
    std::vector<TrackedRegister> stack_slots;
    for (const Instruction& instruction : instructions) {
        if (!analyze_instruction(instruction, registers, stack_slots, jump_tables, section.has_gp_value)) {
            return false;
        }
    }

    if (section.has_gp_value) {
        for (JumpTable& table : jump_tables) {
            if (!table.got_relative) {
                continue;
            }
            uint32_t got_entry_vram = section.gp_value + table.got_entry_offset;
            // A global offset table word outside rom_bytes leaves the table where the lw put it.
            if (std::optional<uint32_t> entry = read_rom_word(rom_bytes, rom_position_of(function, got_entry_vram))) {
                table.address += *entry + section.vram;
            }
        }
    }

    // Tables at one address keep the order of their jr: the first of them is the one left empty.
    std::stable_sort(jump_tables.begin(), jump_tables.end(), [](const JumpTable& a, const JumpTable& b) {
        return a.address < b.address;
    });

    // Computed in 64 bits so that a function ending at the top of the address space does not get
    // an end of zero.
    uint64_t function_end = uint64_t{function.vram} + 4 * uint64_t{function.words.size()};
    for (std::size_t i = 0; i < jump_tables.size(); i++) {
        JumpTable& table = jump_tables[i];
        // The next table's start caps this one: tables at 0x80001000 and 0x80001010 leave the
        // first at most four entries. The last table has no neighbour and stops at the first word
        // that is not a target.
        uint64_t end = i + 1 < jump_tables.size() ? jump_tables[i + 1].address : 0xFFFFFFFFull;
        table.rom_offset = static_cast<uint32_t>(rom_position_of(function, table.address));
        table.section_index = function.section_index;
        for (uint64_t entry_vram = table.address; entry_vram < end; entry_vram += 4) {
            std::optional<uint32_t> entry =
                read_rom_word(rom_bytes, rom_position_of(function, static_cast<uint32_t>(entry_vram)));
            if (!entry) {
                break;  // the table runs to the end of rom_bytes
            }
            uint32_t target = *entry;
            // Entries of gp-relative tables are stored as distances from gp, so they become
            // addresses only after this addition.
            if (table.got_relative && section.has_gp_value) {
                target += section.gp_value;
            }
            // Nothing in the rom states a table's length, so the first word that points outside
            // the function is taken as the end.
            if (target < function.vram || target >= function_end) {
                break;
            }
            table.targets.push_back(target);
        }
        if (table.targets.empty()) {
            fmt::print(stdout, "Failed to determine size of jump table at 0x{:08X} for instruction at 0x{:08X}\n",
                       table.address, table.jump_vram);
            return false;
        }
    }
    return true;
}

}  // namespace Zentrock
