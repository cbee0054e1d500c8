// Loading and clearing texture packs, and finding what the loaded packs offer for a cached
// texture.
#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "pack_change.h"
#include "ulvo/file_system_directory.h"
#include "ulvo/file_system_zip.h"
#include "ulvo/pack_members.h"
#include "ulvo/replacement_database_json.h"
#include "ulvo/replacement_resolver.h"
#include "ulvo/texture_cache.h"
#include "ulvo/tmem_hash.h"

namespace Ulvo {
namespace {

const std::string databaseFileName = "ulvo.json";
const std::string lowMipCacheFileName = "ulvo-low-mip-cache.bin";

// A pack's file system by the kind of its path; null, with the message, when it cannot be
// opened. A failing status query (other than a missing path) throws to the caller.
std::unique_ptr<FileSystem> openPack(const ReplacementDirectory& directory) {
    // The status follows symbolic links, so a linked pack is judged by what the link points to.
    const std::filesystem::file_status status = std::filesystem::status(directory.path);
    if (std::filesystem::is_regular_file(status)) {
        std::unique_ptr<FileSystem> archive = FileSystemZip::create(directory.path, directory.archiveBase);
        if (archive == nullptr) {
            std::fprintf(stderr, "Failed to load file system as a pack for replacements.\n");
        }
        return archive;
    }
    if (std::filesystem::is_directory(status)) {
        if (!std::filesystem::exists(directory.path)) {
            std::fprintf(stderr, "Failed to load file system as a directory for replacements.\n");
            return nullptr;
        }
        return std::make_unique<FileSystemDirectory>(directory.path);
    }
    // A missing path also ends here: the status query reports it as not found instead of throwing,
    // and it is neither a file nor a directory.
    std::fprintf(stderr, "Failed to identify what type of filesystem the path is.\n");
    return nullptr;
}

}  // namespace

// Replaces the whole set of packs. The old ones are cleared before the new ones are opened, so a
// false return does not bring them back. One pack that cannot be opened fails the whole load,
// while a bad database or low-mip cache only costs that pack its contents.
bool TextureCache::loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories) {
    std::lock_guard changeLock(packChangeMutex_);
    // Locals are destroyed in reverse order: the texture-map mutex is released first, then this
    // pack change ends, and the change mutex goes last.
    PackChange betweenBatches(*this);
    // Has to come before the texture-map mutex is taken below, because the clearing takes that
    // mutex itself.
    clearReplacementsBetweenBatches();
    std::lock_guard mapLock(textureMapMutex);
    ReplacementMap& replacementMap = textureMap.replacementMap;
    // Set before any database is read, since readPackDatabase looks up each pack's path in this
    // list.
    replacementMap.replacementDirectories = directories;

    // The new packs are gathered apart and installed once they are all read.
    ReplacementMap packs;
    if (!openPacks(directories, packs)) {
        return false;
    }
    const auto packCount = static_cast<uint32_t>(packs.fileSystems.size());
    // Must be known before the databases are read: readPackDatabase keeps the parsed database only
    // for an editable load. The size test comes first so that front() is not reached with an empty
    // list.
    packs.editable = directories.size() == 1 && std::filesystem::is_directory(directories.front().path);

    // Databases and low-mip caches, from the last pack to the first, so that the low-mip
    // texture of a path comes from the last pack that has one.
    std::vector<uint32_t> versions;
    // One staging buffer per pack, held here until the fence wait below, because the recorded
    // copies read from them when the list executes.
    std::vector<std::unique_ptr<vantle::RenderBuffer>> lowMipUploads(packCount);
    uint64_t lowMipMemory = 0;
    commandList->begin();
    // The decrement sits in the condition so that the unsigned index can stop at zero: three packs
    // give 2, 1, 0, and no packs give no pass at all.
    for (uint32_t packIndex = packCount; packIndex-- > 0;) {
        readPackDatabase(packIndex, packs, versions);
        std::vector<uint8_t> bytes;
        const FileSystem& fileSystem = *packs.fileSystems[packIndex];
        // A pack whose cache cannot be read skips the load without this message; a cache that
        // fails to load is reported and the loop goes on to the next pack.
        if (readPackMember(fileSystem, directories[packIndex].path, lowMipCacheFileName, PackMemberKind::LowMipCache,
                           bytes) &&
            !LowMipCache::load(*copyWorker->device, *commandList, bytes, lowMipUploads[packIndex],
                               replacementMap.lowMipTextures, lowMipMemory)) {
            std::fprintf(stderr, "Failed to load low mip cache.\n");
        }
    }
    commandList->end();
    // Without any low-mip texture there is nothing to copy, so the recorded list is not submitted.
    if (!replacementMap.lowMipTextures.empty()) {
        vantle::RenderCommandList* lists[] = {commandList.get()};
        copyWorker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, commandFence.get());
        copyWorker->commandQueue->waitForCommandFence(commandFence.get());
        replacementMap.poolUsedBytes += lowMipMemory;
        replacementMap.poolCachedBytes += lowMipMemory;
    }

    // The set drops duplicates and sorts: versions gathered as 3, 2, 3 become 2, 3, so a lookup
    // computes each hash version once.
    const std::set<uint32_t> ascending(versions.begin(), versions.end());
    replacementMap.hashVersions.assign(ascending.begin(), ascending.end());
    replacementMap.fileSystems = std::move(packs.fileSystems);
    replacementMap.resolverMaps = std::move(packs.resolverMaps);
    replacementMap.packHashVersions = std::move(packs.packHashVersions);
    replacementMap.requestedPaths = std::move(packs.requestedPaths);
    // One empty container per pack, so that waiting matches can be indexed by pack index like the
    // other per-pack lists.
    replacementMap.waitingMatches.assign(packCount, {});
    replacementMap.editable = packs.editable;
    if (packs.editable) {
        replacementMap.database = std::move(packs.database);
    }

    // Needs the packs installed above. It waits for the workers while the texture-map mutex is
    // held, which works because a worker's request loop takes only the stream, statistics and
    // upload mutexes. The preload results are thus queued before the matches that want them.
    queuePreloads();
    // Discards matches still pending from before and looks up every cached texture, as a filter of
    // 0 excludes no pack.
    refreshReplacementsLocked(true, 0);
    return true;
}

// A folder loaded this way is editable, an archive is not.
bool TextureCache::loadReplacementDirectory(const ReplacementDirectory& directory) {
    return loadReplacementDirectories({directory});
}

// Grows the four per-pack lists together, so one pack index is valid in all of them. Hash version
// 0 and an empty resolver map remain for a pack that gets no usable database.
bool TextureCache::openPacks(const std::vector<ReplacementDirectory>& directories, ReplacementMap& packs) {
    for (const ReplacementDirectory& directory : directories) {
        std::unique_ptr<FileSystem> fileSystem = openPack(directory);
        if (fileSystem == nullptr) {
            return false;  // the packs opened so far go with `packs`
        }
        packs.fileSystems.push_back(std::move(fileSystem));
        packs.resolverMaps.emplace_back();
        packs.packHashVersions.push_back(0);
        packs.requestedPaths.emplace_back();
    }
    return true;
}

void TextureCache::readPackDatabase(uint32_t packIndex, ReplacementMap& packs, std::vector<uint32_t>& versions) {
    const FileSystem& fileSystem = *packs.fileSystems[packIndex];
    std::vector<uint8_t> bytes;
    const std::filesystem::path& packPath = textureMap.replacementMap.replacementDirectories.at(packIndex).path;
    if (!readPackMember(fileSystem, packPath, databaseFileName, PackMemberKind::Database, bytes)) {
        return;
    }
    try {
        // The last two arguments make malformed input throw to the handlers below and make
        // comments in the JSON an error.
        const nlohmann::json document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, true, false);
        ReplacementDatabase database = document.get<ReplacementDatabase>();
        const uint32_t hashVersion = database.configuration.hashVersion;
        if (hashVersion > currentTextureHashVersion) {
            return;  // a newer hash than this renderer computes: the pack offers nothing
        }
        // Also gathers the preload paths into the pack's requested paths, from which queuePreloads
        // builds its requests.
        ReplacementResolver::resolve(database, fileSystem, packIndex, packs.resolverMaps[packIndex],
                                     &packs.requestedPaths[packIndex]);
        // Recorded only after resolving, so a pack whose files could not be walked stays at
        // version 0 and adds nothing to the versions in use.
        packs.packHashVersions[packIndex] = hashVersion;
        versions.push_back(hashVersion);
        // Moved out last, because resolving still reads the database.
        if (packs.editable) {
            packs.database = std::move(database);
        }
    } catch (const std::filesystem::filesystem_error& error) {
        // The pack's own files could not be walked (its folder cannot be listed, say).
        std::fprintf(stderr, "Failed to read texture pack %s: %s\n", packPath.string().c_str(), error.what());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "JSON parsing error: %s\n", error.what());
    }
}

// Expects the texture-map mutex to be held and the new packs installed. At this point the
// requested paths hold just the preload files found while resolving; as they stay in that set,
// applyMatch does not request them a second time.
void TextureCache::queuePreloads() {
    const ReplacementMap& replacementMap = textureMap.replacementMap;
    if (streamWorkers.empty()) {
        // Nobody would serve them; preloaded files are then loaded when first needed.
        return;
    }
    bool queued = false;
    {
        std::lock_guard lock(streamMutex);
        for (uint32_t packIndex = 0; packIndex < replacementMap.requestedPaths.size(); packIndex++) {
            for (const std::string& path : replacementMap.requestedPaths[packIndex]) {
                streamRequests.push_back({packIndex, path, true});
                queued = true;
            }
        }
    }
    if (queued) {
        streamCondition.notify_all();
        // Keeps the queue, so this returns only once the preloads have been taken and served. The
        // stream mutex must be free by now, since both the workers and the wait need it.
        waitForStreamWorkers(false);
    }
}

void TextureCache::clearReplacements() {
    std::lock_guard changeLock(packChangeMutex_);
    PackChange betweenBatches(*this);
    clearReplacementsBetweenBatches();
}

// The callers hold the pack change mutex and a PackChange. Workers are made idle first: they read
// the file systems without a lock, and one still busy could add a result after the queue was
// emptied.
void TextureCache::clearReplacementsBetweenBatches() {
    waitForStreamWorkers(true);
    {
        std::lock_guard lock(statisticsMutex);
        streamLoadTime = 0;
        streamLoadCount = 0;
    }
    {
        std::lock_guard lock(uploadMutex);
        streamResultQueue.clear();
    }
    std::lock_guard lock(textureMapMutex);
    textureMap.removeAllReplacements();
    textureMap.replacementMap.clear(textureMap.evictedTextures);
}

void TextureCache::lookupReplacement(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut,
                                     const LoadTile& loadTile, const std::vector<uint8_t>& bytes, bool decode,
                                     std::vector<ResolvedReplacement>& matches, uint64_t filterHash) {
    std::lock_guard lock(textureMapMutex);
    lookupReplacementLocked(hash, width, height, tlut, loadTile, bytes, decode, matches, filterHash);
}

// Appends at most one match, from the highest-numbered pack that has the texture, and nothing if
// none does. The caller holds the texture-map mutex. A nonzero filterHash limits the search to
// packs in whose own hash version the texture has exactly that hash.
void TextureCache::lookupReplacementLocked(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut,
                                           const LoadTile& loadTile, const std::vector<uint8_t>& bytes, bool decode,
                                           std::vector<ResolvedReplacement>& matches, uint64_t filterHash) {
    const ReplacementMap& replacementMap = textureMap.replacementMap;
    // The texture's hash in every version in use; 0 in the others. Only a decoded texture keeps
    // the whole TMEM its older hashes are computed from.
    std::array<uint64_t, currentTextureHashVersion + 1> versionHashes{};
    for (uint32_t version : replacementMap.hashVersions) {
        if (version < currentTextureHashVersion && decode && bytes.size() == tmemBytes) {
            versionHashes[version] =
                hashTMEM(std::span<const uint8_t, tmemBytes>(bytes.data(), tmemBytes), loadTile,
                         static_cast<uint16_t>(width), static_cast<uint16_t>(height), tlut, version);
        } else if (version <= currentTextureHashVersion) {
            // Older versions land here too when the texture is not decoded or its bytes are not a
            // full TMEM; they then use the given hash. The bound keeps the index inside the array.
            versionHashes[version] = hash;
        }
    }
    for (uint32_t packIndex = static_cast<uint32_t>(replacementMap.resolverMaps.size()); packIndex-- > 0;) {
        const uint32_t version = replacementMap.packHashVersions[packIndex];
        // A pack without a usable database has version 0 and an empty resolver map, so it yields
        // no match whatever hash is picked here.
        const uint64_t packHash = version < versionHashes.size() ? versionHashes[version] : 0;
        if (filterHash != 0 && filterHash != packHash) {
            continue;
        }
        const ResolvedReplacementMap& resolverMap = replacementMap.resolverMaps[packIndex];
        auto found = resolverMap.find(packHash);
        if (found != resolverMap.end()) {
            // A copy, because the map's own record must keep the hash it is filed under, which may
            // be of an older version than the slot's hash.
            ResolvedReplacement match = found->second;
            match.textureHash = hash;  // the slot the replacement attaches to
            matches.push_back(std::move(match));
            return;
        }
    }
}

void TextureCache::refreshReplacements(bool clearPendingMatches, uint64_t filterHash) {
    std::lock_guard lock(textureMapMutex);
    refreshReplacementsLocked(clearPendingMatches, filterHash);
}

// The caller holds the texture-map mutex, and the upload mutex is taken inside it; code needing
// both must keep that order. Matches are only queued here, and the waiting thread is woken after
// the upload mutex is released.
void TextureCache::refreshReplacementsLocked(bool clearPendingMatches, uint64_t filterHash) {
    {
        std::lock_guard lock(uploadMutex);
        if (clearPendingMatches) {
            matchQueue.clear();
        }
        for (size_t slot = 0; slot < textureMap.textures.size(); slot++) {
            const Texture* texture = textureMap.textures[slot].get();
            // Slots can be empty, and their hashes are then not looked up.
            if (texture != nullptr) {
                lookupReplacementLocked(textureMap.hashes[slot], texture->width, texture->height, texture->tlut,
                                        texture->loadTile, texture->bytes, texture->decode, matchQueue, filterHash);
            }
        }
    }
    workCondition.notify_all();
}

}  // namespace Ulvo
