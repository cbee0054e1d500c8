// Wildcards, the filters that settle automatic operations and shifts, and the known
// extensions of replacement paths.
#include <gtest/gtest.h>

#include <string>

#include "ulvo/pack_paths.h"
#include "ulvo/replacement_database.h"

namespace replacement_filters_test {

namespace {

using Ulvo::ReplacementDatabase;
using Ulvo::ReplacementOperation;
using Ulvo::ReplacementShift;

struct WildcardCase {
    const char* pattern;
    const char* text;
    bool matches;
};

// The pattern has to cover the whole text, not just a part of it: "abc" matches neither "ab" nor
// "abcd". '*' stands for any number of bytes including none, '?' for exactly one.
TEST(Wildcards, MatchBytesExactlyWithStarsAndQuestionMarks) {
    const WildcardCase cases[] = {
        {"textures/*", "textures/a.png", true},
        {"textures/*", "textures/sub/b.dds", true},  // '*' crosses '/'
        {"textures/*", "textures", false},
        {"*.png", "a.png", true},
        {"*.png", "a.PNG", false},  // case-sensitive
        {"*.png", "a.png.dds", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a?c", "abbc", false},
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", "any/path.png", true},
        {"**", "", true},
        {"abc", "abc", true},
        {"abc", "ab", false},
        {"abc", "abcd", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"*ab", "aab", true},      // backtracks to the star
        {"*a*a", "banana", true},  // the second star takes over the backtracking
        {"?", "", false},
        // A '*' facing a '*' in the text is first taken as a byte, and without an earlier
        // star there is nothing to go back to.
        {"*b", "*ab", false},
        {"*b", "xab", true},
    };
    for (const WildcardCase& c : cases) {
        EXPECT_EQ(Ulvo::wildcardMatches(c.pattern, c.text), c.matches)
            << "pattern \"" << c.pattern << "\", text \"" << c.text << "\"";
    }
}

// At most one extension goes, so "a.png.dds" keeps its ".png". The dot is required, which leaves
// "png" alone, and the extension must end the path, which leaves "a.dds/b" alone. A path that is
// nothing but an extension becomes empty.
TEST(KnownExtensions, OnlyATrailingDDSOrPNGIsRemovedWhateverItsCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"tex/a.png", "tex/a"}, {"tex/a.PNG", "tex/a"}, {"Tex/A.Dds", "Tex/A"}, {"tex/a.bmp", "tex/a.bmp"},
        {"tex/a", "tex/a"},     {"a.png.dds", "a.png"}, {".png", ""},           {"png", "png"},
        {"a.dds/b", "a.dds/b"},
    };
    for (auto [path, expected] : cases) {
        EXPECT_EQ(Ulvo::removeKnownExtension(path), expected) << path;
    }
}

// `declared` is the operation an entry states itself, `resolved` the one expected after filters
// and default have been applied.
struct FilterCase {
    const char* path;
    ReplacementOperation declared;
    ReplacementOperation resolved;
};

TEST(ReplacementFilters, TheLastMatchingFilterDecidesAutoOperations) {
    using O = ReplacementOperation;
    ReplacementDatabase database;
    database.operationFilters = {{"*.png", O::Stall}, {"ui/*", O::Preload}};
    const FilterCase cases[] = {
        {"ui/icon.png", O::Auto, O::Preload},    {"world/grass.png", O::Auto, O::Stall},
        {"world/grass.dds", O::Auto, O::Stream},  // no filter: the default
        {"ui/icon.png", O::Stream, O::Stream},    // a declared operation stays
        {"ui/icon.png", O::Stall, O::Stall},
    };
    for (const FilterCase& c : cases) {
        EXPECT_EQ(database.resolveOperation(c.path, c.declared), c.resolved) << c.path;
    }
    // With the order reversed "*.png" comes last, and the same "ui/icon.png" now gets Stall.
    // "world/grass.png" matches one filter only and does not change.
    std::swap(database.operationFilters[0], database.operationFilters[1]);
    EXPECT_EQ(database.resolveOperation("ui/icon.png", O::Auto), O::Stall);
    EXPECT_EQ(database.resolveOperation("world/grass.png", O::Auto), O::Stall);
    // Auto stays only when the default or the deciding filter says so.
    database.configuration.defaultOperation = O::Auto;
    EXPECT_EQ(database.resolveOperation("a.dds", O::Auto), O::Auto);
    // "a.png" also matches "*.png", which says Stall. The later filter still decides with Auto: it
    // is not passed over in favour of an earlier filter with a definite value.
    database.operationFilters.push_back({"a*", O::Auto});
    EXPECT_EQ(database.resolveOperation("a.png", O::Auto), O::Auto);
}

TEST(ReplacementFilters, ShiftsResolveTheSameWayWithTheirOwnFiltersAndDefault) {
    using S = ReplacementShift;
    ReplacementDatabase database;
    database.configuration.defaultShift = S::None;
    // "hud/flat/a.png" matches both filters and takes None from the later one, while "hud/a.png"
    // matches only the first and takes Half.
    database.shiftFilters = {{"hud/*", S::Half}, {"hud/flat/*", S::None}};
    // This filter matches every path, so a mix-up of the two lists would show: the shift filters
    // would no longer be what decides.
    database.operationFilters = {{"*", ReplacementOperation::Stall}};  // not used for shifts
    EXPECT_EQ(database.resolveShift("hud/a.png", S::Auto), S::Half);
    EXPECT_EQ(database.resolveShift("hud/flat/a.png", S::Auto), S::None);
    EXPECT_EQ(database.resolveShift("world/a.png", S::Auto), S::None);
    EXPECT_EQ(database.resolveShift("world/a.png", S::Half), S::Half);
}

TEST(ReplacementFilters, ResolvingAMapAgainUsesEachRecordsPathAndDeclaredValue) {
    using O = ReplacementOperation;
    using S = ReplacementShift;
    ReplacementDatabase database;
    database.operationFilters = {{"ui/*", O::Preload}};
    Ulvo::ResolvedReplacementMap map = {
        {1,
         {.textureHash = 1,
          .relativePath = "ui/a.png",
          .resolvedOperation = O::Stream,
          .operation = O::Auto,
          .resolvedShift = S::Half,
          .shift = S::Auto}},
        {2,
         {.textureHash = 2,
          .relativePath = "w/b.png",
          .resolvedOperation = O::Stream,
          .operation = O::Auto,
          .resolvedShift = S::Half,
          .shift = S::Auto}},
        {3,
         {.textureHash = 3,
          .relativePath = "ui/c.png",
          .resolvedOperation = O::Stall,
          .operation = O::Stall,
          .resolvedShift = S::None,
          .shift = S::None}},
    };
    database.configuration.defaultOperation = O::Stall;
    // Works on the map in place and starts from each record's declared operation. Starting from
    // the old resolved Stream instead would leave records 1 and 2 as they were, since a definite
    // value is not resolved again.
    database.resolveOperations(map);
    EXPECT_EQ(map[1].resolvedOperation, O::Preload);
    EXPECT_EQ(map[2].resolvedOperation, O::Stall);
    EXPECT_EQ(map[3].resolvedOperation, O::Stall);
    EXPECT_EQ(map[2].resolvedShift, S::Half);  // shifts untouched until they are resolved
    database.configuration.defaultShift = S::None;
    // The operation filter plays no part here: with no shift filters, records 1 and 2 go from Half
    // to the default None, and record 3 keeps the None it declares.
    database.resolveShifts(map);
    EXPECT_EQ(map[1].resolvedShift, S::None);
    EXPECT_EQ(map[2].resolvedShift, S::None);
    EXPECT_EQ(map[3].resolvedShift, S::None);
}

}  // namespace

}  // namespace replacement_filters_test
