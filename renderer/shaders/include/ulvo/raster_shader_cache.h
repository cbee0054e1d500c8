#pragma once
// The raster shader cache turns the display-processor modes of draw calls into pipelines without
// stalling a frame. The State submits every draw's description at the full sync; the first
// submission of a description queues it, and background "Ulvo Shader" threads (idle priority)
// build a specialised raster shader for it. Until that exists the framebuffer renderer draws
// the call with one of the uber pipelines, which read the same description at run time.
//
// The cache owns the uber pipelines, the shader compiler wrapper and, on SPIR-V devices, the
// six parsed specialisation sources.
//
// Threads and locks: submit runs on the display-list thread; getGPUShader and getUber on the
// workload thread; setup, clearRequests and clearCaches on the application thread while the
// workload and present queues are idle. Three mutexes, never two held at once:
//   descriptionsMutex - descriptionsRequested;
//   queueMutex        - requestQueue and activeThreadCount, with queueCondition;
//   shadersMutex      - shaders.
// A shader is stored only once complete. getUber takes no lock: only setup replaces the uber
// object, while nothing draws.
//
// Calling order: constructor, setup, then submit / getGPUShader / getUber / shaderCount; to
// change multisampling: clearRequests, clearCaches, then setup again (built shaders belong to
// one multisampling and one uber layout).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ulvo/raster_shader.h"
#include "ulvo/raster_shader_uber.h"
#include "ulvo/shader_compiler.h"
#include "ulvo/shader_description.h"
#include "ulvo/spirv_shader.h"
#include "vantle/render_interface.h"

namespace Ulvo {

class ShaderLibrary;

class RasterShaderCache {
public:
    struct ThreadCounts {
        uint32_t compilerThreads = 1;
        uint32_t uberThreads = 1;
    };

    // The counts the application gives the constructor for a hardware thread count (0 when
    // the platform does not know it, taken as 1): half of them as compiler threads and all but
    // two as uber creation threads, at least 1 each.
    static ThreadCounts threadCountsFor(uint32_t hardwareThreads);

    // Creates the shader compiler over `compilerBackend` (the platform's when not given) and
    // starts `compilerThreadCount` compiler threads (0 is taken as 1).
    RasterShaderCache(uint32_t compilerThreadCount, uint32_t uberThreadCount,
                      std::unique_ptr<ShaderCompilerBackend> compilerBackend = createPlatformShaderCompilerBackend());
    RasterShaderCache(const RasterShaderCache&) = delete;
    RasterShaderCache& operator=(const RasterShaderCache&) = delete;
    // Stops the compiler threads (a build in progress finishes first), then releases the
    // compiler, the shaders, the descriptions, the queue, the sources and the uber object.
    ~RasterShaderCache();

    // Stores the device, format and multisampling, replaces the uber object by a new one
    // (which starts creating its pipelines) and, on SPIR-V, parses the six specialisation
    // sources. The library's samplers must outlive the cache.
    void setup(vantle::RenderDevice* device, vantle::RenderShaderFormat shaderFormat,
               const ShaderLibrary& shaderLibrary, const vantle::RenderMultisampling& multisampling);

    // Queues the description for a build, once per hash until clearCaches.
    void submit(const ShaderDescription& description);
    // The built shader for the description's hash, or null (not built yet, never submitted, or
    // its build failed).
    RasterShader* getGPUShader(const ShaderDescription& description);
    // The current uber object; null only before setup.
    RasterShaderUber* getUber() const {
        return uber.get();
    }
    uint32_t shaderCount();

    // Empties the queue and returns once no compiler thread is building. The dropped
    // descriptions stay remembered, so clearCaches must follow.
    void clearRequests();
    // Forgets every built shader and every remembered description.
    void clearCaches();

private:
    struct CompilerThread {
        RasterShaderCache* shaderCache = nullptr;
        std::unique_ptr<std::thread> thread;
        std::atomic<bool> threadRunning{false};

        void loop();
    };

    // Builds and stores the shader of one description on a compiler thread. A build that fails
    // (raises, or gives no pipeline or one without its native pipeline) prints one line and
    // stores nothing.
    void buildShader(const ShaderDescription& description);
    void parseSpirvSources();

    // Members in the order they are made; the destructor releases them as its comment says.
    vantle::RenderDevice* device = nullptr;
    std::unique_ptr<RasterShaderUber> uber;
    std::vector<SpirvShader> spirvSources;  // RasterSpecializationSource order; SPIR-V only

    std::mutex descriptionsMutex;
    std::unordered_map<uint64_t, bool> descriptionsRequested;  // hash -> queued

    std::deque<ShaderDescription> requestQueue;
    std::mutex queueMutex;
    int32_t activeThreadCount = 0;  // compiler threads not waiting on the queue
    std::condition_variable queueCondition;

    std::unordered_map<uint64_t, std::unique_ptr<RasterShader>> shaders;
    std::mutex shadersMutex;

    std::vector<std::unique_ptr<CompilerThread>> compilerThreads;
    uint32_t compilerThreadCount = 1;
    uint32_t uberThreadCount = 1;
    vantle::RenderShaderFormat shaderFormat = vantle::RenderShaderFormat::UNKNOWN;
    std::unique_ptr<ShaderCompiler> compiler;
    vantle::RenderMultisampling multisampling;
};

}  // namespace Ulvo
