// The guard of the interface registers: any access ends the program with one line naming the
// routine and the register, and touches no memory.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "recomp/hardware_registers.h"
#include "support/child_process.h"

namespace hardware_registers_test {

namespace {

TEST(HardwareRegisters, AReadOrAWriteEndsTheProgramNamingTheRoutineAndTheRegister) {
    struct Case {
        std::function<void()> access;
        const char* line;
    };
    const Case cases[] = {
        {[] {
             recomp::read_hardware_register("func_8008D330", 0xA4040010);
         },
         "[recomp] func_8008D330 reads the interface register 0xA4040010, which is not console memory in this "
         "system\n"},
        {[] {
             recomp::write_hardware_register("func_8008DF60", 0xBFC007C4, 0x12345678);
         },
         "[recomp] func_8008DF60 writes 0x12345678 to the interface register 0xBFC007C4, which is not console memory "
         "in this system\n"},
    };
    for (const Case& c : cases) {
        auto outcome = test_support::run_in_child(c.access);
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exit_status, 1);
        EXPECT_EQ(outcome.err, c.line);
        EXPECT_EQ(outcome.out, "");
    }
}

}  // namespace

}  // namespace hardware_registers_test
