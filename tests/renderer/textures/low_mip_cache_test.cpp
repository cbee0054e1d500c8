// The low-mip cache reader on the recording backend: entries become textures with their copies
// from one upload buffer holding the file, paths already known are stepped over, and a file
// with any unusable entry is refused whole, leaving nothing behind.
#include "ulvo/low_mip_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "replacement_files.h"
#include "replacement_upload_log.h"
#include "support/recording_render_backend.h"
#include "support/recording_render_objects.h"
#include "ulvo/dxgi_format.h"

namespace low_mip_cache_test {

namespace {

using namespace replacement_files;
using vantle::RenderFormat;

// An R8G8B8A8 entry of `width` x `height` with every mip at a 256-byte row pitch.
replacement_files::LowMipEntry rgbaEntry(const std::string& path, uint32_t width, uint32_t height, uint32_t mips,
                                         uint8_t fill) {
    replacement_files::LowMipEntry entry;
    entry.width = width;
    entry.height = height;
    entry.format = Ulvo::dxgi::R8G8B8A8_UNORM;
    entry.path = path;
    for (uint32_t i = 0; i < mips; i++) {
        // Rows halve per mip but stay at 1 or more: a 4 x 2 entry has 2 rows, then 1, giving
        // blocks of 512 and 256 bytes. A 256-byte pitch is 64 pixels of 4 bytes, the row width
        // that the expected copies name.
        const uint32_t rows = std::max(height >> i, 1u);
        entry.rowPitches.push_back(256);
        entry.blocks.push_back(pattern(size_t{rows} * 256, static_cast<uint8_t>(fill + i)));
    }
    return entry;
}

// A BC1 entry of 8 x 8 with one mip of two block rows.
replacement_files::LowMipEntry bc1Entry(const std::string& path) {
    replacement_files::LowMipEntry entry;
    entry.width = 8;
    entry.height = 8;
    entry.format = Ulvo::dxgi::BC1_UNORM;
    entry.path = path;
    // BC1 packs 4 x 4 pixels into 8 bytes, so a pitch of 256 bytes is 32 blocks or 128 pixels.
    entry.rowPitches = {256};
    // The last block row has its 2 blocks of 8 bytes and no padding to the pitch, which makes 272
    // bytes in place of 512.
    entry.blocks = {pattern(256 + 16, 9)};
    return entry;
}

Bytes fileOf(const std::vector<replacement_files::LowMipEntry>& entries) {
    Bytes file;
    for (const auto& entry : entries) {
        appendEntry(file, entry);
    }
    return file;
}

// Runs LowMipCache::load against a recording backend and keeps what the load fills, the buffer,
// the texture map and the memory total, as members for the checks afterwards. A second load in one
// test continues from that state unless the test resets it.
class LowMipCacheTest : public ::testing::Test {
protected:
    bool load(const Bytes& file) {
        return Ulvo::LowMipCache::load(*device_, *list_, file, uploadBuffer_, textures_, totalMemory_);
    }

    std::vector<std::string> commands() const {
        return log_->callsStartingWith("commandList#1.");
    }

    vantle::RenderTexture* textureOf(const std::string& path) {
        // find and not operator[], which would insert an empty record for an unknown path and
        // falsify later size checks.
        auto found = textures_.find(path);
        return found != textures_.end() ? found->second.texture->decodedTexture.get() : nullptr;
    }

    std::shared_ptr<test_support::RenderCallLog> log_ = std::make_shared<test_support::RenderCallLog>();
    // Interface, device, queue and list are created one from the other, so the order of these
    // members matters, and destruction releases them in reverse.
    std::unique_ptr<vantle::RenderInterface> interface_ = test_support::CreateRecordingInterface(log_);
    std::unique_ptr<vantle::RenderDevice> device_ = interface_->createDevice("");
    std::unique_ptr<vantle::RenderCommandQueue> queue_ =
        device_->createCommandQueue(vantle::RenderCommandListType::COPY);
    std::unique_ptr<vantle::RenderCommandList> list_ = queue_->createCommandList();
    std::unique_ptr<vantle::RenderBuffer> uploadBuffer_;
    Ulvo::LowMipTextureMap textures_;
    // Starts above zero, so a load that overwrote the total and did not add to it would be
    // noticed.
    uint64_t totalMemory_ = 100;
};

TEST_F(LowMipCacheTest, TwoEntriesBecomeTwoTexturesCopiedFromOneBufferHoldingTheFile) {
    const auto first = rgbaEntry("textures\\wall.dds", 4, 2, 2, 1);
    // Starting at 1280 in the file, its header of 28 + 8 bytes and a path of 12 ends at 1328; the
    // next multiple of 512 is 1536.
    const auto second = bc1Entry("hud/icon.png");
    const Bytes file = fileOf({first, second});
    log_->clear();
    ASSERT_TRUE(load(file));

    ASSERT_EQ(textures_.size(), 2u);
    vantle::RenderTexture* wall = textureOf("textures/wall.dds");
    vantle::RenderTexture* icon = textureOf("hud/icon.png");
    ASSERT_NE(wall, nullptr) << "backslashes become forward slashes";
    ASSERT_NE(icon, nullptr);
    const Ulvo::Texture& wallRecord = *textures_["textures/wall.dds"].texture;
    EXPECT_FALSE(textures_["textures/wall.dds"].barrierIssued);
    EXPECT_EQ(wallRecord.format, RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(wallRecord.width, 4u);
    EXPECT_EQ(wallRecord.height, 2u);
    EXPECT_EQ(wallRecord.mipmaps, 2u);
    EXPECT_EQ(wallRecord.memory, 512u + 256u);  // the data sizes, without the alignment
    EXPECT_EQ(textures_["hud/icon.png"].texture->memory, 272u);
    EXPECT_EQ(totalMemory_, 100u + 768u + 272u);
    const auto& desc = static_cast<const test_support::RecordingTexture&>(*wall).desc;
    EXPECT_EQ(desc.dimension, vantle::RenderTextureDimension::TEXTURE_2D);
    EXPECT_EQ(desc.mipLevels, 2u);
    EXPECT_EQ(desc.depth, 1u);
    EXPECT_EQ(desc.arraySize, 1u);

    // The buffer holds the whole file.
    auto* buffer = static_cast<test_support::RecordingBuffer*>(uploadBuffer_.get());
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->desc.size, file.size());
    EXPECT_EQ(buffer->desc.heapType, vantle::RenderHeapType::UPLOAD);
    const auto* contents = static_cast<const uint8_t*>(buffer->map(0, nullptr));
    EXPECT_TRUE(std::equal(file.begin(), file.end(), contents));
    buffer->unmap(0, nullptr);

    // First entry: header 28 + 16 + 17 path bytes ends at 61, blocks at 512 and 1024; the second
    // entry starts right after, at 1280, and its block is at 1536.
    EXPECT_EQ(commands(),
              (std::vector<std::string>{
                  barrierLine("commandList#1", {wall, icon}),
                  copyLine("commandList#1", wall, 0, buffer, {RenderFormat::R8G8B8A8_UNORM, 4, 2, 1, 64, 512}),
                  copyLine("commandList#1", wall, 1, buffer, {RenderFormat::R8G8B8A8_UNORM, 2, 1, 1, 64, 1024}),
                  copyLine("commandList#1", icon, 0, buffer, {RenderFormat::BC1_UNORM, 8, 8, 1, 128, 1536}),
              }));
}

TEST_F(LowMipCacheTest, BlocksStartAtTheNextMultipleOf512OrRightWhereAHeaderEndsOnOne) {
    // 28 + 8 header bytes and a path that ends the header at 511, 512 or 513.
    for (uint32_t headerEnd : {511u, 512u, 513u}) {
        // 36 of the header's bytes are fixed here, so a path of 475, 476 or 477 characters puts
        // its end where the case wants it.
        auto entry = rgbaEntry(std::string(headerEnd - 36, 'p'), 1, 1, 1, 0);
        std::vector<Ulvo::LowMipEntry> entries;
        ASSERT_TRUE(Ulvo::readLowMipEntries(fileOf({entry}), entries)) << headerEnd;
        ASSERT_EQ(entries.size(), 1u);
        // Integer division rounds up to a multiple: 511 and 512 both give 512, while 513 gives
        // 1024.
        EXPECT_EQ(entries[0].blocks[0].offset, (headerEnd + 511) / 512 * 512) << headerEnd;
    }
}

TEST_F(LowMipCacheTest, AnEntryForAKnownPathIsSteppedOverAndAPathTwiceInAFileKeepsTheFirst) {
    textures_["a.png"].texture = std::make_unique<Ulvo::Texture>();
    // Kept to show that the load leaves the record of a known path in place and does not build a
    // new one.
    Ulvo::Texture* known = textures_["a.png"].texture.get();
    const Bytes file = fileOf({rgbaEntry("a.png", 8, 8, 4, 1), rgbaEntry("b.png", 2, 2, 1, 2),
                               rgbaEntry("b.png", 4, 4, 1, 3), rgbaEntry("c.png", 1, 1, 1, 4)});
    log_->clear();
    ASSERT_TRUE(load(file));
    EXPECT_EQ(textures_.size(), 3u);
    EXPECT_EQ(textures_["a.png"].texture.get(), known);
    EXPECT_EQ(textures_["b.png"].texture->width, 2u);
    EXPECT_EQ(log_->callsStartingWith("device#1.createTexture(").size(), 2u);
    // b.png adds 2 rows of 256 bytes and c.png one row; the known a.png and the second b.png add
    // nothing.
    EXPECT_EQ(totalMemory_, 100u + 512u + 256u);

    // Parsed again to learn the offsets. Entries 1 and 3 are the ones copied, at offsets that
    // count the stepped-over entries too, as those still occupy their place in the file.
    std::vector<Ulvo::LowMipEntry> entries;
    ASSERT_TRUE(Ulvo::readLowMipEntries(file, entries));
    const std::vector<std::string> recorded = commands();
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[1], copyLine("commandList#1", textureOf("b.png"), 0, uploadBuffer_.get(),
                                    {RenderFormat::R8G8B8A8_UNORM, 2, 2, 1, 64, entries[1].blocks[0].offset}));
    EXPECT_EQ(recorded[2], copyLine("commandList#1", textureOf("c.png"), 0, uploadBuffer_.get(),
                                    {RenderFormat::R8G8B8A8_UNORM, 1, 1, 1, 64, entries[3].blocks[0].offset}));
}

TEST_F(LowMipCacheTest, Version0ReadsLikeVersion3) {
    auto entry = rgbaEntry("v.png", 4, 4, 3, 5);
    const Bytes newest = fileOf({entry});
    entry.version = 0;
    ASSERT_TRUE(load(fileOf({entry})));
    const std::vector<std::string> fromVersion0 = commands();
    // The second load gets a map, buffer and total of its own; with the first map v.png would be
    // known and stepped over.
    Ulvo::LowMipTextureMap version3;
    std::unique_ptr<vantle::RenderBuffer> buffer;
    uint64_t memory = 0;
    log_->clear();
    ASSERT_TRUE(Ulvo::LowMipCache::load(*device_, *list_, newest, buffer, version3, memory));
    EXPECT_EQ(memory, totalMemory_ - 100);
    ASSERT_EQ(fromVersion0.size(), commands().size());
    // One barrier and three mip copies.
    EXPECT_EQ(fromVersion0.size(), 4u);
    EXPECT_EQ(version3["v.png"].texture->mipmaps, textures_["v.png"].texture->mipmaps);
}

TEST_F(LowMipCacheTest, AFileWithAnyUnusableEntryIsRefusedWholeLeavingNothingBehind) {
    // Valid and first in the file, so a reader that created textures entry by entry would leave
    // this one behind when the second is refused.
    const auto good = rgbaEntry("good.png", 4, 4, 1, 1);
    auto withSecond = [&](auto change) {
        // Valid until changed: 4 x 4 has the mips 4, 2 and 1, which is why a fourth is one too
        // many.
        auto second = rgbaEntry("second.png", 4, 4, 3, 2);
        change(second);
        return fileOf({good, second});
    };
    using Entry = replacement_files::LowMipEntry;
    struct Case {
        const char* name;
        Bytes file;
    };
    Bytes blockPastTheEnd = fileOf({good, rgbaEntry("second.png", 4, 4, 1, 2)});
    blockPastTheEnd.resize(blockPastTheEnd.size() - 1);
    Bytes pathPastTheEnd = fileOf({good});
    appendEntry(pathPastTheEnd, rgbaEntry("second.png", 4, 4, 1, 2));
    // Keeps the second entry's 28 + 8 header bytes and 3 of the 10 characters of its path.
    pathPastTheEnd.resize(fileOf({good}).size() + 28 + 8 + 3);
    Bytes headerCut = fileOf({good});
    headerCut.insert(headerCut.end(), {'L', 'O', 'M', 'C', 3, 0, 0});
    const Case cases[] = {
        {"wrong magic", withSecond([](Entry& e) {
             // The bytes L, O, M, C read as a little-endian number are 0x434D4F4C, so only the
             // lowest byte differs.
             e.magic = 0x434D4F4D;
         })},
        {"version 4", withSecond([](Entry& e) {
             e.version = 4;
         })},
        {"zero mip count", withSecond([](Entry& e) {
             e.blocks.clear(), e.rowPitches.clear();
         })},
        {"more mips than 4 x 4 has", withSecond([](Entry& e) {
             e.blocks.push_back(Bytes(256, 0)), e.rowPitches.push_back(256);
         })},
        {"B5G6R5 has no render format", withSecond([](Entry& e) {
             e.format = 85;
         })},
        {"unknown format", withSecond([](Entry& e) {
             e.format = 0xFFFFFFFF;
         })},
        {"width 0", withSecond([](Entry& e) {
             e.width = 0;
         })},
        {"width 2^31", withSecond([](Entry& e) {
             e.width = 0x80000000u;
         })},
        {"block shorter than its rows", withSecond([](Entry& e) {
             // The last row needs 4 pixels of 4 bytes and no padding, so 3 x 256 + 16 is the
             // smallest valid size and this is one byte short.
             e.blocks[0].resize(3 * 256 + 15);
         })},
        {"row pitch narrower than a row", withSecond([](Entry& e) {
             // Mip 1 is 2 pixels wide and needs 8 bytes per row.
             e.rowPitches[1] = 4;
         })},
        {"block past the end", blockPastTheEnd},
        {"path past the end", pathPastTheEnd},
        {"header cut short", headerCut},
    };
    for (const Case& c : cases) {
        // Each case starts from the same empty state, so leftovers of one cannot pass for results
        // of the next.
        textures_.clear();
        totalMemory_ = 100;
        uploadBuffer_.reset();
        log_->clear();
        EXPECT_FALSE(load(c.file)) << c.name;
        EXPECT_TRUE(textures_.empty()) << c.name;
        EXPECT_EQ(totalMemory_, 100u) << c.name;
        EXPECT_EQ(uploadBuffer_, nullptr) << c.name;
        // The prefix matches textures and buffers alike, so the whole file has to be checked
        // before the first resource is created.
        EXPECT_TRUE(log_->callsStartingWith("device#1.create").empty()) << c.name;
        EXPECT_TRUE(commands().empty()) << c.name;
    }
    // The good entry alone, and an empty file, are fine.
    EXPECT_TRUE(load(fileOf({good})));
    // No bytes means no entries, which is a success and not a cut header.
    EXPECT_TRUE(load(Bytes{}));
}

TEST_F(LowMipCacheTest, ATextureThatCannotBeMadeFailsTheLoadWithoutACommand) {
    test_support::RecordingBackendSettings settings;
    settings.textureCreationFails = true;
    // The old objects go in reverse order of creation, the list first, before the interface they
    // came from is replaced.
    list_.reset();
    queue_.reset();
    device_.reset();
    interface_ = test_support::CreateRecordingInterface(log_, settings);
    device_ = interface_->createDevice("");
    queue_ = device_->createCommandQueue(vantle::RenderCommandListType::COPY);
    list_ = queue_->createCommandList();
    log_->clear();
    // The file itself is valid, so the failure comes from the device after parsing, and the map
    // and the buffer must still end up empty.
    EXPECT_FALSE(load(fileOf({rgbaEntry("a.png", 4, 4, 1, 1)})));
    EXPECT_TRUE(textures_.empty());
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(uploadBuffer_, nullptr);
}

}  // namespace

}  // namespace low_mip_cache_test
