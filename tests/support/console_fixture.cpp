/*
 * Gives each test its own console memory and a reset register context, then places call arguments
 * where a MIPS callee looks for them.
 */
#include "support/console_fixture.h"

#include "recomp/arithmetic.h"

namespace test_support {

void ConsoleTest::SetUp() {
    memory = recomp::ConsoleMemory::reserve();
    ASSERT_NE(memory, nullptr) << "console memory could not be reserved";
    rdram = memory->base();
    recomp::reset_context(&ctx);
    ctx.r29 = recomp::sign_extend(stack_top);
}

void ConsoleTest::set_arguments(std::initializer_list<uint32_t> values) {
    unsigned n = 0;
    for (uint32_t value : values) {
        if (n < 4) {
            recomp::set_argument(&ctx, n, value);
        } else {
            // r29 must already hold the stack pointer: the fifth value (n = 4) lands at sp + 0x10.
            recomp::store_u32(rdram, recomp::stack_argument_address(&ctx, n), value);
        }
        ++n;
    }
}

}  // namespace test_support
