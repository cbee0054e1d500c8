#pragma once
// mods.json: which mods the user enabled, the order of every opened mod and the game mode of
// the latest game start, kept across runs in the configuration folder.
//
//   {
//       "enabled_mods": [<mod id>, ...],
//       "latest_game_mode": <text>,
//       "mod_order": [<mod id>, ...]
//   }
//
// Written with 4-space indentation, members in that (byte) order, no line break after the last
// bracket; read leniently: the first JSON value of the file counts, unknown members and
// members of the wrong type are passed over as described at `load_mods_json`.
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "zentrock/fnv1a_hash.h"

namespace recomp::mods {

using ModIdSet = std::unordered_set<std::string, Zentrock::Fnv1aHash>;

// Reads `path`, or its ".bak" copy when `path` cannot be read or parsed, each within
// config::configuration_file_ceiling: a larger file, a folder or another non-file in its place
// is refused with one line naming it and why (config::read_json_file). False, with nothing
// changed, when neither gives a JSON value. Otherwise: "enabled_mods" adds its ids to
// `enabled_mods` when it is an array of strings only (anything else adds nothing);
// "mod_order" replaces `mod_order` when it is an array of strings only, empties it when the
// array holds anything else, and is passed over when it is not an array; "latest_game_mode"
// replaces `latest_game_mode` with its text, or with "" when it is not a string. A missing
// member, or a value that is not an object, changes nothing.
bool load_mods_json(const std::filesystem::path& path, std::string& latest_game_mode, ModIdSet& enabled_mods,
                    std::vector<std::string>& mod_order);

// Replaces `path` through the safe file writer (the previous file becomes its ".bak"); true
// when the new file took its place. A failed write leaves the file and its backup as they were.
// An id or game mode that is not UTF-8 is written with replacement characters.
bool save_mods_json(const std::filesystem::path& path, const std::string& latest_game_mode,
                    const ModIdSet& enabled_mods, const std::vector<std::string>& mod_order);

}  // namespace recomp::mods
