/*
 * Builds specialised raster shaders on background threads and hands out those that are ready.
 * submit records a description once and queues it; a CompilerThread takes it from requestQueue,
 * and buildShader stores the result in shaders, where getGPUShader finds it by hash. setup has to
 * run first, since builds read the device, format, parsed sources and uber layout that it sets.
 * queueCondition serves two sides: threads waiting for work, and clearRequests waiting for the
 * threads to go idle.
 */
#include "ulvo/raster_shader_cache.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <optional>
#include <span>

#include "platform/thread_names.h"
#include "raster_shader_modules.h"
#include "ulvo/thread_utilities.h"

namespace Ulvo {

namespace {

constexpr int idlePriority = 0;

// The carried specialisation sources in RasterSpecializationSource order.
const std::span<const uint32_t> specializationModules[] = {
    raster_shaders::RasterSpecializedSmoothVS, raster_shaders::RasterSpecializedFlatVS,
    raster_shaders::RasterSpecializedSmoothPS, raster_shaders::RasterSpecializedSmoothMultisamplePS,
    raster_shaders::RasterSpecializedFlatPS,   raster_shaders::RasterSpecializedFlatMultisamplePS,
};
// Checks the number of modules only; their order has to be kept by hand, because the enum value is
// the index.
static_assert(std::size(specializationModules) == static_cast<size_t>(RasterSpecializationSource::Count));

void printBuildFailure(uint64_t hash, const char* reason) {
    std::fprintf(stderr, "Failed to build the raster shader %016" PRIX64 ": %s.\n", hash, reason);
}

}  // namespace

RasterShaderCache::ThreadCounts RasterShaderCache::threadCountsFor(uint32_t hardwareThreads) {
    // Zero hardware threads counts as one. Raising the value to at least 3 before subtracting 2
    // keeps the unsigned result from wrapping: 8 threads give 4 and 6, while 1 or 2 give 1 and 1.
    const uint32_t threads = std::max(hardwareThreads, 1u);
    return {std::max(threads / 2, 1u), std::max(threads, 3u) - 2};
}

RasterShaderCache::RasterShaderCache(uint32_t compilerThreadCount, uint32_t uberThreadCount,
                                     std::unique_ptr<ShaderCompilerBackend> compilerBackend)
    : compilerThreadCount(std::max(compilerThreadCount, 1u)),
      uberThreadCount(uberThreadCount),
      compiler(std::make_unique<ShaderCompiler>(std::move(compilerBackend))) {
    // Counted as active until each thread reaches its first wait.
    activeThreadCount = static_cast<int32_t>(this->compilerThreadCount);
    for (uint32_t i = 0; i < this->compilerThreadCount; i++) {
        // shaderCache and threadRunning must be set before the std::thread starts, because loop
        // reads them at once. The object sits on the heap, so its address stays valid while the
        // vector grows.
        auto compilerThread = std::make_unique<CompilerThread>();
        compilerThread->shaderCache = this;
        compilerThread->threadRunning = true;
        compilerThread->thread = std::make_unique<std::thread>(&CompilerThread::loop, compilerThread.get());
        compilerThreads.push_back(std::move(compilerThread));
    }
}

// Joins the threads before releasing anything that buildShader uses. A thread told to stop may
// still take and build one last queued request, so a join can last as long as a build.
RasterShaderCache::~RasterShaderCache() {
    for (std::unique_ptr<CompilerThread>& compilerThread : compilerThreads) {
        {
            // Under the lock, so a thread about to wait cannot miss the wake-up.
            std::lock_guard<std::mutex> lock(queueMutex);
            compilerThread->threadRunning = false;
            queueCondition.notify_all();
        }
        compilerThread->thread->join();
    }
    compilerThreads.clear();
    compiler.reset();
    shaders.clear();
    descriptionsRequested.clear();
    requestQueue.clear();
    spirvSources.clear();
    uber.reset();
}

// Builds read these members without a lock, so setup must not run while a request is queued or
// being built.
void RasterShaderCache::setup(vantle::RenderDevice* device, vantle::RenderShaderFormat shaderFormat,
                              const ShaderLibrary& shaderLibrary, const vantle::RenderMultisampling& multisampling) {
    this->device = device;
    this->shaderFormat = shaderFormat;
    this->multisampling = multisampling;
    // The previous uber object goes once the new one exists.
    uber = std::make_unique<RasterShaderUber>(device, shaderFormat, multisampling, shaderLibrary, uberThreadCount);
    spirvSources.clear();
    if (shaderFormat == vantle::RenderShaderFormat::SPIRV) {
        parseSpirvSources();
    }
}

void RasterShaderCache::parseSpirvSources() {
    spirvSources.resize(std::size(specializationModules));
    for (size_t i = 0; i < spirvSources.size(); i++) {
        // A refused module said why; the builds then report that the sources are missing.
        if (!spirvSources[i].parse(specializationModules[i].data(), specializationModules[i].size_bytes())) {
            spirvSources.clear();
            return;
        }
    }
}

void RasterShaderCache::submit(const ShaderDescription& description) {
    {
        std::lock_guard<std::mutex> lock(descriptionsMutex);
        // A new hash starts out false, so only the first submit of a description goes on. A failed
        // build leaves the entry true and is not tried again until clearCaches forgets it.
        bool& queued = descriptionsRequested[description.hash()];
        if (queued) {
            return;
        }
        queued = true;
    }
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        requestQueue.push_back(description);
    }
    // Wakes all waiters, because clearRequests waits on the same condition and a single wake-up
    // could reach it instead of a compiler thread.
    queueCondition.notify_all();
}

// Returns null while the build is pending and after it failed. The cache keeps ownership, so the
// pointer must not be used after clearCaches.
RasterShader* RasterShaderCache::getGPUShader(const ShaderDescription& description) {
    const uint64_t hash = description.hash();
    std::lock_guard<std::mutex> lock(shadersMutex);
    auto found = shaders.find(hash);
    return found != shaders.end() ? found->second.get() : nullptr;
}

uint32_t RasterShaderCache::shaderCount() {
    std::lock_guard<std::mutex> lock(shadersMutex);
    return static_cast<uint32_t>(shaders.size());
}

// Drops what is queued and blocks until running builds are done. The recorded descriptions stay,
// so submit accepts the dropped ones again only after clearCaches.
void RasterShaderCache::clearRequests() {
    std::unique_lock<std::mutex> lock(queueMutex);
    requestQueue.clear();
    // Every compiler thread signals queueCondition as it goes back to waiting.
    queueCondition.wait(lock, [this] {
        return activeThreadCount <= 0;
    });
}

void RasterShaderCache::clearCaches() {
    {
        std::lock_guard<std::mutex> lock(shadersMutex);
        shaders.clear();
    }
    std::lock_guard<std::mutex> lock(descriptionsMutex);
    descriptionsRequested.clear();
}

void RasterShaderCache::CompilerThread::loop() {
    setThreadName("Ulvo Shader");
    setThreadPriority(idlePriority);
    RasterShaderCache& cache = *shaderCache;
    while (threadRunning) {
        std::optional<ShaderDescription> description;
        {
            std::unique_lock<std::mutex> lock(cache.queueMutex);
            // The count starts at the number of threads, so the first pass balances that; later
            // passes undo the increment made after the wait. Both changes happen under queueMutex,
            // so clearRequests cannot miss a thread that has just taken a request.
            cache.activeThreadCount--;
            cache.queueCondition.notify_all();  // a clearRequests may be waiting for this
            cache.queueCondition.wait(lock, [&] {
                return !threadRunning || !cache.requestQueue.empty();
            });
            cache.activeThreadCount++;
            if (!cache.requestQueue.empty()) {
                description = cache.requestQueue.front();
                cache.requestQueue.pop_front();
            }
        }
        // Empty when the thread was woken only to stop.
        if (description) {
            cache.buildShader(*description);
        }
    }
    platform::forget_current_thread_name();
}

// Runs on a compiler thread, where an escaping exception would end the program, so failures are
// printed and dropped. shadersMutex is taken only once the shader is finished, so a running build
// does not hold up getGPUShader.
void RasterShaderCache::buildShader(const ShaderDescription& description) {
    const uint64_t hash = description.hash();
    std::unique_ptr<RasterShader> shader;
    try {
        shader = std::make_unique<RasterShader>(device, description, uber ? uber->pipelineLayout.get() : nullptr,
                                                shaderFormat, multisampling, compiler.get(), spirvSources);
    } catch (const std::exception& error) {
        printBuildFailure(hash, error.what());
        return;
    } catch (...) {
        printBuildFailure(hash, "unknown error");
        return;
    }
    if (shader->pipeline == nullptr || shader->pipeline->isEmpty()) {
        printBuildFailure(hash, "the device gave no pipeline");
        return;
    }
    std::lock_guard<std::mutex> lock(shadersMutex);
    shaders[hash] = std::move(shader);
}

}  // namespace Ulvo
