#include "zentrock/jit/executable_memory.h"

#include <asmjit/core.h>

namespace Zentrock::jit {
namespace {

// asmjit's allocator: blocks come from pages it maps for code and may be mapped twice, once
// for execution and once for writing.
class JitAllocatorMemory final : public ExecutableMemory {
public:
    ExecutableBlock allocate(std::size_t size) override {
        ExecutableBlock block;
        if (allocator_.alloc(&block.execute, &block.write, size) != asmjit::kErrorOk) {
            return {};
        }
        return block;
    }

    void release(void* execute) override {
        allocator_.release(execute);
    }

    void set_writable(bool writable) override {
        asmjit::VirtMem::protectJitMemory(writable ? asmjit::VirtMem::ProtectJitAccess::kReadWrite
                                                   : asmjit::VirtMem::ProtectJitAccess::kReadExecute);
    }

private:
    asmjit::JitAllocator allocator_;
};

}  // namespace

ExecutableMemory& ExecutableMemory::process() {
    static JitAllocatorMemory memory;
    return memory;
}

}  // namespace Zentrock::jit
