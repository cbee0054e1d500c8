#pragma once
// The committed seed inputs of a fuzz target (tests/fuzz/seeds/<target>/), for the test
// binaries that replay them and their damaged forms through the target. KORVEL_FUZZ_SEEDS is
// the seeds folder, defined for each file that includes this header by the korvel_checkout_paths
// line of its folder's CMakeLists.txt.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fuzz_support {

using Input = std::vector<uint8_t>;

// Every seed of `target`, in file-name order.
inline std::vector<Input> seed_inputs(const std::string& target) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(KORVEL_FUZZ_SEEDS) / target)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<Input> inputs;
    for (const auto& file : files) {
        std::ifstream stream(file, std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }
    return inputs;
}

// `input` and its damaged forms: every prefix at `step` bytes apart (cut short), and every
// `step`-th byte flipped in turn.
inline std::vector<Input> with_damaged_forms(const Input& input, std::size_t step) {
    std::vector<Input> forms{input};
    for (std::size_t length = 0; length < input.size(); length += step) {
        forms.emplace_back(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(length));
    }
    for (std::size_t at = 0; at < input.size(); at += step) {
        Input flipped = input;
        flipped[at] ^= 0xFF;
        forms.push_back(std::move(flipped));
    }
    return forms;
}

}  // namespace fuzz_support
