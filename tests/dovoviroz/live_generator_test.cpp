// The live generator: operation sequences are generated into native code and run on console
// memory, with fake runtime routines that log what they receive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/console_fixture.h"
#include "zentrock/live_generator.h"

namespace live_generator_test {

namespace {

using Zentrock::BinaryOperands;
using Zentrock::BinaryOpType;
using Zentrock::ConditionalBranchOp;
using Zentrock::Context;
using Zentrock::InstructionContext;
using Zentrock::JumpTable;
using Zentrock::LiveGenerator;
using Zentrock::LiveGeneratorInputs;
using Zentrock::LiveGeneratorOutput;
using Zentrock::Operand;
using Zentrock::ReferenceJumpTarget;
using Zentrock::UnaryOpType;

// What the fake routines received, in call order, and the rdram and context they expect.
std::vector<std::string> calls;
// The fake routines are plain function pointers with no capture or user data, so the pointers they
// compare against have to be globals. SetUp refreshes them for each test.
uint8_t* expected_rdram = nullptr;
recomp_context* expected_context = nullptr;

// Gives an empty suffix when both pointers match, so a correct call logs just its name, such as
// "target". A wrong pointer lengthens the entry, and the exact comparison of calls then fails with
// the reason in its text.
std::string arguments_seen(uint8_t* rdram, recomp_context* ctx) {
    return rdram == expected_rdram && ctx == expected_context ? "" : " (wrong rdram or context)";
}

void fake_target(uint8_t* rdram, recomp_context* ctx) {
    calls.push_back("target" + arguments_seen(rdram, ctx));
}
void fake_other_target(uint8_t* rdram, recomp_context* ctx) {
    calls.push_back("other" + arguments_seen(rdram, ctx));
}

// Gives the same function for every address, so a call that goes through the lookup leaves two
// entries: the address asked for, then "target". A call bound directly leaves no get_function
// entry, which is how the tests tell the two apart.
recomp_func_t* fake_get_function(uint32_t vram) {
    calls.push_back(fmt::format("get_function 0x{:08X}", vram));
    return &fake_target;
}
void fake_run_hook(uint8_t* rdram, recomp_context* ctx, std::size_t slot) {
    calls.push_back(fmt::format("hook {}{}", slot, arguments_seen(rdram, ctx)));
}
// The index logged is the final one, with base_event_index already added by the generated code.
void fake_trigger_event(uint8_t* rdram, recomp_context* ctx, uint32_t index) {
    calls.push_back(fmt::format("event {}{}", index, arguments_seen(rdram, ctx)));
}
void fake_do_break(uint32_t vram) {
    calls.push_back(fmt::format("break 0x{:08X}", vram));
}
// This routine receives no context, so the expected one is passed to the check and only rdram is
// really compared.
void fake_pause_self(uint8_t* rdram) {
    calls.push_back(std::string("pause") + arguments_seen(rdram, expected_context));
}
void fake_switch_error(const char* name, uint32_t jr_vram, uint32_t table_vram) {
    calls.push_back(fmt::format("switch_error {} 0x{:08X} 0x{:08X}", name, jr_vram, table_vram));
}
// The result has bit 31 set, so the sign extension into the 64-bit register shows: r5 must become
// 0xFFFFFFFF80001234 and not 0x0000000080001234.
uint32_t fake_status_read(recomp_context* ctx) {
    calls.push_back("status read" + arguments_seen(expected_rdram, ctx));
    return 0x80001234;
}
// Only the low 32 bits of the value are logged; the upper half is not checked here.
void fake_status_write(recomp_context* ctx, gpr value) {
    calls.push_back(
        fmt::format("status write 0x{:08X}{}", static_cast<uint32_t>(value), arguments_seen(expected_rdram, ctx)));
}
// Returns something other than its input, so a result passed through (7 gives 107) can't be
// mistaken for the value merely left in a register.
uint64_t trampoline_routine(uint8_t* rdram, recomp_context* ctx, uint64_t value) {
    calls.push_back(fmt::format("routine {}{}", value, arguments_seen(rdram, ctx)));
    return value + 100;
}
// The cast goes through void (*)(), the generic function pointer type that GCC's function cast
// warning accepts. Whoever calls the resulting entry has to cast back to a type that returns
// uint64_t to see the result.
Zentrock::TrampolineTarget* trampoline_target() {
    // The trampoline passes the routine's result through, which its declared type does not show.
    return reinterpret_cast<Zentrock::TrampolineTarget*>(reinterpret_cast<void (*)()>(&trampoline_routine));
}

// SetUp does not install this one. Tests that emit a syscall set inputs.syscall_handler
// themselves, since a missing handler is a case of its own.
void fake_syscall(uint8_t* rdram, recomp_context* ctx, uint32_t vram) {
    calls.push_back(fmt::format("syscall 0x{:08X}{}", vram, arguments_seen(rdram, ctx)));
}

// Holds the generator inputs that tests may change before they build a generator. The usual path
// is generate(), then run(), then a comparison of calls; tests that need is_errored() or their own
// executable memory build a LiveGenerator directly.
class LiveGeneratorTest : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // The log is a global and would otherwise carry entries over from an earlier test in the
        // same process.
        calls.clear();
        expected_rdram = rdram;
        expected_context = &ctx;
        // Nonzero, so that a missing addition shows: a local event n must arrive as 5 + n, which
        // is why emit_trigger_event(1) is expected as "event 6" throughout.
        inputs.base_event_index = 5;
        inputs.get_function = &fake_get_function;
        inputs.run_hook = &fake_run_hook;
        inputs.trigger_event = &fake_trigger_event;
        inputs.do_break = &fake_do_break;
        inputs.pause_self = &fake_pause_self;
        inputs.switch_error = &fake_switch_error;
        inputs.cop0_status_read = &fake_status_read;
        inputs.cop0_status_write = &fake_status_write;
        // Both inputs point at the fixture's own array, which outlives the generators and outputs
        // that a test creates.
        inputs.local_section_addresses = section_addresses;
        inputs.reference_section_addresses = section_addresses;
    }

    // Generates the functions; the output keeps the code.
    LiveGeneratorOutput generate(std::size_t function_count,
                                 const std::function<void(LiveGenerator&)>& emit_functions) {
        // The generator is destroyed on return, so the output has to hold all that the code needs
        // to run. Errors are not checked here; callers look at output.good, directly or through
        // run().
        LiveGenerator generator(function_count, inputs);
        emit_functions(generator);
        return generator.finish();
    }

    // The ASSERT macros leave only this helper, not the calling test. After a failure here the
    // test goes on with calls unchanged. The check of good comes first because an output that is
    // not good has an empty functions list, on which at() would throw.
    void run(const LiveGeneratorOutput& output, std::size_t function_index) {
        ASSERT_TRUE(output.good);
        ASSERT_NE(output.functions.at(function_index), nullptr);
        output.functions[function_index](rdram, &ctx);
    }

    // The name is visible to the tests: switch_error reports it, so function 1 appears there as
    // "func_1".
    static void start(LiveGenerator& generator, std::size_t index) {
        generator.emit_function_start(fmt::format("func_{}", index), index);
    }
    static void end_with_return(LiveGenerator& generator, std::size_t index) {
        generator.emit_return(context, index);
        generator.emit_function_end();
    }

    static inline const Context context{};
    LiveGeneratorInputs inputs;
    // The values are negative as int32_t, so widening them gives the sign-extended form in which
    // the console holds its addresses.
    int32_t section_addresses[2] = {static_cast<int32_t>(0x80500000), static_cast<int32_t>(0x80600000)};
};

// Only the first operand gets a conversion. The operands name the roles Rs and Rt; the actual
// register numbers come from the InstructionContext passed along with the operation.
ConditionalBranchOp compare(BinaryOpType comparison, UnaryOpType first_conversion = UnaryOpType::None) {
    return {comparison, BinaryOperands{{first_conversion, UnaryOpType::None}, {Operand::Rs, Operand::Rt}}, false,
            false};
}

TEST_F(LiveGeneratorTest, CallsGoThroughTheLookupTheirFunctionsAndTheirSlots) {
    // The register holds a sign-extended address, while the lookup is expected to receive its low
    // 32 bits, 0x80002000.
    ctx.r4 = 0xFFFFFFFF80002000;
    LiveGeneratorOutput output = generate(2, [](LiveGenerator& g) {
        start(g, 0);
        g.emit_call_by_address(0x80001000);
        g.emit_call_by_register(4);
        g.emit_call_function(context, 1);
        end_with_return(g, 0);
        start(g, 1);
        g.emit_trigger_event(1);
        end_with_return(g, 1);
    });
    // The last entry comes from func_1, reached by the direct call: it raises event 1 + 5 = 6 with
    // no get_function entry before it.
    run(output, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"get_function 0x80001000", "target", "get_function 0x80002000", "target",
                                               "event 6"}));
    calls.clear();
    run(output, 1);
    EXPECT_EQ(calls, std::vector<std::string>{"event 6"});
}

// Three slots are reserved but function 1 is never started. Alone that is allowed and leaves a
// null entry, so the indices of the other functions stay in place. A call to it has no target, and
// then the whole output fails, including the functions that were complete.
TEST_F(LiveGeneratorTest, AFunctionNeverStartedHasNoEntryAndCannotBeCalled) {
    for (bool called : {false, true}) {
        LiveGeneratorOutput output = generate(3, [called](LiveGenerator& g) {
            start(g, 0);
            if (called) {
                g.emit_call_function(context, 1);
            }
            end_with_return(g, 0);
            start(g, 2);
            end_with_return(g, 2);
        });
        EXPECT_EQ(output.good, !called);
        if (called) {
            EXPECT_TRUE(output.code.empty());
            EXPECT_TRUE(output.functions.empty());
        } else {
            ASSERT_EQ(output.functions.size(), 3u);
            EXPECT_NE(output.functions[0], nullptr);
            EXPECT_EQ(output.functions[1], nullptr);
            EXPECT_NE(output.functions[2], nullptr);
        }
    }
}

// Control jumps from the entry to L_forward, then back to X. Of the two definitions the first
// counts, so event 1 is raised as 6; reaching the second would log "event 7". Event 0, right after
// the first goto, must not appear.
TEST_F(LiveGeneratorTest, GotosReachTheirLabelsAndTheFirstOfTwoDefinitions) {
    LiveGeneratorOutput output = generate(1, [](LiveGenerator& g) {
        start(g, 0);
        g.emit_goto("L_forward");  // before its label
        g.emit_trigger_event(0);
        g.emit_return(context, 0);
        g.emit_label("X");
        g.emit_trigger_event(1);
        g.emit_return(context, 0);
        g.emit_label("X");
        g.emit_trigger_event(2);
        g.emit_return(context, 0);
        g.emit_label("L_forward");
        g.emit_goto("X");  // after both definitions
        // No return is needed before the end, because the goto above leaves no path that falls
        // through.
        g.emit_function_end();
    });
    run(output, 0);
    EXPECT_EQ(calls, std::vector<std::string>{"event 6"});
}

// Each body is placed between a function start and a return, so the body is the only cause of the
// error.
TEST_F(LiveGeneratorTest, UnresolvableControlFlowMarksTheGeneratorErrored) {
    struct Case {
        const char* name;
        std::function<void(LiveGenerator&)> body;
    };
    const ConditionalBranchOp equal = compare(BinaryOpType::Equal);
    const Case cases[] = {
        {"goto to a label never emitted",
         [](LiveGenerator& g) {
             g.emit_goto("L_nowhere");
         }},
        {"two blocks opened",
         [&](LiveGenerator& g) {
             // Blocks don't nest: the second open comes while the first is still waiting for its
             // close, and the single close that follows does not repair it.
             g.emit_branch_open(equal, {});
             g.emit_branch_open(equal, {});
             g.emit_branch_close();
         }},
        {"close without open",
         [](LiveGenerator& g) {
             g.emit_branch_close();
         }},
        {"comparison that is no ordering",
         [](LiveGenerator& g) {
             g.emit_branch_open(compare(BinaryOpType::Add64), {});
             g.emit_branch_close();
         }},
        {"relocated comparison",
         [&](LiveGenerator& g) {
             // The registers stay at their defaults; the relocation type alone makes this
             // comparison one that can't be generated.
             InstructionContext relocated;
             relocated.reloc_type = 6;
             g.emit_branch_open(equal, relocated);
             g.emit_branch_close();
         }},
        {"call by name",
         [](LiveGenerator& g) {
             g.emit_call_named("osSyncPrintf");
         }},
        {"syscall without a handler",
         [](LiveGenerator& g) {
             g.emit_syscall(0x80000400);
         }},
        {"switch case label never emitted",
         [](LiveGenerator& g) {
             // A case target is looked up by a label named after its address, here "L_80000010",
             // which the body does not emit.
             JumpTable table;
             table.address = 0x80400000;
             table.targets = {0x80000010};
             g.emit_switch_open(context, table, 4);
         }},
    };
    for (const Case& c : cases) {
        // Built directly rather than through generate(), so that is_errored() can be read before
        // finish().
        LiveGenerator generator(1, inputs);
        start(generator, 0);
        c.body(generator);
        end_with_return(generator, 0);
        // The check stands after the function end because a label may legally follow its goto or
        // switch. Only at the end is it certain that one is missing.
        EXPECT_TRUE(generator.is_errored()) << c.name;
        LiveGeneratorOutput output = generator.finish();
        EXPECT_FALSE(output.good) << c.name;
        EXPECT_TRUE(output.code.empty()) << c.name;
    }
}

TEST_F(LiveGeneratorTest, ConditionalBlocksRunWhenTheirComparisonHolds) {
    struct Case {
        BinaryOpType comparison;
        UnaryOpType first_conversion;
        int64_t rs;
        int64_t rt;
        bool runs;
    };
    // The rows with -1 and 1 tell signed from unsigned comparison. Under ToS64, -1 < 1 holds.
    // Without a conversion the register is read as 0xFFFFFFFFFFFFFFFF, so Less fails and Greater
    // and GreaterEq hold. The rows with equal values cover the boundary: LessEq holds at 1, 1 and
    // Greater does not.
    const Case cases[] = {
        {BinaryOpType::Less, UnaryOpType::ToS64, -1, 1, true},
        {BinaryOpType::Less, UnaryOpType::None, -1, 1, false},
        {BinaryOpType::GreaterEq, UnaryOpType::None, -1, 1, true},
        {BinaryOpType::GreaterEq, UnaryOpType::ToS64, -1, 1, false},
        {BinaryOpType::LessEq, UnaryOpType::ToS64, 1, 1, true},
        {BinaryOpType::Greater, UnaryOpType::ToS64, 1, 1, false},
        {BinaryOpType::Greater, UnaryOpType::None, -1, 1, true},
        {BinaryOpType::Equal, UnaryOpType::None, 7, 7, true},
        {BinaryOpType::NotEqual, UnaryOpType::None, 7, 7, false},
    };
    for (const Case& c : cases) {
        calls.clear();
        ctx.r4 = static_cast<gpr>(c.rs);
        ctx.r5 = static_cast<gpr>(c.rt);
        InstructionContext registers;
        registers.rs = 4;
        registers.rt = 5;
        LiveGeneratorOutput output = generate(1, [&](LiveGenerator& g) {
            start(g, 0);
            g.emit_branch_open(compare(c.comparison, c.first_conversion), registers);
            g.emit_trigger_event(1);
            g.emit_branch_close();
            // Raised after the block whether or not it ran. This shows that a failed comparison
            // skips to just behind the close and does not leave the function.
            g.emit_trigger_event(2);
            end_with_return(g, 0);
        });
        run(output, 0);
        const std::vector<std::string> expected =
            c.runs ? std::vector<std::string>{"event 6", "event 7"} : std::vector<std::string>{"event 7"};
        EXPECT_EQ(calls, expected) << static_cast<int>(c.comparison) << " conversion "
                                   << static_cast<int>(c.first_conversion) << " " << c.rs << ", " << c.rt;
    }
}

TEST_F(LiveGeneratorTest, RegisterZeroComparesAsZero) {
    ctx.r0 = 5;  // never read: register 0 is the constant 0
    // Both register numbers stay at their default, so each operand names register 0.
    InstructionContext zero_against_zero;
    LiveGeneratorOutput output = generate(1, [&](LiveGenerator& g) {
        start(g, 0);
        g.emit_branch_open(compare(BinaryOpType::Equal), zero_against_zero);
        g.emit_trigger_event(1);
        g.emit_branch_close();
        end_with_return(g, 0);
    });
    run(output, 0);
    EXPECT_EQ(calls, std::vector<std::string>{"event 6"});
}

// A function holding one switch on register 4 over a table of two cases, each raising its own
// event and returning.
void emit_switch_function(LiveGenerator& g, const Context& context, std::size_t index, const JumpTable& table,
                          uint32_t first_event) {
    g.emit_function_start(fmt::format("func_{}", index), index);
    // The switch reads register 4, which at this point holds the address of a table entry rather
    // than a case number.
    g.emit_switch_open(context, table, 4);
    // The label names must match the targets of the table exactly, in eight upper-case hex digits.
    // Each case returns, so one case can't run into the next and the function needs no return at
    // its end.
    for (std::size_t i = 0; i < table.targets.size(); ++i) {
        g.emit_label(fmt::format("L_{:08X}", table.targets[i]));
        g.emit_trigger_event(first_event + static_cast<uint32_t>(i));
        g.emit_return(context, index);
    }
    g.emit_function_end();
}

// With 4-byte entries the table covers address to address + 7. The two targets lie 0x10 apart, so
// 0x80000110 also gives 0x80000120.
JumpTable two_case_table(uint32_t address, uint32_t jr_vram, uint32_t first_target) {
    JumpTable table;
    table.address = address;
    table.jump_vram = jr_vram;
    table.targets = {first_target, first_target + 0x10};
    return table;
}

// Two functions are generated together, so a function that picked up the other's name, table or
// range would be noticed.
TEST_F(LiveGeneratorTest, SwitchesReachTheirCasesAndReportOutOfRangeIndicesWithTheirOwnFunction) {
    const JumpTable first = two_case_table(0x80400000, 0x80000108, 0x80000110);
    const JumpTable second = two_case_table(0x80400100, 0x80000208, 0x80000210);
    LiveGeneratorOutput output = generate(2, [&](LiveGenerator& g) {
        emit_switch_function(g, context, 0, first, 0);
        emit_switch_function(g, context, 1, second, 10);
    });
    ASSERT_TRUE(output.good);
    // One literal for each function with a switch: the name handed to switch_error, which must
    // stay alive as long as the code does.
    EXPECT_EQ(output.string_literals.size(), 2u);
    struct Case {
        std::size_t function;
        uint32_t index_value;
        std::string call;
    };
    // The value minus the table address selects the entry. For func_0, 0x80400004 is offset 4, so
    // entry 1, raised as 1 + 5 = 6; for func_1, whose events start at 10, 0x80400104 gives 11 + 5
    // = 16. 0x803FFFFC lies one entry below the table and 0x80400008 one past its end, so both
    // bounds are tested. The last row uses func_0's table address in func_1.
    const Case cases[] = {
        {0, 0x80400000, "event 5"},
        {0, 0x80400004, "event 6"},
        {0, 0x803FFFFC, "switch_error func_0 0x80000108 0x80400000"},
        {0, 0x80400008, "switch_error func_0 0x80000108 0x80400000"},
        {1, 0x80400104, "event 16"},
        {1, 0x80400108, "switch_error func_1 0x80000208 0x80400100"},
        {1, 0x80400000, "switch_error func_1 0x80000208 0x80400100"},
    };
    for (const Case& c : cases) {
        calls.clear();
        // The step through int32_t sign-extends the address, so 0x80400000 becomes
        // 0xFFFFFFFF80400000, as a 32-bit load on the console would leave it.
        ctx.r4 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(c.index_value)));
        run(output, c.function);
        EXPECT_EQ(calls, std::vector<std::string>{c.call})
            << fmt::format("func_{} 0x{:08X}", c.function, c.index_value);
    }
}

TEST_F(LiveGeneratorTest, SwitchesInRelocatableSectionsFollowTheSectionsLoadAddress) {
    Context relocatable;
    relocatable.sections.resize(2);
    relocatable.sections[1].relocatable = true;
    relocatable.sections[1].vram = 0x80400000;
    // The table lies 0x10 into section 1, so once loaded it is found at the section's load address
    // plus 0x10.
    JumpTable table = two_case_table(0x80400010, 0x80400008, 0x80400020);
    table.section_index = 1;
    struct Case {
        std::vector<uint64_t> runtime_section_indices;
        uint32_t loaded_table;  // where the table is once the section is loaded
    };
    // With no runtime indices the section's own index 1 selects 0x80600000, and the table is at
    // 0x80600010. With the list given, section 1 maps to runtime index 0, which selects 0x80500000
    // and puts the table at 0x80500010.
    const Case cases[] = {{{}, 0x80600010}, {{0, 0x10000}, 0x80500010}};  // runtime index 0 in the low bits
    for (const Case& c : cases) {
        // Has to be set before generate(), which hands the inputs to the generator as it is built.
        inputs.runtime_section_indices = c.runtime_section_indices;
        LiveGeneratorOutput output = generate(1, [&](LiveGenerator& g) {
            emit_switch_function(g, relocatable, 0, table, 0);
        });
        calls.clear();
        // The second entry of the loaded table, so event 1 + 5 = 6.
        ctx.r4 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(c.loaded_table + 4)));
        run(output, 0);
        EXPECT_EQ(calls, std::vector<std::string>{"event 6"});
        calls.clear();
        // The same entry at the address before loading is now out of range. The error still
        // reports the addresses from the table description, not the loaded ones.
        ctx.r4 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(table.address + 4)));
        run(output, 0);
        EXPECT_EQ(calls, std::vector<std::string>{"switch_error func_0 0x80400008 0x80400010"});
    }
}

TEST_F(LiveGeneratorTest, ARelocatableSwitchWithoutItsSectionsAddressIsNotGenerated) {
    Context relocatable;
    relocatable.sections.resize(2);
    relocatable.sections[1].relocatable = true;
    relocatable.sections[1].vram = 0x80400000;
    JumpTable table = two_case_table(0x80400010, 0x80400008, 0x80400020);
    table.section_index = 1;
    struct Case {
        const char* name;
        std::vector<uint64_t> runtime_section_indices;
        const int32_t* local_section_addresses;
    };
    // In the first row the list is not empty but ends before section 1, so there is no entry to
    // map it. In the second the section's own index would do, but there is no address array to
    // read.
    const Case cases[] = {
        {"no runtime index for the section", {0}, section_addresses},
        {"no section addresses", {}, nullptr},
    };
    for (const Case& c : cases) {
        inputs.runtime_section_indices = c.runtime_section_indices;
        inputs.local_section_addresses = c.local_section_addresses;
        LiveGenerator generator(1, inputs);
        emit_switch_function(generator, relocatable, 0, table, 0);
        EXPECT_TRUE(generator.is_errored()) << c.name;
        EXPECT_FALSE(generator.finish().good) << c.name;
    }
}

// Also checks that an output without switches is still good, so empty lists are not taken for a
// failure.
TEST_F(LiveGeneratorTest, AContextWithoutSwitchesHasNoStringLiterals) {
    LiveGeneratorOutput output = generate(1, [](LiveGenerator& g) {
        start(g, 0);
        end_with_return(g, 0);
    });
    ASSERT_TRUE(output.good);
    EXPECT_TRUE(output.string_literals.empty());
    EXPECT_TRUE(output.jump_tables.empty());
}

TEST_F(LiveGeneratorTest, HooksRunAtEntryAndBeforeEveryReturn) {
    // Each pair is a function index and the hook slot to run: function 0 gets slot 4 on entry and
    // slot 9 on return.
    inputs.entry_hooks = {{0, 4}};
    inputs.return_hooks = {{0, 9}};
    ctx.r4 = 1;
    // rt stays at register 0, so the comparison is r4 against zero.
    InstructionContext rs_against_zero;
    rs_against_zero.rs = 4;
    LiveGeneratorOutput output = generate(2, [&](LiveGenerator& g) {
        start(g, 0);
        g.emit_branch_open(compare(BinaryOpType::Equal), rs_against_zero);  // r4 == 0
        g.emit_trigger_event(1);
        g.emit_return(context, 0);
        g.emit_branch_close();
        g.emit_trigger_event(2);
        end_with_return(g, 0);
        start(g, 1);  // no hooks
        g.emit_trigger_event(3);
        end_with_return(g, 1);
    });
    // The function has two returns and each run takes one. With r4 = 1 the block is skipped,
    // giving event 2 + 5 = 7 and the final return; with r4 = 0 the early return inside the block
    // is taken after event 6. Slot 9 must run once in both.
    run(output, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"hook 4", "event 7", "hook 9"}));
    calls.clear();
    ctx.r4 = 0;
    run(output, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"hook 4", "event 6", "hook 9"}));
    calls.clear();
    run(output, 1);
    EXPECT_EQ(calls, std::vector<std::string>{"event 8"});
}

TEST_F(LiveGeneratorTest, TrapsEventsAndStatusCallsPassTheirArguments) {
    inputs.syscall_handler = &fake_syscall;
    ctx.r6 = 0x0000000012345678;
    // Cleared first, so that the value found in r5 afterwards can only come from the status read.
    ctx.r5 = 0;
    LiveGeneratorOutput output = generate(1, [](LiveGenerator& g) {
        start(g, 0);
        g.emit_trigger_event(2);
        g.emit_break(0x80000498);
        g.emit_pause_self();
        g.emit_cop0_status_read(0);  // emits nothing
        g.emit_cop0_status_read(5);
        g.emit_cop0_status_write(6);
        // Writing from register 0 must pass the constant 0, and unlike a read into register 0 it
        // still calls the routine.
        g.emit_cop0_status_write(0);
        g.emit_syscall(0x80000500);
        end_with_return(g, 0);
    });
    run(output, 0);
    // Two status reads are emitted but one is logged, because the read into register 0 is dropped.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"event 7", "break 0x80000498", "pause", "status read",
                                        "status write 0x12345678", "status write 0x00000000", "syscall 0x80000500"}));
    EXPECT_EQ(ctx.r5, 0xFFFFFFFF80001234u);  // sign-extended like every 32-bit MIPS value
    EXPECT_EQ(ctx.r0, 0u);
}

// The generated calls go through slots that are filled in after generation. Reference calls are
// numbered in the order they were emitted, while import calls are found by import index, so one
// import may own several slots.
TEST_F(LiveGeneratorTest, LinkingWritesTheTargetsOfReferenceAndImportCalls) {
    LiveGeneratorOutput output = generate(1, [](LiveGenerator& g) {
        start(g, 0);
        g.emit_call_reference_symbol(context, Zentrock::SECTION_IMPORT, 3, 0);
        g.emit_call_reference_symbol(context, 2, 0, 0x120);
        g.emit_call_reference_symbol(context, Zentrock::SECTION_IMPORT, 3, 0);
        g.emit_call_reference_symbol(context, Zentrock::SECTION_IMPORT, 4, 0);
        g.emit_call_reference_symbol(context, 7, 1, 0x40);
        end_with_return(g, 0);
    });
    ASSERT_TRUE(output.good);
    // Only the calls to sections 2 and 7 count; the three import calls are kept apart. Their
    // details hold the section and the offset, not the symbol index.
    ASSERT_EQ(output.num_reference_jumps(), 2u);
    EXPECT_EQ(output.get_reference_jump_details(0), (ReferenceJumpTarget{2, 0x120}));
    EXPECT_EQ(output.get_reference_jump_details(1), (ReferenceJumpTarget{7, 0x40}));
    EXPECT_EQ(output.import_jumps_by_index.count(3), 2u);
    // Until it is linked, a slot holds a marker in place of an address, and the marker differs
    // between the two kinds: all ones for an import, one less for a reference. All slots must be
    // set before the function may run.
    for (const auto& [target, slot] : output.reference_symbol_jumps) {
        EXPECT_EQ(*reinterpret_cast<const uint64_t*>(slot), ~uint64_t{0} - 1);
    }
    for (const auto& [import_index, slot] : output.import_jumps_by_index) {
        EXPECT_EQ(*reinterpret_cast<const uint64_t*>(slot), ~uint64_t{0});
    }

    // Fills both slots of import 3, the first and third calls of the function.
    output.set_import_jumps(3, &fake_target);
    output.set_import_jumps(4, &fake_other_target);
    output.set_import_jumps(9, &fake_other_target);  // an import without calls changes nothing
    output.set_reference_jump(0, &fake_other_target);
    output.set_reference_jump(1, &fake_target);
    run(output, 0);
    // In emission order: import 3, reference 0 (section 2), import 3 again, import 4, reference 1
    // (section 7).
    EXPECT_EQ(calls, (std::vector<std::string>{"target", "other", "target", "other", "target"}));
}

TEST_F(LiveGeneratorTest, AMovedOutputOwnsTheCodeAndTheSourceNothing) {
    // Passes the requests on to the real process memory, so the code can run, and counts the
    // releases. It is declared outside the inner block because the outputs release their code
    // through it when that block ends.
    class CountingMemory final : public Zentrock::jit::ExecutableMemory {
    public:
        Zentrock::jit::ExecutableBlock allocate(std::size_t size) override {
            return process().allocate(size);
        }
        void release(void* execute) override {
            ++releases;
            process().release(execute);
        }
        void set_writable(bool writable) override {
            process().set_writable(writable);
        }
        int releases = 0;
    } memory;
    {
        LiveGenerator generator(2, inputs, memory);
        emit_switch_function(generator, context, 0, two_case_table(0x80400000, 0x80000108, 0x80000110), 0);
        start(generator, 1);
        generator.emit_call_reference_symbol(context, 1, 0, 0);
        end_with_return(generator, 1);
        LiveGeneratorOutput source = generator.finish();
        ASSERT_TRUE(source.good);
        // The source is read after the move on purpose: it must have become an empty output, so
        // that its destructor has nothing to release.
        LiveGeneratorOutput moved(std::move(source));
        EXPECT_FALSE(source.good);
        EXPECT_TRUE(source.code.empty());
        EXPECT_EQ(source.code_size(), 0u);
        EXPECT_EQ(source.num_reference_jumps(), 0u);
        EXPECT_EQ(source.executable_offset(), 0);
        EXPECT_TRUE(moved.good);
        EXPECT_GT(moved.code_size(), 0u);
        EXPECT_EQ(moved.num_reference_jumps(), 1u);

        LiveGeneratorOutput assigned;
        assigned = std::move(moved);
        EXPECT_FALSE(moved.good);
        EXPECT_TRUE(assigned.good);
        ctx.r4 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(0x80400004)));
        // Runs code that has moved twice. The switch needs its jump table as well as its code, so
        // both must still be in place. Function 1 is not run, as its reference call was not
        // linked.
        run(assigned, 0);
        EXPECT_EQ(calls, std::vector<std::string>{"event 6"});
        EXPECT_EQ(memory.releases, 0);
    }
    // Three outputs are destroyed at the end of the block, but only the last owner holds code. A
    // count of 2 or more would mean a double release, 0 a leak.
    EXPECT_EQ(memory.releases, 1);
}

TEST_F(LiveGeneratorTest, ExhaustedExecutableMemoryGivesAnOutputThatIsNotGood) {
    class ExhaustedMemory final : public Zentrock::jit::ExecutableMemory {
    public:
        // An empty block stands for failed allocation. finish() and create_hook_trampoline() must
        // both report it through their result and must not release a block they did not get.
        Zentrock::jit::ExecutableBlock allocate(std::size_t) override {
            return {};
        }
        void release(void*) override {
            ADD_FAILURE() << "nothing was allocated";
        }
        void set_writable(bool) override {}
    } exhausted;
    LiveGenerator generator(1, inputs, exhausted);
    start(generator, 0);
    end_with_return(generator, 0);
    LiveGeneratorOutput output = generator.finish();
    EXPECT_FALSE(output.good);
    EXPECT_TRUE(output.functions.empty());
    Zentrock::HookTrampoline trampoline = Zentrock::create_hook_trampoline(trampoline_target(), 1, exhausted);
    EXPECT_EQ(trampoline.entry, nullptr);
}

// A context of one relocatable section at 0x80001000 holding the given functions, each a list of
// instruction words as assembled for the console.
Context context_of(const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& functions) {
    Context context;
    Zentrock::Section& section = context.sections.emplace_back();
    section.vram = 0x80001000;
    section.relocatable = true;
    for (const auto& [vram, code] : functions) {
        Zentrock::Function& function = context.functions.emplace_back();
        function.name = fmt::format("func_{:08X}", vram);
        function.vram = vram;
        // The ROM image starts at the section's address, so a function at 0x80001100 has offset
        // 0x100. Addresses below 0x80001000 would wrap around and must not be used.
        function.rom_offset = vram - section.vram;
        // Grows the image and does not shrink it, so the functions may be given in any order.
        // Three words at offset 0x100 need 0x10C bytes, and a gap between functions is filled with
        // zeros.
        context.rom_bytes.resize(
            std::max<std::size_t>(context.rom_bytes.size(), function.rom_offset + 4 * code.size()));
        for (std::size_t i = 0; i < code.size(); ++i) {
            // The words are kept in the console's big-endian byte order as a little-endian host
            // reads them, so they agree with the bytes written to rom_bytes below.
            function.words.push_back(__builtin_bswap32(code[i]));
            for (int byte = 0; byte < 4; ++byte) {
                context.rom_bytes[function.rom_offset + 4 * i + byte] =
                    static_cast<uint8_t>(code[i] >> (24 - 8 * byte));
            }
        }
        context.function_indices_by_vram[vram].push_back(context.functions.size() - 1);
    }
    // Taken after the loop, when the image has reached its full size.
    section.size = static_cast<uint32_t>(context.rom_bytes.size());
    return context;
}

// Also serves as the delay slot instruction, which the tests place after each jump.
constexpr uint32_t nop = 0;
// Register 31, the return address, in the source register field, with function code 8 of the zero
// opcode.
constexpr uint32_t jr_ra = (31u << 21) | 8;
constexpr uint32_t break_instruction = 13;
constexpr uint32_t syscall_instruction = 12;
constexpr uint32_t mfc0_a0_status = (16u << 26) | (4u << 16) | (12u << 11);
// The field holds a 26-bit word address: 0x80001100 >> 2 is 0x20000440, and the mask leaves 0x440.
// The lost top bits are taken from the address of the jump, so the target must lie in the same 256
// MB region.
constexpr uint32_t jal(uint32_t target) {
    return (3u << 26) | ((target >> 2) & 0x03FFFFFF);
}

// Translates every function of the context into one generator; false when one fails.
bool translate_all(LiveGenerator& generator, const Context& context) {
    // Done before any function is translated, since the translation decodes the instruction words.
    Zentrock::configure_instruction_decoder();
    std::ostringstream text;
    // One list for each section of the context.
    Zentrock::StaticFunctionLists static_functions(context.sections.size());
    for (std::size_t i = 0; i < context.functions.size(); ++i) {
        // The generator must have been built with as many functions as the context has, because i
        // also serves as the function index in the output.
        if (!Zentrock::recompile_function_live(generator, context, i, text, static_functions, false)) {
            return false;
        }
    }
    return true;
}

TEST_F(LiveGeneratorTest, TranslatedFunctionsCallEachOtherAndTheRuntime) {
    const Context context = context_of({
        {0x80001000, {mfc0_a0_status, jal(0x80001100), nop, jr_ra, nop}},
        {0x80001100, {break_instruction, jr_ra, nop}},
    });
    LiveGenerator generator(context.functions.size(), inputs);
    ASSERT_TRUE(translate_all(generator, context));
    LiveGeneratorOutput output = generator.finish();
    // Function 0 reads the status into a0, then calls 0x80001100 by jal, where the break logs its
    // own address. The log therefore shows both the runtime call and the call between the
    // translated functions.
    run(output, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"status read", "break 0x80001100"}));
    EXPECT_EQ(ctx.r4, 0xFFFFFFFF80001234u);
}

// A syscall in mod code needs a handler the runtime does not give: the mod's code is then not
// generated at all rather than calling through a null pointer.
TEST_F(LiveGeneratorTest, ASyscallWithoutAHandlerFailsTheWholeContext) {
    const Context context = context_of({{0x80001000, {syscall_instruction, jr_ra, nop}}});
    for (bool with_handler : {false, true}) {
        calls.clear();
        inputs.syscall_handler = with_handler ? &fake_syscall : nullptr;
        LiveGenerator generator(context.functions.size(), inputs);
        // Translation succeeds even without a handler; the failure shows only in the output of
        // finish(). A caller must therefore check good as well as the translation result.
        ASSERT_TRUE(translate_all(generator, context));
        LiveGeneratorOutput output = generator.finish();
        EXPECT_EQ(output.good, with_handler);
        if (with_handler) {
            run(output, 0);
            EXPECT_EQ(calls, std::vector<std::string>{"syscall 0x80001000"});
        }
    }
}

TEST_F(LiveGeneratorTest, ATrampolinePassesItsValueAndReturnsTheRoutinesResult) {
    Zentrock::HookTrampoline trampoline = Zentrock::create_hook_trampoline(trampoline_target(), 7);
    ASSERT_NE(trampoline.entry, nullptr);
    using ReturningEntry = uint64_t(uint8_t*, recomp_context*);
    // The caller passes only rdram and the context. The trampoline adds the 7 it was created with
    // as the third argument, and the routine returns 7 + 100 = 107.
    EXPECT_EQ(reinterpret_cast<ReturningEntry*>(reinterpret_cast<void (*)()>(trampoline.entry))(rdram, &ctx), 107u);
    EXPECT_EQ(calls, std::vector<std::string>{"routine 7"});
    // Freeing also clears the entry and the code in the caller's object, so no stale pointer is
    // left there to call.
    Zentrock::free_hook_trampoline(trampoline);
    EXPECT_EQ(trampoline.entry, nullptr);
    EXPECT_TRUE(trampoline.code.empty());
}

}  // namespace

}  // namespace live_generator_test
