// The texture replacement panel of the Debugger tab.
#include "ulvo/texture_replacement_panel.h"

#include <imgui.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "ulvo/canonical_path.h"
#include "ulvo/file_dialog.h"
#include "ulvo/texture_cache.h"

namespace Ulvo {

namespace {

// Pack databases hash textures this way from this version on; older ones cannot take entries
// made from the hashes shown here.
constexpr uint32_t firstEditableHashVersion = 5;

std::string hashDigits(uint64_t textureHash) {
    char digits[17];
    std::snprintf(digits, sizeof(digits), "%016" PRIx64, textureHash);
    return digits;
}

// The path of `file` inside the pack folder `directory` as the database stores it (UTF-8, '/'),
// both weakly canonical. None when the file is not inside the folder: another root, a path that
// leaves the folder through "..", or a file-system error while resolving either path. An entry
// outside the folder would be written into the database and then skipped by every later load.
std::optional<std::string> pathInsidePack(const std::filesystem::path& file, const std::filesystem::path& directory) {
    std::filesystem::path relative;
    try {
        relative = weaklyCanonicalPath(file).lexically_relative(weaklyCanonicalPath(directory));
    } catch (const std::filesystem::filesystem_error&) {
        return std::nullopt;
    }
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") {
        return std::nullopt;
    }
    const std::u8string text = relative.generic_u8string();
    return std::string(text.begin(), text.end());
}

void drawMessagePopup(const char* id, const char* message, const char* closeLabel) {
    if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::Text("%s", message);
        if (ImGui::Button(closeLabel)) {
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

}  // namespace

TextureReplacementPanel::TextureReplacementPanel(TextureCache* textureCache, FileDialog* fileDialog,
                                                 const char* replaceDirectoryOnlyId, const char* replaceOutdatedId,
                                                 const char* replaceErrorId)
    : textureCache_(textureCache),
      fileDialog_(fileDialog),
      replaceDirectoryOnlyId_(replaceDirectoryOnlyId),
      replaceOutdatedId_(replaceOutdatedId),
      replaceErrorId_(replaceErrorId) {}

void TextureReplacementPanel::draw(uint64_t textureHash, ReplacementShift shift) {
    const std::string digits = hashDigits(textureHash);
    const TextureCache::ReplacementEditing editing = textureCache_->replacementEditing();
    ImGui::Text("Hash: 0x%s", digits.c_str());
    ImGui::SameLine();
    if (ImGui::Button("Replace")) {
        replace(textureHash, shift, editing);
    }
    ImGui::SameLine();
    if (ImGui::Button("Copy hash")) {
        ImGui::SetClipboardText(digits.c_str());
    }
    drawPopups();
    if (const std::optional<ResolvedReplacement> entry = textureCache_->findReplacementEntry(textureHash)) {
        drawEntry(textureHash, *entry, editing.singleDirectory);
    }
}

void TextureReplacementPanel::replace(uint64_t textureHash, ReplacementShift shift,
                                      const TextureCache::ReplacementEditing& editing) {
    if (!editing.singleDirectory) {
        ImGui::OpenPopup(replaceDirectoryOnlyId_);
        return;
    }
    if (editing.hashVersion < firstEditableHashVersion) {
        ImGui::OpenPopup(replaceOutdatedId_);
        return;
    }
    if (fileDialog_ == nullptr) {
        return;
    }
    const std::filesystem::path file = fileDialog_->getOpenFilename({{"Image Files", "dds,png"}});
    if (file.empty()) {
        return;
    }
    const std::optional<std::string> relativePath = pathInsidePack(file, editing.directory);
    if (!relativePath) {
        ImGui::OpenPopup(replaceErrorId_);
        return;
    }
    // A file that cannot be loaded changes nothing; the panel shows no message for it.
    textureCache_->addReplacement(textureHash, *relativePath, shift);
}

void TextureReplacementPanel::drawPopups() {
    drawMessagePopup(replaceErrorId_, "The texture must be relative to the current texture pack's directory.",
                     "Close##replaceError");
    drawMessagePopup(replaceOutdatedId_,
                     "The texture database must be upgraded before being able to do manual replacements (use the "
                     "texture hasher tool).",
                     "Close##replaceOutdated");
    drawMessagePopup(replaceDirectoryOnlyId_,
                     "Textures can only be replaced when loading a texture pack as a single directory.",
                     "Close##replaceDirectoryOnly");
}

void TextureReplacementPanel::drawEntry(uint64_t textureHash, const ResolvedReplacement& entry, bool editable) {
    static const char* const shiftNames[] = {"None", "Half", "Auto"};
    static const char* const operationNames[] = {"Preload", "Stream", "Stall", "Auto"};
    ImGui::BeginDisabled(!editable);
    ImGui::Text("Replacement: %s", entry.relativePath.c_str());
    int shift = static_cast<int>(entry.shift);
    if (ImGui::Combo("Shift", &shift, shiftNames, IM_ARRAYSIZE(shiftNames))) {
        textureCache_->setReplacementShift(textureHash, static_cast<ReplacementShift>(shift));
    }
    int operation = static_cast<int>(entry.operation);
    if (ImGui::Combo("Operation", &operation, operationNames, IM_ARRAYSIZE(operationNames))) {
        textureCache_->setReplacementOperation(textureHash, static_cast<ReplacementOperation>(operation));
    }
    ImGui::EndDisabled();
    if (!editable) {
        ImGui::Text("Properties can only be edited when loading a texture pack as a single directory.");
    }
}

}  // namespace Ulvo
