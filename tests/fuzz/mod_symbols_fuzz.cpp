// Fuzz target for the mod symbol file's reader (libFuzzer entry point). The input is a symbol
// file and a mod binary (tests/support/mod_code_files.h gives the layout). Any input must give
// Ok or a failure, never a crash or an allocation beyond what the input's own size allows; a
// failure must leave the context freshly constructed; and a file read Ok must write back and
// read again, from the same binary, to the same context.
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz_entry.h"
#include "support/mod_code_files.h"
#include "zentrock/mod_symbols.h"

namespace {

void fail_unless(bool condition) {
    if (!condition) {
        std::abort();
    }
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

    fill_ref_sections(context, base_sections);
    std::vector<uint8_t> written = Zentrock::write_mod_symbols(context);
    fail_unless(!written.empty());
    Zentrock::Context again;
    fail_unless(Zentrock::parse_mod_symbols(written, binary, base_sections, again) == Zentrock::ModSymbolsResult::Ok);
    fail_unless(carried_fields(again) == carried_fields(context));
    return 0;
}
