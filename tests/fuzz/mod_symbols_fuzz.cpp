// Fuzz target for the mod symbol file's reader (libFuzzer entry point). The input is a symbol
// file and a mod binary (tests/support/mod_code_files.h gives the layout). Any input must give
// Ok or a failure, never a crash or an allocation beyond what the input's own size allows; a
// failure must leave the context freshly constructed; a file read Ok must write back and read
// again, from the same binary, to the same context; and placing what was read in console memory
// must either succeed inside the writable memory or refuse the mod, never write elsewhere.
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "fuzz_entry.h"
#include "recomp/console_memory.h"
#include "recomp/mods/mod_code_placement.h"
#include "support/mod_code_files.h"
#include "zentrock/mod_symbols.h"

namespace {

void fail_unless(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Console memory as the program has it: outside the writable first 512 MiB every access faults.
uint8_t* console_memory() {
    static std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    fail_unless(memory != nullptr);
    return memory->base();
}

// Places the mod at the program's first mod address; a placed mod's sections lie in order inside
// the writable memory.
void place(const Zentrock::Context& context, std::span<const uint8_t> binary) {
    constexpr uint32_t mod_start = 0x81000000;
    std::vector<uint32_t> load_addresses;
    uint32_t used_size = 0;
    if (recomp::mods::place_mod_sections(console_memory(), context, binary, mod_start, load_addresses, used_size) !=
        recomp::mods::CodeModLoadError::Good) {
        return;
    }
    fail_unless(load_addresses.size() == context.sections.size());
    fail_unless(uint64_t{mod_start} + used_size <= 0xA0000000ull + 1024 + 15);
}

}  // namespace

KORVEL_FUZZ_TARGET(fuzz_mod_symbols) {
    using namespace test_support::mod_code;
    auto [symbols, binary] = split_fuzz_input(std::span<const uint8_t>(data, size));
    const Zentrock::SectionAddressMap& base_sections = fuzz_base_sections();

    Zentrock::Context context;
    Zentrock::ModSymbolsResult result = Zentrock::parse_mod_symbols(symbols, binary, base_sections, context);
    if (result != Zentrock::ModSymbolsResult::Ok) {
        fail_unless(carried_fields(context) == carried_fields(Zentrock::Context{}));
        return 0;
    }

    place(context, binary);
    fill_ref_sections(context, base_sections);
    std::vector<uint8_t> written = Zentrock::write_mod_symbols(context);
    fail_unless(!written.empty());
    Zentrock::Context again;
    fail_unless(Zentrock::parse_mod_symbols(written, binary, base_sections, again) == Zentrock::ModSymbolsResult::Ok);
    fail_unless(carried_fields(again) == carried_fields(context));
    return 0;
}
