// The preset library fuzz target replayed in the test suite: its seeds, their texts cut short
// or with bytes flipped, every value of a seed replaced by each JSON type, and chosen inputs.
// The target aborts when an exception leaves a load or when the presets a load kept do not
// save, load and save again to the same file, which fails the test.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_seeds.h"

int fuzz_preset_library(const uint8_t* data, std::size_t size);  // the fuzz target

namespace preset_library_fuzz_test {

namespace {

using fuzz_support::Input;
using nlohmann::json;

void replay(const Input& input) {
    EXPECT_EQ(fuzz_preset_library(input.data(), input.size()), 0);
}

Input text(const std::string& value) {
    return {value.begin(), value.end()};
}

// The JSON pointer of every value inside `value`.
void collectPointers(const json& value, const json::json_pointer& at, std::vector<json::json_pointer>& pointers) {
    pointers.push_back(at);
    if (value.is_object()) {
        for (const auto& [key, element] : value.items()) {
            collectPointers(element, at / key, pointers);
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); i++) {
            collectPointers(value[i], at / i, pointers);
        }
    }
}

class PresetLibraryFuzz : public ::testing::Test {
protected:
    // Every load that fails says so on the error stream.
    void SetUp() override {
        ::testing::internal::CaptureStderr();
    }
    void TearDown() override {
        ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(PresetLibraryFuzz, DamagedSeedTextsNeverEndTheRun) {
    const std::vector<Input> seeds = fuzz_support::seed_inputs("preset_library");
    ASSERT_EQ(seeds.size(), 3u);
    for (const Input& seed : seeds) {
        for (const Input& damaged : fuzz_support::with_damaged_forms(seed, 5)) {
            replay(damaged);
        }
    }
}

TEST_F(PresetLibraryFuzz, EveryValueReplacedByEveryJSONType) {
    const json replacements[] = {nullptr,
                                 true,
                                 0,
                                 -1,
                                 2.9,
                                 1e300,
                                 -1e300,
                                 18446744073709551615ull,
                                 "",
                                 "x",
                                 json::array(),
                                 json::array({0.1, 0.2}),
                                 json::array({1, 2, 3, 4, 5, 6, 7, 8, 9}),
                                 json::object(),
                                 json{{"name", "n"}, {"description", json::object()}}};
    for (const Input& seed : fuzz_support::seed_inputs("preset_library")) {
        const json document = json::parse(seed.begin(), seed.end());
        std::vector<json::json_pointer> pointers;
        collectPointers(document, json::json_pointer(), pointers);
        for (const json::json_pointer& pointer : pointers) {
            for (const json& replacement : replacements) {
                json damaged = document;
                damaged[pointer] = replacement;
                replay(text(damaged.dump()));
            }
        }
    }
}

TEST_F(PresetLibraryFuzz, ChosenInputs) {
    for (const char* input :
         {"", "null", "[]", "42", "{}", "{\"presets\": null}", "{\"presets\": 5}",
          "{\"presets\": [{\"name\": \"a\", \"description\": {}}]} trailing",
          "{\"presets\": {\"k\": {\"name\": \"a\", \"key\": {}}}}",
          "{\"presets\": [{\"name\": \"\\u00e9\", \"description\": {\"selfLight\": [1e39, -1e39, 1e-50]}}]}",
          "{\"presets\": [{\"name\": \"a\", \"filter\": {\"enabledAttributes\": 4294967296.5}}]}",
          "{\"presets\": [{\"name\": \"a\", \"tonemapWhite\": 1e39, \"ambientNoGIColor\": [-1e39, 1, 2]}]}"}) {
        SCOPED_TRACE(input);
        replay(text(input));
    }
}

}  // namespace

}  // namespace preset_library_fuzz_test
