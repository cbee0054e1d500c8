// The live recompiler's machine-code builder: frames, moves, jumps, calls, call slots written
// after generation, and the failures generation reports.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "zentrock/jit/code_builder.h"

namespace jit_code_builder_test {

namespace {

using Zentrock::jit::CallSlot;
using Zentrock::jit::Code;
using Zentrock::jit::CodeBuilder;
using Zentrock::jit::Condition;
using Zentrock::jit::ExecutableBlock;
using Zentrock::jit::ExecutableMemory;
using Zentrock::jit::Label;
using Zentrock::jit::Reg;
using Zentrock::jit::Shift;

using TwoPointerFunction = void(uint64_t* first, uint64_t* second);

TwoPointerFunction* entry(const CodeBuilder& builder, Label label) {
    return reinterpret_cast<TwoPointerFunction*>(builder.address_of(label));
}

struct RecordedCall {
    uint64_t arguments[3];
};
std::vector<RecordedCall> recorded_calls;

uint64_t record_call(uint64_t a, uint64_t b, uint64_t c) {
    recorded_calls.push_back({{a, b, c}});
    return a + b + c;
}

class ExhaustedMemory final : public ExecutableMemory {
public:
    ExecutableBlock allocate(std::size_t) override {
        return {};
    }
    void release(void*) override {
        ADD_FAILURE() << "nothing was allocated";
    }
    void set_writable(bool) override {}
};

TEST(JitCodeBuilder, FrameArgumentsMovesAndArithmetic) {
    CodeBuilder builder;
    Label start = builder.new_label();
    builder.bind(start);
    builder.enter_function();
    builder.load_u64(Reg::R0, Reg::S1, 0);  // second[0]
    builder.load_s32(Reg::R1, Reg::S0, 0);  // first[0] low word, sign-extended
    builder.add(Reg::R0, Reg::R1);
    builder.subtract_immediate(Reg::R0, -0x80000000);
    builder.store_u64(Reg::S1, 8, Reg::R0);
    builder.move_immediate(Reg::R2, 0x123456789);
    builder.move(Reg::S2, Reg::R2);
    builder.store_u64(Reg::S1, 16, Reg::S2);
    builder.move_address(Reg::R3, Reg::S0, 0x20);
    builder.store_u64(Reg::S1, 24, Reg::R3);
    builder.return_from_function();
    std::optional<Code> code = builder.generate(ExecutableMemory::process());
    ASSERT_TRUE(code.has_value());

    uint64_t first[1] = {0xFFFFFFF0};  // low word -16
    uint64_t second[4] = {100, 0, 0, 0};
    entry(builder, start)(first, second);
    EXPECT_EQ(second[1], 100u - 16u + 0x80000000u);
    EXPECT_EQ(second[2], 0x123456789u);
    EXPECT_EQ(second[3], reinterpret_cast<uintptr_t>(first) + 0x20);
}

TEST(JitCodeBuilder, ConditionalJumpsCompareSignedAndUnsigned) {
    struct Case {
        Condition condition;
        int64_t left;
        int64_t right;
        bool taken;
    };
    const Case cases[] = {
        {Condition::Equal, 5, 5, true},       {Condition::Equal, 5, 6, false},
        {Condition::NotEqual, 5, 6, true},    {Condition::NotEqual, -1, -1, false},
        {Condition::Below, 1, -1, true},      {Condition::Less, 1, -1, false},
        {Condition::Less, -1, 1, true},       {Condition::Below, -1, 1, false},
        {Condition::BelowEqual, 3, 3, true},  {Condition::LessEqual, -3, -4, false},
        {Condition::Above, -1, 1, true},      {Condition::Greater, -1, 1, false},
        {Condition::AboveEqual, 2, 3, false}, {Condition::GreaterEqual, 3, 3, true},
    };
    for (const Case& c : cases) {
        for (bool immediate : {false, true}) {
            CodeBuilder builder;
            Label start = builder.new_label();
            Label taken = builder.new_label();
            builder.bind(start);
            builder.enter_function();
            builder.load_u64(Reg::R0, Reg::S1, 0);
            builder.move_immediate(Reg::R2, 0);
            if (immediate) {
                builder.jump_if(c.condition, Reg::R0, static_cast<int32_t>(c.right), taken);
            } else {
                builder.load_u64(Reg::R1, Reg::S1, 8);
                builder.jump_if(c.condition, Reg::R0, Reg::R1, taken);
            }
            Label done = builder.new_label();
            builder.jump(done);
            builder.bind(taken);
            builder.move_immediate(Reg::R2, 1);
            builder.bind(done);
            builder.store_u64(Reg::S1, 16, Reg::R2);
            builder.return_from_function();
            std::optional<Code> code = builder.generate(ExecutableMemory::process());
            ASSERT_TRUE(code.has_value());
            uint64_t values[3] = {static_cast<uint64_t>(c.left), static_cast<uint64_t>(c.right), 7};
            entry(builder, start)(nullptr, values);
            EXPECT_EQ(values[2], c.taken ? 1u : 0u) << "condition " << static_cast<int>(c.condition) << " " << c.left
                                                    << ", " << c.right << (immediate ? " immediate" : " register");
        }
    }
}

TEST(JitCodeBuilder, CallsPassThreeArgumentsAndReturnInR0) {
    recorded_calls.clear();
    CodeBuilder builder;
    Label start = builder.new_label();
    Label helper = builder.new_label();
    Label table_target = builder.new_label();
    builder.bind(start);
    builder.enter_function();
    builder.move_immediate(Reg::R0, 1);
    builder.move_immediate(Reg::R1, 2);
    builder.move_immediate(Reg::R2, 3);
    builder.call(reinterpret_cast<const void*>(&record_call));  // absolute: 6
    builder.store_u64(Reg::S1, 0, Reg::R0);
    builder.move_immediate(Reg::R3, static_cast<int64_t>(reinterpret_cast<uintptr_t>(&record_call)));
    builder.move_immediate(Reg::R1, 20);
    builder.move_immediate(Reg::R2, 30);
    builder.call(Reg::R3);  // through R3: 6 + 20 + 30
    builder.store_u64(Reg::S1, 8, Reg::R0);
    builder.move(Reg::R0, Reg::S0);
    builder.move(Reg::R1, Reg::S1);
    builder.call(helper);  // a function of the same code
    // An indirect jump through a table entry: S1[3] holds the byte offset of the entry.
    builder.load_u64(Reg::R0, Reg::S1, 24);
    builder.move(Reg::R1, Reg::S1);
    builder.load_u64_indexed(Reg::R0, Reg::R1, Reg::R0);
    builder.jump_to(Reg::R0);
    builder.return_from_function();  // skipped by the jump
    builder.bind(table_target);
    builder.move_immediate(Reg::R0, 99);
    builder.store_u64(Reg::S1, 24, Reg::R0);
    builder.return_from_function();
    builder.bind(helper);
    builder.enter_function();
    builder.move_immediate(Reg::R0, 55);
    builder.store_u64(Reg::S1, 16, Reg::R0);
    builder.return_from_function();
    std::optional<Code> code = builder.generate(ExecutableMemory::process());
    ASSERT_TRUE(code.has_value());

    uint64_t values[5] = {0, 0, 0, 32, builder.address_of(table_target)};
    entry(builder, start)(nullptr, values);
    ASSERT_EQ(recorded_calls.size(), 2u);
    EXPECT_EQ(recorded_calls[0].arguments[0], 1u);
    EXPECT_EQ(recorded_calls[0].arguments[2], 3u);
    EXPECT_EQ(recorded_calls[1].arguments[0], 6u);  // R0 held the first call's result
    EXPECT_EQ(recorded_calls[1].arguments[1], 20u);
    EXPECT_EQ(values[0], 6u);
    EXPECT_EQ(values[1], 56u);
    EXPECT_EQ(values[2], 55u);
    EXPECT_EQ(values[3], 99u);
}

TEST(JitCodeBuilder, CallSlotsHoldTheirProvisionalTargetUntilRewritten) {
    recorded_calls.clear();
    CodeBuilder builder;
    Label start = builder.new_label();
    builder.bind(start);
    builder.enter_function();
    builder.move(Reg::R0, Reg::S0);
    builder.move(Reg::R1, Reg::S1);
    builder.move_immediate(Reg::R2, 4);
    CallSlot first = builder.call_through_slot(~uint64_t{0});
    builder.store_u64(Reg::S1, 0, Reg::R0);
    CallSlot second = builder.call_through_slot(~uint64_t{0} - 1);
    builder.return_from_function();
    std::optional<Code> code = builder.generate(ExecutableMemory::process());
    ASSERT_TRUE(code.has_value());

    uintptr_t first_slot = builder.address_of(first);
    uintptr_t second_slot = builder.address_of(second);
    EXPECT_EQ(*reinterpret_cast<const uint64_t*>(first_slot), ~uint64_t{0});
    EXPECT_EQ(*reinterpret_cast<const uint64_t*>(second_slot), ~uint64_t{0} - 1);
    EXPECT_GE(first_slot, reinterpret_cast<uintptr_t>(code->execute_address()));
    EXPECT_LE(second_slot + 8, reinterpret_cast<uintptr_t>(code->execute_address()) + code->size());

    code->write_u64(first_slot, reinterpret_cast<uintptr_t>(&record_call));
    code->write_u64(second_slot, reinterpret_cast<uintptr_t>(&record_call));
    uint64_t values[1] = {0};
    entry(builder, start)(values, values);
    ASSERT_EQ(recorded_calls.size(), 2u);
    EXPECT_EQ(recorded_calls[0].arguments[2], 4u);
    EXPECT_EQ(values[0], 2 * reinterpret_cast<uintptr_t>(values) + 4);
}

TEST(JitCodeBuilder, TailCallReturnsTheRoutinesResultToTheCaller) {
    recorded_calls.clear();
    CodeBuilder builder;
    Label start = builder.new_label();
    builder.bind(start);
    builder.move_immediate(Reg::R2, 7);
    builder.tail_call(reinterpret_cast<const void*>(&record_call));
    std::optional<Code> code = builder.generate(ExecutableMemory::process());
    ASSERT_TRUE(code.has_value());
    using Trampoline = uint64_t(uint64_t, uint64_t);
    auto* trampoline = reinterpret_cast<Trampoline*>(builder.address_of(start));
    EXPECT_EQ(trampoline(10, 20), 37u);
    ASSERT_EQ(recorded_calls.size(), 1u);
    EXPECT_EQ(recorded_calls[0].arguments[2], 7u);
}

TEST(JitCodeBuilder, GenerationFailsOnAnUnboundLabelOrWithoutMemory) {
    {
        CodeBuilder builder;
        builder.jump(builder.new_label());
        EXPECT_FALSE(builder.generate(ExecutableMemory::process()).has_value());
    }
    {
        CodeBuilder builder;
        builder.enter_function();
        builder.return_from_function();
        ExhaustedMemory exhausted;
        EXPECT_FALSE(builder.generate(exhausted).has_value());
    }
}

TEST(JitCodeBuilder, MovedCodeIsFreedOnceByItsNewOwner) {
    class CountingMemory final : public ExecutableMemory {
    public:
        ExecutableBlock allocate(std::size_t size) override {
            return ExecutableMemory::process().allocate(size);
        }
        void release(void* execute) override {
            ++releases;
            ExecutableMemory::process().release(execute);
        }
        void set_writable(bool writable) override {
            ExecutableMemory::process().set_writable(writable);
        }
        int releases = 0;
    } memory;
    {
        CodeBuilder builder;
        builder.enter_function();
        builder.return_from_function();
        std::optional<Code> code = builder.generate(memory);
        ASSERT_TRUE(code.has_value());
        Code moved = std::move(*code);
        EXPECT_TRUE(code->empty());
        EXPECT_FALSE(moved.empty());
        code.reset();
        EXPECT_EQ(memory.releases, 0);
    }
    EXPECT_EQ(memory.releases, 1);
}

// Variable shifts take their count in a register the host shifts only through R3, and the long
// multiply and divide work in the host's R2: every pairing must give the operation's result and
// leave the scratch registers it does not name as they were.
void run_saving_scratch(const std::function<void(CodeBuilder&)>& body, uint64_t (&registers)[4]) {
    const Reg scratch[] = {Reg::R0, Reg::R1, Reg::R2, Reg::R3};
    CodeBuilder builder;
    const Label start = builder.new_label();
    builder.bind(start);
    builder.enter_function();
    for (int i = 0; i < 4; ++i) {
        builder.load_u64(scratch[i], Reg::S0, 8 * i);
    }
    body(builder);
    for (int i = 0; i < 4; ++i) {
        builder.store_u64(Reg::S0, 8 * i, scratch[i]);
    }
    builder.return_from_function();
    std::optional<Code> code = builder.generate(ExecutableMemory::process());
    ASSERT_TRUE(code.has_value());
    uint64_t unused = 0;
    entry(builder, start)(registers, &unused);
}

TEST(JitCodeBuilder, ShiftsMultipliesAndDividesKeepTheRegistersTheyDoNotName) {
    const Reg scratch[] = {Reg::R0, Reg::R1, Reg::R2, Reg::R3};
    for (int destination = 0; destination < 4; ++destination) {
        for (int count = 0; count < 4; ++count) {
            uint64_t registers[4] = {0x1000, 0x1111, 0x2222, 0x3333};
            registers[count] = 4;
            uint64_t expected[4] = {registers[0], registers[1], registers[2], registers[3]};
            expected[destination] = registers[destination] << 4;
            run_saving_scratch(
                [&](CodeBuilder& b) {
                    b.shift(Shift::Left, scratch[destination], scratch[count]);
                },
                registers);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(registers[i], expected[i]) << "shift of R" << destination << " by R" << count << ": R" << i;
            }
        }
    }
    for (int destination = 0; destination < 4; ++destination) {
        uint64_t registers[4] = {0x1000, 2, 0x2222, 0x3333};
        uint64_t expected[4] = {0x1000, 2, 0x2222, 0x3333};
        expected[destination] = uint64_t{0xFFFFFFFF} << 2;  // a 64-bit shift
        run_saving_scratch(
            [&](CodeBuilder& b) {
                b.shift_constant(Shift::Left, scratch[destination], 0xFFFFFFFF, Reg::R1);
            },
            registers);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(registers[i], expected[i]) << "constant into R" << destination << ": R" << i;
        }
    }
    uint64_t product[4] = {~uint64_t{0}, 3, 0x2222, 0x3333};
    run_saving_scratch(
        [](CodeBuilder& b) {
            b.multiply_long(true);
        },
        product);
    EXPECT_EQ(product[0], ~uint64_t{2});
    EXPECT_EQ(product[1], ~uint64_t{0});  // the signed product's high half
    EXPECT_EQ(product[2], 0x2222u);
    EXPECT_EQ(product[3], 0x3333u);
    uint64_t quotient[4] = {~uint64_t{6}, 2, 0x2222, 0x3333};  // -7 / 2
    run_saving_scratch(
        [](CodeBuilder& b) {
            b.divide(true, false);
        },
        quotient);
    EXPECT_EQ(quotient[0], ~uint64_t{2});  // -3
    EXPECT_EQ(quotient[1], ~uint64_t{0});  // remainder -1
    EXPECT_EQ(quotient[2], 0x2222u);
    EXPECT_EQ(quotient[3], 0x3333u);
}

}  // namespace

}  // namespace jit_code_builder_test
