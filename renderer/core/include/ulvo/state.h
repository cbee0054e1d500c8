#pragma once
// The renderer's model of one running console. The State owns the high-level signal processor
// (RSP) and display processor (RDP), tracks the game's framebuffers, turns what the command
// decoders feed it into draw calls of the current workload, hands each finished workload to the
// workload thread at the display processor's full sync, decides at every video tick what is
// presented, and raises the console's display-processor and signal-processor interrupts.
//
// There is exactly one State, made by the Application right after the Interpreter. Every
// operation runs on the thread that processes display lists and video ticks (the runtime's Gfx
// Thread); what other threads see of it travels through the workload and present queues.
//
// Console memory is reached only through its window's range check: the decoders through
// rdramPointer, which refuses any range that leaves console memory, the framebuffer manager
// through the window itself.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "ulvo/debugger_state.h"
#include "ulvo/draw_attributes.h"
#include "ulvo/draw_call.h"
#include "ulvo/draw_call_presets.h"
#include "ulvo/framebuffer_change_pool.h"
#include "ulvo/framebuffer_operation.h"
#include "ulvo/framebuffer_storage.h"
#include "ulvo/material_presets.h"
#include "ulvo/preset_scene.h"
#include "ulvo/profiling_timer.h"
#include "ulvo/rdp.h"
#include "ulvo/rdram_window.h"
#include "ulvo/render_target.h"
#include "ulvo/render_target_manager.h"
#include "ulvo/rsp.h"
#include "ulvo/shader_library.h"
#include "ulvo/shader_library_passes.h"
#include "ulvo/state_subsystems.h"
#include "ulvo/texture_manager.h"
#include "ulvo/user_configuration.h"
#include "ulvo/vector_math.h"
#include "ulvo/vi.h"
#include "ulvo/workload.h"

namespace Ulvo {

class Application;
class ApplicationWindow;
class Interpreter;
class RasterShaderCache;
class SharedResources;
class TextureCache;

// A framebuffer pair's images as render to RAM draws and writes them back.
struct FramebufferPairTargets {
    Framebuffer* color = nullptr;
    uint32_t colorRows = 0;   // rows the pair's colour area reaches
    uint32_t colorWidth = 0;  // pixels of each row drawn
    uint32_t colorFirstRow = 0;
    uint32_t colorEndRow = 0;      // exclusive; within the image and console memory
    Framebuffer* depth = nullptr;  // null when the pair neither reads nor writes depth
    uint32_t depthWidth = 0;       // 0 when the pair has no depth area
    uint32_t depthFirstRow = 0;
    uint32_t depthEndRow = 0;
    RenderTarget* colorTarget = nullptr;
    RenderTarget* depthTarget = nullptr;
};

// What one render-to-RAM full sync carries from batch to batch.
struct RenderToRAMBatch {
    struct Growth {
        RenderTarget* target = nullptr;
        uint32_t width = 0;
        uint32_t height = 0;
    };

    uint32_t firstUnrendered = 0;
    uint32_t loadCursor = 0;  // load replay's cursors
    uint32_t tileCursor = 0;
    uint32_t scaledTiles = 0;  // call tiles whose GPU tiles are filled
    bool first = true;         // the first batch records the draw-data uploads and the vertex pass
    std::vector<Growth> growth;
    ResizedTargets resized;  // grown by framebuffer operations' preparation
};

class State {
public:
    // The host's interrupt check, called after an interrupt bit was raised.
    using CheckInterrupts = void (*)();

    // The objects the State shares with the Application, none owned, in the order setup takes
    // them. Later operations name them by role.
    struct Shared {
        Application* application = nullptr;
        ApplicationWindow* appWindow = nullptr;
        Interpreter* interpreter = nullptr;
        vantle::RenderDevice* device = nullptr;
        vantle::RenderSwapChain* swapChain = nullptr;
        RenderWorker* framebufferGraphicsWorker = nullptr;  // "Framebuffer Graphics"
        ShaderLibrary* shaderLibrary = nullptr;
        std::array<BufferUploader*, 3> bufferUploaders{};
        WorkloadRing* workloadQueue = nullptr;
        PresentRing* presentQueue = nullptr;
        SharedResources* sharedResources = nullptr;
        RasterShaderCache* rasterShaderCache = nullptr;
        TextureCache* textureCache = nullptr;
        EmulatorConfiguration* emulatorConfig = nullptr;
        EnhancementConfiguration* enhancementConfig = nullptr;
        UserConfiguration* userConfig = nullptr;
        ProfilingTimer* displayListTimer = nullptr;  // the Application's, between display lists
        ProfilingTimer* updateScreenTimer = nullptr;
        UserConfiguration::GraphicsAPI graphicsAPI = UserConfiguration::GraphicsAPI::Automatic;
    };

    static constexpr uint32_t allAttributesChanged = 0x0FFFFFFF;
    static constexpr float4 defaultTexcoordWrap{8092.0f, 8092.0f, 0.0f, 0.0f};  // 8092, not 8192
    static constexpr uint16_t noRefreshRateOverride = 0xFFFF;
    static constexpr uint8_t noRenderToRAMOverride = 0xFF;
    static constexpr uint32_t dpInterruptBit = 0x20;
    static constexpr uint32_t spInterruptBit = 0x01;

    // Builds the members, creates the RSP and the RDP, and resets both with the draw snapshot.
    // `rdram` is console memory; `miIntr` the console's MI interrupt register. `subsystems`
    // makes the members other subsystems provide (tests pass fakes).
    State(RDRAMWindow rdram, uint32_t* miIntr, CheckInterrupts checkInterrupts,
          std::unique_ptr<StateSubsystems> subsystems = createStateSubsystems());
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // Members go in reverse order, the RDP and the RSP last.
    ~State();

    // Stores the shared objects; creates the vertex pass for the device, the pair recorder for
    // the "Framebuffer Graphics" worker and the framebuffer storage for the device, each replacing
    // a previous one; gives the render targets the multisampling of the user configuration's
    // sample count on this device and the shader library's colour precision; then takes the
    // sample-count exponent from them.
    void setup(const Shared& sharedObjects);
    // After the antialiasing setting changed: every render target and cached framebuffer is
    // dropped, the new multisampling stored, the depth fallback and the pair recorder's dummy
    // targets released (they are made again on demand) and the exponent recomputed.
    void updateMultisampling();
    // sampleCountExponent = log2 of the render targets' sample count; a count other than 1, 2,
    // 4 or 8 keeps the previous value.
    void updateSampleCountExponent();

    // The MI interrupt bits: each ORs its bit into the register, then calls checkInterrupts.
    void raiseDPInterrupt();
    void raiseSPInterrupt();

    // Called by the Interpreter at the start of every display list and raw command list, after
    // it stored displayListAddress and counted the list. While ramCheckPending is set, the
    // tracked framebuffers are copied and checked in console memory and the changed ones
    // uploaded, in one recording on the "Framebuffer Graphics" worker that has finished on the
    // GPU when this returns.
    void beginDisplayList();

    // The host address of console memory [offset, offset + length), or null when the range
    // leaves console memory; the caller then skips its command. The first refusal of each
    // display list prints one line.
    uint8_t* rdramPointer(uint32_t offset, uint32_t length);

    // The display-list call stack: push stores the calling command's host pointer; pop returns
    // the last one, or null (which ends the list) when the stack is empty.
    void pushReturnAddress(const uint8_t* command);
    const uint8_t* popReturnAddress();

    // The interpreter's extended opcode (0 leaves the extension off); disable sets it to 0.
    void enableExtendedGBI(uint8_t opcode);
    void disableExtendedGBI();

    // The display processor's full sync (G_RDPFULLSYNC): closes the frame's drawing, checks its
    // tiles, finalises every draw call (shader flags, raster-shader requests, per-call
    // parameters), uploads the draw data, replays the texture loads, attaches materials and
    // lights, stamps the workload and hands it to the workload thread; in Present Early mode it
    // presents the framebuffer the frame finished at once. Then the next workload begins and the
    // extended display-list state returns to its defaults. With render to RAM on, the frame is
    // rendered and its drawn rows written back into console memory before this returns.
    void fullSync();
    // At every video tick (forced false) and from the full sync in Present Early mode (forced
    // true): whether the window shows a new picture, and which. A change of the VI registers, a
    // CPU write into the displayed framebuffer or `forced` makes a present request; unforced
    // ticks keep the VI history (frame-rate detection) up to date. While the debugger is paused
    // every unforced tick presents the last workload again.
    void updateScreen(const VI& vi, bool forced);
    // The workload's hand-off id (workloadCounter after an increment), the present counter, the
    // debugger's camera, selection and view, and the paused flag.
    void stampWorkload(Workload& workload, bool paused);
    // The workload's lights (the enabled lights of the enabled light presets, in name order) and
    // every draw call's material: the defaults (decal and no-depth variants from the call's
    // other mode), then the matching presets' attributes in match order, attaching the lights of
    // a preset's light preset at the call's world position.
    void applyMaterials(Workload& workload);
    // The developer inspector's frame for the inspected workload; nothing without an inspector.
    void inspect();

    // Rendering to console memory (the full sync's textures-and-rendering step when render to
    // RAM is on). Every pair's targets are prepared and grown first; then the pairs are rendered
    // in batches on the "Framebuffer Graphics" worker, a batch ending before a pair that must
    // see what the earlier ones wrote back (needsSync; every pair when the emulator
    // configuration's framebufferCopyWithGPU is off), with each pair's loads replayed after the
    // batch before it was written back. Leaves the texture cache locked once more: the full
    // sync releases it.
    void renderFramebufferPairsToRAM(Workload& workload);
    // Renders pairs [firstUnrendered, end) of the batch as one recording, waits for the GPU and
    // writes the drawn colour and depth rows back into console memory; firstUnrendered = end.
    void renderFramebufferPairsNow(Workload& workload, uint32_t end);
    // False when the pair's colour draw area is empty, or reaches no row or no pixel of its
    // image. Otherwise fills `targets` with the
    // pair's colour framebuffer (and depth framebuffer when the pair reads or writes depth),
    // their drawn widths and row ranges; the render targets stay null. Rows that would leave
    // console memory are left out, with one line.
    bool prepareFramebufferPairTargets(Workload& workload, uint32_t pairIndex, FramebufferPairTargets& targets);
    // Grows every collected target to its needed size and drops the cached framebuffers of each
    // target that grew (here or in a framebuffer operation's preparation); the collections are
    // emptied.
    void resizeRenderTargets();

    // changedAttributes gains bit id & 31.
    void markAttributeChanged(uint32_t id);

    // The workload at the workload queue's write cursor: the one being filled.
    Workload& currentWorkload();

    // Draw calls. A draw call is the run of triangles added to the draw snapshot since the last
    // flush; the snapshot holds the drawing state they share. The triangle and rectangle adders
    // call flushIfChanged and, when it flushed, updateDrawSnapshot, before adding triangles.
    //
    // Closes the pending triangles as one draw call appended to the last projection of the
    // current framebuffer pair, gathers the lights it used into that projection, counts its
    // indices for the vertex depth test and clears the snapshot's per-call counts. Nothing
    // happens without triangles.
    void flush();
    // When any draw attribute changed since the last snapshot update: flush, and true.
    bool flushIfChanged();
    // Copies the changed attributes from the RSP and RDP into the snapshot; when the texture,
    // combiner or other mode changed, appends the tile records of the call's tiles to the
    // workload and notes the TMEM loads recorded since the previous such update. Clears
    // changedAttributes.
    void updateDrawSnapshot();
    // Closes the current framebuffer pair of the current workload, giving the reason; a pair
    // already closed stays as it is. The framebuffers it drew into learn their drawn extent,
    // dither counts and modification stamp, and pass their change flags on to the pair as
    // hazards. Both RDP image flags are set, so the next draw opens a new pair.
    void endFramebufferPair(FramebufferPairEndReason reason);
    // Moves pendingOperations to the end of the pair's startOperations and pendingRamAddresses
    // to the end of its ramAddresses.
    void moveInstructions(FramebufferPair& pair);
    // The draw calls of one S2DEX background command served by the framebuffer fast path are
    // recorded as one group for the inspector: a new source hash flushes and starts counting.
    void setFastPathSource(uint64_t sourceHash);
    // Flushes, appends the group to the workload's s2dCommands when it holds draw calls, and
    // ends it. Nothing happens without a source.
    void endFastPathGroup();

    // Load replay, run at full sync for each framebuffer pair in order: for every draw call of
    // the pair (projections in order), first the recorded TMEM loads up to the end of the call's
    // load range are copied into the RDP's TMEM, in recording order (loads recorded between two
    // calls' ranges too), each stored in the RDP's loadOperations at its TMEM start word; then
    // the call's tiles up to the end of its tile range are resolved. The cursors index the
    // workload's loadOperations and callTiles; they start at 0 at each full sync and carry over
    // from one pair to the next. Ranges reaching past the workload's lists stop at their end.
    void replayLoads(Workload& workload, FramebufferPair& pair, uint32_t& loadCursor, uint32_t& tileCursor);
    // Gives call tile `tileIndex` its texture; a tile not used is left alone.
    //   - Sampled from TMEM: the hash of the TMEM bytes it samples (queued for upload once), of
    //     the whole raw TMEM when it samples beyond what TMEM holds, or the replacement hash it
    //     already carries (recorded without bytes).
    //   - Sampled from a framebuffer copy that must be converted into the tile's pixel size and
    //     format: the id of a reinterpretation of the copy, asked for once per workload and
    //     request (source copy, both formats, the ULS fix of stepping texture rectangles and the
    //     palette's hash) through a ReinterpretTile operation at the start of `pair`.
    //   - Sampled from a framebuffer copy as it is: unchanged.
    void resolveTile(Workload& workload, uint32_t tileIndex, FramebufferPair& pair, const DrawCall& call);

    // The extended display-list commands' values, each a plain store. setTexcoordWrap takes
    // 10.2 values and stores a quarter of each in the first two floats.
    void setRenderScale(float scale);
    void setExtendedRDRAM(bool enabled);
    void setRefreshRateOverride(uint16_t rate);
    void setRenderToRAMOverride(uint8_t renderToRAM);
    void setTexcoordWrap(int16_t x, int16_t y);

    // The per-game defaults: the draw snapshot, the display-list bookkeeping, ramCheckPending,
    // and both processors' resets. The counters keep growing.
    void reset();
    // The draw snapshot and changedAttributes only.
    void resetDrawSnapshot();
    // The extended fields and the processors' extended state.
    void resetExtended();

    RDRAMWindow rdram;  // console memory
    uint32_t* miIntr;   // the console's MI interrupt register, lent by the host
    CheckInterrupts checkInterrupts;
    uint32_t rdpHalf1 = 0;  // word of the last G_RDPHALF_1
    uint32_t rdpHalf2 = 0;  // word of the last G_RDPHALF_2
    std::unique_ptr<RSP> rsp;
    std::unique_ptr<RDP> rdp;
    std::unique_ptr<StateSubsystems> subsystems;
    // Framebuffers by console address with their RAM hashes.
    std::unique_ptr<FramebufferTracking> framebufferManager;
    FramebufferChangePool changePool;  // change textures of the render-to-RAM path
    std::unique_ptr<PairRecorder> framebufferRenderer;
    RenderTargetManager renderTargets;  // of the render-to-RAM path
    std::unique_ptr<RenderFramebufferStorage> framebufferStorage;
    std::unique_ptr<VertexProcessor> rspProcessor;
    std::unique_ptr<RasterShaderRequests> shaderRequests;  // made by setup from the shared cache
    std::unique_ptr<StateInspector> inspector;             // installed by the owner; none: inspect does nothing
    uint64_t submissionCounter = 0;                        // one per full sync; stamps workloads and ages textures
    std::vector<uint64_t> evictedHashes;
    // The depth target of render-to-RAM pairs without a depth image.
    std::unique_ptr<RenderTarget> depthTargetFallback;
    DrawCall drawSnapshot;  // the state the next flushed draw call takes
    DrawAttributeMask changedAttributes;
    FastPathGroup fastPathGroup;
    bool lightsActive = false;
    std::vector<FramebufferOperation> pendingOperations;  // until the current pair is closed
    std::vector<uint32_t> pendingRamAddresses;            // framebuffers set aside for a rebuild
    std::vector<const uint8_t*> returnStack;
    std::vector<uint32_t> changedFramebuffers;  // scratch
    uint32_t displayListAddress = 0;
    uint64_t displayListCounter = 0;
    bool ramCheckPending = true;
    uint32_t inspectedWorkloadIndex = 0;
    VI lastVI;
    uint64_t lastDisplayedRamHash = 0;
    int32_t ticksSinceVIChange = 0;
    VIHistory viHistory;
    ProfilingTimer displayListTimer{120};
    ProfilingTimer updateScreenTimer{120};
    ProfilingTimer viChangedTimer{120};
    std::filesystem::path textureDumpPath;  // empty: no texture dumps
    TextureManager textureManager;          // the texture hashes sent to the texture cache
    bool userConfigSaveRequested = false;
    uint64_t workloadCounter = 0;
    uint64_t presentCounter = 0;
    uint32_t readbackSeed = 0;     // dither seed of render-to-RAM read-backs; never reset
    RenderToRAMBatch renderBatch;  // of the render-to-RAM full sync in progress
    DebuggerState debugger;
    DrawCallLibrary drawCallPresets;
    MaterialLibrary materialPresets;
    LightLibrary lightPresets;
    SceneLibrary scenePresets;  // kept for their panel; drawing never reads them
    int32_t sampleCountExponent = 0;
    Shared shared;
    // The framebuffer code's view of the shared shader library, made by setup.
    std::unique_ptr<ShaderLibraryPasses> shaderPasses;
    float4 texcoordWrap = defaultTexcoordWrap;
    uint16_t refreshRateOverride = noRefreshRateOverride;
    uint8_t renderToRAMOverride = noRenderToRAMOverride;  // 0 off, other on
    bool indexCountingActive = false;
    float renderScale = 1.0f;
    // Extended addressing: segmented addresses with bit 31 set are RDRAM offsets (address -
    // 0x80000000) instead of being masked to 24 bits.
    bool extendedRDRAM = false;

private:
    // The multisampling of the user configuration's sample count on the render device.
    vantle::RenderMultisampling configuredMultisampling();
    // flush: the RSP lights of the call go into the projection's light estimate.
    void accumulateLights(Projection& projection);
    void countTestedIndices(Workload& workload);
    // endFramebufferPair: the framebuffer's change flags as a hazard, then cleared.
    static bool takeHazard(Framebuffer& framebuffer);
    // The pair's draw into `width` pixels of each of the framebuffer's rows, stamped `stamp`.
    void recordFramebufferDraw(Framebuffer& framebuffer, uint32_t address, uint32_t width, uint8_t fmt, uint64_t stamp);
    // updateDrawSnapshot's steps.
    void copyChangedAttributes();
    uint32_t sampledTileCount() const;
    void appendTileRecords(Workload& workload, uint32_t count);
    void fillTileRecord(Workload& workload, uint32_t tile, RDPTile& record, DrawCallTile& callTile);
    void updateLoadRange(Workload& workload);
    void reportRefusedRange(uint32_t offset, uint32_t length);
    // fullSync's steps.
    void closeFrameDrawing(Workload& workload);
    void checkTiles(Workload& workload, bool developerMode);
    void finaliseDrawCalls(Workload& workload, bool developerMode);
    uint32_t shaderFlags(Workload& workload, FramebufferPair& pair, ProjectionType type, const DrawCall& call) const;
    void uploadDrawData(Workload& workload, bool renderToRAM);
    void replayAndCopy(Workload& workload);
    // renderFramebufferPairsToRAM's and renderFramebufferPairsNow's steps.
    void prepareRenderTargets(Workload& workload);
    void collectGrowth(RenderTarget& target, Framebuffer& framebuffer, uint32_t width, uint32_t height);
    void beginRenderBatch(Workload& workload);
    void uploadBatchTiles(Workload& workload, std::vector<BufferUploader*>& uploaders);
    bool bringInImage(Workload& workload, uint32_t pairIndex, Framebuffer& framebuffer, RenderTarget& target,
                      bool hazard, int32_t kind, uint32_t imageWidth, uint8_t imageFmt);
    void recordPairReadback(Workload& workload, uint32_t pairIndex, const FramebufferPairTargets& targets,
                            bool depthRowsDrawn, int32_t depthLastWrite);
    uint32_t rowsInsideConsoleMemory(uint32_t address, uint32_t height, uint32_t rowBytes) const;
    void reportRowsOutsideConsoleMemory(uint32_t address);
    bool rowsOutsideReported_ = false;
    void presentEarly(Workload& workload);
    bool presentEarlyActive() const;
    // updateScreen's steps.
    void representPaused();
    bool uploadDisplayedChanges(PresentRequest& request, uint32_t address, uint2 size, uint8_t siz);
    bool copyDisplayedBytes(PresentRequest& request, uint32_t address, uint2 size, uint8_t siz);
    void fillRequestIds(PresentRequest& request, bool repeat);
    // applyMaterials' steps.
    void attachPresetLights(Workload& workload, const DrawCall& call, const PresetMaterial& material);
    // resolveTile's parts.
    void uploadTileTexture(DrawCallTile& tile);
    uint64_t uploadPalette(const DrawCallTile& tile);
    uint64_t reinterpretationId(const DrawCallTile& tile, FramebufferPair& pair, const DrawCall& call);

    bool refusedRangeReported_ = false;  // in the current display list
};

}  // namespace Ulvo
