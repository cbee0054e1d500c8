// The MIPS decoder checked against capstone over seeded random words: no word crashes the
// decoder, and wherever capstone decodes a word as a 64-bit big-endian MIPS instruction the
// decoder also knows, the mnemonics agree (up to the alias forms below) and every register, immediate
// and target capstone reports is one of the decoder's fields for that word.
#include <gtest/gtest.h>

#include <capstone/capstone.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "zentrock/mips_decoder.h"

namespace mips_decoder_capstone_test {

namespace {

using Zentrock::InstrId;
using Zentrock::Instruction;

// capstone always names the encodings that the decoder, set up for the translation, reports by
// their base instructions with these alias forms.
const std::set<std::pair<std::string_view, std::string_view>> capstone_aliases = {
    {"beq", "beqz"},  {"bne", "bnez"},   {"bgezal", "bal"}, {"or", "move"},
    {"addu", "move"}, {"daddu", "move"}, {"nor", "not"},
};

// Every mnemonic the decoder knows, in capstone's spelling. capstone's 64-bit mode also decodes
// other processors' extensions (Octeon, MSA, later revisions) in encodings the console's CPU
// reserves or gives to its coprocessors: those words are not compared.
std::set<std::string_view> known_mnemonics() {
    std::set<std::string_view> known;
    for (uint16_t id = 0; id < static_cast<uint16_t>(InstrId::count); id++) {
        known.insert(Zentrock::mnemonic_of(static_cast<InstrId>(id)));
    }
    for (const auto& [ours, theirs] : capstone_aliases) {
        known.insert(theirs);
    }
    return known;
}

// The floating-point branches of later revisions test one of eight condition codes; the console's
// CPU has only the first (the bits of the others are reserved).
bool names_a_later_condition_code(const cs_detail& detail) {
    for (uint8_t n = 0; n < detail.mips.op_count; n++) {
        const cs_mips_op& op = detail.mips.operands[n];
        if (op.type == MIPS_OP_REG && op.reg > MIPS_REG_FCC0 && op.reg <= MIPS_REG_FCC7) {
            return true;
        }
    }
    return false;
}

struct CapstoneHandle {
    csh handle = 0;
    CapstoneHandle() {
        EXPECT_EQ(cs_open(CS_ARCH_MIPS, static_cast<cs_mode>(CS_MODE_MIPS64 | CS_MODE_BIG_ENDIAN), &handle), CS_ERR_OK);
        cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON);
    }
    ~CapstoneHandle() {
        cs_close(&handle);
    }
};

// capstone shows the low three bits of a coprocessor move as the register select of later
// revisions; the console's CPU does not look at them.
bool is_coprocessor_move(InstrId id) {
    switch (id) {
        case InstrId::mfc0:
        case InstrId::mtc0:
        case InstrId::dmfc0:
        case InstrId::dmtc0:
        case InstrId::mfc2:
        case InstrId::mtc2:
        case InstrId::dmfc2:
        case InstrId::dmtc2:
            return true;
        default:
            return false;
    }
}

// Whether capstone's operand `op` names one of the instruction's fields.
bool operand_agrees(const cs_mips_op& op, const Instruction& ours) {
    auto is_field = [&](int64_t value) {
        return value == ours.rs() || value == ours.rt() || value == ours.rd() || value == ours.sa();
    };
    switch (op.type) {
        case MIPS_OP_REG:
            if (op.reg >= MIPS_REG_0 && op.reg <= MIPS_REG_31) {
                return is_field(op.reg - MIPS_REG_0);
            }
            if (op.reg >= MIPS_REG_F0 && op.reg <= MIPS_REG_F31) {
                return is_field(op.reg - MIPS_REG_F0);
            }
            return true;  // control, hi/lo and coprocessor registers by other names
        case MIPS_OP_IMM: {
            int64_t imm = op.imm;
            return imm == ours.signed_imm16() || imm == ours.imm16() || is_field(imm) || imm == ours.sa() + 32 ||
                   static_cast<uint32_t>(imm) == (ours.is_branch() ? ours.branch_target() : ours.jump_target()) ||
                   imm == ((ours.word() >> 6) & 0xFFFFF) || imm == ((ours.word() >> 16) & 0x3FF) ||
                   imm == ((ours.word() >> 6) & 0x3FF) || imm == static_cast<int64_t>(ours.signed_imm16()) * 4 ||
                   (is_coprocessor_move(ours.id()) && imm == (ours.word() & 7));
        }
        case MIPS_OP_MEM:
            return op.mem.base - MIPS_REG_0 == ours.rs() && op.mem.disp == ours.signed_imm16();
        default:
            return true;
    }
}

TEST(MipsDecoderCrossCheck, AMillionRandomWordsAgreeWithCapstone) {
    Zentrock::PseudoInstructionForms saved = Zentrock::pseudo_instruction_forms();
    Zentrock::configure_instruction_decoder();
    CapstoneHandle capstone;
    const std::set<std::string_view> known = known_mnemonics();
    cs_insn* decoded = cs_malloc(capstone.handle);
    std::mt19937 random(0x5EED195u);
    std::map<std::string, std::string> disagreements;  // "ours / capstone" -> an example
    int compared = 0;
    for (int i = 0; i < 1'000'000; i++) {
        uint32_t word = static_cast<uint32_t>(random());
        uint32_t vram = 0x80000000u | (static_cast<uint32_t>(random()) & 0x0FFFFFFCu);
        Instruction ours(word, vram);
        std::string text = ours.disassemble();  // every word, whatever it decodes to, has a text
        ASSERT_FALSE(text.empty());
        uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                            static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
        const uint8_t* code = bytes;
        size_t size = sizeof(bytes);
        uint64_t address = vram;
        if (!cs_disasm_iter(capstone.handle, &code, &size, &address, decoded)) {
            continue;
        }
        std::string_view theirs = decoded->mnemonic;
        if (known.count(theirs) == 0 || names_a_later_condition_code(*decoded->detail)) {
            continue;
        }
        compared++;
        bool agrees = ours.mnemonic() == theirs || capstone_aliases.count({ours.mnemonic(), theirs}) != 0;
        for (uint8_t n = 0; agrees && n < decoded->detail->mips.op_count; n++) {
            agrees = operand_agrees(decoded->detail->mips.operands[n], ours);
        }
        if (!agrees) {
            std::string key = std::string(ours.mnemonic()) + " / " + std::string(theirs);
            disagreements.emplace(key, text + " / " + decoded->op_str);
        }
    }
    cs_free(decoded, 1);
    Zentrock::pseudo_instruction_forms() = saved;
    EXPECT_GT(compared, 100'000);
    std::string listed;
    for (const auto& [key, example] : disagreements) {
        listed += key + ": " + example + "\n";
    }
    EXPECT_TRUE(disagreements.empty()) << listed;
}

}  // namespace

}  // namespace mips_decoder_capstone_test
