// Fuzz target for path resolution inside a folder texture pack: the input is a list of paths,
// one a line (any bytes but the line end: "..", absolute paths, backslashes, NUL bytes, names
// too long for the system), looked up in a fixed pack folder that holds files, a subfolder, a
// link to a file inside, a link that leads out of the pack, a link that loops and a link to the
// pack's parent, beside a sibling folder whose name starts with the pack's. Every path's
// canonical form must be empty or a relative path that the system opens inside the pack (with
// the bytes the system sees, up to a NUL) and that is its own canonical form; a database naming
// the paths must resolve to records of files inside the pack only. Returns 0 when some path
// resolved, -1 otherwise. Built with libFuzzer it runs as a fuzzer; the texture tests replay
// hostile path lists through it.
#include <limits.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "fuzz_entry.h"
#include "scratch_folder.h"
#include "ulvo/file_system_directory.h"
#include "ulvo/replacement_database.h"
#include "ulvo/replacement_resolver.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t largestPathCount = 64;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void writeFile(const fs::path& path, std::string_view content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    require(file.good());
}

// The pack and its surroundings, made once per process:
//   folder-pack/pack/{a.png, sub/b.dds, sub/deeper/0123456789abcdef.png, inside.png -> a.png,
//                     outside.png -> ../outside/secret.png, loop -> loop, sub/up -> ..}
//   folder-pack/outside/secret.png
//   folder-pack/pack-sibling/x.png
const fs::path& packFolder() {
    static const fs::path pack = [] {
        const fs::path root = fuzz_support::scratch_folder() / "folder-pack";
        const fs::path pack = root / "pack";
        fs::create_directories(pack / "sub" / "deeper");
        fs::create_directories(root / "outside");
        fs::create_directories(root / "pack-sibling");
        writeFile(pack / "a.png", "alpha");
        writeFile(pack / "sub" / "b.dds", "beta");
        writeFile(pack / "sub" / "deeper" / "0123456789abcdef.png", "gamma");
        writeFile(root / "outside" / "secret.png", "secret");
        writeFile(root / "pack-sibling" / "x.png", "sibling");
        fs::create_symlink("a.png", pack / "inside.png");
        fs::create_symlink("../outside/secret.png", pack / "outside.png");
        fs::create_symlink("loop", pack / "loop");
        fs::create_directory_symlink("..", pack / "sub" / "up");
        return pack;
    }();
    return pack;
}

// What the system itself opens for `path` (it reads the bytes up to a NUL), fully resolved;
// empty when that does not exist.
std::string systemRealPath(const fs::path& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// Inside the pack, or the pack's folder itself (the canonical form of "" and "." is ".", from
// which nothing loads).
bool opensInsidePack(const std::string& relative) {
    static const std::string base = systemRealPath(packFolder());
    std::string real = systemRealPath(packFolder() / fs::path(std::u8string(relative.begin(), relative.end())));
    return real == base || real.starts_with(base + "/");
}

bool staysInside(std::string_view path) {
    return !path.empty() && path.front() != '/' && path != ".." && !path.starts_with("../") &&
           path.find("/../") == std::string_view::npos && !path.ends_with("/..");
}

std::vector<std::string> pathsOf(const uint8_t* data, std::size_t size) {
    std::vector<std::string> paths;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    while (paths.size() < largestPathCount) {
        std::size_t end = text.find('\n');
        paths.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return paths;
}

void checkCanonicalForm(const Ulvo::FileSystemDirectory& pack, const std::string& path) {
    const std::string canonical = pack.makeCanonical(path);
    try {
        pack.exists(path);  // a failed query other than a missing entry (a link loop) throws
    } catch (const fs::filesystem_error&) {
    }
    pack.getSize(path);
    if (canonical.empty()) {
        return;
    }
    require(staysInside(canonical) && opensInsidePack(canonical));
    require(pack.makeCanonical(canonical) == canonical);
}

// A database naming every path resolves only to files inside the pack; returns the number of
// records.
std::size_t checkResolution(const Ulvo::FileSystemDirectory& pack, const std::vector<std::string>& paths) {
    Ulvo::ReplacementDatabase database;
    for (std::size_t i = 0; i < paths.size(); i++) {
        Ulvo::ReplacementTexture entry;
        entry.path = paths[i];
        entry.hashes.ulvo = Ulvo::ReplacementDatabase::hashToString(i + 1);
        database.addReplacement(entry);
    }
    Ulvo::ResolvedReplacementMap records;
    std::unordered_set<std::string> preloadPaths;
    Ulvo::ReplacementResolver::resolve(database, pack, 0, records, &preloadPaths);
    for (const auto& [hash, record] : records) {
        require(staysInside(record.relativePath) && opensInsidePack(record.relativePath));
        require(pack.makeCanonical(record.relativePath) == record.relativePath);
    }
    return records.size();
}

}  // namespace

KORVEL_FUZZ_TARGET(fuzz_folder_pack_paths) {
    const Ulvo::FileSystemDirectory pack(packFolder());
    const std::vector<std::string> paths = pathsOf(data, size);
    for (const std::string& path : paths) {
        checkCanonicalForm(pack, path);
    }
    return checkResolution(pack, paths) != 0 ? 0 : -1;
}
