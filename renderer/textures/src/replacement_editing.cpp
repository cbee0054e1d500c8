// Editing the database of the editable pack (one folder loaded alone) while the game runs:
// defaults, per-texture operation and shift, manual replacements, pruning and saving. Every
// change reaches the textures through the replacement lookup at once.
#include <algorithm>
#include <vector>

#include "pack_change.h"
#include "ulvo/pack_members.h"
#include "ulvo/pack_paths.h"
#include "ulvo/replacement_database_json.h"
#include "ulvo/texture_cache.h"

namespace Ulvo {

// The resolver map's entries carry an already resolved operation, so storing the default is not
// enough: they are resolved again before the refresh. The refresh gets 0 where an edit of one
// entry passes that entry's hash.
void TextureCache::setReplacementDefaultOperation(ReplacementOperation operation) {
    std::lock_guard lock(textureMapMutex);
    ReplacementMap& replacementMap = textureMap.replacementMap;
    // clear() empties resolverMaps and drops editable together, so this test has to precede at(0),
    // which throws on an empty vector.
    if (!replacementMap.editable) {
        return;
    }
    replacementMap.database.configuration.defaultOperation = operation;
    replacementMap.database.resolveOperations(replacementMap.resolverMaps.at(0));
    refreshReplacementsLocked(false, 0);
}

void TextureCache::setReplacementDefaultShift(ReplacementShift shift) {
    std::lock_guard lock(textureMapMutex);
    ReplacementMap& replacementMap = textureMap.replacementMap;
    if (!replacementMap.editable) {
        return;
    }
    replacementMap.database.configuration.defaultShift = shift;
    replacementMap.database.resolveShifts(replacementMap.resolverMaps.at(0));
    refreshReplacementsLocked(false, 0);
}

// Changes only an entry the database already has; an unknown hash is ignored rather than added.
// The edit is made on a copy, so the entry's path, hashes and shift go back unchanged.
void TextureCache::setReplacementOperation(uint64_t textureHash, ReplacementOperation operation) {
    std::lock_guard lock(textureMapMutex);
    const ReplacementMap& replacementMap = textureMap.replacementMap;
    if (!replacementMap.editable || !replacementMap.database.textureIndexMap.contains(textureHash)) {
        return;
    }
    ReplacementTexture entry = replacementMap.database.getReplacement(textureHash);
    entry.operation = operation;
    updateReplacementEntryLocked(textureHash, entry);
}

void TextureCache::setReplacementShift(uint64_t textureHash, ReplacementShift shift) {
    std::lock_guard lock(textureMapMutex);
    const ReplacementMap& replacementMap = textureMap.replacementMap;
    if (!replacementMap.editable || !replacementMap.database.textureIndexMap.contains(textureHash)) {
        return;
    }
    ReplacementTexture entry = replacementMap.database.getReplacement(textureHash);
    entry.shift = shift;
    updateReplacementEntryLocked(textureHash, entry);
}

void TextureCache::updateReplacementEntry(uint64_t textureHash, const ReplacementTexture& entry) {
    std::lock_guard lock(textureMapMutex);
    if (textureMap.replacementMap.editable) {
        updateReplacementEntryLocked(textureHash, entry);
    }
}

// The caller holds textureMapMutex and has checked editable. The database is handed only the entry
// while the resolver map is searched by textureHash, so both must name the same texture or the two
// drift apart.
void TextureCache::updateReplacementEntryLocked(uint64_t textureHash, const ReplacementTexture& entry) {
    ReplacementMap& replacementMap = textureMap.replacementMap;
    ReplacementDatabase& database = replacementMap.database;
    database.addReplacement(entry);
    ResolvedReplacementMap& resolverMap = replacementMap.resolverMaps.at(0);
    auto found = resolverMap.find(textureHash);
    if (found != resolverMap.end()) {
        ResolvedReplacement& resolved = found->second;
        // The requested values are kept beside the resolved ones, so Auto stays recorded as Auto
        // after it has been resolved.
        resolved.operation = entry.operation;
        resolved.shift = entry.shift;
        resolved.resolvedOperation = database.resolveOperation(resolved.relativePath, entry.operation);
        resolved.resolvedShift = database.resolveShift(resolved.relativePath, entry.shift);
    }
    refreshReplacementsLocked(false, textureHash);
}

// Binds an image of the pack to a texture hash and queues the result. Each failure return comes
// before the database is touched, so a pack that is not editable, an unreadable member or an image
// that does not load leaves the entries as they were.
bool TextureCache::addReplacement(uint64_t textureHash, const std::string& relativePath, ReplacementShift shift) {
    waitForStreamWorkers(false);
    waitForUploadQueue();
    // The texture thread reads the waiting matches without the texture-map mutex, so it is
    // held between two batches while they change.
    std::lock_guard changeLock(packChangeMutex_);
    // Locals are destroyed in reverse order: the map mutex is released first, then this object
    // ends, and packChangeMutex_ is released last. Keep the three declarations in this order.
    PackChange betweenBatches(*this);
    std::lock_guard mapLock(textureMapMutex);
    ReplacementMap& replacementMap = textureMap.replacementMap;
    if (!replacementMap.editable) {
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!readPackMember(*replacementMap.fileSystems.at(0), replacementMap.replacementDirectories.at(0).path,
                        relativePath, PackMemberKind::Image, bytes)) {
        return false;
    }
    // Loaded textures are keyed by a hash of the path's bytes, so a\b.png and a/b.png would
    // otherwise count as two textures.
    std::string path = relativePath;
    std::replace(path.begin(), path.end(), '\\', '/');

    std::unique_ptr<Texture> newTexture;
    if (replacementMap.findLoadedTexture(0, path) == nullptr) {
        std::unique_ptr<vantle::RenderBuffer> uploadBuffer;
        commandList->begin();
        newTexture = loadTextureFromBytes(*copyWorker->device, *commandList, bytes, uploadBuffer);
        commandList->end();
        if (newTexture != nullptr) {
            vantle::RenderCommandList* lists[] = {commandList.get()};
            copyWorker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, commandFence.get());
            // uploadBuffer holds the source bytes of the copy, so it may be released only after
            // this wait.
            copyWorker->commandQueue->waitForCommandFence(commandFence.get());
        }
        uploadBuffer.reset();
        if (newTexture == nullptr) {
            return false;
        }
    }

    ReplacementDatabase& database = replacementMap.database;
    ReplacementTexture entry;
    // Only the database entry loses a known extension; the resolver map, the loaded-texture key
    // and the queues keep the full path.
    entry.path = removeKnownExtension(path);
    entry.hashes.ulvo = ReplacementDatabase::hashToString(textureHash);
    entry.operation = ReplacementOperation::Auto;
    entry.shift = shift;
    database.addReplacement(entry);
    const ResolvedReplacement resolved{0,
                                       textureHash,
                                       path,
                                       database.resolveOperation(entry.path, entry.operation),
                                       ReplacementOperation::Auto,
                                       database.resolveShift(entry.path, entry.shift),
                                       shift};
    replacementMap.resolverMaps.at(0)[textureHash] = resolved;

    {
        std::lock_guard lock(uploadMutex);
        // A new texture travels through streamResultQueue while its match waits under the same
        // path. One that is already loaded has nothing to wait for, so its match is queued
        // directly. uploadMutex is taken inside textureMapMutex here.
        if (newTexture != nullptr) {
            const bool preload = resolved.resolvedOperation == ReplacementOperation::Preload;
            streamResultQueue.push_back({std::move(newTexture), 0, path, preload});
            replacementMap.waitingMatches.at(0).emplace(path, resolved);
        } else {
            matchQueue.push_back(resolved);
        }
    }
    workCondition.notify_all();
    return true;
}

void TextureCache::removeUnusedEntriesFromDatabase() {
    std::lock_guard lock(textureMapMutex);
    ReplacementMap& replacementMap = textureMap.replacementMap;
    if (!replacementMap.editable) {
        return;
    }
    ReplacementDatabase& database = replacementMap.database;
    const ResolvedReplacementMap& resolverMap = replacementMap.resolverMaps.at(0);
    std::vector<ReplacementTexture> kept;
    for (ReplacementTexture& entry : database.textures) {
        auto found = resolverMap.find(ReplacementDatabase::stringToHash(entry.hashes.ulvo));
        // An entry is dropped only when both sources lack a path: its own is empty, and its hash
        // has no match or one with an empty relativePath.
        if (!entry.path.empty() || (found != resolverMap.end() && !found->second.relativePath.empty())) {
            kept.push_back(std::move(entry));
        }
    }
    database.textures = std::move(kept);
    // Dropping the second of three entries moves the third to position 1, so the index has to be
    // rebuilt.
    database.buildIndex();
}

// Holds the mutex through the file writing, so no edit made under it can change the database
// halfway through. False means not editable or a failed write.
bool TextureCache::saveReplacementDatabase() {
    std::lock_guard lock(textureMapMutex);
    const ReplacementMap& replacementMap = textureMap.replacementMap;
    if (!replacementMap.editable) {
        return false;
    }
    return saveReplacementDatabaseFile(replacementMap.database, replacementMap.replacementDirectories.at(0).path);
}

TextureCache::ReplacementEditing TextureCache::replacementEditing() {
    std::lock_guard lock(textureMapMutex);
    const ReplacementMap& replacementMap = textureMap.replacementMap;
    if (!replacementMap.editable) {
        return {};
    }
    return {true, replacementMap.database.configuration.hashVersion, replacementMap.replacementDirectories.at(0).path};
}

std::optional<ResolvedReplacement> TextureCache::findReplacementEntry(uint64_t textureHash) {
    std::lock_guard lock(textureMapMutex);
    const std::vector<ResolvedReplacementMap>& packs = textureMap.replacementMap.resolverMaps;
    // Searched from the last pack to the first, so a later pack wins: for a hash in packs 0 and 2,
    // the match from 2 is returned. The result is a copy that outlives the lock.
    for (auto pack = packs.rbegin(); pack != packs.rend(); ++pack) {
        auto found = pack->find(textureHash);
        if (found != pack->end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

}  // namespace Ulvo
