#pragma once
// Regenerated game functions' code together with the native entries redirected into it.
// Resetting or destroying it puts every redirected entry back, last redirected first, before the
// code is freed: no native entry is ever left jumping into freed code.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "recomp/context.h"
#include "recomp/mods/mod_code_handle.h"

namespace recomp::mods {

class RegeneratedCode {
public:
    RegeneratedCode() = default;
    explicit RegeneratedCode(std::unique_ptr<ModCodeHandle> handle);
    RegeneratedCode(RegeneratedCode&& other) noexcept;
    RegeneratedCode& operator=(RegeneratedCode&& other) noexcept;
    RegeneratedCode(const RegeneratedCode&) = delete;
    RegeneratedCode& operator=(const RegeneratedCode&) = delete;
    ~RegeneratedCode();

    explicit operator bool() const {
        return handle_ != nullptr;
    }
    ModCodeHandle* handle() const {
        return handle_.get();
    }
    // Overwrites `function`'s entry with a jump to the code's function `function_index`, keeping
    // the 16 bytes it held.
    void redirect(recomp_func_t* function, std::size_t function_index);
    // Entries back, then the code freed.
    void reset();

private:
    struct RedirectedEntry {
        uintptr_t entry = 0;
        std::array<uint8_t, 16> saved_bytes{};
    };

    std::unique_ptr<ModCodeHandle> handle_;
    std::vector<RedirectedEntry> redirected_;  // in the order written
};

}  // namespace recomp::mods
