#pragma once
// The renderer's own SPIR-V specializer: turns a parsed module and a set of specialization
// constant values into a finished module a Vulkan device can load.
//
// It patches the named specialization constants into ordinary constants and then, with
// optimisation on, folds the 32-bit integer and boolean results that became constant, replaces
// every conditional branch and switch on a constant by its taken edge, deletes the blocks that
// can no longer be reached and the results nobody uses any more, drops the decorations of
// deleted results, rewrites the phis whose predecessors disappeared, strips debug names and
// packs the remaining words. Ids are not renumbered: the header's id bound stays.
//
// The module is only read: any number of threads may specialise one module at once. Each thread
// keeps its working state between runs, so a run does not allocate once the thread's storage
// has grown to the module's size.
#include <cstdint>
#include <vector>

namespace Ulvo {

class SpirvShader;

struct SpirvSpecConstant {
    uint32_t specId = 0;
    std::vector<uint32_t> values;  // one per word of the constant's value
};

struct SpirvResolution {
    enum class State : uint8_t {
        Unsolved = 0,
        Constant = 1,
        Variable = 2
    };

    State state = State::Unsolved;
    uint32_t value = 0;  // meaningful when constant; booleans are 0 and 1
};

class SpirvOptimizer {
public:
    // Specialises `shader` (parsed successfully) with `specConstantCount` values into `output`.
    // On failure one line is printed on standard error and `output` holds an unfinished module
    // that must not be used.
    static bool run(const SpirvShader& shader, const SpirvSpecConstant* specConstants, uint32_t specConstantCount,
                    std::vector<uint32_t>& output, bool optimize);

private:
    SpirvOptimizer() = default;

    bool specialize(const SpirvShader& shader, const SpirvSpecConstant* specConstants, uint32_t specConstantCount,
                    std::vector<uint32_t>& output, bool optimize);
    void prepare(const SpirvShader& shader, std::vector<uint32_t>& output);
    bool patchSpecConstants(const SpirvSpecConstant* specConstants, uint32_t specConstantCount);
    bool resolve();
    bool resolveResult(uint32_t index);
    void evaluateResult(uint32_t index);
    SpirvResolution evaluateConstant(const uint32_t* instruction) const;
    void evaluateTerminator(uint32_t index);
    void foldBranch(uint32_t index, uint32_t condition);
    void foldSwitch(uint32_t index, uint32_t selector);
    void removeBlockReference(uint32_t label);
    void deleteBlock(uint32_t labelIndex);
    void releaseResults();
    bool patchPhi(uint32_t index);
    bool branchesTo(uint32_t parentLabel, uint32_t blockLabel);
    void removeDecorationsOfDeletedResults();
    void pack();

    uint32_t* instructionWords(uint32_t index);
    bool isDeleted(uint32_t index);
    void deleteInstruction(uint32_t index);

    // The run in progress.
    const SpirvShader* shader = nullptr;
    std::vector<uint32_t>* output = nullptr;
    bool optimize = false;

    // Working state, kept between the runs of one thread.
    std::vector<uint32_t> blockReferences;     // per instruction: references to an OpLabel's block
    std::vector<uint32_t> useCounts;           // per instruction: users of its result
    std::vector<SpirvResolution> resolutions;  // per result id
    std::vector<uint32_t> labelWork;           // labels whose block loses a reference
    std::vector<uint32_t> releaseWork;         // ids whose result loses a user
    std::vector<uint32_t> droppedLabels;       // labels a folded switch no longer names
};

}  // namespace Ulvo
