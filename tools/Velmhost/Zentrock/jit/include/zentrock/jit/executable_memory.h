#pragma once
// Executable memory for generated code. Code is reached through its execute address and
// written through its write address; the two are the same block unless the allocator maps it
// twice. Tests replace the process-wide source to see how callers handle a failed allocation.
#include <cstddef>
#include <cstdint>

namespace Zentrock::jit {

struct ExecutableBlock {
    void* execute = nullptr;  // where the code runs
    void* write = nullptr;    // where the code is written
};

class ExecutableMemory {
public:
    // The allocator every generator uses unless it is given another one.
    static ExecutableMemory& process();

    virtual ~ExecutableMemory() = default;
    // A block of `size` bytes, or a block with both addresses null when none is available.
    virtual ExecutableBlock allocate(std::size_t size) = 0;
    virtual void release(void* execute) = 0;
    // Makes the block writable for the writes that follow (`writable` true) and executable again
    // after them.
    virtual void set_writable(bool writable) = 0;
};

}  // namespace Zentrock::jit
