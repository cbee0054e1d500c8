// The "Ulvo Stream" workers and the wait for them to be idle.
#include "stream_worker.h"

#include <utility>

#include "ulvo/pack_members.h"
#include "ulvo/thread_utilities.h"
#include "ulvo/timing.h"

namespace Ulvo {
namespace {

constexpr int belowNormalPriority = 2;

}  // namespace

TextureCache::StreamWorker::StreamWorker(TextureCache* textureCache)
    : renderWorker(std::make_unique<RenderWorker>(textureCache->copyWorker->device, "Ulvo Stream Worker",
                                                  vantle::RenderCommandListType::COPY)),
      textureCache(textureCache) {
    // Set before the thread starts, because the loop ends as soon as it finds this false.
    running = true;
    thread = std::thread(&StreamWorker::threadLoop, this);
}

TextureCache::StreamWorker::~StreamWorker() {
    {
        // Changed under the mutex the workers wait with; otherwise a worker that had just tested
        // the condition could go to sleep and miss the wake-up.
        std::lock_guard lock(textureCache->streamMutex);
        running = false;
    }
    textureCache->streamCondition.notify_all();
    // The thread uses the upload buffer and the render worker, so both are released only after it
    // has ended. Requests still queued are left for other workers.
    thread.join();
    uploadBuffer.reset();
    renderWorker.reset();
}

void TextureCache::StreamWorker::threadLoop() {
    setThreadName("Ulvo Stream");
    setThreadPriority(belowNormalPriority);
    std::vector<uint8_t> fileBytes;  // reused across requests
    StreamRequest request;
    while (takeRequest(request)) {
        if (!request.relativePath.empty()) {
            serve(request, fileBytes);
        }
    }
}

bool TextureCache::StreamWorker::takeRequest(StreamRequest& request) {
    std::unique_lock lock(textureCache->streamMutex);
    std::deque<StreamRequest>& requests = textureCache->streamRequests;
    // Asking for a request means the previous one is finished. The first call lowers the count
    // too, so a new worker has to be counted as busy beforehand. The count rises again under the
    // same lock that removes the request, so the idle check cannot miss a request in hand.
    textureCache->busyStreamWorkers--;
    textureCache->streamCondition.wait(lock, [&] {
        return !running || !requests.empty();
    });
    textureCache->busyStreamWorkers++;
    if (!running) {
        return false;
    }
    // The newest request is served first: with A, B and C queued, C is taken.
    request = std::move(requests.back());
    requests.pop_back();
    return true;
}

bool TextureCache::StreamWorker::readFile(const StreamRequest& request, std::vector<uint8_t>& fileBytes) {
    // Read without the texture-map mutex: the file systems change only while no worker is busy.
    const auto& fileSystems = textureCache->textureMap.replacementMap.fileSystems;
    if (request.packIndex >= fileSystems.size()) {
        return false;  // asked of packs that are gone
    }
    const FileSystem& fileSystem = *fileSystems[request.packIndex];
    const uint64_t size = fileSystem.getSize(request.relativePath);
    const std::filesystem::path& packPath =
        textureCache->textureMap.replacementMap.replacementDirectories.at(request.packIndex).path;
    // Checked before the buffer grows, so an oversized member is refused without allocating for
    // it.
    if (size == 0 || !packMemberFits(size, packPath, request.relativePath, PackMemberKind::Image)) {
        return false;
    }
    fileBytes.resize(size);  // the worker's buffer, kept from file to file
    return fileSystem.load(request.relativePath, fileBytes.data(), size);
}

void TextureCache::StreamWorker::serve(const StreamRequest& request, std::vector<uint8_t>& fileBytes) {
    Timer timer;
    const bool loaded = readFile(request, fileBytes);
    // Measures the file read alone, without decoding or upload.
    const auto elapsed = static_cast<uint64_t>(timer.elapsedMicroseconds());
    {
        // Every request counts, found or not.
        std::lock_guard lock(textureCache->statisticsMutex);
        textureCache->streamLoadTime += elapsed;
        textureCache->streamLoadCount++;
    }
    if (!loaded) {
        return;
    }
    vantle::RenderCommandList& list = *renderWorker->commandList;
    list.begin();
    std::unique_ptr<Texture> texture = loadTextureFromBytes(*renderWorker->device, list, fileBytes, uploadBuffer);
    // Ended even when decoding failed, so that the next request can begin the list again.
    list.end();
    if (texture == nullptr) {
        return;
    }
    renderWorker->execute();
    // The copy must be finished before the upload buffer is reused for the next request and before
    // the texture is handed over.
    renderWorker->wait();
    {
        std::lock_guard lock(textureCache->uploadMutex);
        textureCache->streamResultQueue.push_back(
            {std::move(texture), request.packIndex, request.relativePath, request.preload});
    }
    textureCache->workCondition.notify_all();
}

void TextureCache::requestStream(StreamRequest request) {
    {
        std::lock_guard lock(streamMutex);
        streamRequests.push_back(std::move(request));
    }
    streamCondition.notify_all();
}

// With clearQueue, requests not yet taken are dropped and only those in progress are awaited;
// without it, the queue is served to its end. The caller must not hold the statistics or upload
// mutex, which a busy worker needs to finish.
void TextureCache::waitForStreamWorkers(bool clearQueue) {
    if (clearQueue) {
        std::lock_guard lock(streamMutex);
        streamRequests.clear();
    }
    while (true) {
        {
            std::lock_guard lock(streamMutex);
            if (busyStreamWorkers <= 0 && streamRequests.empty()) {
                return;
            }
        }
        sleepMilliseconds(1);
    }
}

}  // namespace Ulvo
