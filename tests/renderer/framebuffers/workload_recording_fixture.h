#pragma once
// The workload queue set up whole for the recording of frames: the three workload uploaders,
// the raster shader cache with its uber pipelines, a texture cache (no stream workers) and the
// shared resources, on the device the fixture below the tests gives. Workloads are built in the
// queue's ring slot 0 and described by a current interpolation state that lists that slot.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>

#include "ulvo/buffer_uploader.h"
#include "ulvo/fixed_rect.h"
#include "ulvo/interpolation_state.h"
#include "ulvo/present_queue.h"
#include "ulvo/raster_shader_cache.h"
#include "ulvo/render_worker.h"
#include "ulvo/shader_library.h"
#include "ulvo/shared_resources.h"
#include "ulvo/texture_cache.h"
#include "ulvo/workload_queue.h"

namespace workload_recording_tests {

// A rectangle in whole console pixels as the display processor's 10.2 fixed point.
inline Ulvo::FixedRect pixels(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return Ulvo::FixedRect(left * 4, top * 4, right * 4, bottom * 4);
}

// What a workload queue needs besides the device, made on it.
class RecordingSurroundings {
public:
    RecordingSurroundings(vantle::RenderInterface& renderInterface, vantle::RenderDevice& device,
                          bool usesHardwareResolve);
    ~RecordingSurroundings();

    // Sets the queue up with everything here. Without a present queue nothing may be handed
    // over; with one (which need not be set up: its waits then return at once) the queue's
    // thread does `processing` with each slot handed over (the product's frame pacing when empty).
    void setupQueue(
        Ulvo::WorkloadQueue& queue, Ulvo::PresentQueue* presentQueue = nullptr,
        Ulvo::WorkloadQueue::WorkloadProcessing processing = [](Ulvo::WorkloadQueue&, uint32_t) {});

    // A new framebuffer pair in the workload, 16-bit colour `width` pixels wide at `colorAddress`
    // drawn over `drawArea`, with `fills` fill rectangles inside it; no depth access.
    static Ulvo::FramebufferPair& addPair(Ulvo::Workload& workload, uint32_t colorAddress, uint16_t width,
                                          const Ulvo::FixedRect& drawArea, uint32_t fills = 0);
    // Describes slot 0 in `current` and returns a frame of it with the configuration.
    Ulvo::WorkloadFrame frameOf(Ulvo::WorkloadQueue& queue, const Ulvo::WorkloadConfiguration& configuration);

    std::unique_ptr<Ulvo::ShaderLibrary> library;
    std::unique_ptr<Ulvo::RenderWorker> worker;  // "Workload Graphics"
    std::unique_ptr<Ulvo::RenderWorker> copyWorker;
    std::array<std::unique_ptr<Ulvo::BufferUploader>, 3> uploaders;
    std::unique_ptr<Ulvo::RasterShaderCache> rasterShaderCache;
    std::unique_ptr<Ulvo::TextureCache> textureCache;
    Ulvo::SharedResources shared;
    Ulvo::InterpolationState current;
    Ulvo::InterpolationState previous;  // never matched: frames do not interpolate
};

}  // namespace workload_recording_tests
