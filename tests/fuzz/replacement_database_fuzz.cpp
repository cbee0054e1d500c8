// Fuzz target for texture-pack databases (ulvo.json): any bytes that parse as JSON are read as
// a database, which either raises the JSON library's type error or gives a database that keeps
// its index invariant, survives a write, a save's text form and a second read unchanged, and
// resolves against a pack listing its own paths to records that stay inside the pack. Returns
// -1 (keep out of the corpus) for bytes that do not read, 0 for a database that reads.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_entry.h"
#include "ulvo/pack_paths.h"
#include "ulvo/replacement_database_json.h"
#include "ulvo/replacement_resolver.h"

namespace {

using nlohmann::json;

// A pack holding exactly the listed files, canonical as listed; like an archive, it lists
// backslashes of names as '/'.
class ListedFiles final : public Ulvo::FileSystem {
public:
    explicit ListedFiles(std::vector<std::string> files) : files_(std::move(files)) {
        for (std::string& file : files_) {
            Ulvo::toForwardSlashes(file);
        }
    }

    Ulvo::FileSystemIterator begin() const override {
        return std::make_shared<Position>(files_, 0);
    }
    Ulvo::FileSystemIterator end() const override {
        return std::make_shared<Position>(files_, files_.size());
    }
    bool load(const std::string&, uint8_t*, uint64_t) const override {
        return false;
    }
    uint64_t getSize(const std::string&) const override {
        return 0;
    }
    bool exists(const std::string& path) const override {
        return std::find(files_.begin(), files_.end(), path) != files_.end();
    }
    std::string makeCanonical(const std::string& path) const override {
        return path;
    }

private:
    struct Position final : Ulvo::FileSystemIteratorImplementation {
        Position(const std::vector<std::string>& files, std::size_t index) : files(files), index(index) {}
        const std::string& dereference() override {
            return files[index];
        }
        void increment() override {
            index++;
        }
        bool equals(const Ulvo::FileSystemIteratorImplementation& other) const override {
            return index == static_cast<const Position&>(other).index;
        }
        const std::vector<std::string>& files;
        std::size_t index;
    };

    std::vector<std::string> files_;
};

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Every hash text has its entry in the index: the last entry carrying it.
void checkIndex(const Ulvo::ReplacementDatabase& database) {
    std::unordered_map<uint64_t, uint32_t> expected;
    for (uint32_t i = 0; i < database.textures.size(); i++) {
        if (!database.textures[i].hashes.ulvo.empty()) {
            expected[Ulvo::ReplacementDatabase::stringToHash(database.textures[i].hashes.ulvo)] = i;
        }
    }
    require(database.textureIndexMap == expected);
}

bool staysInside(std::string_view path) {
    if (path.empty() || path.front() == '/') {
        return false;
    }
    return path != ".." && !path.starts_with("../") && path.find("/../") == std::string_view::npos &&
           !path.ends_with("/..");
}

void checkResolution(const Ulvo::ReplacementDatabase& database) {
    std::vector<std::string> files = database.extraFiles;
    for (const Ulvo::ReplacementTexture& entry : database.textures) {
        files.push_back(entry.path);
        files.push_back("sub\\" + entry.hashes.ulvo + ".png");
        files.push_back("x#" + entry.hashes.rice + "_y.dds");
    }
    ListedFiles pack(files);
    Ulvo::ResolvedReplacementMap map;
    std::unordered_set<std::string> preloadPaths;
    Ulvo::ReplacementResolver::resolve(database, pack, 7, map, &preloadPaths);
    for (const auto& [hash, record] : map) {
        require(record.textureHash == hash && record.packIndex == 7);
        require(staysInside(record.relativePath) && pack.exists(record.relativePath));
        require(record.resolvedOperation == database.resolveOperation(record.relativePath, record.operation));
        require(!(record.resolvedOperation == Ulvo::ReplacementOperation::Preload) ||
                preloadPaths.contains(record.relativePath));
    }
}

}  // namespace

KORVEL_FUZZ_TARGET(fuzz_replacement_database) {
    json document = json::parse(data, data + size, nullptr, false);
    if (document.is_discarded()) {
        return -1;
    }
    Ulvo::ReplacementDatabase database;
    try {
        database = document.get<Ulvo::ReplacementDatabase>();
    } catch (const json::type_error&) {
        return -1;  // the only way a document of the wrong shape may fail
    }
    require(database.configuration.configurationVersion == 3);
    checkIndex(database);
    json written = database;
    require(written.get<Ulvo::ReplacementDatabase>() == database);
    require(json::parse(written.dump(4)).get<Ulvo::ReplacementDatabase>() == database);
    checkResolution(database);
    return 0;
}
