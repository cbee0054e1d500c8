/*
 * Runs display lists through an interpreter and a State on a real device over synthetic console
 * memory, and keeps a copy of that memory from the moment of the interrupt. SetUp builds the
 * workers, caches and rings first, then hands the State raw pointers to them, so the fixture stays
 * the owner and TearDown has to drop the State before the rest. The shader library and raster
 * cache outlive a single test in a function-local static, emptied when the suite ends. The
 * interrupt callback takes no arguments, so it finds the running fixture through file-level
 * pointers that SetUp fills.
 */
#include "render_to_ram_gpu_fixture.h"

#include <xxhash.h>

#include "ulvo/gbi_manager.h"

namespace state_tests {
namespace {

// Console memory as it was when the display-processor interrupt was raised.
std::vector<uint8_t>* memoryAtInterrupt = nullptr;
// Points into the fixture's memory_, so it holds as long as that vector is not resized; SetUp
// sizes the vector before taking the address.
const uint8_t* liveMemory = nullptr;
uint32_t liveMemoryBytes = 0;
// Copies the bytes instead of keeping a pointer, so writes made after the interrupt do not show. A
// second interrupt in one run would replace the first copy.
void snapshotAtInterrupt() {
    memoryAtInterrupt->assign(liveMemory, liveMemory + liveMemoryBytes);
}

}  // namespace

void RenderToRAMGpuFixture::SetUp() {
    VulkanGpuTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the code below would go on to use a device that may not exist.
    if (HasFatalFailure()) {
        return;
    }
    memory_.assign(memoryBytes / 4, 0);
    // The words are a pattern, not real microcode: 0x200 / 4 = 128 of them from index 0x400. They
    // matter through their hash, which the database below is built from.
    for (uint32_t i = 0; i < textSize / 4; ++i) {
        memory_[(textAddress / 4) + i] = 0x9E3779B9u * (i + 1);
    }
    for (uint32_t i = 0; i < dataSize / 4; ++i) {
        memory_[(dataAddress / 4) + i] = 0x85EBCA6Bu * (i + 7);
    }
    liveMemory = bytes();
    liveMemoryBytes = memoryBytes;
    memoryAtInterrupt = &memoryAtInterrupt_;

    vantle::RenderDevice& device = renderDevice();
    using ListType = vantle::RenderCommandListType;
    worker_ = std::make_unique<Ulvo::RenderWorker>(&device, "Framebuffer Graphics", ListType::DIRECT);
    directWorker_ = std::make_unique<Ulvo::RenderWorker>(&device, "Texture Direct", ListType::DIRECT);
    copyWorker_ = std::make_unique<Ulvo::RenderWorker>(&device, "Texture Copy", ListType::COPY);
    SuiteShaders& shaders = sharedShaders();
    library_ = shaders.library.get();
    cache_ = shaders.cache.get();
    textureCache_ = std::make_unique<Ulvo::TextureCache>(directWorker_.get(), copyWorker_.get(), 1, library_);
    for (auto& uploader : uploaders_) {
        uploader = std::make_unique<Ulvo::BufferUploader>(&device);
    }
    ring_->log = &log_;
    presents_->log = &log_;

    state_ = std::make_unique<Ulvo::State>(Ulvo::RDRAMWindow(bytes(), memoryBytes), &miIntr_, snapshotAtInterrupt);
    // Hashed after the fill, so both segments describe exactly the bytes that runFrame names by
    // textAddress and dataAddress, and both lead to build_.
    const uint64_t textDigest = XXH3_64bits(bytes() + textAddress, textSize);
    const uint64_t dataDigest = XXH3_64bits(bytes() + dataAddress, dataSize);
    database_ = std::make_unique<Ulvo::GBIDatabase>(std::vector<Ulvo::GBISegment>{{textSize, textDigest, {&build_}}},
                                                    std::vector<Ulvo::GBISegment>{{dataSize, dataDigest, {&build_}}});
    interpreter_ = std::make_unique<Ulvo::Interpreter>(*database_);
    interpreter_->setup(state_.get());

    Ulvo::State::Shared shared;
    shared.interpreter = interpreter_.get();
    shared.device = &device;
    shared.framebufferGraphicsWorker = worker_.get();
    shared.shaderLibrary = library_;
    shared.bufferUploaders = {uploaders_[0].get(), uploaders_[1].get(), uploaders_[2].get()};
    shared.workloadQueue = ring_.get();
    shared.presentQueue = presents_.get();
    shared.rasterShaderCache = cache_;
    shared.textureCache = textureCache_.get();
    shared.emulatorConfig = &emulatorConfig_;
    shared.enhancementConfig = &enhancementConfig_;
    shared.userConfig = &userConfig_;
    shared.graphicsAPI = Ulvo::UserConfiguration::GraphicsAPI::Vulkan;
    state_->setup(shared);
    ring_->workloads[0].begin(0);
    state_->submissionCounter = 1;
}

void RenderToRAMGpuFixture::TearDown() {
    // The State and the interpreter go first because they hold pointers to what follows; the
    // texture cache goes before the two workers it was built on, and the base class, with the
    // device, comes last.
    state_.reset();
    interpreter_.reset();
    ring_.reset();
    presents_.reset();
    for (auto& uploader : uploaders_) {
        uploader.reset();
    }
    textureCache_.reset();
    // The next test starts with a cache that has built and remembers nothing, as a new one (a
    // shader still building for this test's draws is finished first).
    if (cache_ != nullptr) {
        // cache_ is still null when SetUp returned early.
        cache_->clearRequests();
        cache_->clearCaches();
    }
    copyWorker_.reset();
    directWorker_.reset();
    worker_.reset();
    VulkanGpuTest::TearDown();
}

void RenderToRAMGpuFixture::TearDownTestSuite() {
    // The shaders were created on the suite's device, so they go before the base class ends the
    // suite.
    suiteShaders().reset();
    VulkanGpuTest::TearDownTestSuite();
}

std::unique_ptr<RenderToRAMGpuFixture::SuiteShaders>& RenderToRAMGpuFixture::suiteShaders() {
    static std::unique_ptr<SuiteShaders> shaders;
    return shaders;
}

RenderToRAMGpuFixture::SuiteShaders& RenderToRAMGpuFixture::sharedShaders() {
    std::unique_ptr<SuiteShaders>& shaders = suiteShaders();
    if (shaders == nullptr) {
        shaders = std::make_unique<SuiteShaders>();
        shaders->library = std::make_unique<Ulvo::ShaderLibrary>(false, true);
        shaders->library->setupCommonShaders(renderInterface(), renderDevice());
        shaders->library->setupMultisamplingShaders(renderInterface(), renderDevice(), {});
        shaders->cache = std::make_unique<Ulvo::RasterShaderCache>(1, 1);
        shaders->cache->setup(&renderDevice(), vantle::RenderShaderFormat::SPIRV, *shaders->library, {});
    }
    return *shaders;
}

// Takes the list by value because two commands are appended. A command fills 8 bytes, so three
// commands plus these two occupy 0x10000 to 0x10027; the list has to end inside memory_.
void RenderToRAMGpuFixture::runFrame(std::vector<Command> list) {
    list.push_back(test_support::f3dex2::fullSync);
    list.push_back(test_support::f3dex2::endList);
    uint32_t address = listAddress;
    for (const auto& [w0, w1] : list) {
        memory_[address / 4] = w0;
        memory_[address / 4 + 1] = w1;
        address += 8;
    }
    // Emptied first, so a copy from an earlier run cannot pass for this one; it stays empty if no
    // interrupt comes.
    memoryAtInterrupt_.clear();
    interpreter_->loadUCodeGBI(textAddress, dataAddress, true);
    interpreter_->processDisplayList(listAddress, bytes() + listAddress);
}

}  // namespace state_tests
