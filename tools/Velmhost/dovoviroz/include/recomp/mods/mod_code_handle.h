#pragma once
// The code of one loaded mod, as linking sees it: whether it is usable, the interface version it
// was built against, its imports, its calls into the game, where its sections were placed and
// the host entry of each of its functions. Code recompiled at load time and code from an
// offline-built library are the two kinds; both are built by the loader.
#include <cstdint>
#include <string>
#include <variant>

#include "recomp/context.h"
#include "recomp/mods/mod_support.h"

namespace Zentrock {
class Context;
}

namespace recomp::mods {

// A function that mod code may call: a recompiled function's host entry.
using ModFunctionRef = std::variant<recomp_func_t*>;

class ModCodeHandle {
public:
    virtual ~ModCodeHandle() = default;

    virtual bool good() = 0;
    // -1 when the code does not say.
    virtual int32_t get_api_version() = 0;
    // Binds import `import_index` of the mod's context to `function`.
    virtual void set_imported_function(uint64_t import_index, const ModFunctionRef& function) = 0;
    // Binds every call of the mod into a game function; on failure `error_detail` names the
    // section and offset that has none.
    virtual CodeModLoadError populate_reference_symbols(const Zentrock::Context& context,
                                                        std::string& error_detail) = 0;
    virtual uint32_t get_base_event_index() = 0;
    // Tells the code where section `section_index` of the mod was placed.
    virtual void set_local_section_address(uint64_t section_index, int32_t address) = 0;
    virtual ModFunctionRef get_function_handle(uint64_t function_index) = 0;
};

}  // namespace recomp::mods
