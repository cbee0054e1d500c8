#pragma once
// The Debugger tab's panel for one texture hash: the hash with buttons to attach a replacement
// image of the loaded pack and to copy the hash, and how the replacement that the packs offer
// for it is loaded and shifted. It works only through the texture cache (edits need one folder
// loaded alone) and draws in the current ImGui window on the thread that builds the frame.
#include <cstdint>

#include "ulvo/replacement_database.h"
#include "ulvo/texture_cache.h"

namespace Ulvo {

class FileDialog;

class TextureReplacementPanel {
public:
    // The popup ids are the names of the three modal popups; the caller keeps their text for
    // the duration of a draw. Without a file dialog, "Replace" asks for nothing.
    TextureReplacementPanel(TextureCache* textureCache, FileDialog* fileDialog, const char* replaceDirectoryOnlyId,
                            const char* replaceOutdatedId, const char* replaceErrorId);

    // Draws the panel of `textureHash`; a replacement added here gets `shift`.
    void draw(uint64_t textureHash, ReplacementShift shift);

private:
    void replace(uint64_t textureHash, ReplacementShift shift, const TextureCache::ReplacementEditing& editing);
    void drawPopups();
    void drawEntry(uint64_t textureHash, const ResolvedReplacement& entry, bool editable);

    TextureCache* textureCache_;
    FileDialog* fileDialog_;
    const char* replaceDirectoryOnlyId_;
    const char* replaceOutdatedId_;
    const char* replaceErrorId_;
};

}  // namespace Ulvo
