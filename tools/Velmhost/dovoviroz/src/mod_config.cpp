// The configuration model: options and their values, temporary values of the two-stage edit mode,
// option dependencies, change callbacks and the updates recorded for an options view. The file
// side is in mod_config_file.cpp.
#include <algorithm>
#include <utility>

#include "recomp/mods/mod_config.h"

namespace recomp::config {
namespace {

// Holds a configuration's options in a list that only grows, whose positions are the keys for
// callbacks, disabled and hidden sets, extra texts and recorded updates, while values are keyed by
// option id. An edit goes through set_option_value, which stores the value, reports it to the
// option's callback and then re-evaluates the options depending on it. With confirmation required,
// edits land in a temporary copy; applying copies them to the stored values and reverting goes the
// other way. Options must be added before dependencies or callbacks name them, because unknown ids
// are ignored there.
char ascii_upper(char byte) {
    return (byte >= 'a' && byte <= 'z') ? static_cast<char>(byte - 'a' + 'A') : byte;
}

}  // namespace

// Throws std::bad_variant_access when the details held do not match the option's type, so whoever
// builds a ConfigOption must keep the two in step.
ConfigValue Config::default_value_of(const ConfigOption& option) {
    switch (option.type) {
        case ConfigOptionType::Enum:
            return std::get<ConfigOptionEnum>(option.details).default_value;
        case ConfigOptionType::Number:
            return std::get<ConfigOptionNumber>(option.details).default_value;
        case ConfigOptionType::String:
            return std::get<ConfigOptionString>(option.details).default_value;
        case ConfigOptionType::Bool:
            return std::get<ConfigOptionBool>(option.details).default_value;
    }
    return std::monostate{};
}

// Trigger values are kept per dependent, not per source and dependent pair: adding the same
// dependent again replaces its earlier list.
void ConfigOptionDependency::add(uint64_t source, uint64_t dependent, const std::vector<ConfigValue>& values) {
    dependents_of[source].insert(dependent);
    trigger_values[dependent] = values;
}

// Gives an entry for each dependent of the source, false ones included, so that the caller can
// also lift a state that no longer applies. With the trigger list {true}, a source value of true
// yields true and a value of false yields false. Variant equality needs the same alternative as
// well as the same value, so a Number 1.0 never matches an Enum trigger 1.
std::map<uint64_t, bool> ConfigOptionDependency::evaluate(uint64_t source, const ConfigValue& value) const {
    std::map<uint64_t, bool> triggered;
    auto dependents = dependents_of.find(source);
    if (dependents == dependents_of.end()) {
        return triggered;
    }
    for (uint64_t dependent : dependents->second) {
        auto values = trigger_values.find(dependent);
        triggered[dependent] = values != trigger_values.end() &&
                               std::find(values->second.begin(), values->second.end(), value) != values->second.end();
    }
    return triggered;
}

Config::Config() : name_("Mod Config"), is_mod_config_(true) {}

// The file name is built from the member id_, since the parameter id has already been moved from.
// Members are initialised in declaration order, so id_ has to stay declared before file_name_.
Config::Config(std::string name, std::string id, bool requires_confirmation)
    : name_(std::move(name)),
      id_(std::move(id)),
      requires_confirmation_(requires_confirmation),
      file_name_(id_ + ".json") {}

void Config::set_id(const std::string& id) {
    id_ = id;
    file_name_ = id + ".json";
    // A new id gets its own chance to be reported by file_path, which otherwise prints the message
    // once.
    unusable_file_name_reported_ = false;
}

void Config::set_mod_version(const std::string& version_text) {
    mod_version_ = version_text;
}

// Appends the option and starts it at its default value. The index handed out here must stay
// valid, since other members use it as a key; removing or reordering entries would attach their
// data to the wrong options. Adding an id again appends another entry and points the id to the new
// one.
void Config::add_option(const ConfigOption& option) {
    schema_.options.push_back(option);
    schema_.option_index[option.id] = schema_.options.size() - 1;
    ConfigValue value = default_value_of(option);
    // The temporary copy is made before the value is moved into storage_ below.
    if (requires_confirmation_) {
        temp_storage_[option.id] = value;
    }
    storage_[option.id] = std::move(value);
}

void Config::add_enum_option(const std::string& id, const std::string& name, const std::string& description,
                             const std::vector<ConfigOptionEnumOption>& options, uint32_t default_value, bool hidden) {
    add_option({id, name, description, hidden, ConfigOptionType::Enum, ConfigOptionEnum{options, default_value}});
}

void Config::add_number_option(const std::string& id, const std::string& name, const std::string& description,
                               double min, double max, double step, int32_t precision, bool percent,
                               double default_value, bool hidden) {
    add_option({id, name, description, hidden, ConfigOptionType::Number,
                ConfigOptionNumber{min, max, step, precision, percent, default_value}});
}

void Config::add_percent_number_option(const std::string& id, const std::string& name, const std::string& description,
                                       double default_value, bool hidden) {
    // Precision 0 also means that, without a custom writer, the file holds a whole number: a value
    // of 37.9 is written as 37.
    add_number_option(id, name, description, 0.0, 100.0, 1.0, 0, true, default_value, hidden);
}

void Config::add_string_option(const std::string& id, const std::string& name, const std::string& description,
                               const std::string& default_value, bool hidden) {
    add_option({id, name, description, hidden, ConfigOptionType::String, ConfigOptionString{default_value}});
}

void Config::add_bool_option(const std::string& id, const std::string& name, const std::string& description,
                             bool default_value, bool hidden) {
    add_option({id, name, description, hidden, ConfigOptionType::Bool, ConfigOptionBool{default_value}});
}

// Both options must have been added already, otherwise the call does nothing. Registering does not
// evaluate the dependency; it takes effect at the next change of the source, load or revert.
void Config::add_option_disable_dependency(const std::string& dependent_id, const std::string& source_id,
                                           const std::vector<ConfigValue>& trigger_values) {
    std::optional<uint64_t> dependent = find_option_index(dependent_id);
    std::optional<uint64_t> source = find_option_index(source_id);
    if (dependent && source) {
        schema_.disable_dependencies.add(*source, *dependent, trigger_values);
    }
}

void Config::add_option_hidden_dependency(const std::string& dependent_id, const std::string& source_id,
                                          const std::vector<ConfigValue>& trigger_values) {
    std::optional<uint64_t> dependent = find_option_index(dependent_id);
    std::optional<uint64_t> source = find_option_index(source_id);
    if (dependent && source) {
        schema_.hidden_dependencies.add(*source, *dependent, trigger_values);
    }
}

// Kept by index, so the option has to exist first; a second call replaces the earlier callback.
void Config::set_option_change_callback(const std::string& option_id, ConfigChangeCallback callback) {
    if (std::optional<uint64_t> index = find_option_index(option_id)) {
        option_change_callbacks_[*index] = std::move(callback);
    }
}

void Config::set_on_load(std::function<void()> callback) {
    on_load_ = std::move(callback);
}

void Config::set_on_save(std::function<void()> callback) {
    on_save_ = std::move(callback);
}

// Kept by id, so unlike a change callback it may be set before the option is added. On a load the
// reader runs even when the file lacks the member, and then receives a null JSON value.
void Config::set_value_reader(const std::string& option_id, ConfigValueReader reader) {
    value_readers_[option_id] = std::move(reader);
}

// The writer replaces the encoding by type altogether, and its result is written even when it is
// null.
void Config::set_value_writer(const std::string& option_id, ConfigValueWriter writer) {
    value_writers_[option_id] = std::move(writer);
}

// Throws for an unknown id, whereas the setters by id silently ignore one.
const ConfigOption& Config::get_option(const std::string& option_id) const {
    std::optional<uint64_t> index = find_option_index(option_id);
    if (!index) {
        throw std::out_of_range("Option ID not found: " + option_id);
    }
    return schema_.options[*index];
}

const ConfigOption& Config::get_option(uint64_t option_index) const {
    if (option_index >= schema_.options.size()) {
        throw std::out_of_range("Option index out of range: " + std::to_string(option_index));
    }
    return schema_.options[option_index];
}

bool Config::has_option(const std::string& option_id) const {
    return schema_.option_index.contains(option_id);
}

ConfigValue Config::get_option_default_value(const std::string& option_id) const {
    std::optional<uint64_t> index = find_option_index(option_id);
    return index ? default_value_of(schema_.options[*index]) : ConfigValue{};
}

ConfigValue Config::get_option_value(const std::string& option_id) const {
    return get_option_value_from(option_id, storage_);
}

// Temporary values exist only when confirmation is required. Otherwise the lookup finds no entry
// and returns the option's default, not its stored value.
ConfigValue Config::get_temp_option_value(const std::string& option_id) const {
    return get_option_value_from(option_id, temp_storage_);
}

// Joins the option's own permanent flag with the hidden state set at run time. The index is not
// checked here and must be in range.
bool Config::is_option_hidden(uint64_t option_index) const {
    return schema_.options[option_index].hidden || hidden_options_.contains(option_index);
}

bool Config::is_option_disabled(uint64_t option_index) const {
    return disabled_options_.contains(option_index);
}

std::string Config::get_option_extra_text(uint64_t option_index) const {
    auto text = extra_texts_.find(option_index);
    return text == extra_texts_.end() ? std::string() : text->second;
}

bool Config::is_enum_choice_disabled(uint64_t option_index, uint32_t choice_value) const {
    auto choices = disabled_enum_choices_.find(option_index);
    return choices != disabled_enum_choices_.end() && choices->second.contains(choice_value);
}

void Config::set_option_value(const std::string& option_id, const ConfigValue& value) {
    // With confirmation required, the stored value stays untouched until the temporary one is
    // applied.
    ConfigStorage& target = requires_confirmation_ ? temp_storage_ : storage_;
    auto entry = target.find(option_id);
    if (entry == target.end()) {
        return;
    }
    // Stored as it comes: neither the alternative nor a Number's range is checked.
    ConfigValue old_value = std::exchange(entry->second, value);
    if (requires_confirmation_) {
        // The modified mark is brought up to date before the callback runs, so a callback that
        // asks for it sees the new state.
        update_option_modified(option_id);
        notify_option_changed(option_id, value, old_value, ConfigChangeKind::Temporary);
    } else {
        notify_option_changed(option_id, value, old_value, ConfigChangeKind::Stored);
    }
    // Runs after the callback and reads the value afresh, so if the callback set the option again,
    // the dependents follow the latest value.
    if (std::optional<uint64_t> index = find_option_index(option_id)) {
        evaluate_dependents(*index);
    }
}

// set_option_value alone records no Value update for the view; this records one even when the new
// value equals the old.
void Config::set_option_value_and_notify(const std::string& option_id, const ConfigValue& value) {
    set_option_value(option_id, value);
    if (std::optional<uint64_t> index = find_option_index(option_id)) {
        queue_option_update(*index, ConfigOptionUpdateType::Value);
    }
}

// Leaves modified_options_ alone: the overload by id erases its one index afterwards, and
// apply_all_temp_values clears the whole set after its loop.
void Config::apply_option_temp_value(const ConfigOption& option) {
    ConfigValue old_value = get_option_value(option.id);
    ConfigValue new_value = get_temp_option_value(option.id);
    storage_[option.id] = new_value;
    // Dependents already follow the temporary values, so they are not evaluated again.
    notify_option_changed(option.id, new_value, old_value, ConfigChangeKind::Stored);
}

void Config::apply_option_temp_value(const std::string& option_id) {
    std::optional<uint64_t> index = find_option_index(option_id);
    if (!index) {
        return;
    }
    apply_option_temp_value(schema_.options[*index]);
    modified_options_.erase(*index);
}

// Compares against the stored value rather than the previous edit. With 5 stored, an edit to 7
// marks the option and an edit back to 5 removes the mark.
void Config::update_option_modified(const std::string& option_id) {
    std::optional<uint64_t> index = find_option_index(option_id);
    if (!index) {
        return;
    }
    if (get_temp_option_value(option_id) != get_option_value(option_id)) {
        modified_options_.insert(*index);
    } else {
        modified_options_.erase(*index);
    }
}

void Config::revert_temp_storage() {
    if (!requires_confirmation_) {
        return;
    }
    modified_options_.clear();
    // Callbacks run inside this loop over schema_.options, so they must not add options: growing
    // the vector can invalidate the iteration.
    for (const ConfigOption& option : schema_.options) {
        ConfigValue old_value = get_temp_option_value(option.id);
        ConfigValue new_value = get_option_value(option.id);
        temp_storage_[option.id] = new_value;
        notify_option_changed(option.id, new_value, old_value, ConfigChangeKind::Temporary);
    }
    for (uint64_t index = 0; index < schema_.options.size(); ++index) {
        queue_option_update(index, ConfigOptionUpdateType::Value);
    }
    // Comes last so that the disabled and hidden states are worked out from the restored values.
    evaluate_all_dependents();
}

void Config::set_option_disabled(uint64_t option_index, bool disabled) {
    // The result of insert or erase tells whether the state really changed; repeating the current
    // state records no update.
    bool changed = disabled ? disabled_options_.insert(option_index).second : disabled_options_.erase(option_index) > 0;
    if (changed) {
        queue_option_update(option_index, ConfigOptionUpdateType::Disabled);
    }
}

void Config::set_option_disabled(const std::string& option_id, bool disabled) {
    if (std::optional<uint64_t> index = find_option_index(option_id)) {
        set_option_disabled(*index, disabled);
    }
}

void Config::set_option_hidden(uint64_t option_index, bool hidden) {
    // Needs a valid index, as the lookup is unchecked. An option hidden by its own definition
    // cannot be shown by a dependency or a call, and no update is recorded for it.
    if (schema_.options[option_index].hidden) {
        return;  // hidden for good
    }
    bool changed = hidden ? hidden_options_.insert(option_index).second : hidden_options_.erase(option_index) > 0;
    if (changed) {
        queue_option_update(option_index, ConfigOptionUpdateType::Hidden);
    }
}

void Config::set_option_hidden(const std::string& option_id, bool hidden) {
    if (std::optional<uint64_t> index = find_option_index(option_id)) {
        set_option_hidden(*index, hidden);
    }
}

void Config::set_option_description(const std::string& option_id, const std::string& description) {
    if (std::optional<uint64_t> index = find_option_index(option_id)) {
        schema_.options[*index].description = description;
        queue_option_update(*index, ConfigOptionUpdateType::Description);
    }
}

void Config::set_option_extra_text(const std::string& option_id, const std::string& text) {
    if (std::optional<uint64_t> index = find_option_index(option_id)) {
        extra_texts_[*index] = text;
        queue_option_update(*index, ConfigOptionUpdateType::ExtraText);
    }
}

// Takes the choice's value, not its position, and does not check that such a choice exists. The
// option's current value is kept even if it is the choice being disabled. An update is recorded on
// every call with a known id, changed or not.
void Config::set_enum_choice_disabled(const std::string& option_id, uint32_t choice_value, bool disabled) {
    std::optional<uint64_t> index = find_option_index(option_id);
    if (!index) {
        return;
    }
    std::set<uint32_t>& choices = disabled_enum_choices_[*index];
    if (disabled) {
        choices.insert(choice_value);
    } else {
        choices.erase(choice_value);
    }
    queue_option_update(*index, ConfigOptionUpdateType::EnumChoiceDisabled);
}

ConfigValue Config::get_option_value_from(const std::string& option_id, const ConfigStorage& from) const {
    auto entry = from.find(option_id);
    if (entry != from.end()) {
        return entry->second;
    }
    return get_option_default_value(option_id);
}

std::optional<uint64_t> Config::find_option_index(const std::string& option_id) const {
    auto entry = schema_.option_index.find(option_id);
    if (entry == schema_.option_index.end()) {
        return std::nullopt;
    }
    return entry->second;
}

// A load passes the same value as new and old, so without the exception for Load the comparison
// would silence it.
void Config::notify_option_changed(const std::string& option_id, const ConfigValue& new_value,
                                   const ConfigValue& old_value, ConfigChangeKind kind) {
    std::optional<uint64_t> index = find_option_index(option_id);
    if (!index) {
        return;
    }
    auto callback = option_change_callbacks_.find(*index);
    // A load always reports; other changes only when the value really changed.
    if (callback != option_change_callbacks_.end() && (kind == ConfigChangeKind::Load || new_value != old_value)) {
        callback->second(new_value, old_value, kind);
    }
}

// Groups updates by option, in the order in which options were first touched, and keeps repeated
// types. Value for option 3, Hidden for 1 and Disabled for 3 give 3 with {Value, Disabled}, then 1
// with {Hidden}.
void Config::queue_option_update(uint64_t option_index, ConfigOptionUpdateType type) {
    auto entry = std::find_if(pending_updates_.begin(), pending_updates_.end(),
                              [option_index](const ConfigOptionUpdate& update) {
                                  return update.option_index == option_index;
                              });
    if (entry == pending_updates_.end()) {
        entry = pending_updates_.insert(pending_updates_.end(), ConfigOptionUpdate{option_index, {}});
    }
    entry->updates.push_back(type);
}

// Uses the temporary value when there is one, so dependents react while an edit is still
// unconfirmed. It does not cascade, because disabling or hiding a dependent leaves its value
// unchanged. A state set by hand on a dependent lasts only until its source is evaluated again.
void Config::evaluate_dependents(uint64_t option_index) {
    const std::string& id = schema_.options[option_index].id;
    ConfigValue value = requires_confirmation_ ? get_temp_option_value(id) : get_option_value(id);
    for (auto [dependent, triggered] : schema_.disable_dependencies.evaluate(option_index, value)) {
        set_option_disabled(dependent, triggered);
    }
    for (auto [dependent, triggered] : schema_.hidden_dependencies.evaluate(option_index, value)) {
        set_option_hidden(dependent, triggered);
    }
}

void Config::evaluate_all_dependents() {
    for (uint64_t index = 0; index < schema_.options.size(); ++index) {
        evaluate_dependents(index);
    }
}

// save calls this before building the JSON, which is made from the stored values alone; without
// it, pending edits would be missing from the file.
void Config::apply_all_temp_values() {
    for (const ConfigOption& option : schema_.options) {
        apply_option_temp_value(option);
    }
    modified_options_.clear();
}

// Folds ASCII letters only; other bytes must match exactly. Passing both end iterators makes texts
// of different length unequal instead of reading past the shorter one.
bool equals_ignore_case(const std::string& left, const std::string& right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
        return ascii_upper(a) == ascii_upper(b);
    });
}

// Any text other than these three words counts as false, including "1" and an empty text.
bool parse_bool_text(const std::string& text) {
    return equals_ignore_case(text, "true") || equals_ignore_case(text, "on") || equals_ignore_case(text, "yes");
}

// Both parts must be new because the file stores the key and a load takes the first key that
// matches without regard to case. Next to a choice "Low" with value 0, both "LOW" with 1 and
// "High" with 0 are refused.
bool enum_choice_is_distinct(const std::vector<ConfigOptionEnumOption>& choices, const std::string& key,
                             uint32_t value) {
    return std::none_of(choices.begin(), choices.end(), [&](const ConfigOptionEnumOption& choice) {
        return equals_ignore_case(choice.key, key) || choice.value == value;
    });
}

bool is_plain_file_name(const std::string& id) {
    // The explicit length 3 keeps the NUL character in the search set; without it the string would
    // end after the two separators. So "a.b" passes, while "a/b" and ".." do not.
    return !id.empty() && id != "." && id != ".." && id.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace recomp::config
