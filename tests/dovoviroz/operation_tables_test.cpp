// The operation tables: their sizes, the records of instructions whose conversions, operands,
// checks or flags are easy to get wrong, the compare variants that share a record, and the
// instructions that must stay out of every table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_generator.h"
#include "zentrock/operation_tables.h"

namespace operation_tables_test {

namespace {

using namespace Zentrock;
using enum Operand;
using enum UnaryOpType;
using enum BinaryOpType;
using test_support::binary_op_name;
using test_support::operand_name;
using test_support::unary_op_name;

// Pins the exact size of each table, 92 + 43 + 20 + 10 = 165 entries in all. Adding or dropping an
// instruction fails here first, so the matching number must change along with the table.
TEST(OperationTables, HoldOneEntryPerTableInstruction) {
    EXPECT_EQ(binary_ops.size(), 92u);
    EXPECT_EQ(unary_ops.size(), 43u);
    EXPECT_EQ(conditional_branch_ops.size(), 20u);
    EXPECT_EQ(store_ops.size(), 10u);
}

// Walks every value from 0 up to, but not including, InstrId::count, so an instruction added to
// the enum is covered without touching this test.
TEST(OperationTables, NoInstructionIsInTwoTables) {
    // The translation looks the tables up in order: an id in two of them would hide the second.
    for (int raw = 0; raw < static_cast<int>(InstrId::count); ++raw) {
        InstrId id = static_cast<InstrId>(raw);
        // Each count is 0 or 1, so the sum is the number of tables that hold the instruction.
        int tables =
            binary_ops.count(id) + unary_ops.count(id) + conditional_branch_ops.count(id) + store_ops.count(id);
        // Zero is accepted as well as one, because instructions such as j and syscall belong to no
        // table; only a second home is an error.
        EXPECT_LE(tables, 1) << mnemonic_of(id);
    }
}

// One expected record. The braces in the rows below read: operation, output, then the pair of
// conversions and the pair of operands they apply to, then check_fr and check_nan.
struct BinaryRow {
    InstrId id;
    BinaryOp expected;
};

// Flattens a record into one line, "type output = conversion(operand), conversion(operand) fr 0
// nan 0", so that a failed comparison prints both records readably. Conversion 0 is printed beside
// operand 0 and conversion 1 beside operand 1; the two flags come out as 0 or 1. The comparison
// rests on these names, so two values given the same name would count as equal.
std::string describe(const BinaryOp& op) {
    return std::string(binary_op_name(op.type)) + " " + std::string(operand_name(op.output)) + " = " +
           std::string(unary_op_name(op.operands.operand_operations[0])) + "(" +
           std::string(operand_name(op.operands.operands[0])) + "), " +
           std::string(unary_op_name(op.operands.operand_operations[1])) + "(" +
           std::string(operand_name(op.operands.operands[1])) + ") fr " + std::to_string(op.check_fr) + " nan " +
           std::to_string(op.check_nan);
}

// Compares whole records through describe, so a wrong conversion, operand order or flag shows up
// in the failure text.
TEST(OperationTables, BinaryRecords) {
    // The variable shifts take the value from Rt and the amount from Rs, masked to 5 bits for
    // 32-bit shifts and 6 for 64-bit ones, so swapping the operands would shift the wrong
    // register. sltiu differs from slti only in the conversion of Rs: the immediate is ImmS16 for
    // both. The compares write Cop1cs with check_nan off, while div_s and sub_d have both checks
    // on.
    const std::vector<BinaryRow> rows = {
        {InstrId::sltiu, {Less, Rt, {{ToU64, None}, {Rs, ImmS16}}, false, false}},
        {InstrId::slti, {Less, Rt, {{ToS64, None}, {Rs, ImmS16}}, false, false}},
        {InstrId::slt, {Less, Rd, {{ToS64, ToS64}, {Rs, Rt}}, false, false}},
        {InstrId::sltu, {Less, Rd, {{ToU64, ToU64}, {Rs, Rt}}, false, false}},
        {InstrId::srav, {Sra32, Rd, {{ToS64, Mask5}, {Rt, Rs}}, false, false}},
        {InstrId::dsrlv, {Srl64, Rd, {{ToU64, Mask6}, {Rt, Rs}}, false, false}},
        {InstrId::sllv, {Sll32, Rd, {{None, Mask5}, {Rt, Rs}}, false, false}},
        {InstrId::srl, {Srl32, Rd, {{ToU32, None}, {Rt, Sa}}, false, false}},
        {InstrId::dsra32, {Sra64, Rd, {{ToS64, None}, {Rt, Sa32}}, false, false}},
        {InstrId::dsll32, {Sll64, Rd, {{None, None}, {Rt, Sa32}}, false, false}},
        {InstrId::negu, {Sub32, Rd, {{None, None}, {Rs, Rt}}, false, false}},
        {InstrId::daddiu, {Add64, Rt, {{None, None}, {Rs, ImmS16}}, false, false}},
        {InstrId::ori, {Or64, Rt, {{None, None}, {Rs, ImmU16}}, false, false}},
        {InstrId::nor, {Nor64, Rd, {{None, None}, {Rs, Rt}}, false, false}},
        {InstrId::lwc1, {LW, FtU32L, {{None, None}, {Rs, ImmS16}}, false, false}},
        {InstrId::ldc1, {LD, FtU64, {{None, None}, {Rs, ImmS16}}, true, false}},
        {InstrId::lwu, {LWU, Rt, {{None, None}, {Rs, ImmS16}}, false, false}},
        {InstrId::lwl, {LWL, Rt, {{None, None}, {Rs, ImmS16}}, false, false}},
        {InstrId::div_s, {DivFloat, Fd, {{None, None}, {Fs, Ft}}, true, true}},
        {InstrId::sub_d, {SubDouble, FdDouble, {{None, None}, {FsDouble, FtDouble}}, true, true}},
        {InstrId::c_eq_s, {EqualFloat, Cop1cs, {{None, None}, {Fs, Ft}}, true, false}},
        {InstrId::c_un_s, {False, Cop1cs, {{None, None}, {Fs, Ft}}, true, false}},
        {InstrId::c_ngle_d, {False, Cop1cs, {{None, None}, {FsDouble, FtDouble}}, true, false}},
        {InstrId::c_df_d, {False, Cop1cs, {{None, None}, {FsDouble, FtDouble}}, true, false}},
        {InstrId::c_deq_d, {EqualDouble, Cop1cs, {{None, None}, {FsDouble, FtDouble}}, true, false}},
        {InstrId::c_ult_d, {LessDouble, Cop1cs, {{None, None}, {FsDouble, FtDouble}}, true, false}},
        {InstrId::c_ngt_s, {LessEqFloat, Cop1cs, {{None, None}, {Fs, Ft}}, true, false}},
    };
    for (const BinaryRow& row : rows) {
        auto entry = binary_ops.find(row.id);
        // An ASSERT rather than an EXPECT: a missing instruction ends the test here, before the
        // next line would dereference end().
        ASSERT_NE(entry, binary_ops.end()) << mnemonic_of(row.id);
        EXPECT_EQ(describe(entry->second), describe(row.expected)) << mnemonic_of(row.id);
    }
}

// Covers all sixteen compare conditions in both formats, eight groups of four. The members of a
// group differ only in how they treat NaN operands, in the result or in the exception raised, and
// sharing one record means the table makes no such distinction.
TEST(OperationTables, CompareVariantsShareTheOrderedRecord) {
    const std::vector<std::vector<InstrId>> groups = {
        {InstrId::c_eq_s, InstrId::c_ueq_s, InstrId::c_seq_s, InstrId::c_ngl_s},
        {InstrId::c_f_s, InstrId::c_un_s, InstrId::c_sf_s, InstrId::c_ngle_s},
        {InstrId::c_olt_s, InstrId::c_ult_s, InstrId::c_lt_s, InstrId::c_nge_s},
        {InstrId::c_ole_s, InstrId::c_ule_s, InstrId::c_le_s, InstrId::c_ngt_s},
        {InstrId::c_f_d, InstrId::c_un_d, InstrId::c_df_d, InstrId::c_ngle_d},
        {InstrId::c_eq_d, InstrId::c_ueq_d, InstrId::c_deq_d, InstrId::c_ngl_d},
        {InstrId::c_olt_d, InstrId::c_ult_d, InstrId::c_lt_d, InstrId::c_nge_d},
        {InstrId::c_ole_d, InstrId::c_ule_d, InstrId::c_le_d, InstrId::c_ngt_d},
    };
    for (const std::vector<InstrId>& group : groups) {
        for (InstrId id : group) {
            // Guards the at() calls below, which throw on an absent key. The group's front is
            // itself the first id checked, so it is known to be present by the time the others are
            // compared with it.
            ASSERT_TRUE(binary_ops.contains(id)) << mnemonic_of(id);
            // Only equality within the group is tested here; what the shared record holds is
            // pinned by BinaryRecords, where for example c_ngt_s is given as LessEqFloat.
            EXPECT_EQ(binary_ops.at(id), binary_ops.at(group.front())) << mnemonic_of(id);
        }
    }
}

// One expected record, its braces in the order operation, output, input, check_fr, check_nan.
struct UnaryRow {
    InstrId id;
    UnaryOp expected;
};

TEST(OperationTables, UnaryRecords) {
    // Direction matters in the moves: mtc1 writes FsU32L and reads Rt, the reverse of mfc1, and
    // only mfc1 needs ToInt32, since a 32-bit value must be sign-extended into a 64-bit register.
    // The flags do not follow from the operand kinds: the moves between register files leave
    // check_fr off, and check_nan is on for cvt_l_d but off for round_w_s.
    const std::vector<UnaryRow> rows = {
        {InstrId::lui, {Lui, Rt, ImmU16, false, false}},
        {InstrId::mfc1, {ToInt32, Rt, FsU32L, false, false}},
        {InstrId::dmfc1, {None, Rt, FsU64, false, false}},
        {InstrId::mtc1, {None, FsU32L, Rt, false, false}},
        {InstrId::mthi, {None, Hi, Rs, false, false}},
        {InstrId::mflo, {None, Rd, Lo, false, false}},
        {InstrId::mov_d, {None, FdDouble, FsDouble, true, false}},
        {InstrId::sqrt_s, {SqrtFloat, Fd, Fs, true, true}},
        {InstrId::cvt_d_w, {ConvertDFromW, FdDouble, FsU32L, true, false}},
        {InstrId::cvt_s_l, {ConvertSFromL, Fd, FsU64, true, false}},
        {InstrId::cvt_s_d, {ConvertSFromD, Fd, FsDouble, true, true}},
        {InstrId::cvt_l_d, {ConvertLFromD, FdU64, FsDouble, true, true}},
        {InstrId::round_w_s, {RoundWFromS, FdU32L, Fs, true, false}},
        {InstrId::floor_w_d, {FloorWFromD, FdU32L, FsDouble, true, false}},
        {InstrId::trunc_w_d, {TruncateWFromD, FdU32L, FsDouble, true, false}},
    };
    for (const UnaryRow& row : rows) {
        auto entry = unary_ops.find(row.id);
        ASSERT_NE(entry, unary_ops.end()) << mnemonic_of(row.id);
        const UnaryOp& op = entry->second;
        // Compared field by field, the enums by name, so a failure tells which field of which
        // instruction is wrong.
        EXPECT_EQ(unary_op_name(op.operation), unary_op_name(row.expected.operation)) << mnemonic_of(row.id);
        EXPECT_EQ(operand_name(op.output), operand_name(row.expected.output)) << mnemonic_of(row.id);
        EXPECT_EQ(operand_name(op.input), operand_name(row.expected.input)) << mnemonic_of(row.id);
        EXPECT_EQ(op.check_fr, row.expected.check_fr) << mnemonic_of(row.id);
        EXPECT_EQ(op.check_nan, row.expected.check_nan) << mnemonic_of(row.id);
    }
}

// One expected record, its braces in the order comparison, conversions with operands, link,
// likely.
struct BranchRow {
    InstrId id;
    ConditionalBranchOp expected;
};

TEST(OperationTables, BranchRecords) {
    // The two flags are independent: bgezal sets link, bgtzl sets likely and bltzall sets both.
    // Comparisons of order against Zero convert Rs with ToS64, as the sign decides them, while beq
    // and bnel need no conversion. The bc1 branches test the condition flag against Zero: with the
    // flag at 1, bc1tl's NotEqual holds and bc1f's Equal does not.
    const std::vector<BranchRow> rows = {
        {InstrId::beq, {Equal, {{None, None}, {Rs, Rt}}, false, false}},
        {InstrId::bnel, {NotEqual, {{None, None}, {Rs, Rt}}, false, true}},
        {InstrId::blez, {LessEq, {{ToS64, None}, {Rs, Zero}}, false, false}},
        {InstrId::bgtzl, {Greater, {{ToS64, None}, {Rs, Zero}}, false, true}},
        {InstrId::bgezal, {GreaterEq, {{ToS64, None}, {Rs, Zero}}, true, false}},
        {InstrId::bltzall, {Less, {{ToS64, None}, {Rs, Zero}}, true, true}},
        {InstrId::bc1f, {Equal, {{None, None}, {Cop1cs, Zero}}, false, false}},
        {InstrId::bc1tl, {NotEqual, {{None, None}, {Cop1cs, Zero}}, false, true}},
    };
    for (const BranchRow& row : rows) {
        auto entry = conditional_branch_ops.find(row.id);
        ASSERT_NE(entry, conditional_branch_ops.end()) << mnemonic_of(row.id);
        const ConditionalBranchOp& op = entry->second;
        EXPECT_EQ(binary_op_name(op.comparison), binary_op_name(row.expected.comparison)) << mnemonic_of(row.id);
        // The conversions and operands are compared in one go, so a failure here names the
        // instruction but not which of the four values differs.
        EXPECT_TRUE(op.operands == row.expected.operands) << mnemonic_of(row.id);
        EXPECT_EQ(op.link, row.expected.link) << mnemonic_of(row.id);
        EXPECT_EQ(op.likely, row.expected.likely) << mnemonic_of(row.id);
    }
}

// The floating-point stores name the same register views as the matching loads: FtU64 for sdc1 as
// for ldc1, FtU32L for swc1 as for lwc1.
TEST(OperationTables, StoreRecords) {
    const std::vector<std::pair<InstrId, StoreOp>> rows = {
        {InstrId::sd, {StoreOpType::SD, Rt}},         {InstrId::swr, {StoreOpType::SWR, Rt}},
        {InstrId::sb, {StoreOpType::SB, Rt}},         {InstrId::sdc1, {StoreOpType::SDC1, FtU64}},
        {InstrId::swc1, {StoreOpType::SWC1, FtU32L}},
    };
    for (const auto& [id, expected] : rows) {
        // Checked first because at() throws on an absent key.
        ASSERT_TRUE(store_ops.contains(id)) << mnemonic_of(id);
        EXPECT_TRUE(store_ops.at(id) == expected) << mnemonic_of(id);
    }
}

TEST(OperationTables, LeaveOutWhatTheTranslationRejectsOrHandlesItself) {
    // mult and ddivu write both hi and lo, while a table record names a single output. An
    // unconditional b is kept out too, although beq is in the branch table.
    const std::vector<InstrId> absent = {
        // handled by the translation itself
        InstrId::j,
        InstrId::jal,
        InstrId::jr,
        InstrId::jalr,
        InstrId::b,
        InstrId::mult,
        InstrId::ddivu,
        InstrId::mfc0,
        InstrId::ctc1,
        InstrId::syscall,
        InstrId::break_,
        InstrId::nop,
        // pseudo forms the configured decoder never produces, and instructions nothing translates
        InstrId::beqz,
        InstrId::move,
        InstrId::sync,
        InstrId::teq,
        InstrId::cache,
        InstrId::ll,
    };
    for (InstrId id : absent) {
        // One expectation covers the four tables, so a failure gives the mnemonic but not the
        // table it was found in.
        EXPECT_FALSE(binary_ops.contains(id) || unary_ops.contains(id) || conditional_branch_ops.contains(id) ||
                     store_ops.contains(id))
            << mnemonic_of(id);
    }
}

}  // namespace

}  // namespace operation_tables_test
