// Damaged pack databases through the database's fuzz target: every value of a full document
// replaced by each JSON type, and the document's text cut short or with one byte changed at
// every position. The target ends the run on an error other than the library's type error, a
// broken index, a database that changes through a write and a read, or a resolved path
// outside the pack.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

int fuzz_replacement_database(const uint8_t* data, std::size_t size);  // the fuzz target

namespace replacement_database_fuzz_test {

namespace {

using nlohmann::json;

const char* const seedDocument = R"({
    "configuration": {"autoPath": "rice", "configurationVersion": 2, "defaultOperation": "auto",
                      "defaultShift": "half", "hashVersion": 4},
    "extraFiles": ["notes.txt", "../x.png"],
    "operationFilters": [{"operation": "preload", "wildcard": "ui\\*"}, {"wildcard": "*.png"}],
    "shiftFilters": [{"shift": "none", "wildcard": "a?c*"}],
    "textures": [
        {"hashes": {"rice": "8abc1234#0#2", "ulvo": "00000000000000ab"}, "operation": "stall", "path": "ui/a.png"},
        {"hashes": {"ulvov1": "AB", "rice": ""}, "path": "../x.png", "shift": "none"},
        {"hashes": {"ulvo": ""}},
        {"hashes": {"ulvo": "0x1"}, "path": "t\\b.dds"}
    ]})";

int runTarget(const std::string& text) {
    return fuzz_replacement_database(reinterpret_cast<const uint8_t*>(text.data()), text.size());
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

TEST(ReplacementDatabaseFuzz, EveryValueReplacedByEveryTypeReadsOrRaisesATypeError) {
    const json seed = json::parse(seedDocument);
    ASSERT_EQ(runTarget(seedDocument), 0);
    std::vector<json::json_pointer> pointers;
    collectPointers(seed, json::json_pointer(), pointers);
    const json replacements[] = {nullptr,
                                 true,
                                 0,
                                 -1,
                                 3.75,
                                 1e300,
                                 -1e300,
                                 "",
                                 "Stream",
                                 "..",
                                 json::array(),
                                 json::array({"a", 1}),
                                 json::object(),
                                 json{{"ulvo", "1"}}};
    int read = 0;
    int refused = 0;
    for (const json::json_pointer& pointer : pointers) {
        for (const json& replacement : replacements) {
            json damaged = seed;
            damaged[pointer] = replacement;
            (runTarget(damaged.dump()) == 0 ? read : refused)++;
        }
    }
    // Both outcomes occur: the damages reach the reader's checks and also pass them.
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}

TEST(ReplacementDatabaseFuzz, CutAndAlteredTextsNeverEndTheRun) {
    const std::string seed = seedDocument;
    const char bytes[] = {'[', '{', '}', '"', '\\', ',', ':', '1', '-', 'n', ' ', '\0', '\xff'};
    for (std::size_t position = 0; position < seed.size(); position++) {
        runTarget(seed.substr(0, position));
        for (char byte : bytes) {
            std::string damaged = seed;
            damaged[position] = byte;
            runTarget(damaged);
        }
    }
}

}  // namespace

}  // namespace replacement_database_fuzz_test
