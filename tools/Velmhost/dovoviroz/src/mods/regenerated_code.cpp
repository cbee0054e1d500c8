/*
 * Owns a piece of mod code together with the list of functions redirected into it. Each redirect
 * saves the function's entry bytes before patching them, and a reset, an assignment over the
 * object or its destruction writes them back before the code is released.
 */
#include "recomp/mods/regenerated_code.h"

#include <utility>

#include "recomp/mods/function_entry_patch.h"

namespace recomp::mods {

RegeneratedCode::RegeneratedCode(std::unique_ptr<ModCodeHandle> handle) : handle_(std::move(handle)) {}

RegeneratedCode::RegeneratedCode(RegeneratedCode&& other) noexcept
    : handle_(std::move(other.handle_)), redirected_(std::move(other.redirected_)) {
    other.redirected_.clear();
}

RegeneratedCode& RegeneratedCode::operator=(RegeneratedCode&& other) noexcept {
    if (this != &other) {
        reset();
        handle_ = std::move(other.handle_);
        redirected_ = std::move(other.redirected_);
        other.redirected_.clear();
    }
    return *this;
}

RegeneratedCode::~RegeneratedCode() {
    reset();
}

void RegeneratedCode::redirect(recomp_func_t* function, std::size_t function_index) {
    const auto entry = reinterpret_cast<uintptr_t>(function);
    // The bytes must be read before the patch overwrites them.
    redirected_.push_back({entry, read_function_entry(entry)});
    patch_function_entry(entry, handle_->get_function_handle(function_index));
}

// Last written first: an entry redirected twice gets its own bytes back in the end.
void RegeneratedCode::reset() {
    for (auto entry = redirected_.rbegin(); entry != redirected_.rend(); ++entry) {
        restore_function_entry(entry->entry, entry->saved_bytes);
    }
    redirected_.clear();
    // Released last, because until their bytes are restored the redirected functions still lead
    // into this code.
    handle_.reset();
}

}  // namespace recomp::mods
