#pragma once
// The JSON form of a pack database (ulvo.json), through nlohmann-json's conversions:
// `json.get<Ulvo::ReplacementDatabase>()` reads one and `nlohmann::json(database)` writes one.
//
// Reading takes every key as optional, with the defaults below, and uses the library's checked
// access: a document of the wrong shape raises nlohmann::json::type_error and nothing is read.
// - a missing "configuration" counts as current: {ulvo, stream, half, 3, 5};
// - a present "configuration" without keys counts as version 1 with hash version 1, stream,
//   and shift half only when its configurationVersion is 3 or more (else none);
// - entries default to no path, empty hashes, auto and auto ("ulvo" falls back to the legacy
//   "ulvov1"); operation filters to stream, shift filters to half; wildcards have every '\'
//   turned into '/', entry paths are kept as written;
// - an enumeration value other than one of its exact strings reads as its first value
//   (preload, none, ulvo), without an error;
// - "configurationVersion" and "hashVersion" accept any number or a boolean; a fraction is
//   truncated toward zero;
// - after reading, the configuration version is 3 whatever was read, and the index is built.
// Writing gives all five top-level keys with their object keys in byte order, the version 3,
// both hash texts always, and an entry's "operation" and "shift" only when they are not auto.
#include <filesystem>

#include <nlohmann/json_fwd.hpp>

#include "ulvo/replacement_database.h"

namespace Ulvo {

void from_json(const nlohmann::json& document, ReplacementDatabase& database);
void to_json(nlohmann::json& document, const ReplacementDatabase& database);

// Writes `database` as `directory`/ulvo.json, pretty-printed with an indent of 4 and a final
// newline, so that a crash at any point leaves a whole ulvo.json, old or new: the text goes to
// ulvo.json.new and is flushed to disk, the previous ulvo.json is copied to ulvo.json.old, and
// the new file is renamed over ulvo.json. A database that cannot be written as JSON prints
// "JSON writing error: ..." and writes nothing; a failed file step gives false silently. A
// failing existence query of ulvo.json throws std::filesystem::filesystem_error.
bool saveReplacementDatabaseFile(const ReplacementDatabase& database, const std::filesystem::path& directory);

}  // namespace Ulvo
