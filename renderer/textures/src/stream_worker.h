#pragma once
// One "Ulvo Stream" worker of the texture cache: a thread at below-normal priority that takes
// the newest stream request, reads the file from its pack, decodes and uploads it on a copy
// queue of its own ("Ulvo Stream Worker") and hands the finished texture to the texture thread.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ulvo/render_worker.h"
#include "ulvo/texture_cache.h"

namespace Ulvo {

class TextureCache::StreamWorker {
public:
    // Creates the render worker on the cache's copy device and starts the thread.
    explicit StreamWorker(TextureCache* textureCache);
    StreamWorker(const StreamWorker&) = delete;
    StreamWorker& operator=(const StreamWorker&) = delete;
    // Stops the thread (the stop is published under the stream mutex, so a worker about to wait
    // cannot miss it), joins it, then destroys the upload buffer and the render worker.
    ~StreamWorker();

    std::unique_ptr<RenderWorker> renderWorker;
    TextureCache* const textureCache;
    std::thread thread;
    std::atomic<bool> running = false;
    // The staging buffer of the last decoded file; replaced by the next decode.
    std::unique_ptr<vantle::RenderBuffer> uploadBuffer;

private:
    void threadLoop();
    // Waits for a request and takes the newest; false when the worker is stopped instead.
    bool takeRequest(StreamRequest& request);
    void serve(const StreamRequest& request, std::vector<uint8_t>& fileBytes);
    // Reads the request's file into `fileBytes`; false when the pack or the file is missing or
    // does not load.
    bool readFile(const StreamRequest& request, std::vector<uint8_t>& fileBytes);
};

}  // namespace Ulvo
