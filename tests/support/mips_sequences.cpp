/*
 * Turns a seed into runnable MIPS words, one drawn operation at a time, beside a model of what the
 * registers hold. Operations hand encoded words to emit, which may add a sign-extending shift, and
 * add_word appends them and updates the integer part of the model. The float part holds magnitude
 * bounds, kept by the float operations themselves, and decides which of them may be written. Both
 * follow the written order, so a word and its effect on the model must go in together.
 * outside_core_sequence wraps such a body in code that sets and copies hi and lo.
 */
#include "support/mips_sequences.h"

#include <cmath>
#include <optional>
#include <random>

#include "support/mips_assembler.h"

namespace test_support::mips_sequences {
namespace {

using namespace test_support::mips;

// What a float register holds, so that operations are only chosen where they cannot make a NaN
// or an out-of-range conversion.
struct FloatState {
    // Word and Long stand for integer bits, for which the bounds below mean nothing.
    enum class Kind {
        Single,
        Double,
        Word,
        Long
    } kind = Kind::Word;
    double max_abs = 0;  // bounds of the magnitude of a Single or Double
    // 0 means that the value may be zero or tiny, which rules it out as a divisor.
    double min_abs = 0;
    // Set by abs and sqrt and kept by mov and precision changes; the other arithmetic clears it,
    // whatever its inputs were.
    bool non_negative = false;
};

// One object gives one sequence: a second write would go on from the words and register state of
// the first.
class SequenceWriter {
public:
    SequenceWriter(uint32_t seed, SequenceRules rules) : random_(seed), rules_(rules) {
        for (uint32_t n = 0; n < 32; ++n) {
            // The caller's starting float registers must match this: singles in 0 to 15, doubles
            // in 16 to 31, magnitudes from 1 to 100. The first bounds checks rest on it.
            floats_[n] = n < 16 ? FloatState{FloatState::Kind::Single, 100, 1, false}
                                : FloatState{FloatState::Kind::Double, 100, 1, false};
        }
    }

    // An operation is never cut short, so with 23 of 24 words written a divide may still add ori,
    // div, mflo and mfhi. One that the float bounds rule out adds nothing, and the loop draws
    // again.
    std::vector<uint32_t> write(unsigned length) {
        while (words_.size() < length) {
            add_operation();
        }
        emit(jr_ra);
        emit(nop);
        return words_;
    }

private:
    // Both ends of the distribution are included, hence n - 1. n must be at least 1, since 0 - 1
    // wraps to the largest uint32_t.
    uint32_t below(uint32_t n) {
        return std::uniform_int_distribution<uint32_t>(0, n - 1)(random_);
    }
    template <typename T, std::size_t N>
    T pick(const T (&values)[N]) {
        return values[below(N)];
    }

    // Working registers 1..25, and register 0 now and then.
    uint32_t source() {
        // The highest draw is 25, which keeps clear of the hi and lo copies (26, 27), the base
        // register (28) and the return address (31) that the closing jr ra needs.
        return below(8) == 0 ? 0 : 1 + below(25);
    }
    uint32_t destination() {
        return below(16) == 0 ? 0 : 1 + below(25);
    }
    uint16_t immediate() {
        return static_cast<uint16_t>(below(0x10000));
    }

    // Twelve equal draws, so kinds with two cases come up twice as often: register arithmetic 2
    // times in 12, a shift once in 12.
    void add_operation() {
        switch (below(12)) {
            case 0:
            case 1:
                return register_arithmetic();
            case 2:
                return shift();
            case 3:
            case 4:
                return immediate_arithmetic();
            case 5:
                return load();
            case 6:
                return store();
            case 7:
                return multiply_or_divide();
            case 8:
            case 9:
                return float_operation();
            case 10:
                return float_move();
            default:
                return branch_over();
        }
    }

    void register_arithmetic() {
        const uint32_t functs[] = {fn_add,  fn_addu, fn_sub,  fn_subu,  fn_and,   fn_or,   fn_xor,
                                   fn_nor,  fn_slt,  fn_sltu, fn_dadd,  fn_daddu, fn_dsub, fn_dsubu,
                                   fn_sllv, fn_srlv, fn_srav, fn_dsllv, fn_dsrlv, fn_dsrav};
        // The funct is drawn from the full list and swapped afterwards, so the rule does not
        // change the number of draws. Without traps, fn_add and fn_addu both end as fn_addu.
        emit(r_type(wrapping(pick(functs)), source(), source(), destination()));
    }

    // The form that wraps where the rules exclude the ones that trap on overflow.
    uint32_t wrapping(uint32_t funct) const {
        if (rules_.overflow_traps) {
            return funct;
        }
        switch (funct) {
            case fn_add:
                return fn_addu;
            case fn_sub:
                return fn_subu;
            case fn_dadd:
                return fn_daddu;
            case fn_dsub:
                return fn_dsubu;
            default:
                return funct;
        }
    }

    void shift() {
        const uint32_t functs[] = {fn_sll, fn_srl, fn_sra, fn_dsll, fn_dsrl, fn_dsra, fn_dsll32, fn_dsrl32, fn_dsra32};
        // below(32) fills the five-bit shift amount. The fn_dsll32 kind adds 32 to it, so an
        // amount of 5 shifts by 37.
        emit(r_type(pick(functs), 0, source(), destination(), below(32)));
    }

    void immediate_arithmetic() {
        const uint32_t opcodes[] = {op_addi, op_addiu, op_slti, op_sltiu, op_andi,
                                    op_ori,  op_xori,  op_lui,  op_daddi, op_daddiu};
        uint32_t opcode = pick(opcodes);
        if (!rules_.overflow_traps) {
            opcode = opcode == op_addi ? op_addiu : opcode == op_daddi ? op_daddiu : opcode;
        }
        // lui has no source register, so its rs field stays 0.
        emit(i_type(opcode, opcode == op_lui ? 0 : source(), destination(), immediate()));
    }

    // An offset in [0, limit) aligned to `alignment`.
    uint16_t offset(uint32_t limit, uint32_t alignment) {
        // For an sd, limit 0x7F8 and alignment 8 give 255 steps, 0 to 254, and so a highest offset
        // of 0x7F0.
        return static_cast<uint16_t>(below(limit / alignment) * alignment);
    }

    void load() {
        struct Form {
            uint32_t opcode;
            uint32_t alignment;
        };
        const Form forms[] = {{op_lb, 1}, {op_lbu, 1}, {op_lh, 2},  {op_lhu, 2}, {op_lw, 4}, {op_lwu, 4},
                              {op_ld, 8}, {op_lwl, 1}, {op_lwr, 1}, {op_ldl, 1}, {op_ldr, 1}};
        const Form form = pick(forms);
        // Loads also reach the float values, as plain bits. The 8 bytes taken off the limit keep
        // the widest access inside the area: an ld ends at 0xFF8 at the latest.
        emit(i_type(form.opcode, base_register, destination(), offset(data_size - 8, form.alignment)));
    }

    void store() {
        struct Form {
            uint32_t opcode;
            uint32_t alignment;
        };
        const Form forms[] = {{op_sb, 1},  {op_sh, 2},  {op_sw, 4},  {op_sd, 8},   {op_swl, 1},
                              {op_swr, 1}, {op_sdl, 1}, {op_sdr, 1}, {op_swc1, 4}, {op_sdc1, 8}};
        const Form form = pick(forms);
        // For swc1 and sdc1 the field names a float register, so all 32 may be drawn; the bits are
        // stored whatever kind it holds.
        const uint32_t value = form.opcode == op_swc1 || form.opcode == op_sdc1 ? below(32) : source();
        // Stores must end below singles_offset: load_float relies on the float values keeping
        // magnitudes of 1 to 100, and stored integer bits there would break that.
        emit(i_type(form.opcode, base_register, value, offset(integer_bytes - 8, form.alignment)));
    }

    void multiply_or_divide() {
        const uint32_t functs[] = {fn_mult, fn_multu, fn_div, fn_divu, fn_dmult, fn_dmultu, fn_ddiv, fn_ddivu};
        const uint32_t funct = pick(functs);
        const bool divides = funct == fn_div || funct == fn_divu || funct == fn_ddiv || funct == fn_ddivu;
        uint32_t divisor = source();  // register 0 divides by zero
        if (divides && !rules_.zero_divisors) {
            divisor = 1 + below(25);
            // The divisor becomes a copy of another register with bit 0 set: 6 gives 7. An sll r,
            // r, 0 that emit puts before the divide keeps that bit, so the low word is not zero
            // either.
            emit(i_type(op_ori, source(), divisor, 1));  // odd, so never zero
        }
        emit(r_type(funct, source(), divisor, 0));
        emit(r_type(fn_mflo, 0, 0, destination()));
        emit(r_type(fn_mfhi, 0, 0, destination()));
        // The next multiply or divide replaces both hi and lo before its mflo and mfhi, so this
        // value shows only to code that reads them after the body, as outside_core_sequence does.
        if (below(4) == 0) {
            emit(r_type(below(2) ? fn_mthi : fn_mtlo, source(), 0, 0));
        }
    }

    // A register of the kind, or none.
    std::optional<uint32_t> float_of(FloatState::Kind kind, double max_abs = 1e300) {
        std::vector<uint32_t> candidates;
        for (uint32_t n = 0; n < 32; ++n) {
            if (floats_[n].kind == kind && floats_[n].max_abs <= max_abs) {
                candidates.push_back(n);
            }
        }
        // below must not be called with 0, so an empty list has to leave here.
        if (candidates.empty()) {
            return std::nullopt;
        }
        return candidates[below(static_cast<uint32_t>(candidates.size()))];
    }

    // Works out the bounds of the result before writing the instruction. Where they pass the
    // limit, or an operand is unfit, it returns with nothing written and no state changed.
    void float_operation() {
        const bool is_double = below(2) == 1;
        const FloatState::Kind kind = is_double ? FloatState::Kind::Double : FloatState::Kind::Single;
        // Both limits lie well under the largest finite values, about 3.4e38 for a single and
        // 1.8e308 for a double, so rounding cannot push an accepted result to infinity.
        const double limit = is_double ? 1e300 : 1e36;
        const uint32_t fmt = is_double ? fmt_d : fmt_s;
        const std::optional<uint32_t> fs = float_of(kind);
        const std::optional<uint32_t> ft = float_of(kind);
        // A load, of either precision, takes the place of the operation and turns some register
        // back into a float.
        if (!fs || !ft) {
            return load_float();
        }
        const FloatState a = floats_[*fs];
        const FloatState b = floats_[*ft];
        const uint32_t fd = below(32);
        FloatState result{kind, 0, 0, false};
        switch (below(10)) {
            case 0:
            case 1:  // add or subtract: the magnitude may cancel to 0
                // Two values of up to 100 give at most 200. min_abs stays 0, so the result cannot
                // serve as a divisor later.
                result.max_abs = a.max_abs + b.max_abs;
                if (result.max_abs > limit) {
                    return;
                }
                emit(cop1(fmt, below(2) ? f_add : f_sub, fd, *fs, *ft));
                break;
            case 2:
                // Magnitudes of 1 to 100 on both sides give 1 to 10000.
                result = {kind, a.max_abs * b.max_abs, a.min_abs * b.min_abs, false};
                if (result.max_abs > limit) {
                    return;
                }
                emit(cop1(fmt, f_mul, fd, *fs, *ft));
                break;
            case 3:
                if (b.min_abs < 1e-3) {
                    return;
                }
                // The smallest divisor gives the largest quotient: 1 to 100 over 1 to 100 gives
                // 0.01 to 100. That result may divide in turn, for at most 100 / 0.01 = 10000.
                result = {kind, a.max_abs / b.min_abs, a.min_abs / b.max_abs, false};
                if (result.max_abs > limit) {
                    return;
                }
                emit(cop1(fmt, f_div, fd, *fs, *ft));
                break;
            case 4:
                result = a;
                result.non_negative = true;
                emit(cop1(fmt, f_abs, fd, *fs));
                break;
            case 5:
                result = a;
                result.non_negative = false;
                emit(cop1(fmt, f_neg, fd, *fs));
                break;
            case 6:
                // The square root of a negative value is a NaN, so the operand must be known not
                // to be negative. Bounds of 1 to 100 become 1 to 10.
                if (!a.non_negative) {
                    return;
                }
                result = {kind, std::sqrt(a.max_abs), std::sqrt(a.min_abs), true};
                emit(cop1(fmt, f_sqrt, fd, *fs));
                break;
            case 7:
                return compare(fmt, *fs, *ft);
            case 8:
                result = a;
                emit(cop1(fmt, f_mov, fd, *fs));
                break;
            default:
                return convert(is_double, *fs, fd);
        }
        // Reached only by the cases that wrote fd. compare writes no float register, and convert
        // sets the state itself.
        floats_[fd] = result;
    }

    void convert(bool from_double, uint32_t fs, uint32_t fd) {
        const FloatState a = floats_[fs];
        const uint32_t fmt = from_double ? fmt_d : fmt_s;
        switch (below(4)) {
            case 0: {  // to the other precision
                if (from_double && a.max_abs > 1e36) {
                    return;
                }
                emit(cop1(fmt, from_double ? f_cvt_s : f_cvt_d, fd, fs));
                FloatState result = a;
                result.kind = from_double ? FloatState::Kind::Single : FloatState::Kind::Double;
                // A single below about 1.2e-38 loses digits or becomes 0, so a lower bound near
                // that is given up.
                if (from_double && a.min_abs < 1e-36) {
                    result.min_abs = 0;
                }
                floats_[fd] = result;
                return;
            }
            case 1:
            case 2: {  // to a word, rounding as the instruction says. round.w is not drawn: halfway
                       // between two integers the generators round away from zero, the console to
                       // even, and whether a random value is halfway is not known here.
                if (a.max_abs > 2e9) {
                    return;
                }
                const uint32_t functs[] = {f_cvt_w, f_trunc_w, f_ceil_w, f_floor_w};
                emit(cop1(fmt, pick(functs), fd, fs));
                floats_[fd] = {FloatState::Kind::Word};
                return;
            }
            default: {  // to a doubleword; round.l is not drawn, as round.w is not (above)
                // 9e18 is under 2^63, about 9.22e18. A float bounded by 2.2e9 fails the word check
                // above but passes this one.
                if (a.max_abs > 9e18) {
                    return;
                }
                const uint32_t functs[] = {f_cvt_l, f_trunc_l, f_ceil_l, f_floor_l};
                emit(cop1(fmt, pick(functs), fd, fs));
                floats_[fd] = {FloatState::Kind::Long};
                return;
            }
        }
    }

    void load_float() {
        const uint32_t ft = below(32);
        if (below(2) == 0) {
            // The last single is at 0x800 + 4 * 31 = 0x87C, before the doubles, whose last is at
            // 0x900 + 8 * 31 = 0x9F8. The bounds set here are what those values must keep.
            emit(i_type(op_lwc1, base_register, ft, static_cast<uint16_t>(singles_offset + 4 * below(float_values))));
            floats_[ft] = {FloatState::Kind::Single, 100, 1, false};
        } else {
            emit(i_type(op_ldc1, base_register, ft, static_cast<uint16_t>(doubles_offset + 8 * below(float_values))));
            floats_[ft] = {FloatState::Kind::Double, 100, 1, false};
        }
    }

    // Moves between general and float registers and integer conversions to floats.
    void float_move() {
        const uint32_t fs = below(32);
        switch (below(8)) {
            case 0:
                emit(cop1_move(4, source(), fs));  // mtc1
                // A general register may hold any bits, NaN patterns included, so the register
                // counts as an integer until a conversion or a load makes it a float.
                floats_[fs] = {FloatState::Kind::Word};
                return;
            case 1:
                emit(cop1_move(5, source(), fs));  // dmtc1
                floats_[fs] = {FloatState::Kind::Long};
                return;
            case 2:
                // Bits are moved out as they are, so a register of any kind may be read and its
                // state stays.
                emit(cop1_move(0, destination(), fs));
                return;  // mfc1
            case 3:
                emit(cop1_move(1, destination(), fs));
                return;  // dmfc1
            case 4: {
                if (const std::optional<uint32_t> word = float_of(FloatState::Kind::Word)) {
                    const uint32_t fd = below(32);
                    const bool to_double = below(2) == 1;
                    emit(cop1(fmt_w, to_double ? f_cvt_d : f_cvt_s, fd, *word));
                    // 2.2e9 covers the widest word, 2^31 = 2147483648. It is above 2e9, so convert
                    // will not take the value straight back to a word.
                    floats_[fd] = {to_double ? FloatState::Kind::Double : FloatState::Kind::Single, 2.2e9, 0, false};
                }
                return;
            }
            case 5: {
                if (const std::optional<uint32_t> long_value = float_of(FloatState::Kind::Long)) {
                    const uint32_t fd = below(32);
                    const bool to_double = below(2) == 1;
                    emit(cop1(fmt_l, to_double ? f_cvt_d : f_cvt_s, fd, *long_value));
                    // 1e19 covers 2^63 after rounding; with that bound convert refuses both
                    // integer forms.
                    floats_[fd] = {to_double ? FloatState::Kind::Double : FloatState::Kind::Single, 1e19, 0, false};
                }
                return;
            }
            case 6: {  // a rounding mode, read back
                const uint32_t r = 1 + below(25);
                emit(i_type(op_ori, 0, r, static_cast<uint16_t>(below(4))));
                // Only 0 to 3 are drawn, so the other bits of control register 31 are written as
                // 0, and later cvt conversions to integers round in the drawn mode. A lost
                // condition bit does no harm, as compare sets it anew before its branch.
                emit(cop1_move(6, r, 31));
                emit(cop1_move(2, destination(), 31));
                return;
            }
            default:
                return load_float();
        }
    }

    // A compare and a branch on its condition over one instruction: the counter register gains
    // 1 from the delay slot (taken only, for a likely branch) and 100 when the branch falls through.
    void compare(uint32_t fmt, uint32_t fs, uint32_t ft) {
        // With no NaN among the operands, c_un is as false as c_f, and c_ueq gives what c_eq
        // gives.
        const uint32_t conditions[] = {c_f, c_un, c_eq, c_ueq, c_olt, c_ult, c_ole, c_ule, c_lt, c_le};
        emit(cop1(fmt, f_compare + pick(conditions), 0, fs, ft));
        // The offset counts words from the delay slot, so 2 lands after both counter updates;
        // exactly two words must follow the branch.
        emit(cop1_branch(below(4), 2));
        add_counter_updates();
    }

    void branch_over() {
        const uint32_t rs = source();
        switch (below(3)) {
            case 0: {
                const uint32_t opcodes[] = {op_beq, op_bne, op_beql, op_bnel};
                // These branches compare all 64 bits, so their operands need not be sign-extended
                // words.
                emit(i_type(pick(opcodes), rs, source(), 2));
                break;
            }
            case 1: {
                const uint32_t opcodes[] = {op_blez, op_bgtz, op_blezl, op_bgtzl};
                emit(i_type(pick(opcodes), rs, 0, 2));
                break;
            }
            default: {
                const uint32_t codes[] = {ri_bltz, ri_bgez, ri_bltzl, ri_bgezl};
                emit(regimm(pick(codes), rs, 2));
                break;
            }
        }
        add_counter_updates();
    }

    void add_counter_updates() {
        const uint32_t counter = 1 + below(25);
        // Must come before the first addiu. Otherwise emit would put its sll behind the branch,
        // where it would become the delay slot, and the step of 100 would become the branch target
        // and run on both paths.
        make_word_before_branch(counter);
        emit(i_type(op_addiu, counter, counter, 1));
        // A plain branch adds 1 when taken and 101 when not; a likely one adds 1 or 100. The
        // counter ends as a word on each path, so the model holds either way.
        emit(i_type(op_addiu, counter, counter, 100));
    }

    // Which registers hold a sign-extended word, for rules that exclude the 32-bit operations
    // whose inputs are not (their results are left open by the 64-bit instruction set, and
    // cores differ). Register 0 always does; the starting registers are random.
    struct WordUse {
        uint32_t needs = 0;        // registers that must hold words, as bits
        int output = -1;           // the general register written, if any
        bool output_word = false;  // whether it then holds a word
    };

    bool is_word(uint32_t reg) const {
        return reg == 0 || words_held_[reg];
    }

    // What the instruction needs and leaves, for the forms the sequences use.
    WordUse word_use(uint32_t word) const {
        const uint32_t opcode = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
        const uint32_t funct = word & 63;
        const uint32_t rs_bit = 1u << rs, rt_bit = 1u << rt;
        if (opcode == 0) {
            switch (funct) {
                // Only the low half of rt is read, so it may hold anything. The all-zero nop comes
                // here too, with output 0.
                case fn_sll:
                case fn_sllv:
                    return {0, static_cast<int>(rd), true};
                case fn_srl:
                case fn_sra:
                case fn_srlv:
                case fn_srav:
                    // rt must be a word; of a variable shift's amount in rs only the low five bits
                    // count, so rs needs nothing.
                    return {rt_bit, static_cast<int>(rd), true};
                case fn_mfhi:
                    return {0, static_cast<int>(rd), hi_word_};
                case fn_mflo:
                    return {0, static_cast<int>(rd), lo_word_};
                case fn_mult:
                case fn_multu:
                case fn_div:
                case fn_divu:
                case fn_add:
                case fn_addu:
                case fn_sub:
                case fn_subu:
                    // The multiplies and divides have functs below fn_add and write hi and lo
                    // instead of a general register, hence -1.
                    return {rs_bit | rt_bit, funct >= fn_add ? static_cast<int>(rd) : -1, true};
                case fn_and:
                case fn_or:
                case fn_xor:
                case fn_nor:
                    // In a sign-extended word bits 31 to 63 are all alike, and a bitwise operation
                    // on two such values keeps them alike.
                    return {0, static_cast<int>(rd), is_word(rs) && is_word(rt)};
                case fn_slt:
                case fn_sltu:
                    return {0, static_cast<int>(rd), true};
                case fn_mthi:
                case fn_mtlo:
                case fn_jr:
                case fn_dmult:
                case fn_dmultu:
                case fn_ddiv:
                case fn_ddivu:
                    return {};
                default:  // the doubleword arithmetic and shifts
                    // False is the cautious answer: a dsra32 does leave a word, but counting it as
                    // none costs just one extra sll.
                    return {0, static_cast<int>(rd), false};
            }
        }
        switch (opcode) {
            case op_addi:
            case op_addiu:
                return {rs_bit, static_cast<int>(rt), true};
            case op_slti:
            case op_sltiu:
            case op_andi:
            case op_lui:
            case op_lb:
            case op_lbu:
            case op_lh:
            case op_lhu:
            case op_lw:
            case op_lwl:  // it always writes bit 31, and sign-extends
                return {0, static_cast<int>(rt), true};
            case op_ori:
            case op_xori:
                // The immediate is zero-extended and reaches only bits 0 to 15, so the upper bits
                // stay those of rs.
                return {0, static_cast<int>(rt), is_word(rs)};
            case op_daddi:
            case op_daddiu:
            // lwu clears the upper half, so a loaded 0x80000000 is not a sign-extended word.
            case op_lwu:
            case op_ld:
            case op_ldl:
            case op_ldr:
            case op_lwr:  // a partial word leaves the upper half as the core has it
                return {0, static_cast<int>(rt), false};
            case 17:  // coprocessor 1: mfc1 and cfc1 give words, dmfc1 does not
                return rs <= 2 ? WordUse{0, static_cast<int>(rt), rs != 1} : WordUse{};
            default:
                return {};
        }
    }

    // The word given, after whatever makes the registers it needs hold words (sll r, r, 0,
    // which any 64-bit value may take) where the rules ask for it.
    void emit(uint32_t word) {
        const WordUse use = word_use(word);
        if (!rules_.unpredictable_words) {
            for (uint32_t reg = 1; reg < 32; ++reg) {
                // Going by register rather than by operand gives an add of a register to itself
                // one sll, not two.
                if ((use.needs >> reg) & 1 && !is_word(reg)) {
                    add_word(r_type(fn_sll, 0, reg, reg));
                }
            }
        }
        add_word(word);
        if (!rules_.unpredictable_words && (word >> 26) == op_lwr && ((word >> 16) & 31) != 0) {
            const uint32_t rt = (word >> 16) & 31;
            add_word(r_type(fn_sll, 0, rt, rt));
        }
    }

    void add_word(uint32_t word) {
        // Taken before any state changes, because the result of an and or an mfhi depends on what
        // the instruction finds.
        const WordUse use = word_use(word);
        const uint32_t funct = word & 63;
        if (word >> 26 == 0) {  // hi and lo hold words after a 32-bit multiply or divide
            const bool moved_word = is_word((word >> 21) & 31);
            // These eight functs are consecutive, with the four 32-bit ones first, up to fn_divu.
            if (funct >= fn_mult && funct <= fn_ddivu) {
                hi_word_ = lo_word_ = funct <= fn_divu;
            } else if (funct == fn_mthi) {
                hi_word_ = moved_word;
            } else if (funct == fn_mtlo) {
                lo_word_ = moved_word;
            }
        }
        // This leaves out both -1, for no output, and register 0, which cannot change.
        if (use.output > 0) {
            words_held_[use.output] = use.output_word;
        }
        words_.push_back(word);
    }

    // Makes `reg` hold a word before the branch just written, whose delay slot reads it.
    void make_word_before_branch(uint32_t reg) {
        if (!rules_.unpredictable_words && !is_word(reg)) {
            // The branch has to be the last word written. The insertion goes past add_word, so the
            // state is set by hand below.
            words_.insert(words_.end() - 1, r_type(fn_sll, 0, reg, reg));
            words_held_[reg] = true;
        }
    }

    // Every draw advances this, so adding, removing or reordering draws changes the sequences that
    // existing seeds give.
    std::mt19937 random_;
    SequenceRules rules_;
    std::vector<uint32_t> words_;
    FloatState floats_[32];
    bool words_held_[32] = {};
    bool hi_word_ = false;
    bool lo_word_ = false;
};

}  // namespace

std::vector<uint32_t> random_sequence(uint32_t seed, unsigned length, SequenceRules rules) {
    return SequenceWriter(seed, rules).write(length);
}

std::vector<uint32_t> outside_core_sequence(uint32_t seed) {
    std::vector<uint32_t> body = random_sequence(
        seed, 24, SequenceRules{.zero_divisors = false, .overflow_traps = false, .unpredictable_words = false});
    // Left in, this return would come before the copies of hi and lo. The body can move behind the
    // two leading words because its branches are relative and reach no further than the word after
    // their counter updates.
    body.resize(body.size() - 2);  // its jr ra, nop
    std::vector<uint32_t> words = {r_type(fn_mthi, zero, 0, 0), r_type(fn_mtlo, zero, 0, 0)};
    words.insert(words.end(), body.begin(), body.end());
    words.insert(words.end(),
                 {r_type(fn_mfhi, 0, 0, hi_copy_register), r_type(fn_mflo, 0, 0, lo_copy_register), jr_ra, nop});
    return words;
}

}  // namespace test_support::mips_sequences
