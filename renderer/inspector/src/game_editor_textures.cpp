/*
 * Draws a tab for texture replacement packs and runs the file dialogs behind its buttons.
 * drawTexturesTab takes one snapshot of the loaded packs under the cache's lock and draws the
 * paths, default settings and buttons from that copy, so a pack loaded by a click appears with a
 * later frame. The load functions share two templates, one for a single choice and one that
 * gathers choices until a dialog comes back empty. Dumping has no flag of its own here: a
 * non-empty dump path means it is on.
 */
#include "ulvo/game_editor_textures.h"

#include <imgui.h>

#include <mutex>

#include "ulvo/file_dialog.h"
#include "ulvo/texture_cache.h"

namespace Ulvo {
namespace {

constexpr const char* replacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// The length of the valid UTF-8 sequence at text[i], or 0 when none starts there (a stray
// continuation byte, an overlong form, a surrogate, a code point above U+10FFFF, a cut sequence).
size_t validSequenceLength(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) {
        // char may be signed, and then 0xC3 would be negative and pass the ASCII test below; the
        // cast keeps bytes in 0 to 255.
        return static_cast<uint8_t>(text[k]);
    };
    const uint8_t lead = byte(i);
    size_t length = 0;
    uint32_t codePoint = 0;
    // The lead byte's top bits give the length, its low bits the start of the code point. C3 A9
    // takes the two-byte branch with 0x03, and the loop makes (0x03 << 6) | 0x29 = 0xE9.
    if (lead < 0x80) {
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the length - 1 bytes after the lead.
    if (i + length > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; k++) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    // Indexed by length; entries 0 and 1 are fillers, because those lengths have returned earlier.
    // C0 AF decodes to 0x2F, below the two-byte minimum of 0x80, so it is refused as overlong.
    constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < smallest[length] || surrogate || codePoint > 0x10FFFF) {
        return 0;
    }
    return length;
}

bool noDialog(const TextureTabTargets& targets) {
    return targets.fileDialog == nullptr || targets.textureCache == nullptr;
}

std::filesystem::path choosePack(FileDialog& dialog) {
    return dialog.getOpenFilename({{packFilterDescription, packFilterExtensions}});
}

std::filesystem::path chooseFolder(FileDialog& dialog) {
    return dialog.getDirectoryPath();
}

// Opens the dialog repeatedly until it returns an empty path, then hands the choices to the cache
// in one call, in the order chosen. Cancelling the first dialog returns false without calling the
// cache, so the packs loaded so far stay.
template <typename Choose>
bool loadChosenTogether(const TextureTabTargets& targets, Choose choose) {
    if (noDialog(targets)) {
        return false;
    }
    std::vector<ReplacementDirectory> chosen;
    for (std::filesystem::path path = choose(*targets.fileDialog); !path.empty(); path = choose(*targets.fileDialog)) {
        chosen.push_back({path, ""});
    }
    return !chosen.empty() && targets.textureCache->loadReplacementDirectories(chosen);
}

template <typename Choose>
bool loadChosen(const TextureTabTargets& targets, Choose choose) {
    if (noDialog(targets)) {
        return false;
    }
    const std::filesystem::path path = choose(*targets.fileDialog);
    return !path.empty() && targets.textureCache->loadReplacementDirectory({path, ""});
}

// A combo over a pack setting whose values are the items' positions; true on a change.
template <typename Enum, size_t N>
bool settingCombo(const char* label, Enum& value, const char* const (&items)[N]) {
    // The items must stand in the order of the enum's values, counted from 0, because the index is
    // cast both ways. value stays as it was unless the combo reports a change.
    int position = static_cast<int>(value);
    if (!ImGui::Combo(label, &position, items, static_cast<int>(N))) {
        return false;
    }
    value = static_cast<Enum>(position);
    return true;
}

void drawPackDefaults(TextureCache& cache, const LoadedPacks& packs) {
    static const char* const shifts[] = {"None", "Half"};
    static const char* const operations[] = {"Preload", "Stream", "Stall"};
    ReplacementShift shift = packs.defaultShift;
    ReplacementOperation operation = packs.defaultOperation;
    ImGui::BeginDisabled(!packs.editable);
    if (settingCombo("Default Shift", shift, shifts)) {
        cache.setReplacementDefaultShift(shift);
    }
    if (settingCombo("Default Operation", operation, operations)) {
        cache.setReplacementDefaultOperation(operation);
    }
    ImGui::EndDisabled();
    // operation already holds a choice made in the combo above, so the warning reacts in the same
    // frame.
    if (operation != ReplacementOperation::Stream) {
        ImGui::Text("Operation modes other than 'Stream' are not good for performance.");
        ImGui::Text("Only set this if you know what you're doing!");
    }
    if (!packs.editable) {
        ImGui::Text("Properties can only be edited when loading a texture pack as a single directory.");
    }
}

void drawPackButtons(const TextureTabTargets& targets, const LoadedPacks& packs) {
    TextureCache& cache = *targets.textureCache;
    if (ImGui::Button("Load pack")) {
        loadPackFromDialog(targets);
    }
    ImGui::SameLine();
    if (ImGui::Button("Load directory")) {
        loadDirectoryFromDialog(targets);
    }
    ImGui::SameLine();
    if (ImGui::Button("Save directory")) {
        cache.saveReplacementDatabase();
    }
    ImGui::SameLine();
    // Worked out once before the button, so that its label and its action agree.
    const bool dumping = targets.textureDumpPath != nullptr && !targets.textureDumpPath->empty();
    if (ImGui::Button(dumping ? "Stop dumping textures" : "Start dumping textures")) {
        if (dumping) {
            stopDumping(targets);
        } else {
            startDumpingFromDialog(targets);
        }
    }
    if (packs.editable) {
        ImGui::SameLine();
        if (ImGui::Button("Remove unused entries")) {
            cache.removeUnusedEntriesFromDatabase();
        }
    }
    if (!packs.paths.empty()) {
        ImGui::SameLine();
        if (ImGui::Button("Unload textures")) {
            cache.clearReplacements();
        }
    }
    if (ImGui::Button("Load packs")) {
        loadPacksFromDialogs(targets);
    }
    ImGui::SameLine();
    if (ImGui::Button("Load directories")) {
        loadDirectoriesFromDialogs(targets);
    }
}

}  // namespace

const char* const packFilterDescription = "UVZ Files";
const char* const packFilterExtensions = "uvz";

LoadedPacks loadedPacks(TextureCache& textureCache) {
    // The lock covers the copying and ends on return, so it is not held while the tab draws or a
    // file dialog waits for the user.
    std::lock_guard lock(textureCache.textureMapMutex);
    const ReplacementMap& map = textureCache.textureMap.replacementMap;
    LoadedPacks packs;
    for (const ReplacementDirectory& directory : map.replacementDirectories) {
        packs.paths.push_back(directory.path);
    }
    packs.editable = map.editable;
    packs.defaultShift = map.database.configuration.defaultShift;
    packs.defaultOperation = map.database.configuration.defaultOperation;
    return packs;
}

// Makes a path displayable when its bytes are not valid UTF-8, by replacing a byte that starts no
// valid sequence and moving on by one. E2 82 41 gives U+FFFD twice and then A: E2 lacks its third
// byte, 82 cannot lead, and 41 is ASCII.
std::string utf8PathText(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = validSequenceLength(bytes, i);
        if (length == 0) {
            text += replacementCharacter;
            i++;
        } else {
            text.append(bytes, i, length);
            i += length;
        }
    }
    return text;
}

bool loadPackFromDialog(const TextureTabTargets& targets) {
    return loadChosen(targets, choosePack);
}

bool loadDirectoryFromDialog(const TextureTabTargets& targets) {
    return loadChosen(targets, chooseFolder);
}

bool loadPacksFromDialogs(const TextureTabTargets& targets) {
    return loadChosenTogether(targets, choosePack);
}

bool loadDirectoriesFromDialogs(const TextureTabTargets& targets) {
    return loadChosenTogether(targets, chooseFolder);
}

void startDumpingFromDialog(const TextureTabTargets& targets) {
    if (targets.fileDialog == nullptr || targets.textureDumpPath == nullptr) {
        return;
    }
    // Goes to a local first, so a cancelled dialog leaves the current dump path as it was.
    std::filesystem::path folder = chooseFolder(*targets.fileDialog);
    if (folder.empty()) {
        return;
    }
    *targets.textureDumpPath = std::move(folder);
    // Cleared so that hashes collected for an earlier folder do not carry over to the new one.
    if (targets.dumpedTextureHashes != nullptr) {
        targets.dumpedTextureHashes->clear();
    }
}

void stopDumping(const TextureTabTargets& targets) {
    if (targets.textureDumpPath != nullptr) {
        targets.textureDumpPath->clear();
    }
}

void drawTexturesTab(const TextureTabTargets& targets) {
    if (targets.textureCache == nullptr) {
        return;
    }
    const LoadedPacks packs = loadedPacks(*targets.textureCache);
    for (const std::filesystem::path& path : packs.paths) {
        ImGui::Text("Texture replacement path: %s", utf8PathText(path).c_str());
    }
    if (!packs.paths.empty()) {
        drawPackDefaults(*targets.textureCache, packs);
    }
    // A negative height means the remaining height minus 64 pixels. The empty child fills that
    // space and pushes the two button rows to the bottom.
    ImGui::BeginChild("##textureReplacements", ImVec2(0.0f, -64.0f));
    ImGui::EndChild();
    drawPackButtons(targets, packs);
}

}  // namespace Ulvo
