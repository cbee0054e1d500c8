#pragma once
// Test modules of the SPIR-V specializer (built from spirv_modules/ at build time) and small
// readers of SPIR-V words for checking what the parser and the specializer produce.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace spirv_test {

using Words = std::vector<uint32_t>;

// The words of spirv_modules/<name>.spvasm or <name>.frag as built for the tests.
Words loadModule(const std::string& name);

// A module header: magic, `version`, generator 0, `bound`, schema 0.
Words header(uint32_t version, uint32_t bound);

struct Instruction {
    uint32_t opcode = 0;
    Words words;  // the whole instruction, its first word included
};

// The instructions after the header, in order; stops at a word count that does not fit.
std::vector<Instruction> instructionsOf(const Words& module);

// The id an OpName of `module` gives `name`; fails the test and returns 0 when there is none.
uint32_t idNamed(const Words& module, std::string_view name);

// The instruction of `module` defining result `id`.
std::optional<Instruction> definitionOf(const Words& module, uint32_t id);

// The instructions of `module` with `opcode`.
std::vector<Instruction> withOpcode(const Words& module, uint32_t opcode);

// Whether `module` has an OpBranchConditional on `condition`.
bool branchesOn(const Words& module, uint32_t condition);

// Empty when spirv-val (Vulkan 1.2 rules) accepts `module`; otherwise its complaint followed by
// the module's disassembly.
std::string validationErrors(const Words& module);

}  // namespace spirv_test
