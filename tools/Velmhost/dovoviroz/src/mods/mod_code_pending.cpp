// The operations of a load that work on built mod code: linking code mods, and putting a
// replaced function's entry back. They are not available yet: a load reaches them only once a
// code mod's code was built (or, for the entry restore, after linking replaced a function), and
// then the program ends naming the missing operation.
#include <cstdio>

#include "osrt/errors.h"
#include "recomp/mods/mod_context.h"

namespace recomp::mods {
namespace {

[[noreturn]] void end_at_missing_operation(const char* operation, const char* purpose, int line) {
    std::fprintf(stderr, "[pending] %s (%s) is not available yet\n", operation, purpose);
    osrt::quick_exit_with_location(__FILE__, line, operation, 1);
}

}  // namespace

CodeModLoadError ModContext::resolve_mod_code(ModHandle&, uint64_t, const BasePatchedLookup&, std::string&) {
    end_at_missing_operation("ModContext::resolve_mod_code", "linking a code mod", __LINE__);
}

void restore_function_entry(uintptr_t, const std::array<uint8_t, 16>&) {
    end_at_missing_operation("restore_function_entry", "restoring a replaced game function's entry", __LINE__);
}

}  // namespace recomp::mods
