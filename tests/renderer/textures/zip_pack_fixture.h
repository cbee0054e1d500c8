#pragma once
// Zip packs for tests: an archive written to a fresh folder and opened as a pack, and the
// pack's listing and whole-file reads as plain values.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "support/temporary_folder.h"
#include "ulvo/file_system.h"
#include "ulvo/file_system_zip.h"
#include "zip_builder.h"

namespace test_zip {

// Every path the file system's iteration yields (failing the test on a path met twice).
inline std::set<std::string> listedPaths(const Ulvo::FileSystem& fileSystem) {
    std::set<std::string> paths;
    Ulvo::FileSystemIterator end = fileSystem.end();
    for (Ulvo::FileSystemIterator it = fileSystem.begin(); !it->equals(*end); it->increment()) {
        EXPECT_TRUE(paths.insert(it->dereference()).second) << "listed twice: " << it->dereference();
    }
    return paths;
}

// The whole file through loadToVector; nothing when it does not load.
inline std::optional<std::string> loadedText(const Ulvo::FileSystem& fileSystem, const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!fileSystem.loadToVector(path, bytes)) {
        return std::nullopt;
    }
    return std::string(bytes.begin(), bytes.end());
}

class ZipPackTest : public ::testing::Test {
protected:
    std::filesystem::path write(const std::vector<uint8_t>& bytes, const std::string& fileName = "pack.uvz") {
        std::filesystem::path path = folder.path() / fileName;
        FILE* file = fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (file != nullptr) {
            if (!bytes.empty()) {  // an empty vector's data() may be null, which fwrite must not get
                EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
            }
            fclose(file);
        }
        return path;
    }

    std::unique_ptr<Ulvo::FileSystemZip> open(const std::vector<uint8_t>& bytes, const std::string& base = "") {
        return Ulvo::FileSystemZip::create(write(bytes), base);
    }

    test_support::TemporaryFolder folder;
};

}  // namespace test_zip
