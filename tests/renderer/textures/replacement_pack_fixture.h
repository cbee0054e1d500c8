#pragma once
// Texture packs for the texture cache's tests: folder packs written to a fresh folder (their
// ulvo.json from a database record, PNG images and low-mip caches built byte by byte), a cache
// on the recording backend with its texture thread and stream workers, and what the texture
// map shows of a texture's replacement, read under the cache's mutex.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "replacement_files.h"
#include "support/recording_render_backend.h"
#include "support/temporary_folder.h"
#include "ulvo/dxgi_format.h"
#include "ulvo/replacement_database_json.h"
#include "ulvo/shader_library.h"
#include "ulvo/texture_cache.h"

namespace replacement_packs {

using replacement_files::Bytes;

// A PNG of width x height whose every byte is `fill`: sizes tell packs apart.
inline Bytes solidPng(uint32_t width, uint32_t height, uint8_t fill = 0x40) {
    return replacement_files::png(width, height, 8, Bytes(size_t{width} * height * 4, fill));
}

// A low-mip cache of one 4 x 4 RGBA8 placeholder per path.
inline Bytes lowMipCache(const std::vector<std::string>& paths) {
    Bytes file;
    for (const std::string& path : paths) {
        replacement_files::appendEntry(file, {.width = 4,
                                              .height = 4,
                                              .format = Ulvo::dxgi::R8G8B8A8_UNORM,
                                              .path = path,
                                              .rowPitches = {256},
                                              .blocks = {Bytes(4 * 256, 7)}});
    }
    return file;
}

// One database entry: the texture hash, its file and operation.
struct Entry {
    uint64_t hash = 0;
    std::string path;
    Ulvo::ReplacementOperation operation = Ulvo::ReplacementOperation::Stall;
};

inline Ulvo::ReplacementDatabase database(const std::vector<Entry>& entries, uint32_t hashVersion = 5) {
    Ulvo::ReplacementDatabase database;
    database.configuration.hashVersion = hashVersion;
    database.configuration.defaultShift = Ulvo::ReplacementShift::None;
    for (const Entry& entry : entries) {
        Ulvo::ReplacementTexture texture;
        texture.path = entry.path;
        texture.hashes.ulvo = Ulvo::ReplacementDatabase::hashToString(entry.hash);
        texture.operation = entry.operation;
        database.textures.push_back(texture);
    }
    return database;
}

// A gate that holds every thread calling pass() until opened, and the list of files loaded
// through gated file systems, in order (it outlives the file systems a clear destroys).
class Gate {
public:
    std::vector<std::string> loads() {
        std::lock_guard lock(mutex_);
        return loads_;
    }
    // Records the load; true when it is the first of that path.
    bool recordFirstLoad(const std::string& path) {
        std::lock_guard lock(mutex_);
        const bool first = std::find(loads_.begin(), loads_.end(), path) == loads_.end();
        loads_.push_back(path);
        return first;
    }

    void pass() {
        std::unique_lock lock(mutex_);
        waiting_++;
        changed_.notify_all();
        changed_.wait(lock, [this] {
            return open_;
        });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // True once `count` threads have reached the gate, false after a minute.
    bool waitUntilWaiting(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] {
            return waiting_ >= count;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
    std::vector<std::string> loads_;
};

// A pack's file system whose first load of `gatedPath` waits at the gate; every load is
// recorded with the gate.
class GatedFileSystem final : public Ulvo::FileSystem {
public:
    GatedFileSystem(std::unique_ptr<Ulvo::FileSystem> inner, std::string gatedPath, Gate& gate)
        : inner_(std::move(inner)), gatedPath_(std::move(gatedPath)), gate_(gate) {}

    Ulvo::FileSystemIterator begin() const override {
        return inner_->begin();
    }
    Ulvo::FileSystemIterator end() const override {
        return inner_->end();
    }
    bool load(const std::string& path, uint8_t* destination, uint64_t byteCount) const override {
        if (gate_.recordFirstLoad(path) && path == gatedPath_) {
            gate_.pass();
        }
        return inner_->load(path, destination, byteCount);
    }
    uint64_t getSize(const std::string& path) const override {
        return inner_->getSize(path);
    }
    bool exists(const std::string& path) const override {
        return inner_->exists(path);
    }
    std::string makeCanonical(const std::string& path) const override {
        return inner_->makeCanonical(path);
    }

private:
    std::unique_ptr<Ulvo::FileSystem> inner_;
    std::string gatedPath_;
    Gate& gate_;
};

// What a cached texture's slot shows.
struct SlotView {
    bool cached = false;
    const Ulvo::Texture* replacement = nullptr;
    bool managed = false;
    uint32_t version = 0;
};

class PackTest : public ::testing::Test {
protected:
    explicit PackTest(uint32_t streamWorkers = 1) : streamWorkers_(streamWorkers) {}

    std::unique_ptr<Ulvo::TextureCache> makeCache() {
        return std::make_unique<Ulvo::TextureCache>(&directWorker_, &copyWorker_, streamWorkers_, &shaderLibrary_);
    }

    // A folder pack with these files; ulvo.json when `database` is given.
    std::filesystem::path writePack(const std::string& name, const Ulvo::ReplacementDatabase* database,
                                    const std::map<std::string, Bytes>& files) {
        const std::filesystem::path root = folder_.path() / name;
        std::filesystem::create_directories(root);
        if (database != nullptr) {
            std::ofstream(root / "ulvo.json") << nlohmann::json(*database).dump();
        }
        for (const auto& [path, bytes] : files) {
            writeFile(root / path, bytes);
        }
        return root;
    }
    static void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    bool load(const std::vector<std::filesystem::path>& paths) {
        std::vector<Ulvo::ReplacementDirectory> directories;
        for (const auto& path : paths) {
            directories.push_back({path, ""});
        }
        return cache_->loadReplacementDirectories(directories);
    }

    // A texture known by its hash alone, as the State queues it; it is in the cache on return.
    void cacheTextures(const std::vector<uint64_t>& hashes) {
        {
            std::lock_guard lock(cache_->uploadMutex);
            for (uint64_t hash : hashes) {
                Ulvo::TextureUpload upload;
                upload.hash = hash;
                upload.width = 8;
                upload.height = 8;
                cache_->uploadQueue.push_back(upload);
            }
        }
        cache_->workCondition.notify_all();
        cache_->waitForUploadQueue();
    }

    SlotView slot(uint64_t hash) {
        std::lock_guard lock(cache_->textureMapMutex);
        return slotLocked(hash);
    }
    SlotView slotLocked(uint64_t hash) {
        const Ulvo::TextureMap& map = cache_->textureMap;
        auto found = map.hashMap.find(hash);
        if (found == map.hashMap.end()) {
            return {};
        }
        const uint32_t index = found->second;
        return {true, map.replacements[index], map.managedFlags[index], map.versions[index]};
    }

    // Polls `condition` under the texture-map mutex until it holds; false after a minute.
    bool eventually(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(cache_->textureMapMutex);
                if (condition()) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Wraps pack `packIndex`'s file system in a gated one; only while no worker is busy.
    void gatePack(uint32_t packIndex, const std::string& gatedPath, Gate& gate) {
        std::lock_guard lock(cache_->textureMapMutex);
        auto& fileSystem = cache_->textureMap.replacementMap.fileSystems.at(packIndex);
        fileSystem = std::make_unique<GatedFileSystem>(std::move(fileSystem), gatedPath, gate);
    }

    uint64_t streamLoadCount() {
        std::lock_guard lock(cache_->statisticsMutex);
        return cache_->streamLoadCount;
    }

    const uint32_t streamWorkers_;
    test_support::TemporaryFolder folder_;
    std::shared_ptr<test_support::RenderCallLog> log_ = std::make_shared<test_support::RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> interface_ = test_support::CreateRecordingInterface(log_);
    std::unique_ptr<vantle::RenderDevice> device_ = interface_->createDevice("");
    Ulvo::RenderWorker directWorker_{device_.get(), "Texture Direct", vantle::RenderCommandListType::DIRECT};
    Ulvo::RenderWorker copyWorker_{device_.get(), "Texture Copy", vantle::RenderCommandListType::COPY};
    Ulvo::ShaderLibrary shaderLibrary_{true, true};
    std::unique_ptr<Ulvo::TextureCache> cache_ = makeCache();
};

}  // namespace replacement_packs
