// The pack database: reading ulvo.json with its two sets of defaults and its type errors,
// writing it back, and the hash index with its edits.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "ulvo/replacement_database.h"
#include "ulvo/replacement_database_json.h"

namespace replacement_database_test {

namespace {

using nlohmann::json;
using Ulvo::ReplacementAutoPath;
using Ulvo::ReplacementConfiguration;
using Ulvo::ReplacementDatabase;
using Ulvo::ReplacementOperation;
using Ulvo::ReplacementShift;
using Ulvo::ReplacementTexture;

// Builds a new database on each call, so no earlier state can show through. Malformed text would
// throw a parse error here, not a type error, so the documents passed in must be valid JSON.
ReplacementDatabase read(const std::string& text) {
    return json::parse(text).get<ReplacementDatabase>();
}

// The ulvo hash is text and is compared as spelled: "1" and "0000000000000001" make unequal
// entries although they parse to the same number. Auto is what the reader gives an entry without
// the operation or shift key.
ReplacementTexture entry(const std::string& path, const std::string& ulvo,
                         ReplacementOperation operation = ReplacementOperation::Auto,
                         ReplacementShift shift = ReplacementShift::Auto) {
    return ReplacementTexture{
        .path = path, .hashes = {.ulvo = ulvo, .rice = ""}, .operation = operation, .shift = shift};
}

struct ConfigurationCase {
    const char* document;
    // Initialised by position: auto path, default operation, default shift, configuration version,
    // hash version.
    ReplacementConfiguration expected;  // after reading
};

// The version in the document only selects the default shift; the database then holds 3 whatever
// was read. Version 3 gives Half and lower ones give None, so 2.9 truncates to 2 and yields None,
// while 3.0 yields Half. An explicit defaultShift wins over either. The hash version is kept as
// read, with 5.99 becoming 5 and 1e300 held at the largest 32-bit value.
TEST(ReplacementDatabaseReading, ConfigurationDefaultsDependOnWhatIsPresent) {
    using A = ReplacementAutoPath;
    using O = ReplacementOperation;
    using S = ReplacementShift;
    const ConfigurationCase cases[] = {
        // Without "configuration" the database counts as current.
        {R"({})", {A::Ulvo, O::Stream, S::Half, 3, 5}},
        // A present configuration without version keys counts as version 1, hash version 1.
        {R"({"configuration": {}})", {A::Ulvo, O::Stream, S::None, 3, 1}},
        {R"({"configuration": {"configurationVersion": 3}})", {A::Ulvo, O::Stream, S::Half, 3, 1}},
        {R"({"configuration": {"configurationVersion": 2}})", {A::Ulvo, O::Stream, S::None, 3, 1}},
        {R"({"configuration": {"configurationVersion": 7, "defaultShift": "none"}})",
         {A::Ulvo, O::Stream, S::None, 3, 1}},
        {R"({"configuration": {"autoPath": "rice", "defaultOperation": "stall", "defaultShift": "auto",
             "hashVersion": 4}})",
         {A::Rice, O::Stall, S::Auto, 3, 4}},
        // Any number counts, a boolean too, and a fraction is truncated.
        {R"({"configuration": {"configurationVersion": 2.9, "hashVersion": true}})",
         {A::Ulvo, O::Stream, S::None, 3, 1}},
        {R"({"configuration": {"configurationVersion": 3.0, "hashVersion": 5.99}})",
         {A::Ulvo, O::Stream, S::Half, 3, 5}},
        {R"({"configuration": {"hashVersion": 1e300}})", {A::Ulvo, O::Stream, S::None, 3, 0xFFFFFFFF}},
        // Unknown enumeration values take the first value of their table without an error.
        {R"({"configuration": {"autoPath": "Rice", "defaultOperation": 2, "defaultShift": null}})",
         {A::Ulvo, O::Preload, S::None, 3, 1}},
    };
    for (const ConfigurationCase& c : cases) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(read(c.document).configuration, c.expected);
    }
}

// A missing path or hash reads as empty text, and a missing operation or shift as Auto. The old
// key "ulvov1" fills the ulvo hash only when "ulvo" is absent: the third entry has both and keeps
// 00000000000000AB. Strings are matched by exact case, so "Stream" and "NONE" fall back to the
// first table values, Preload and None. For "NONE" the result happens to equal the value it
// resembles.
TEST(ReplacementDatabaseReading, EntriesTakeTheirDefaultsAndTheLegacyHashKey) {
    ReplacementDatabase database = read(R"({"textures": [
        {},
        {"path": "a\\b.png", "hashes": {"ulvov1": "0000000000000001", "rice": "8abc1234#0#2"}},
        {"hashes": {"ulvov1": "1", "ulvo": "00000000000000AB"}, "operation": "Stream", "shift": "half"},
        {"hashes": {"ulvo": "2"}, "operation": 1, "shift": "auto"},
        {"hashes": {"ulvo": "3"}, "operation": "stall", "shift": "NONE"}
    ], "extraFiles": ["notes.txt", "x\\y"]})");
    using O = ReplacementOperation;
    using S = ReplacementShift;
    const std::vector<ReplacementTexture> expected = {
        entry("", ""),
        {.path = "a\\b.png", .hashes = {.ulvo = "0000000000000001", .rice = "8abc1234#0#2"}},  // path kept as written
        entry("", "00000000000000AB", O::Preload, S::Half),  // "Stream" is no table string
        entry("", "2", O::Preload, S::Auto),                 // nor is a number
        entry("", "3", O::Stall, S::None),
    };
    EXPECT_EQ(database.textures, expected);
    EXPECT_EQ(database.extraFiles, (std::vector<std::string>{"notes.txt", "x\\y"}));
}

// Unlike an entry's path, a wildcard has its backslashes converted on reading. The defaults differ
// from those of entries too: a filter without an operation gets Stream and one without a shift
// gets Half, not Auto.
TEST(ReplacementDatabaseReading, FilterWildcardsGetForwardSlashesAndDefaults) {
    ReplacementDatabase database = read(R"({
        "operationFilters": [{"wildcard": "textures\\*.png", "operation": "preload"}, {}],
        "shiftFilters": [{"wildcard": "ui\\*"}, {"shift": "none"}]})");
    EXPECT_EQ(database.operationFilters,
              (std::vector<Ulvo::ReplacementOperationFilter>{{"textures/*.png", ReplacementOperation::Preload},
                                                             {"", ReplacementOperation::Stream}}));
    EXPECT_EQ(database.shiftFilters, (std::vector<Ulvo::ReplacementShiftFilter>{{"ui/*", ReplacementShift::Half},
                                                                                {"", ReplacementShift::None}}));
}

// The message is only a part of the error text, since the library puts its own prefix with the
// exception's name and number before it.
struct TypeErrorCase {
    const char* document;
    const char* message;
};

// The two wordings tell where reading stopped. "cannot use value()" comes from looking up a key in
// something that is not an object; "type must be" comes from converting a value found under its
// key. The entry with both "ulvo" and a boolean "ulvov1" shows that the old key is converted, and
// so type checked, even when the new one is present.
TEST(ReplacementDatabaseReading, WrongTypesRaiseTheLibrarysTypeErrors) {
    const TypeErrorCase cases[] = {
        {R"([])", "cannot use value() with array"},
        {R"("ulvo")", "cannot use value() with string"},
        {R"({"configuration": []})", "cannot use value() with array"},
        {R"({"configuration": null})", "cannot use value() with null"},
        {R"({"textures": [1]})", "cannot use value() with number"},
        {R"({"textures": [{"hashes": "00ff"}]})", "cannot use value() with string"},
        {R"({"operationFilters": [[]]})", "cannot use value() with array"},
        {R"({"shiftFilters": ["a*"]})", "cannot use value() with string"},
        {R"({"textures": {}})", "type must be array, but is object"},
        {R"({"operationFilters": "a*"})", "type must be array, but is string"},
        {R"({"shiftFilters": 3})", "type must be array, but is number"},
        {R"({"extraFiles": null})", "type must be array, but is null"},
        {R"({"textures": [{"path": 5}]})", "type must be string, but is number"},
        {R"({"textures": [{"hashes": {"ulvo": 255}}]})", "type must be string, but is number"},
        {R"({"textures": [{"hashes": {"ulvo": "ff", "ulvov1": false}}]})", "type must be string, but is boolean"},
        {R"({"textures": [{"hashes": {"rice": []}}]})", "type must be string, but is array"},
        {R"({"operationFilters": [{"wildcard": null}]})", "type must be string, but is null"},
        {R"({"extraFiles": ["a", 1]})", "type must be string, but is number"},
        {R"({"configuration": {"configurationVersion": "3"}})", "type must be number, but is string"},
        {R"({"configuration": {"hashVersion": null}})", "type must be number, but is null"},
    };
    for (const TypeErrorCase& c : cases) {
        SCOPED_TRACE(c.document);
        // EXPECT_THROW would check the type but not the text, hence the explicit catch. An
        // exception of another type passes this handler and fails the test through the framework.
        try {
            read(c.document);
            ADD_FAILURE() << "read without an error";
        } catch (const json::type_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

// The document pairs a valid texture list with a bad extraFiles element. A reader that filled the
// target as it went could already have replaced kept.png by a.png when the error is raised, so the
// result must reach the target only after everything has converted.
TEST(ReplacementDatabaseReading, AFailedReadLeavesTheDatabaseAsItWas) {
    ReplacementDatabase database;
    database.addReplacement(entry("kept.png", "1"));
    ReplacementDatabase before = database;
    // get_to() reads into the existing object; read() would return a new one and could not show
    // whether the old contents survive.
    EXPECT_THROW(json::parse(R"({"textures": [{"path": "a.png"}], "extraFiles": [1]})").get_to(database),
                 json::type_error);
    EXPECT_EQ(database, before);
}

// The index is keyed by the parsed number, so "00000000000000ab" and "AB" collide on 0xAB and
// position 2 overwrites position 0. An empty hash would parse to 0, so it is left out, or looking
// up 0 would find nameless.png instead of a default entry. Entries that are not indexed still stay
// in the list and are written back.
TEST(ReplacementDatabaseIndex, TheLastEntryOfAHashIsIndexedAndEmptyHashesAreNot) {
    ReplacementDatabase database = read(R"({"textures": [
        {"path": "first.png", "hashes": {"ulvo": "00000000000000ab"}},
        {"path": "nameless.png", "hashes": {"ulvo": ""}},
        {"path": "second.png", "hashes": {"ulvo": "AB"}}
    ]})");
    EXPECT_EQ(database.textureIndexMap, (std::unordered_map<uint64_t, uint32_t>{{0xAB, 2}}));
    EXPECT_EQ(database.getReplacement(0xAB).path, "second.png");
    EXPECT_EQ(database.getReplacement(0), ReplacementTexture{});
    ASSERT_EQ(database.textures.size(), 3u);
    EXPECT_EQ(json(database)["textures"][1]["hashes"], (json{{"rice", ""}, {"ulvo", ""}}));
}

// The returned number is the entry's position in the list. On a match the whole entry is
// exchanged, including the hash spelling, so 00000000000000a1 becomes A1 while b.png stays at
// position 1.
TEST(ReplacementDatabaseIndex, AddReplacementReplacesInPlaceOrAppends) {
    ReplacementDatabase database;
    EXPECT_EQ(database.addReplacement(entry("a.png", "00000000000000a1")), 0u);
    EXPECT_EQ(database.addReplacement(entry("b.png", "00000000000000b2")), 1u);
    // The same hash in another spelling is the same entry: it keeps its position.
    ReplacementTexture replacement = entry("c.png", "A1", ReplacementOperation::Stall, ReplacementShift::None);
    replacement.hashes.rice = "rice";
    EXPECT_EQ(database.addReplacement(replacement), 0u);
    EXPECT_EQ(database.textures, (std::vector<ReplacementTexture>{replacement, entry("b.png", "00000000000000b2")}));
    EXPECT_EQ(database.getReplacement(0xA1), replacement);
    ReplacementDatabase rebuilt = database;
    // addReplacement() updates the index as it goes; a full rebuild from the list must give the
    // same map, or lookups would change after the next rebuild.
    rebuilt.buildIndex();
    EXPECT_EQ(rebuilt.textureIndexMap, database.textureIndexMap);
}

// Parsing is in base 16, skips leading white space, accepts an 0x prefix and stops at the first
// character that is no hex digit: "12zz" gives 0x12. Text without any digit gives 0, the same as a
// real zero, so callers must test for an empty hash themselves.
TEST(ReplacementDatabaseHashText, ParsesLikeStrtoullAndPrintsSixteenDigits) {
    const std::pair<const char*, uint64_t> parsed[] = {
        {"0123456789abcdef", 0x0123456789ABCDEF},
        {"0123456789ABCDEF", 0x0123456789ABCDEF},
        {"  \t0xff", 0xFF},
        {"12zz", 0x12},
        {"", 0},
        {"zz", 0},
        {"0x", 0},
        {"1ffffffffffffffff", UINT64_MAX},  // overflow gives the largest value
    };
    for (auto [text, value] : parsed) {
        EXPECT_EQ(ReplacementDatabase::stringToHash(text), value) << text;
    }
    // The explicit length keeps the NUL inside the string. Parsing ends there and gives 0xAB, not
    // 0xABCD.
    EXPECT_EQ(ReplacementDatabase::stringToHash(std::string("ab\0cd", 5)), 0xABu);
    EXPECT_EQ(ReplacementDatabase::hashToString(0xAB), "00000000000000ab");
    EXPECT_EQ(ReplacementDatabase::hashToString(UINT64_MAX), "ffffffffffffffff");
}

// An entry's operation or shift is left out when it is Auto, yet a default operation of Auto in
// the configuration is written as "auto". Values outside the enumeration, here 9 and -1, come out
// as the first table strings, "preload" and "none". The configuration version is written as 3
// although the object holds 1.
TEST(ReplacementDatabaseWriting, WritesEveryKeyAndOnlyDeclaredOperationsAndShifts) {
    ReplacementDatabase database;
    database.configuration = {ReplacementAutoPath::Rice, ReplacementOperation::Auto, ReplacementShift::None, 1, 4};
    database.textures = {
        entry("auto.png", "1"), entry("set.dds", "2", ReplacementOperation::Stall, ReplacementShift::Half),
        entry("odd.png", "3", static_cast<ReplacementOperation>(9), static_cast<ReplacementShift>(-1))};
    database.operationFilters = {{"ui/*", ReplacementOperation::Preload}};
    database.shiftFilters = {{"a*", ReplacementShift::None}};
    database.extraFiles = {"readme.txt"};
    const json expected = json::parse(R"({
        "configuration": {"autoPath": "rice", "configurationVersion": 3, "defaultOperation": "auto",
                          "defaultShift": "none", "hashVersion": 4},
        "extraFiles": ["readme.txt"],
        "operationFilters": [{"operation": "preload", "wildcard": "ui/*"}],
        "shiftFilters": [{"shift": "none", "wildcard": "a*"}],
        "textures": [
            {"hashes": {"rice": "", "ulvo": "1"}, "path": "auto.png"},
            {"hashes": {"rice": "", "ulvo": "2"}, "operation": "stall", "path": "set.dds", "shift": "half"},
            {"hashes": {"rice": "", "ulvo": "3"}, "operation": "preload", "path": "odd.png", "shift": "none"}
        ]})");
    EXPECT_EQ(json(database), expected);
    // Keys come out in byte order, as the saver writes them.
    std::string text = json(database).dump(4);
    // Comparing json objects ignores the order of keys in the text, so the order is checked on the
    // dumped string.
    EXPECT_LT(text.find("\"configuration\""), text.find("\"extraFiles\""));
    EXPECT_LT(text.find("\"extraFiles\""), text.find("\"textures\""));
    EXPECT_EQ(text.find("ulvov1"), std::string::npos);
    // A default-constructed database must write the same defaults that reading an empty document
    // gives, including hash version 5.
    EXPECT_EQ(json(ReplacementDatabase{}), json::parse(R"({
        "configuration": {"autoPath": "ulvo", "configurationVersion": 3, "defaultOperation": "stream",
                          "defaultShift": "half", "hashVersion": 5},
        "extraFiles": [], "operationFilters": [], "shiftFilters": [], "textures": []})"));
}

// Defaults that depend on the version must be written out explicitly. The second document has
// version 2 and so reads as shift None; it is saved as version 3, and without a written
// defaultShift the next read would give Half. The third covers the other conversions, which must
// settle after one read: the old hash key becomes "ulvo" and the wildcard's backslash a slash.
TEST(ReplacementDatabaseWriting, AWrittenDatabaseReadsBackTheSame) {
    const char* documents[] = {
        R"({})",
        R"({"configuration": {"configurationVersion": 2}})",
        R"({"configuration": {"autoPath": "rice", "defaultOperation": "auto", "hashVersion": 3},
            "textures": [{"path": "t/a.png", "hashes": {"ulvov1": "00ff", "rice": "8abc1234#0#2"}, "shift": "none"},
                         {"hashes": {"ulvo": ""}, "operation": "stall"}],
            "operationFilters": [{"wildcard": "t\\*", "operation": "stall"}],
            "shiftFilters": [{"wildcard": "a*", "shift": "none"}],
            "extraFiles": ["x.bin"]})",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        ReplacementDatabase database = read(document);
        EXPECT_EQ(database.configuration.configurationVersion, 3u);
        EXPECT_EQ(json::parse(json(database).dump(4)).get<ReplacementDatabase>(), database);
    }
}

}  // namespace

}  // namespace replacement_database_test
