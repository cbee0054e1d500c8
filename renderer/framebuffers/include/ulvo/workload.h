#pragma once
// A workload: everything the renderer records for one stretch of display lists between two
// display-processor full syncs. The signal- and display-processor models and the State append
// vertices, transforms, tiles and draw calls on the Gfx Thread; at full sync the State uploads
// the draw data and hands the workload to the "Ulvo Workload" thread. The workload queue owns a
// ring of four; a slot belongs to one thread at a time and has no lock.
//
// Every array keeps its capacity across reuse, so a slot that has held a large frame records
// the next one without allocating. Call begin (or reset) before filling a workload.
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "ulvo/buffer_uploader.h"
#include "ulvo/debugger_camera.h"
#include "ulvo/draw_call.h"
#include "ulvo/framebuffer_change_pool.h"
#include "ulvo/framebuffer_pair.h"
#include "ulvo/light_estimate.h"
#include "ulvo/ram_copy_list.h"
#include "ulvo/rdp_records.h"
#include "ulvo/render_worker.h"
#include "ulvo/shader_layouts.h"
#include "ulvo/transform_group.h"
#include "ulvo/vector_math.h"
#include "ulvo/workload_warning.h"
#include "vantle/render_interface.h"

namespace Ulvo {

// Elements [start, end) of an array have not been uploaded yet (bytes for the byte arrays).
struct UploadRange {
    uint64_t start = 0;
    uint64_t end = 0;

    bool operator==(const UploadRange&) const = default;
};

// The GPU side of one draw-data array: upload buffer, device buffer, its typed views and the
// capacity in bytes, created and replaced by the buffer uploader.
using DrawDataBuffer = BufferPair;

// A buffer the GPU vertex passes write.
struct OutputBuffer {
    std::unique_ptr<vantle::RenderBuffer> buffer;  // default heap
    uint64_t capacity = 0;                         // bytes
    uint64_t usedBytes = 0;
};

// The 29 upload ranges, one per uploadable array, in this order.
enum class UploadArray : uint32_t {
    Positions,
    Velocities,
    Texcoords,
    TexcoordVelocities,
    NormalColors,
    ViewProjIndices,
    WorldIndices,
    FogIndices,
    LightIndices,
    LightCounts,
    LookAtIndices,
    FaceIndices,
    ModifyPositions,
    RdpParams,
    CallMaterials,
    RenderParams,
    ViewProjTransforms,
    WorldTransforms,
    RdpTiles,
    GpuTiles,
    CallTiles,
    RspViewports,
    RspFogs,
    RspLights,
    RspLookAts,
    LoadOperations,
    TrianglePositions,
    TriangleTexcoords,
    TriangleColors,
    Count
};

// The destinations of the draw-data uploads (30 buffers). Buffers 14 and 15 receive nothing;
// the workload thread fills GPUTiles and binds PrevWorldMats and InvTWorldMats itself.
enum class DrawDataBufferIndex : uint32_t {
    Positions = 0,
    Velocities = 1,
    Texcoords = 2,
    TexcoordVelocities = 3,
    NormalColors = 4,
    ViewProjIndices = 5,
    WorldIndices = 6,
    FogIndices = 7,
    LightIndices = 8,
    LightCounts = 9,
    LookAtIndices = 10,
    FaceIndices = 11,
    ModifyPositions = 12,
    RdpParams = 13,
    RenderParams = 16,
    RdpTiles = 17,
    GpuTiles = 18,
    RspViewports = 19,
    RspFogs = 20,
    RspLights = 21,
    RspLookAts = 22,
    WorldTransforms = 23,
    ViewProjTransforms = 24,
    PrevWorldMats = 25,
    InvTWorldMats = 26,
    TrianglePositions = 27,
    TriangleTexcoords = 28,
    TriangleColors = 29,
    Count = 30
};

// The buffers the GPU vertex passes write, one element per vertex (face indices: per tested index).
enum class OutputBufferIndex : uint32_t {
    ProcessedPositions = 0,  // 4 floats (dstPos)
    ProcessedTexcoords = 1,  // 2 floats (dstTc)
    ProcessedColors = 2,     // 4 floats (dstCol)
    WorldPositions = 3,      // 4 floats; also the acceleration-structure input
    WorldNormals = 4,        // 4 floats (dstNorm)
    WorldVelocities = 5,     // 4 floats (dstVel)
    TestedFaceIndices = 6,   // u32 (dstFaceIndices)
    Count = 7
};

// The workload's draw data as separate flat arrays, each uploaded as one contiguous element
// range into one typed buffer. Per-vertex arrays get an entry (or a fixed number of scalars)
// for every vertex; the vertex count is the length of worldIndices.
struct DrawData {
    std::vector<float> positions;           // 3 per vertex
    std::vector<float> velocities;          // 3 per vertex
    std::vector<float> texcoords;           // 2 per vertex (s, t)
    std::vector<float> texcoordVelocities;  // 2 per vertex
    std::vector<uint8_t> normalColors;      // 4 per vertex: r, g, b, a or nx, ny, nz, a
    std::vector<uint16_t> viewProjIndices;
    std::vector<uint16_t> worldIndices;
    std::vector<uint16_t> fogIndices;    // 0 no fog, else fog record + 1
    std::vector<uint16_t> lightIndices;  // first light of the vertex's set
    std::vector<uint8_t> lightCounts;    // 0 unlit
    std::vector<uint16_t> lookAtIndices;
    std::vector<uint32_t> faceIndices;            // 3 per triangle
    std::vector<uint32_t> modifyPositions;        // pairs: vertex index << 1 | z flag, raw value
    std::vector<float> transformedPositions;      // 4 per vertex (inspector)
    std::vector<float> screenPositions;           // 4 per vertex: x, y, z, 0 (inspector)
    std::vector<RDPParams> rdpParams;             // per draw call
    std::vector<DrawCallMaterial> callMaterials;  // per draw call
    std::vector<RenderParams> renderParams;       // per draw call
    std::vector<float4x4> viewTransforms;         // per projection entry
    std::vector<float4x4> projTransforms;
    std::vector<float4x4> viewProjTransforms;
    // Working copies the workload thread makes of the three arrays above (the frame's, then the
    // previous frame's) and adjusts per projection; empty while the workload is filled.
    std::vector<float4x4> frameViewTransforms;
    std::vector<float4x4> frameProjTransforms;
    std::vector<float4x4> frameViewProjTransforms;
    std::vector<float4x4> prevFrameViewTransforms;
    std::vector<float4x4> prevFrameProjTransforms;
    std::vector<float4x4> prevFrameViewProjTransforms;
    std::vector<float4x4> worldTransforms;
    // Derived by the workload thread from worldTransforms for its world-space pass.
    std::vector<float4x4> frameWorldTransforms;
    std::vector<float4x4> prevFrameWorldTransforms;
    std::vector<float4x4> frameInvTWorldTransforms;
    std::vector<RDPTile> rdpTiles;       // per call tile
    std::vector<RDPTile> frameRdpTiles;  // the workload thread's interpolated copy
    std::vector<GPUTile> gpuTiles;       // written by the workload thread, one per call tile
    std::vector<DrawCallTile> callTiles;
    std::vector<RSPViewport> rspViewports;    // per projection entry
    std::vector<int16_t> viewportClipRatios;  // 4 per projection entry
    std::vector<uint16_t> viewportOrigins;    // per projection entry
    std::vector<RSPFog> rspFogs;
    std::vector<RSPLight> rspLights;
    std::vector<RSPLookAt> rspLookAts;
    std::vector<RSPLookAt> frameLookAts;  // the workload thread's interpolated copy
    std::vector<RDPLoadOperation> loadOperations;
    std::vector<float> trianglePositions;  // 4 per vertex of directly drawn triangles and rectangles
    std::vector<float> triangleTexcoords;  // 2 per vertex
    std::vector<float> triangleColors;     // 4 per vertex
    std::vector<TransformGroup> transformGroups;
    std::vector<int32_t> worldTransformGroupIndices;     // per world transform
    std::vector<int32_t> viewProjTransformGroupIndices;  // per projection entry
    std::vector<uint32_t> worldSegmentedAddresses;       // per world transform
    std::vector<uint32_t> worldAddresses;
    std::vector<int32_t> worldFirstVertices;
    std::array<UploadRange, static_cast<size_t>(UploadArray::Count)> uploadRanges{};
    std::array<DrawDataBuffer, static_cast<size_t>(DrawDataBufferIndex::Count)> buffers;
    std::array<OutputBuffer, static_cast<size_t>(OutputBufferIndex::Count)> outputBuffers;

    UploadRange& uploadRange(UploadArray array) {
        return uploadRanges[static_cast<size_t>(array)];
    }
    DrawDataBuffer& buffer(DrawDataBufferIndex index) {
        return buffers[static_cast<size_t>(index)];
    }
    OutputBuffer& outputBuffer(OutputBufferIndex index) {
        return outputBuffers[static_cast<size_t>(index)];
    }
    // The current element count of each uploadable array, in range order.
    std::array<uint64_t, static_cast<size_t>(UploadArray::Count)> uploadArrayLengths() const;
};

// The draw calls of one S2DEX background command that the framebuffer fast path served.
struct FastPathGroup {
    int32_t pairIndex = 0;
    int32_t projectionIndex = 0;
    int32_t callIndex = 0;
    int32_t callCount = 0;
    uint64_t sourceHash = 0;
};

// A draw call of a workload named by framebuffer pair, projection and call index.
struct DrawCallIndices {
    uint32_t pairIndex = 0;
    uint32_t projectionIndex = 0;
    uint32_t callIndex = 0;

    auto operator<=>(const DrawCallIndices&) const = default;
};

struct Workload {
    uint64_t id = 0;  // the State's full-sync counter when the workload began
    DrawData drawData;
    std::vector<FramebufferPair> framebufferPairs;  // entries beyond framebufferPairCount kept for reuse
    std::vector<WorkloadWarning> warnings;
    std::vector<FastPathGroup> s2dCommands;
    std::vector<LightRecord> lights;  // gathered at full sync for the whole workload
    uint32_t framebufferPairCount = 0;
    uint32_t closedPairCount = 0;
    uint32_t drawCallCounter = 0;  // next draw-call id
    FramebufferChangePool changePool;
    RAMCopyList ramCopies;
    uint32_t refreshRate = 0;  // game frame rate stamped at full sync
    uint2 viFramebufferSize;
    DrawCallIndices debuggerSelection;
    uint32_t debuggerView = 0;
    DebuggerCamera debuggerCamera;
    // The workload thread's: transform group id to world-transform index.
    std::multimap<int32_t, uint32_t> transformIdMap;
    // RDRAM matrix address to its index in worldTransformGroupIndices or viewProjTransformGroupIndices.
    std::multimap<uint32_t, uint32_t> transformAddressMap;
    uint64_t handoffId = 0;  // the id waiters wait on for this workload
    uint64_t presentCounter = 0;
    bool paused = false;
    // Where a paused repeat is drawn between the previous game frame (0) and this one (1).
    float interpolationWeight = 1.0f;
    uint32_t testedIndexCount = 0;  // face indices routed through the vertex depth test
    float renderScale = 1.0f;
    float4 texcoordWrap;
    // Whether a failed output-buffer creation was already reported for this slot.
    bool outputBufferFailureReported = false;

    // Clears everything for a new use; capacities of arrays and buffers are kept.
    void reset();
    // reset, then id = the State's full-sync counter.
    void begin(uint64_t newId);
    // Empties the draw data and pushes the defaults: index 0 of every transform array is the
    // identity with the default group and the default viewport.
    void resetDrawData();
    void resetUploadRanges();
    // Opens a framebuffer pair with these images, or takes the last one again when it is still
    // empty; true when a pair was appended.
    bool addFramebufferPair(uint32_t colorAddress, uint8_t colorFormat, uint8_t colorSiz, uint16_t colorWidth,
                            uint32_t depthAddress);
    // The last pair in use; 0 when there is none.
    uint32_t currentFramebufferPairIndex() const;
    // Each range ends at its array's current length.
    void updateUploadRanges();
    // Each range starts at its end: a later upload sends only what was appended since.
    void commitUploadRanges();
    // Submits the 23 draw-data arrays to the uploader (the first submission of a full sync).
    // The worker gives the device the uploader creates buffers on.
    void uploadDrawData(RenderWorker& worker, BufferUploader& uploader);
    // Submits viewProjTransforms and worldTransforms to their buffers (the second submission).
    void uploadTransforms(RenderWorker& worker, BufferUploader& uploader);
    // Makes the output buffer hold at least size bytes: 1.5 times the need rounded up to 256
    // bytes, created with flags plus storage and shader-write access. A failed creation is
    // reported once per workload slot and leaves the buffer absent with capacity 0.
    void ensureOutputBuffer(vantle::RenderDevice& device, OutputBuffer& output, uint64_t size, uint32_t flags);
    // Sizes the seven output buffers for the workload's vertices and tested face indices.
    void ensureOutputBuffers(vantle::RenderDevice& device);
    // Used bytes of the signal-processor pass's outputs (0 to 2) = 0.
    void resetUploadRangesA();
    // Used bytes of the world-space pass's outputs (3 to 5) = 0.
    void resetUploadRangesB();
};

}  // namespace Ulvo
