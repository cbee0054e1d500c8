#pragma once
// A named library of presets of one kind and its file: one JSON document {"presets": [...]}
// with one element per preset in name order, each holding "name" and the members the preset's
// writeJson writes. Written with 4-space indentation and sorted keys; floats are widened to
// double and written in the shortest form that reads back as that double. Used on the
// renderer's display-list thread only. The operations are compiled once per preset kind in
// preset_library.cpp, which keeps the JSON library out of this header.
#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace Ulvo {

template <typename Preset>
class PresetLibrary {
public:
    // Adds the file's presets, replacing presets of the same name. The first JSON value of the
    // file (or of its backup <path>.bak, when the file cannot be opened) is read and any text
    // after it is ignored. When neither opens, prints "Unable to open file at <path>." and changes
    // nothing; a document that cannot be read prints the JSON library's error, keeps the presets
    // stored before the failing element, and returns false.
    bool load(const std::filesystem::path& path);
    // Replaces the library's file through the safe file writer (a crash leaves the old or the new
    // library, the previous one kept as <path>.bak); prints "Unable to save file to <path>." when
    // the temporary file cannot be made, or "Error when saving file to <path>." when writing or
    // replacing fails, and returns false, the file left as it was.
    bool save(const std::filesystem::path& path) const;
    // Adds or replaces presets from the elements of the document's "presets": an element with an
    // empty name, or one its preset cannot use, is skipped. Raises the JSON library's error for
    // a document or element of the wrong shape, after storing the elements before it.
    void fromJson(const nlohmann::json& document);
    // Appends one element per preset to the document's "presets"; with no presets the document
    // stays as it was (null for a new document).
    void toJson(nlohmann::json& document) const;

    // By name, ordered by the names' bytes ("B" before "a", "a" before "ab").
    std::map<std::string, Preset> presetMap;
};

}  // namespace Ulvo
