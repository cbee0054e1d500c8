// Fuzz target for zip texture packs as a whole: any bytes are written to a file and opened as a
// pack the way the texture cache opens a ".uvz" pack, at the archive's root and under a base
// folder. A pack that opens must list every member once under a name it then finds, never claim
// more than the reader's bound, refuse a member whose claim is above what its kind (database,
// low-mip cache, image) may hold before reading anything, load a member whole into a buffer of
// its claimed size and never into a smaller one, and resolve its database, when that reads, to
// records of members it lists that stay inside the pack. Returns -1 (keep out of the corpus) for
// bytes that do not open as a pack, 0 for a pack. Built with libFuzzer it runs as a fuzzer; the
// texture tests replay built archives and damaged forms of them through it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_entry.h"
#include "scratch_folder.h"
#include "ulvo/file_system_zip.h"
#include "ulvo/pack_members.h"
#include "ulvo/replacement_database_json.h"
#include "ulvo/replacement_resolver.h"

namespace {

// Members claiming more are only checked for refusal, not read, so that each input runs
// quickly (a claim is free to make; the bytes behind it are not).
constexpr uint64_t largestReadMember = 1 << 20;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

Ulvo::PackMemberKind kindOf(const std::string& path) {
    if (path == "ulvo.json") {
        return Ulvo::PackMemberKind::Database;
    }
    if (path == "ulvo-low-mip-cache.bin") {
        return Ulvo::PackMemberKind::LowMipCache;
    }
    return Ulvo::PackMemberKind::Image;
}

bool staysInside(std::string_view path) {
    return !path.empty() && path.front() != '/' && path != ".." && !path.starts_with("../") &&
           path.find("/../") == std::string_view::npos && !path.ends_with("/..");
}

std::set<std::string> listedMembers(const Ulvo::FileSystem& pack) {
    std::set<std::string> paths;
    Ulvo::FileSystemIterator end = pack.end();
    for (Ulvo::FileSystemIterator it = pack.begin(); !it->equals(*end); it->increment()) {
        require(paths.insert(it->dereference()).second);
    }
    return paths;
}

void checkMember(const Ulvo::FileSystem& pack, const std::filesystem::path& packPath, const std::string& path) {
    require(pack.exists(path) && pack.makeCanonical(path) == path);
    const uint64_t size = pack.getSize(path);
    require(size <= Ulvo::FileSystemZip::maxMemberSize);
    const Ulvo::PackMemberKind kind = kindOf(path);
    std::vector<uint8_t> bytes{0x5A};
    if (size > Ulvo::packMemberSizeLimit(kind)) {
        require(!Ulvo::readPackMember(pack, packPath, path, kind, bytes) && bytes == std::vector<uint8_t>{0x5A});
        return;
    }
    if (size == 0 || size > largestReadMember) {
        return;
    }
    std::vector<uint8_t> smaller(size - 1);
    require(!pack.load(path, smaller.data(), smaller.size()));
    if (Ulvo::readPackMember(pack, packPath, path, kind, bytes)) {
        require(bytes.size() == size);
    }
}

// The database read and resolved as the texture cache does; records only name listed members.
void checkDatabase(const Ulvo::FileSystem& pack, const std::filesystem::path& packPath,
                   const std::set<std::string>& members) {
    std::vector<uint8_t> bytes;
    if (pack.getSize("ulvo.json") > largestReadMember ||
        !Ulvo::readPackMember(pack, packPath, "ulvo.json", Ulvo::PackMemberKind::Database, bytes)) {
        return;
    }
    nlohmann::json document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (document.is_discarded()) {
        return;
    }
    Ulvo::ReplacementDatabase database;
    try {
        database = document.get<Ulvo::ReplacementDatabase>();
    } catch (const nlohmann::json::type_error&) {
        return;
    }
    Ulvo::ResolvedReplacementMap records;
    std::unordered_set<std::string> preloadPaths;
    Ulvo::ReplacementResolver::resolve(database, pack, 0, records, &preloadPaths);
    for (const auto& [hash, record] : records) {
        require(record.textureHash == hash && staysInside(record.relativePath) &&
                members.contains(record.relativePath));
    }
}

// Whether the archive opened as a pack under `base`.
bool checkPack(const std::filesystem::path& packPath, const std::string& base) {
    std::unique_ptr<Ulvo::FileSystemZip> pack = Ulvo::FileSystemZip::create(packPath, base);
    if (pack == nullptr) {
        return false;
    }
    const std::set<std::string> members = listedMembers(*pack);
    for (const std::string& path : members) {
        checkMember(*pack, packPath, path);
    }
    checkDatabase(*pack, packPath, members);
    return true;
}

}  // namespace

KORVEL_FUZZ_TARGET(fuzz_zip_pack) {
    const std::filesystem::path packPath = fuzz_support::scratch_folder() / "pack.uvz";
    {
        std::ofstream file(packPath, std::ios::binary | std::ios::trunc);
        if (size != 0) {
            file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        }
        require(file.good());
    }
    const bool opened = checkPack(packPath, "");
    checkPack(packPath, "textures");
    return opened ? 0 : -1;
}
