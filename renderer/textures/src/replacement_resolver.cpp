#include "ulvo/replacement_resolver.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ulvo/pack_paths.h"

namespace Ulvo {
namespace {

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// A relative path that climbs out of the pack nowhere: not absolute, no ".." component.
bool staysInsidePack(std::string_view path) {
    if (path.empty() || path.front() == '/') {
        return false;
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// The file name's extension in lower case: from its last '.' on; none for a name whose only
// '.' is its first byte, and none for "..".
std::optional<std::string> extensionOf(std::string_view fileName) {
    std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || fileName == "..") {
        return std::nullopt;
    }
    return lowerAscii(fileName.substr(dot));
}

// The key a file name gives in the pack's auto-path convention, or nothing when it does not
// fit: the bytes between the first '#' and the last '_' (rice), or the name up to its first
// '.' (ulvo), in lower case.
std::optional<std::string> autoPathKey(ReplacementAutoPath convention, std::string_view fileName) {
    if (convention == ReplacementAutoPath::Rice) {
        std::size_t hashMark = fileName.find('#');
        std::size_t underscore = fileName.rfind('_');
        if (hashMark == std::string_view::npos || underscore == std::string_view::npos || underscore <= hashMark) {
            return std::nullopt;
        }
        return lowerAscii(fileName.substr(hashMark + 1, underscore - hashMark - 1));
    }
    std::size_t dot = fileName.find('.');
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    return lowerAscii(fileName.substr(0, dot));
}

struct AutoPathFile {
    std::string path;
    bool isDDS = false;
};

// Auto-path key -> the pack file it names. The files are taken in byte order of their paths,
// so that the result does not depend on the order of the folder or archive listing; of two
// files with one key a DDS file wins over a PNG file, as explicit paths prefer DDS, and
// otherwise the later one does.
std::unordered_map<std::string, AutoPathFile> buildAutoPathIndex(const FileSystem& fileSystem,
                                                                 ReplacementAutoPath convention) {
    std::vector<std::string> paths;
    FileSystemIterator end = fileSystem.end();
    for (FileSystemIterator file = fileSystem.begin(); !file->equals(*end); file->increment()) {
        std::string path = file->dereference();
        toForwardSlashes(path);
        if (staysInsidePack(path)) {
            paths.push_back(std::move(path));
        }
    }
    std::sort(paths.begin(), paths.end());

    std::unordered_map<std::string, AutoPathFile> index;
    for (std::string& path : paths) {
        std::string_view fileName = std::string_view(path).substr(path.rfind('/') + 1);
        std::optional<std::string> extension = extensionOf(fileName);
        if (!extension ||
            std::find(knownExtensions.begin(), knownExtensions.end(), *extension) == knownExtensions.end()) {
            continue;
        }
        std::optional<std::string> key = autoPathKey(convention, fileName);
        if (!key) {
            continue;
        }
        bool isDDS = *extension == knownExtensions[0];
        auto [position, added] = index.try_emplace(std::move(*key));
        if (added || isDDS || !position->second.isDDS) {
            position->second = AutoPathFile{std::move(path), isDDS};
        }
    }
    return index;
}

// The pack file an explicit entry path names: the path without its known extension, tried
// with each known extension in order of preference, in the file system's canonical form.
std::optional<std::string> findExplicitFile(const FileSystem& fileSystem, const std::string& entryPath) {
    std::string forward = entryPath;
    toForwardSlashes(forward);
    std::string base = removeKnownExtension(forward);
    for (std::string_view extension : knownExtensions) {
        std::string canonical = fileSystem.makeCanonical(base + std::string(extension));
        if (canonical.empty() || !fileSystem.exists(canonical)) {
            continue;
        }
        toForwardSlashes(canonical);
        if (staysInsidePack(canonical)) {
            return canonical;
        }
    }
    return std::nullopt;
}

}  // namespace

void ReplacementResolver::resolve(const ReplacementDatabase& database, const FileSystem& fileSystem, uint32_t packIndex,
                                  ResolvedReplacementMap& resolvedMap, std::unordered_set<std::string>* preloadPaths) {
    const ReplacementAutoPath convention = database.configuration.autoPath;
    std::unordered_map<std::string, AutoPathFile> autoPathIndex = buildAutoPathIndex(fileSystem, convention);

    // Records are gathered apart and added at the end, so a file-system error on the way
    // leaves the caller's map and paths untouched.
    ResolvedReplacementMap added;
    for (const ReplacementTexture& entry : database.textures) {
        std::optional<std::string> path;
        if (!entry.path.empty()) {
            path = findExplicitFile(fileSystem, entry.path);
        } else {
            const std::string& key = convention == ReplacementAutoPath::Rice ? entry.hashes.rice : entry.hashes.ulvo;
            auto found = autoPathIndex.find(key);
            if (found != autoPathIndex.end()) {
                path = found->second.path;
            }
        }
        uint64_t hash = ReplacementDatabase::stringToHash(entry.hashes.ulvo);
        if (!path || resolvedMap.contains(hash) || added.contains(hash)) {
            continue;
        }
        added.emplace(hash, ResolvedReplacement{
                                .packIndex = packIndex,
                                .textureHash = hash,
                                .relativePath = *path,
                                .resolvedOperation = database.resolveOperation(*path, entry.operation),
                                .operation = entry.operation,
                                .resolvedShift = database.resolveShift(*path, entry.shift),
                                .shift = entry.shift,
                            });
    }

    for (auto& [hash, record] : added) {
        if (preloadPaths != nullptr && record.resolvedOperation == ReplacementOperation::Preload) {
            preloadPaths->insert(record.relativePath);
        }
        resolvedMap.emplace(hash, std::move(record));
    }
}

}  // namespace Ulvo
