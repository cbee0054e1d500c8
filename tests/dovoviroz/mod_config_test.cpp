// The configuration model: defaults, lookups, value changes with their callbacks, temporary values,
// option dependencies and the updates recorded for an options view, and the text utilities the
// manifest reader uses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "recomp/mods/mod_config.h"

namespace mod_config_test {

namespace {

using recomp::config::Config;
using recomp::config::ConfigChangeKind;
using recomp::config::ConfigOptionEnumOption;
using recomp::config::ConfigOptionUpdate;
using recomp::config::ConfigOptionUpdateType;
using recomp::config::ConfigValue;

// The values 0, 1 and 2 are also the positions in the list. The tests below rely on these entries:
// the default 1 is Medium, and the distinctness test collides with the key "Low" and with the
// value 2.
const std::vector<ConfigOptionEnumOption> quality_choices = {
    {0, "Low", "Low"}, {1, "Medium", "Medium"}, {2, "High", "High"}};

// A mod configuration with one option of each type: "quality" (Enum, default Medium), "speed"
// (Number 0..10, default 25, outside its range), "title" (String) and "enabled" (Bool).
Config mod_config_with_every_type() {
    // The order of the adds fixes the indices: "quality" is 0, "speed" 1, "title" 2 and "enabled"
    // 3. Tests pass these numbers straight to updates_of, get_option_extra_text and
    // is_enum_choice_disabled, so a new option belongs at the end, and the tests that expect four
    // stored values must then change too.
    Config config;
    config.add_enum_option("quality", "Quality", "", quality_choices, 1, false);
    config.add_number_option("speed", "Speed", "", 0.0, 10.0, 1.0, 1, false, 25.0, false);
    config.add_string_option("title", "Title", "", "Korvel", false);
    config.add_bool_option("enabled", "Enabled", "", true, false);
    return config;
}

// One call of a change callback. The defaulted comparison covers both values and the kind, so
// comparing a vector of these with an expected list checks the number of calls, their order and
// their arguments at once.
struct Change {
    ConfigValue new_value;
    ConfigValue old_value;
    ConfigChangeKind kind;
    bool operator==(const Change&) const = default;
};

// Searches the pending updates for the option's entry and returns a copy of its list, oldest
// update first. An option without an entry gives an empty list, which is how tests check that
// nothing was recorded for it.
std::vector<ConfigOptionUpdateType> updates_of(const Config& config, uint64_t option_index) {
    for (const ConfigOptionUpdate& update : config.get_pending_updates()) {
        if (update.option_index == option_index) {
            return update.updates;
        }
    }
    return {};
}

TEST(ConfigValue, EqualOnlyForTheSameAlternativeAndContentsAndNeverForNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ConfigValue{}, ConfigValue{});
    EXPECT_EQ(ConfigValue{1u}, ConfigValue{1u});
    EXPECT_EQ(ConfigValue{std::string("a")}, ConfigValue{std::string("a")});
    // Equal numbers are not enough: 1u and 1.0 are held as different alternatives, so they differ.
    // Code that sets or compares a value must therefore use the option's own type, such as 1u for
    // an enum choice.
    EXPECT_NE(ConfigValue{1u}, ConfigValue{1.0});
    EXPECT_NE(ConfigValue{true}, ConfigValue{1u});
    EXPECT_NE(ConfigValue{std::string("a")}, ConfigValue{std::string("A")});
    // NaN is unequal to itself under IEEE rules, and the comparison of values keeps that.
    EXPECT_NE(ConfigValue{nan}, ConfigValue{nan});
}

TEST(Config, NewModConfigurationHoldsEveryDefaultAndIsNamedForMods) {
    Config config = mod_config_with_every_type();
    EXPECT_EQ(config.get_name(), "Mod Config");
    EXPECT_TRUE(config.is_mod_config());
    // The file name is built from the id, so it stays empty until set_id gives one;
    // "korvel.tweaks" then becomes "korvel.tweaks.json".
    EXPECT_EQ(config.get_file_name(), "");
    EXPECT_EQ(config.get_option_value("quality"), ConfigValue{1u});
    EXPECT_EQ(config.get_option_value("speed"), ConfigValue{25.0});  // kept although above max
    EXPECT_EQ(config.get_option_value("title"), ConfigValue{std::string("Korvel")});
    EXPECT_EQ(config.get_option_value("enabled"), ConfigValue{true});
    EXPECT_EQ(config.get_storage().size(), 4u);
    // Looking up the value of an unknown id gives the empty value and does not throw, unlike
    // get_option.
    EXPECT_EQ(config.get_option_value("unknown"), ConfigValue{});
    EXPECT_EQ(config.get_option_default_value("unknown"), ConfigValue{});

    config.set_id("korvel.tweaks");
    EXPECT_EQ(config.get_file_name(), "korvel.tweaks.json");
    // The file name comes from the second argument, the id, and not from the display name:
    // "graphics.json" with a small g.
    Config standalone("Graphics", "graphics", true);
    EXPECT_FALSE(standalone.is_mod_config());
    EXPECT_EQ(standalone.get_file_name(), "graphics.json");
}

TEST(Config, GetOptionReportsUnknownIdsAndPositionsWithTheirTexts) {
    Config config;
    config.add_bool_option("a", "", "", false, false);
    config.add_bool_option("b", "", "", false, false);
    config.add_bool_option("c", "", "", false, false);
    EXPECT_EQ(config.get_option(2).id, "c");
    EXPECT_EQ(config.get_option("b").id, "b");
    try {
        config.get_option("speed");
        // Reached only if the call returned. Without it the test would pass when nothing is
        // thrown, since the text is checked only in the handler.
        ADD_FAILURE() << "an unknown id was found";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "Option ID not found: speed");
    }
    try {
        // Three options make 0 to 2 the valid positions. The message carries the position that was
        // asked for, here 7.
        config.get_option(uint64_t{7});
        ADD_FAILURE() << "a position past the end was found";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "Option index out of range: 7");
    }
}

// Both options stay in the schema, at positions 0 and 1, but the id now leads to 1 and the one
// stored value is the second's default. The first can be reached only by its position.
TEST(Config, ALaterOptionWithTheSameIdTakesOverItsIndexAndStoredValue) {
    Config config;
    config.add_bool_option("twice", "", "", true, false);
    config.add_string_option("twice", "", "", "second", false);
    EXPECT_EQ(config.get_schema().options.size(), 2u);
    EXPECT_EQ(config.get_schema().option_index.at("twice"), 1u);
    EXPECT_EQ(config.get_option_value("twice"), ConfigValue{std::string("second")});
}

// The type says Number while the details hold those of a Bool. Adding reads the details as the
// declared type demands, so the mismatch surfaces as an exception at the add and not later, when
// the option is used.
TEST(Config, DetailsOfAnotherTypeThanTheOptionsFailWithBadVariantAccess) {
    Config config;
    recomp::config::ConfigOption mismatched{
        "m", "", "", false, recomp::config::ConfigOptionType::Number, recomp::config::ConfigOptionBool{true}};
    EXPECT_THROW(config.add_option(mismatched), std::bad_variant_access);
}

TEST(Config, ChangesAreStoredUncheckedAndCallbacksRunOnlyForRealChanges) {
    Config config = mod_config_with_every_type();
    std::vector<Change> changes;
    // The callback receives the new value first and the old one second, the same order as the
    // fields of Change.
    config.set_option_change_callback("speed", [&](ConfigValue now, ConfigValue before, ConfigChangeKind kind) {
        changes.push_back({now, before, kind});
    });

    config.set_option_value("speed", 25.0);                 // its current value: no callback
    config.set_option_value("speed", -3.5);                 // below min: kept as it is
    config.set_option_value("speed", std::string("fast"));  // another alternative: kept too
    config.set_option_value("missing", 1.0);                // no such option: nothing
    EXPECT_EQ(config.get_option_value("speed"), ConfigValue{std::string("fast")});
    // Four calls leave two changes: 25.0 to -3.5, then -3.5 to "fast". The old value of the second
    // is the unclamped -3.5, which shows that it really was stored.
    EXPECT_EQ(changes, (std::vector<Change>{{-3.5, 25.0, ConfigChangeKind::Stored},
                                            {std::string("fast"), -3.5, ConfigChangeKind::Stored}}));
    EXPECT_FALSE(config.has_option("missing"));
    // Setting an unknown id must not create an entry, so the storage still holds just the four
    // options.
    EXPECT_EQ(config.get_storage().size(), 4u);

    config.set_option_value_and_notify("title", std::string("Dunmere"));
    EXPECT_EQ(updates_of(config, 2), std::vector<ConfigOptionUpdateType>{ConfigOptionUpdateType::Value});
}

TEST(Config, DisableDependencyFollowsItsSourceAndRecordsOnlyRealChanges) {
    Config config;
    config.add_bool_option("a", "A", "", false, false);
    config.add_number_option("b", "B", "", 0, 1, 1, 0, false, 0, false);
    // The dependent comes first, then its source, then the source values that disable it: "b" is
    // disabled while "a" is true.
    config.add_option_disable_dependency("b", "a", {true});
    config.add_option_disable_dependency("b", "nowhere", {true});  // unknown source: nothing recorded

    config.set_option_value("a", false);
    EXPECT_FALSE(config.is_option_disabled(1));
    EXPECT_TRUE(config.get_pending_updates().empty());

    config.set_option_value("a", true);
    EXPECT_TRUE(config.is_option_disabled(1));
    EXPECT_EQ(updates_of(config, 1), std::vector<ConfigOptionUpdateType>{ConfigOptionUpdateType::Disabled});

    // "a" already holds true, so "b" does not change state and its list keeps its single entry.
    config.set_option_value("a", true);
    EXPECT_EQ(updates_of(config, 1), std::vector<ConfigOptionUpdateType>{ConfigOptionUpdateType::Disabled});

    config.set_option_value("a", false);
    EXPECT_FALSE(config.is_option_disabled(1));
    // An update tells that the state changed, not what it became: disabling and enabling both
    // record Disabled. A view has to ask is_option_disabled for the current state.
    EXPECT_EQ(updates_of(config, 1), (std::vector<ConfigOptionUpdateType>{ConfigOptionUpdateType::Disabled,
                                                                          ConfigOptionUpdateType::Disabled}));
    // The one entry belongs to "b". Plain set_option_value records nothing for "a" itself; the
    // title check in the test above uses set_option_value_and_notify for that.
    EXPECT_EQ(config.get_pending_updates().size(), 1u);
}

TEST(Config, HiddenDependencyNeverMovesAnOptionHiddenForGood) {
    Config config;
    config.add_enum_option("mode", "Mode", "", quality_choices, 0, false);
    config.add_bool_option("shown", "", "", false, false);
    config.add_bool_option("always", "", "", false, true);
    // The indices here are "mode" 0, "shown" 1 and "always" 2. A trigger list may mix
    // alternatives; the 2u in it is what the change below matches.
    config.add_option_hidden_dependency("shown", "mode", {2u, std::string("High")});
    config.add_option_hidden_dependency("always", "mode", {0u});

    config.set_option_value("mode", 2u);
    EXPECT_TRUE(config.is_option_hidden(1));
    EXPECT_EQ(config.get_hidden_options(), std::set<uint64_t>{1});
    // Leaving 2u makes "shown" visible again, its second Hidden update.
    config.set_option_value("mode", 0u);  // triggers "always", which stays out of the set
    EXPECT_FALSE(config.is_option_hidden(1));
    EXPECT_TRUE(config.is_option_hidden(2));
    // Direct calls, by position or by id, do not move the option either. It stays hidden through
    // the flag it was added with, so is_option_hidden is true while the set of hidden options is
    // empty and no update is recorded.
    config.set_option_hidden(uint64_t{2}, false);
    config.set_option_hidden("always", true);
    EXPECT_TRUE(config.get_hidden_options().empty());
    EXPECT_TRUE(config.is_option_hidden(2));
    EXPECT_TRUE(updates_of(config, 2).empty());
    EXPECT_EQ(updates_of(config, 1),
              (std::vector<ConfigOptionUpdateType>{ConfigOptionUpdateType::Hidden, ConfigOptionUpdateType::Hidden}));
}

// The arguments of add are source, dependent and trigger values. The result names each dependent
// of the source, with false for those not triggered, so a caller learns what to switch off as well
// as on. A source without dependents, such as 5, gives an empty map.
TEST(ConfigOptionDependency, EvaluatesEachDependentAgainstItsOwnTriggerValues) {
    recomp::config::ConfigOptionDependency table;
    table.add(0, 1, {true});
    // The empty value can be a trigger like another; it matches only an empty source value.
    table.add(0, 2, {ConfigValue{}});
    table.add(0, 3, {1.0});
    table.add(0, 3, {2.0});  // replaces the earlier list
    EXPECT_EQ(table.evaluate(0, true), (std::map<uint64_t, bool>{{1, true}, {2, false}, {3, false}}));
    EXPECT_EQ(table.evaluate(0, ConfigValue{}), (std::map<uint64_t, bool>{{1, false}, {2, true}, {3, false}}));
    EXPECT_EQ(table.evaluate(0, 2.0), (std::map<uint64_t, bool>{{1, false}, {2, false}, {3, true}}));
    // 1u matches neither true nor a number, because triggers compare by alternative as well as by
    // contents.
    EXPECT_EQ(table.evaluate(0, 1u), (std::map<uint64_t, bool>{{1, false}, {2, false}, {3, false}}));
    EXPECT_TRUE(table.evaluate(5, true).empty());
}

TEST(Config, TemporaryValuesAreHeldUntilAppliedOrReverted) {
    Config config("Graphics", "graphics", true);
    config.add_bool_option("vsync", "", "", true, false);
    config.add_string_option("title", "", "", "x", false);
    config.add_option_disable_dependency("title", "vsync", {false});
    std::vector<Change> changes;
    config.set_option_change_callback("vsync", [&](ConfigValue now, ConfigValue before, ConfigChangeKind kind) {
        changes.push_back({now, before, kind});
    });

    // Goes to the temporary storage only: the stored value stays true and option 0 counts as
    // modified until the value is applied or reverted.
    config.set_option_value("vsync", false);
    EXPECT_EQ(config.get_option_value("vsync"), ConfigValue{true});
    EXPECT_EQ(config.get_temp_option_value("vsync"), ConfigValue{false});
    EXPECT_EQ(config.get_modified_options(), std::set<uint64_t>{0});
    EXPECT_TRUE(config.is_option_disabled(1));  // dependents follow the temporary values

    // Copies the temporary false into the stored value and reports a second change, from true to
    // false again, this time as Stored.
    config.apply_option_temp_value("vsync");
    EXPECT_EQ(config.get_option_value("vsync"), ConfigValue{false});
    EXPECT_FALSE(config.has_modified_options());

    config.set_option_value("vsync", true);
    // Puts the temporary value back to the stored false. This runs the callback as a Temporary
    // change from true to false, and "title", enabled a moment before by the temporary true, is
    // disabled again.
    config.revert_temp_storage();
    EXPECT_EQ(config.get_temp_option_value("vsync"), ConfigValue{false});
    EXPECT_FALSE(config.has_modified_options());
    EXPECT_TRUE(config.is_option_disabled(1));
    EXPECT_EQ(changes, (std::vector<Change>{{false, true, ConfigChangeKind::Temporary},
                                            {false, true, ConfigChangeKind::Stored},
                                            {true, false, ConfigChangeKind::Temporary},
                                            {false, true, ConfigChangeKind::Temporary}}));
    EXPECT_EQ(updates_of(config, 0).back(), ConfigOptionUpdateType::Value);
    EXPECT_EQ(updates_of(config, 1).back(), ConfigOptionUpdateType::Disabled);
}

TEST(Config, ViewUpdatesAreRecordedPerOptionInOrderWithRepeats) {
    Config config = mod_config_with_every_type();
    config.set_option_extra_text("title", "note");
    config.set_enum_choice_disabled("quality", 2, true);
    config.set_option_description("title", "new");
    config.set_option_extra_text("title", "note");
    config.set_option_disabled("enabled", true);
    // Disabled updates are recorded only when the state changes, while setting the same extra text
    // twice is recorded twice.
    config.set_option_disabled("enabled", true);  // no change in membership: not recorded
    config.set_enum_choice_disabled("nowhere", 2, true);

    EXPECT_EQ(config.get_option_extra_text(2), "note");
    EXPECT_EQ(config.get_option_extra_text(1), "");
    EXPECT_EQ(config.get_option("title").description, "new");
    EXPECT_TRUE(config.is_enum_choice_disabled(0, 2));
    EXPECT_FALSE(config.is_enum_choice_disabled(0, 1));
    ASSERT_EQ(config.get_pending_updates().size(), 3u);
    // Entries stand in the order in which options were first updated, so "title" (2) comes before
    // "quality" (0). Later updates of "title" join its existing entry, and the unknown id adds
    // none, which leaves three entries.
    EXPECT_EQ(config.get_pending_updates()[0].option_index, 2u);
    EXPECT_EQ(updates_of(config, 2), (std::vector<ConfigOptionUpdateType>{ConfigOptionUpdateType::ExtraText,
                                                                          ConfigOptionUpdateType::Description,
                                                                          ConfigOptionUpdateType::ExtraText}));
    EXPECT_EQ(updates_of(config, 0), std::vector<ConfigOptionUpdateType>{ConfigOptionUpdateType::EnumChoiceDisabled});
    EXPECT_EQ(updates_of(config, 3), std::vector<ConfigOptionUpdateType>{ConfigOptionUpdateType::Disabled});

    config.set_enum_choice_disabled("quality", 2, false);
    EXPECT_FALSE(config.is_enum_choice_disabled(0, 2));
}

TEST(ConfigText, BoolTextsAndCaseFoldingCoverAsciiLettersOnly) {
    // Only the whole words "true", "on" and "yes" count as true, in any case. Everything else is
    // false, including "1", the empty text and "yess"; there is no error for unknown text.
    const std::vector<std::tuple<std::string, bool>> bool_texts = {
        {"TRUE", true}, {"On", true},     {"yes", true}, {"tRuE", true}, {"1", false},
        {"", false},    {"false", false}, {"no", false}, {"off", false}, {"yess", false},
    };
    for (const auto& [text, expected] : bool_texts) {
        EXPECT_EQ(recomp::config::parse_bool_text(text), expected) << text;
    }
    // "[" and "{", like "@" and "`", differ by 0x20 just as an ASCII capital and its small letter
    // do. They stand right beside the letter ranges, so folding that flips this bit without
    // checking the range would wrongly make them equal.
    const std::vector<std::tuple<std::string, std::string, bool>> pairs = {
        {"Low", "LOW", true}, {"low", "low", true}, {"", "", true},    {"Low", "Lo", false},
        {"é", "É", false},    {"[", "{", false},    {"@", "`", false}, {"a1", "A1", true},
    };
    for (const auto& [left, right, expected] : pairs) {
        EXPECT_EQ(recomp::config::equals_ignore_case(left, right), expected) << left << " / " << right;
    }
}

TEST(ConfigText, EnumChoicesAreDistinctByKeyIgnoringAsciiCaseAndByValue) {
    using recomp::config::enum_choice_is_distinct;
    EXPECT_TRUE(enum_choice_is_distinct({}, "Low", 0));
    // 7 is free but "low" equals the key "Low" when case is ignored; in the next line the key is
    // free but 2 is taken. Either collision is enough to refuse a choice.
    EXPECT_FALSE(enum_choice_is_distinct(quality_choices, "low", 7));
    EXPECT_FALSE(enum_choice_is_distinct(quality_choices, "Other", 2));
    EXPECT_TRUE(enum_choice_is_distinct(quality_choices, "Ultra", 3));
    // Folding covers only ASCII, so these two keys count as different.
    EXPECT_TRUE(enum_choice_is_distinct({{0, "é", "é"}}, "É", 1));
}

TEST(ConfigText, PlainFileNamesExcludeFolderStepsSeparatorsAndNul) {
    // Dots are refused only when they make up the whole name, as "." or "..", so "..a" passes. A
    // backslash is refused on every platform the test runs on, as is "/".
    const std::vector<std::tuple<std::string, bool>> ids = {
        {"korvel.tweaks", true},
        {"..a", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"../../x", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& [id, expected] : ids) {
        EXPECT_EQ(recomp::config::is_plain_file_name(id), expected) << id;
    }
}

}  // namespace

}  // namespace mod_config_test
