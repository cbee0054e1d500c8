/*
 * Loads SPIR-V test modules and reads their words independently of the parser under test. Queries
 * by name, id or opcode all rest on instructionsOf, which cuts a module into copies of its
 * instructions, so results stay valid after the module is gone. Lookups that scan afresh on each
 * call keep no state between them. For validation, a module is written to a temporary file and
 * handed to the external SPIR-V tools. The macro has to be defined before spirv.hpp is first
 * included, because it makes that header provide HasResultAndType.
 */
#define SPV_ENABLE_UTILITY_CODE
#include "spirv_test_modules.h"

#include <gtest/gtest.h>
#include <spirv/unified1/spirv.hpp>

#include <fstream>

#include "support/child_process.h"
#include "support/temporary_folder.h"
#include "test_paths.h"

namespace spirv_test {

namespace {

void writeModule(const std::filesystem::path& path, const Words& module) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size() * 4));
}

// OpName has its target in word 1 and the text from word 2 on. The length is capped at the bytes
// that remain, so a text without a terminating zero does not read past the instruction. The
// instruction needs at least two words.
std::string nameOperand(const Instruction& instruction) {
    const char* characters = reinterpret_cast<const char*>(instruction.words.data() + 2);
    return std::string(characters, strnlen(characters, (instruction.words.size() - 2) * 4));
}

// The result id is in word 2 when a result type precedes it and in word 1 otherwise. 0, which is
// not a valid SPIR-V id, stands for no result or for an instruction too short to hold one.
uint32_t resultIdOf(const Instruction& instruction) {
    bool hasResult = false;
    bool hasResultType = false;
    spv::HasResultAndType(static_cast<spv::Op>(instruction.opcode), &hasResult, &hasResultType);
    const size_t word = hasResultType ? 2 : 1;
    return hasResult && word < instruction.words.size() ? instruction.words[word] : 0;
}

}  // namespace

Words loadModule(const std::string& name) {
    const std::filesystem::path path = std::filesystem::path(SPIRV_TEST_MODULE_DIR) / (name + ".spv");
    // Opening at the end lets tellg give the file size, which is why the position is set back to 0
    // before the read.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        ADD_FAILURE() << "test module " << path << " was not built";
        return {};
    }
    // The division drops trailing bytes that do not fill a word.
    Words words(static_cast<size_t>(file.tellg()) / 4);
    file.seekg(0);
    file.read(reinterpret_cast<char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
    return words;
}

Words header(uint32_t version, uint32_t bound) {
    return {0x07230203, version, 0, bound, 0};
}

std::vector<Instruction> instructionsOf(const Words& module) {
    std::vector<Instruction> instructions;
    for (size_t word = 5; word < module.size();) {
        const uint32_t count = module[word] >> 16;
        // A length of 0 would keep the loop on the same word forever, and a length above the words
        // left would copy past the end: with 3 words left, a length of 4 stops the walk.
        if (count == 0 || count > module.size() - word) {
            break;
        }
        instructions.push_back({module[word] & 0xFFFF, Words(module.begin() + word, module.begin() + word + count)});
        word += count;
    }
    return instructions;
}

uint32_t idNamed(const Words& module, std::string_view name) {
    for (const Instruction& instruction : withOpcode(module, spv::OpName)) {
        if (nameOperand(instruction) == name) {
            return instruction.words[1];
        }
    }
    ADD_FAILURE() << "the module names nothing " << name;
    return 0;
}

// `id` has to be nonzero, because resultIdOf gives 0 for instructions without a result.
std::optional<Instruction> definitionOf(const Words& module, uint32_t id) {
    for (const Instruction& instruction : instructionsOf(module)) {
        if (resultIdOf(instruction) == id) {
            return instruction;
        }
    }
    return std::nullopt;
}

std::vector<Instruction> withOpcode(const Words& module, uint32_t opcode) {
    std::vector<Instruction> found;
    for (const Instruction& instruction : instructionsOf(module)) {
        if (instruction.opcode == opcode) {
            found.push_back(instruction);
        }
    }
    return found;
}

bool branchesOn(const Words& module, uint32_t condition) {
    for (const Instruction& branch : withOpcode(module, spv::OpBranchConditional)) {
        if (branch.words[1] == condition) {
            return true;
        }
    }
    return false;
}

std::string validationErrors(const Words& module) {
    test_support::TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / "module.spv";
    writeModule(path, module);
    const test_support::ChildOutcome validation =
        test_support::run_executable(SPIRV_VAL_PATH, {"--target-env", "vulkan1.2", path.string()});
    // A validator that was ended by a signal has not accepted the module, so a normal exit is
    // required as well as status 0.
    if (validation.exited && validation.exit_status == 0) {
        return "";
    }
    const test_support::ChildOutcome disassembly = test_support::run_executable(SPIRV_DIS_PATH, {path.string()});
    // The newline keeps the result non-empty even when neither tool prints anything, so a rejected
    // module cannot pass for an accepted one.
    return validation.err + validation.out + "\n" + disassembly.out;
}

}  // namespace spirv_test
