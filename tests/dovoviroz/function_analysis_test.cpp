// Function analysis: the jump tables of compiled switch statements are found through the
// register and stack-frame tracking of the usual instruction sequences, their entries are read
// from the context's rom bytes within the function's bounds, and bad stack offsets and tables
// without entries fail the analysis with their messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zentrock/context.h"
#include "zentrock/function_analysis.h"
#include "zentrock/mips_decoder.h"

namespace function_analysis_test {

namespace {

using Zentrock::Instruction;
using Zentrock::JumpTable;

// These are register numbers in the usual MIPS convention, placed as they are into the instruction
// fields below.
constexpr uint32_t zero = 0, a0 = 4, a1 = 5, a2 = 6, t0 = 8, t1 = 9, t2 = 10, t3 = 11, gp = 28, sp = 29, ra = 31;

// The immediate is not masked here, so it must fit in 16 bits or it would spill into the register
// field. lui(t0, 0x8000) gives 0x3C088000.
constexpr uint32_t lui(uint32_t rt, uint32_t imm) {
    return (15u << 26) | (rt << 16) | imm;
}
// The processor sign-extends the immediate. 0x1040 has bit 15 clear, so adding it to 0x80000000
// gives 0x80001040 with no correction in the lui.
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, uint32_t imm) {
    return (9u << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
// The mask keeps the low half of a negative offset, so -8 is encoded as 0xFFF8 and leaves the
// register fields alone.
constexpr uint32_t lw(uint32_t rt, int32_t offset, uint32_t rs) {
    return (35u << 26) | (rs << 21) | (rt << 16) | (static_cast<uint32_t>(offset) & 0xFFFF);
}
constexpr uint32_t sw(uint32_t rt, int32_t offset, uint32_t rs) {
    return (43u << 26) | (rs << 21) | (rt << 16) | (static_cast<uint32_t>(offset) & 0xFFFF);
}
// Parameters follow assembly order with the destination first, while the encoding places rs, rt
// and rd from high bits to low. The opcode is zero and the function code selects the operation.
constexpr uint32_t r_type(uint32_t function, uint32_t rd, uint32_t rs, uint32_t rt) {
    return (rs << 21) | (rt << 16) | (rd << 11) | function;
}
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) {
    return r_type(33, rd, rs, rt);
}
constexpr uint32_t or_(uint32_t rd, uint32_t rs, uint32_t rt) {
    return r_type(37, rd, rs, rt);
}
constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) {
    return (rt << 16) | (rd << 11) | (sa << 6);
}
constexpr uint32_t jr(uint32_t rs) {
    return (rs << 21) | 8;
}
// The all-zero word is sll with register zero as its destination, so it changes nothing and leaves
// tracked registers alone.
constexpr uint32_t nop = 0;

constexpr uint32_t function_vram = 0x80001000;
// Differs from the section's start address, so mixing up rom offsets and addresses gives wrong
// results: 0x80001040 lies at rom offset 0x100 + 0x40 = 0x140.
constexpr uint32_t function_rom = 0x100;
constexpr std::size_t function_words = 16;  // the function ends at 0x80001040, where its tables start
// Must equal function_vram + 4 * function_words, because the data words follow the padded code
// directly.
constexpr uint32_t table_vram = 0x80001040;

// Rom bytes keep the console's order, so the top byte of the word goes first.
void append_big_endian(std::vector<uint8_t>& bytes, uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<uint8_t>(word >> shift));
    }
}

// A context with one section and one function of `function_words` words at function_vram (the
// code padded with nops), followed in the rom by `data` words.
struct AnalysedFunction {
    Zentrock::Context context;
    Zentrock::Function function;
    std::vector<Instruction> instructions;

    AnalysedFunction(std::vector<uint32_t> code, const std::vector<uint32_t>& data) {
        // Padding gives every case the same function length and so the same table address. Code
        // longer than function_words would be cut here.
        code.resize(function_words, nop);
        Zentrock::Section section;
        section.rom_offset = function_rom;
        section.vram = function_vram;
        // The section covers the data as well as the code: 16 code words and 4 data words make 80
        // bytes.
        section.size = static_cast<uint32_t>(4 * (code.size() + data.size()));
        context.sections.push_back(section);
        // Filler in front of the function. A table read from here by mistake would give
        // 0xEEEEEEEE, which is outside the function.
        context.rom_bytes.assign(function_rom, 0xEE);
        function.vram = function_vram;
        function.rom_offset = function_rom;
        for (std::size_t i = 0; i < code.size(); i++) {
            append_big_endian(context.rom_bytes, code[i]);
            // The words are swapped so that on a little-endian host they hold the rom's byte
            // order, while Instruction takes the plain value.
            function.words.push_back(__builtin_bswap32(code[i]));
            // Each instruction needs its own address, since the analysis reports the sum, load and
            // jump of a table by address.
            instructions.emplace_back(code[i], function_vram + static_cast<uint32_t>(4 * i));
        }
        for (uint32_t word : data) {
            append_big_endian(context.rom_bytes, word);
        }
        context.rom_bytes.shrink_to_fit();  // so that AddressSanitizer sees a read past the last byte
    }

    bool analyze(std::vector<JumpTable>& tables) const {
        return context.analyze_function(function, instructions, tables);
    }
};

// address_of(8) is 0x80001020, and address_of(16) is both the function's end and table_vram.
uint32_t address_of(std::size_t index) {
    return function_vram + static_cast<uint32_t>(4 * index);
}

// Three cases at words 8, 9 and 10, then a word outside the function that ends the table.
const std::vector<uint32_t> three_cases = {address_of(8), address_of(9), address_of(10), 0x80002000};

class FunctionAnalysis : public ::testing::Test {
protected:
    void SetUp() override {
        // Done before a test builds its AnalysedFunction, whose constructor creates the decoded
        // instructions.
        Zentrock::configure_instruction_decoder();
    }
};

// The last three members are word positions in `code`; the test turns them into addresses with
// address_of.
struct FoundTableCase {
    const char* name;
    std::vector<uint32_t> code;
    uint32_t index_register, sum_index, load_index, jump_index;
};

TEST_F(FunctionAnalysis, SwitchSequencesGiveTheirTable) {
    // In the first case lui and addiu build 0x80001040 in t0, word 3 adds the scaled index, word 4
    // loads the entry and word 5 jumps. In the stack case t0 is overwritten after the save, so the
    // address can come only from the reloaded slot. In the last case the loaded entry moves from
    // t2 to a2 before the jump, so tracking has to follow the copy as well.
    const std::vector<FoundTableCase> cases = {
        {"lui, addiu, addu, lw 0, jr",
         {lui(t0, 0x8000), addiu(t0, t0, 0x1040), sll(t1, a0, 2), addu(t1, t1, t0), lw(t2, 0, t1), jr(t2)},
         t1,
         3,
         4,
         5},
        {"the offset in the lw instead of an addiu",
         {lui(t0, 0x8000), nop, sll(t1, a0, 2), addu(t1, t1, t0), lw(t2, 0x1040, t1), jr(t2)},
         t1,
         3,
         4,
         5},
        {"the index added first",
         {lui(t0, 0x8000), addiu(t0, t0, 0x1040), sll(t1, a0, 2), addu(t1, t0, t1), lw(t2, 0, t1), jr(t2)},
         t1,
         3,
         4,
         5},
        {"the table address saved to the stack frame and reloaded",
         {lui(t0, 0x8000), addiu(t0, t0, 0x1040), sw(t0, 16, sp), lui(t0, 0), lw(t3, 16, sp), sll(t1, a0, 2),
          addu(t1, t1, t3), lw(t2, 0, t1), jr(t2)},
         t1,
         6,
         7,
         8},
        {"addu rd, rs, zero carries the state",
         {lui(t0, 0x8000), addiu(t0, t0, 0x1040), addu(t3, t0, zero), sll(t1, a0, 2), addu(t1, t1, t3), lw(t2, 0, t1),
          jr(t2)},
         t1,
         4,
         5,
         6},
        {"or rd, zero, rs carries the state",
         {lui(t0, 0x8000), addiu(t0, t0, 0x1040), or_(t3, zero, t0), sll(t1, a0, 2), addu(t1, t1, t3), lw(t2, 0, t1),
          or_(a2, t2, zero), jr(a2)},
         t1,
         4,
         5,
         7},
    };
    for (const FoundTableCase& c : cases) {
        SCOPED_TRACE(c.name);
        AnalysedFunction analysed(c.code, three_cases);
        std::vector<JumpTable> tables;
        // Stops this test on failure, because the checks below index the first table.
        ASSERT_TRUE(analysed.analyze(tables));
        ASSERT_EQ(tables.size(), 1u);
        const JumpTable& table = tables[0];
        EXPECT_EQ(table.address, table_vram);
        EXPECT_EQ(table.index_register, c.index_register);
        EXPECT_EQ(table.sum_vram, address_of(c.sum_index));
        EXPECT_EQ(table.load_vram, address_of(c.load_index));
        EXPECT_EQ(table.jump_vram, address_of(c.jump_index));
        // 0x100 + 4 * 16 = 0x140, the first byte after the code.
        EXPECT_EQ(table.rom_offset, function_rom + 4 * function_words);
        EXPECT_FALSE(table.got_relative);
        // The fourth data word, 0x80002000, ends the table and is not one of its targets.
        EXPECT_EQ(table.targets, (std::vector<uint32_t>{address_of(8), address_of(9), address_of(10)}));
    }
}

TEST_F(FunctionAnalysis, SequencesThatDoNotBuildATableAddressGiveNone) {
    // Some cases would reach the right address if computed in full: 0x1000 from the addiu plus
    // 0x40 from the lw is 0x1040, as is the sum of two addiu. They must still give no table,
    // because the tracking accepts a single low part. In the others the address or the loaded
    // entry is lost before the jump.
    const std::vector<std::pair<const char*, std::vector<uint32_t>>> cases = {
        {"an addiu and a non-zero lw offset together",
         {lui(t0, 0x8000), addiu(t0, t0, 0x1000), sll(t1, a0, 2), addu(t1, t1, t0), lw(t2, 0x40, t1), jr(t2)}},
        {"addu of two untracked registers clears its result",
         {lui(t0, 0x8000), addiu(t0, t0, 0x1040), addu(t0, a1, a2), sll(t1, a0, 2), addu(t1, t1, t0), lw(t2, 0, t1),
          jr(t2)}},
        {"or of two real registers clears its result",
         {lui(t0, 0x8000), addiu(t0, t0, 0x1040), or_(t0, t0, a1), sll(t1, a0, 2), addu(t1, t1, t0), lw(t2, 0, t1),
          jr(t2)}},
        {"a second addiu clears the value",
         {lui(t0, 0x8000), addiu(t0, t0, 0x1000), addiu(t0, t0, 0x40), sll(t1, a0, 2), addu(t1, t1, t0), lw(t2, 0, t1),
          jr(t2)}},
        {"jr ra never makes a table",
         {lui(t0, 0x8000), addiu(t0, t0, 0x1040), sll(t1, a0, 2), addu(t1, t1, t0), lw(ra, 0, t1), jr(ra)}},
        {"an instruction that writes the register clears it",
         {lui(t0, 0x8000), addiu(t0, t0, 0x1040), sll(t1, a0, 2), addu(t1, t1, t0), lw(t2, 0, t1), sll(t2, t2, 0),
          jr(t2)}},
        {"the stack slot was overwritten",
         {lui(t0, 0x8000), addiu(t0, t0, 0x1040), sw(t0, 16, sp), sw(a1, 16, sp), lw(t3, 16, sp), sll(t1, a0, 2),
          addu(t1, t1, t3), lw(t2, 0, t1), jr(t2)}},
        {"a slot never written reads clear", {lw(t3, 20, sp), sll(t1, a0, 2), addu(t1, t1, t3), lw(t2, 0, t1), jr(t2)}},
    };
    for (const auto& [name, code] : cases) {
        SCOPED_TRACE(name);
        // Valid entries still lie at table_vram, so a sequence accepted by mistake would show up
        // as a found table.
        AnalysedFunction analysed(code, three_cases);
        std::vector<JumpTable> tables;
        // A jr that matches no table is not an error: the analysis succeeds with an empty list.
        EXPECT_TRUE(analysed.analyze(tables));
        EXPECT_TRUE(tables.empty());
    }
}

TEST_F(FunctionAnalysis, EntriesStopAtTheFunctionsEndTheNextTableOrTheEndOfTheRom) {
    // Two switches: the first table ends where the second starts, though its words go on.
    std::vector<uint32_t> two_switches = {lui(t0, 0x8000),
                                          sll(t1, a0, 2),
                                          addu(t1, t1, t0),
                                          lw(t2, 0x1048, t1),
                                          jr(t2),
                                          nop,
                                          sll(t3, a0, 2),
                                          addu(t3, t3, t0),
                                          lw(t2, 0x1040, t3),
                                          jr(t2)};
    // The words lie at 0x80001040 onwards, and the second table starts at 0x80001048. The first
    // therefore gets words 0 and 1, although word 2 also points inside the function. The final 0
    // ends the second table.
    AnalysedFunction two(two_switches, {address_of(10), address_of(11), address_of(12), address_of(13), 0});
    // Word 13 must lie inside the function, or it would end the second table instead of being its
    // last target.
    static_assert(function_words > 13);
    std::vector<JumpTable> tables;
    ASSERT_TRUE(two.analyze(tables));
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].address, table_vram);  // sorted by address, not by the order of the jr
    // The lower table belongs to the later switch, whose jr is word 9.
    EXPECT_EQ(tables[0].jump_vram, address_of(9));
    EXPECT_EQ(tables[0].targets, (std::vector<uint32_t>{address_of(10), address_of(11)}));
    EXPECT_EQ(tables[1].address, table_vram + 8);
    EXPECT_EQ(tables[1].targets, (std::vector<uint32_t>{address_of(12), address_of(13)}));

    // Entries inside the function all the way to the end of rom_bytes: the table ends there and
    // nothing past the last byte is read. An entry equal to the function's end is outside it.
    std::vector<uint32_t> one_switch = {lui(t0, 0x8000), sll(t1, a0, 2), addu(t1, t1, t0), lw(t2, 0x1040, t1), jr(t2)};
    // address_of(15) is 0x8000103C, the last word of the function, and still a valid target.
    AnalysedFunction at_rom_end(one_switch, {address_of(6), address_of(15)});
    // The assignment empties the vector and yields a reference to it, so results from the previous
    // analysis do not reach the checks.
    ASSERT_TRUE(at_rom_end.analyze(tables = {}));
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].targets, (std::vector<uint32_t>{address_of(6), address_of(15)}));

    // The middle entry equals the function's end and stops the table, so the valid entry after it
    // is not collected.
    AnalysedFunction end_is_outside(one_switch, {address_of(6), table_vram, address_of(7)});
    ASSERT_TRUE(end_is_outside.analyze(tables = {}));
    EXPECT_EQ(tables.at(0).targets, (std::vector<uint32_t>{address_of(6)}));
}

TEST_F(FunctionAnalysis, ATableWithoutEntriesFailsWithItsMessage) {
    struct Case {
        const char* name;
        std::vector<uint32_t> code;
        std::vector<uint32_t> data;
        std::string expected_out;
    };
    // Each case leaves its table no entries. With two tables at one address, the first ends where
    // the next begins, so its length is zero. 0x80000FFC is one word below the function. Address
    // 0x80002000 maps to rom offset 0x1100, while the rom here ends at 0x150. Address 0x7FFF0010
    // lies below the section's start. The reported instruction is the jr at word 4, 0x80001010.
    const std::vector<Case> cases = {
        {"two jr through tables at one address",
         {lui(t0, 0x8000), sll(t1, a0, 2), addu(t1, t1, t0), lw(t2, 0x1040, t1), jr(t2), nop, lw(t3, 0x1040, t1),
          jr(t3)},
         three_cases,
         "Failed to determine size of jump table at 0x80001040 for instruction at 0x80001010\n"},
        {"a first entry outside the function",
         {lui(t0, 0x8000), sll(t1, a0, 2), addu(t1, t1, t0), lw(t2, 0x1040, t1), jr(t2)},
         {0x80000FFC},
         "Failed to determine size of jump table at 0x80001040 for instruction at 0x80001010\n"},
        {"a table past the end of rom_bytes",
         {lui(t0, 0x8000), sll(t1, a0, 2), addu(t1, t1, t0), lw(t2, 0x2000, t1), jr(t2)},
         three_cases,
         "Failed to determine size of jump table at 0x80002000 for instruction at 0x80001010\n"},
        {"a table before the start of rom_bytes",
         {lui(t0, 0x7FFF), sll(t1, a0, 2), addu(t1, t1, t0), lw(t2, 0x10, t1), jr(t2)},
         three_cases,
         "Failed to determine size of jump table at 0x7FFF0010 for instruction at 0x80001010\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnalysedFunction analysed(c.code, c.data);
        std::vector<JumpTable> tables;
        // This message goes to standard output, unlike the stack offset messages, which go to
        // standard error.
        testing::internal::CaptureStdout();
        bool analysed_ok = analysed.analyze(tables);
        // Reading the capture also ends it, so it comes before the next case starts a new one.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected_out);
        EXPECT_FALSE(analysed_ok);
    }
}

TEST_F(FunctionAnalysis, StackOffsetsMustBeWordAlignedAndNotNegative) {
    struct Case {
        uint32_t word;
        const char* expected_err;
    };
    // -8 is a multiple of four and so reaches the sign check, while -6 is stopped by the alignment
    // check. -32768 is the lowest offset the instruction can hold.
    const std::vector<Case> cases = {
        {sw(t0, 18, sp), "Invalid alignment on offset for sw to stack: 18\n"},
        {sw(t0, -8, sp), "Negative offset for sw to stack: -8\n"},
        {sw(t0, -6, sp), "Invalid alignment on offset for sw to stack: -6\n"},  // alignment is checked first
        {lw(t0, 18, sp), "Invalid alignment on offset for lw from stack: 18\n"},
        {lw(t0, -8, sp), "Negative offset for lw from stack: -8\n"},
        {lw(t0, -32768, sp), "Negative offset for lw from stack: -32768\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected_err);
        // The data is empty because these failures come from the stack access itself, with no jump
        // or table involved.
        AnalysedFunction analysed({nop, c.word}, {});
        std::vector<JumpTable> tables;
        testing::internal::CaptureStderr();
        bool analysed_ok = analysed.analyze(tables);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected_err);
        EXPECT_FALSE(analysed_ok);
    }

    // The largest offset gives the last of the 8192 slots; other base registers are not checked.
    AnalysedFunction accepted({sw(t0, 32764, sp), lw(t1, 32764, sp), sw(t0, 18, a0), lw(t0, -8, a0)}, {});
    std::vector<JumpTable> tables;
    // 32764 / 4 = 8191 is the highest slot index. The offsets 18 and -8 pass here because their
    // base is a0, although both are refused with sp.
    EXPECT_TRUE(accepted.analyze(tables));
}

TEST_F(FunctionAnalysis, ATableReachedThroughTheGlobalOffsetTableIsRelativeToTheGlobalPointer) {
    // lw t0, 0x18(gp) reads the table's offset from the global offset table; the entries are
    // offsets from gp. The GOT word at gp + 0x18 lies in the data after the function.
    constexpr uint32_t gp_value = table_vram + 0x7FF0;
    // The lw offset is -0x7FE0 and gp is 0x80009030, so the load reads 0x80001050, the fifth data
    // word. Because the entries are relative, the code adds gp to the loaded value before the jr.
    std::vector<uint32_t> code = {lw(t0, static_cast<int32_t>(-0x7FF0 + 0x10), gp),
                                  sll(t1, a0, 2),
                                  addu(t1, t0, t1),
                                  lw(t2, 0x20, t1),
                                  addu(t2, t2, gp),
                                  jr(t2)};
    // The GOT word at table_vram + 0x10 holds 0x20: the table lies at 0x20 + the lw offset 0x20
    // + the section's vram = table_vram. Its third word, 0 + gp, is outside the function.
    std::vector<uint32_t> data = {address_of(8) - gp_value, address_of(9) - gp_value, 0, 0, 0x20};
    // The differences wrap as unsigned values: 0x80001020 - 0x80009030 is 0xFFFF7FF0, and adding
    // gp back wraps again to the real address.
    AnalysedFunction analysed(code, data);
    // The gp value belongs to the section, and has to be set before analyze runs.
    analysed.context.sections[0].has_gp_value = true;
    analysed.context.sections[0].gp_value = gp_value;
    std::vector<JumpTable> tables;
    ASSERT_TRUE(analysed.analyze(tables));
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_TRUE(tables[0].got_relative);
    // The negative offset is kept as an unsigned 32-bit value, 0xFFFF8020.
    EXPECT_EQ(tables[0].got_entry_offset, static_cast<uint32_t>(-0x7FF0 + 0x10));
    EXPECT_EQ(tables[0].address, 0x20u + 0x20u + function_vram);
    EXPECT_EQ(tables[0].targets, (std::vector<uint32_t>{address_of(8), address_of(9)}));
    EXPECT_EQ(tables[0].index_register, t1);
    // The sum is the addu at word 2, which joins table and index, not the one at word 4 that adds
    // gp to the entry.
    EXPECT_EQ(tables[0].sum_vram, address_of(2));
    EXPECT_EQ(tables[0].load_vram, address_of(3));

    // A global offset table word past the end of rom_bytes is not read: the table stays at the
    // lw offset alone, where nothing can be read either, and the analysis fails.
    code[0] = lw(t0, 0x7FF0, gp);
    // gp + 0x7FF0 is 0x80011020, which maps to rom offset 0x10120, far beyond the 0x154 bytes
    // present.
    AnalysedFunction past_the_end(code, data);
    past_the_end.context.sections[0].has_gp_value = true;
    past_the_end.context.sections[0].gp_value = gp_value;
    testing::internal::CaptureStdout();
    // The message names the jr at word 5, 0x80001014.
    bool analysed_ok = past_the_end.analyze(tables = {});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to determine size of jump table at 0x00000020 for instruction at 0x80001014\n");
    EXPECT_FALSE(analysed_ok);
}

}  // namespace

}  // namespace function_analysis_test
