#pragma once
// The Game editor's "Textures" tab: the loaded texture packs, the editable pack's default shift
// and operation, and the buttons that load, save, dump and unload packs. Drawn on the Gfx Thread
// inside the game editor's window; a button that asks for a file or folder blocks until the
// dialog is closed. A dialog that is cancelled, or cannot be shown, changes nothing.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ulvo/replacement_database.h"

namespace Ulvo {

class FileDialog;
class TextureCache;

// What the tab works on, borrowed for one call.
struct TextureTabTargets {
    TextureCache* textureCache = nullptr;
    FileDialog* fileDialog = nullptr;                  // null: every dialog counts as cancelled
    std::filesystem::path* textureDumpPath = nullptr;  // empty: no dumps
    std::set<uint64_t>* dumpedTextureHashes = nullptr;
};

// The loaded packs as the tab shows them, read under the cache's texture-map mutex.
struct LoadedPacks {
    std::vector<std::filesystem::path> paths;
    bool editable = false;  // one folder loaded alone
    ReplacementShift defaultShift = ReplacementShift::None;
    ReplacementOperation defaultOperation = ReplacementOperation::Stream;
};
LoadedPacks loadedPacks(TextureCache& textureCache);

// A path's bytes as UTF-8 text, each byte that is not part of a valid sequence replaced by
// U+FFFD, so that any folder name can be listed.
std::string utf8PathText(const std::filesystem::path& path);

// The filter of the pack dialog: {"UVZ Files", "uvz"}.
extern const char* const packFilterDescription;
extern const char* const packFilterExtensions;

// The buttons' operations; true when something was loaded.
// "Load pack": an archive chosen in the open dialog.
bool loadPackFromDialog(const TextureTabTargets& targets);
// "Load directory": a folder chosen in the folder dialog.
bool loadDirectoryFromDialog(const TextureTabTargets& targets);
// "Load packs" and "Load directories": the dialog again and again until it is cancelled, then
// every choice loaded together, in the order chosen.
bool loadPacksFromDialogs(const TextureTabTargets& targets);
bool loadDirectoriesFromDialogs(const TextureTabTargets& targets);
// "Start dumping textures": a folder chosen in the folder dialog becomes the dump folder and
// the set of dumped hashes is emptied. "Stop dumping textures" empties the dump folder.
void startDumpingFromDialog(const TextureTabTargets& targets);
void stopDumping(const TextureTabTargets& targets);

// The whole tab; nothing without a texture cache.
void drawTexturesTab(const TextureTabTargets& targets);

}  // namespace Ulvo
