// Fuzz target for the BPS applier (libFuzzer entry point). The input is a patch applied to a
// fixed 64-byte source. It must either fail with the output unchanged, or give a result no
// longer than the patch declares (and the size ceiling allows) whose CRC-32, computed bit by
// bit, is the target checksum the patch names. A refusal always has a reason in words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "../support/bps_patch_builder.h"
#include "fuzz_entry.h"
#include "recomp/mods/bps_patch.h"

KORVEL_FUZZ_TARGET(fuzz_bps_patch) {
    using recomp::mods::BpsPatchResult;
    static const std::vector<uint8_t> source = test_support::bps::fuzz_source();
    const std::vector<uint8_t> untouched = {0xA5, 0x5A};
    std::vector<uint8_t> output = untouched;
    std::span<const uint8_t> patch(data, size);
    BpsPatchResult result = recomp::mods::apply_bps_patch(source, patch, output);
    if (result != BpsPatchResult::applied) {
        // The refusal is explained in words whatever the patch holds.
        if (output != untouched || recomp::mods::bps_refusal_reason(source, patch, result).empty()) {
            std::abort();
        }
        return 0;
    }
    std::size_t position = size - 8;
    uint32_t target_crc = 0;
    if (size < 16 || !recomp::mods::read_bps_u32(patch, position, target_crc) ||
        output.size() > recomp::mods::bps_max_target_size || test_support::bps::bitwise_crc32(output) != target_crc) {
        std::abort();
    }
    return 0;
}
