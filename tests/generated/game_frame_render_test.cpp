// A frame of the game's own display list, written by the game's routines, run through the
// renderer's F3DEX2 decoders: the frame start's colour and depth clears become framebuffer pairs
// of their own, and a view change with a perspective projection followed by a call of a
// two-triangle model list becomes one draw call of that projection. An empty frame, closed by
// the game's frame end, runs through the full sync and is handed over as the first workload.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "display_list_fixture.h"
#include "generated/routines.h"
#include "rendering/display_list.h"
#include "support/recording_render_backend.h"
#include "ulvo/buffer_uploader.h"
#include "ulvo/framebuffer_manager_tracking.h"
#include "ulvo/gbi_database.h"
#include "ulvo/interpreter.h"
#include "ulvo/shader_library.h"
#include "ulvo/state.h"
#include "ulvo/texture_cache.h"

namespace game_frame_render_test {

namespace {

using namespace generated_test;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
namespace rendering = generated::rendering;

constexpr uint32_t view = 0x80250000;
constexpr uint32_t model_list = 0x80500000;
constexpr uint32_t model_list_head = 0x805000F0;  // the model writer's own write pointer
constexpr uint32_t model_vertices = 0x80500100;
constexpr uint32_t microcode_text = 0x80680000;
constexpr uint32_t microcode_data = 0x80690000;
constexpr uint32_t microcode_segment_size = 0x100;
constexpr uint64_t renderer_memory_size = 8u << 20;

void noInterruptCheck() {}

// The workload queue's four slots, the first being filled; a hand-over moves the write cursor on
// and keeps the id. No thread takes them: a wait returns at once, and no frame is paused.
class HandOverRing final : public Ulvo::WorkloadRing {
public:
    uint32_t writeCursor() const override {
        return cursor;
    }
    Ulvo::Workload& workload(uint32_t index) override {
        return workloads[index];
    }
    void advanceToNextWorkload() override {
        handed_over.push_back(workloads[cursor].handoffId);
        cursor = (cursor + 1) % 4;
    }
    uint32_t previousWorkloadIndex() const override {
        return (cursor + 3) % 4;
    }
    void submitWorkload() override {
        ADD_FAILURE() << "no frame is paused";
    }
    void waitForWorkloadId(uint64_t) override {}
    void waitForIdle() override {}
    std::array<Ulvo::Workload, 4> workloads;
    uint32_t cursor = 0;
    std::vector<uint64_t> handed_over;
};

// The renderer's own framebuffer manager; the shader requests counted, the other members inert.
class FrameSubsystems final : public Ulvo::StateSubsystems {
public:
    class Requests final : public Ulvo::RasterShaderRequests {
    public:
        explicit Requests(FrameSubsystems& owner) : owner_(owner) {}
        void submit(const Ulvo::ShaderDescription&) override {
            owner_.shader_requests += 1;
        }
        void waitForPipelineCreation() override {
            owner_.pipeline_waits += 1;
        }

    private:
        FrameSubsystems& owner_;
    };
    class Inert final : public Ulvo::VertexProcessor, public Ulvo::PairRecorder {
    public:
        void updateDrawData(Ulvo::RenderWorker&, Ulvo::Workload&, float, float) override {
            ADD_FAILURE() << "no frame renders to RAM";
        }
        const Ulvo::RSPProcessor* vertexPass() const override {
            return nullptr;
        }
        void releaseDummyTargets() override {}
        void createDummyTargets(Ulvo::RenderWorker&, float, const vantle::RenderMultisampling&) override {
            ADD_FAILURE() << "no frame renders to RAM";
        }
        void prepareFramebufferPair(const Ulvo::FramebufferPairRequest&) override {}
        void snapshotTextureCache(Ulvo::TextureCache&) override {}
        void updateTileScales(std::span<const Ulvo::DrawCallTile>, std::span<Ulvo::GPUTile>, uint32_t,
                              Ulvo::FramebufferManager&, Ulvo::TextureCache&, uint64_t) override {}
        void uploadDrawData(Ulvo::RenderWorker&, Ulvo::DrawData&) override {}
        void recordUploads(Ulvo::RenderWorker&, std::span<Ulvo::BufferUploader* const>, const Ulvo::RSPProcessor*,
                           const Ulvo::DrawData&) override {}
        void recordFramebufferPair(Ulvo::RenderWorker&, uint32_t) override {}
        void waitForUploaders() override {}
        void advanceSubmission() override {}
    };

    std::unique_ptr<Ulvo::FramebufferTracking> createFramebufferManager() override {
        return std::make_unique<Ulvo::FramebufferManagerTracking>();
    }
    std::unique_ptr<Ulvo::VertexProcessor> createRSPProcessor(vantle::RenderDevice&) override {
        return std::make_unique<Inert>();
    }
    std::unique_ptr<Ulvo::PairRecorder> createFramebufferRenderer(Ulvo::RenderWorker&,
                                                                  Ulvo::UserConfiguration::GraphicsAPI,
                                                                  const Ulvo::ShaderLibrary&) override {
        return std::make_unique<Inert>();
    }
    std::unique_ptr<Ulvo::RasterShaderRequests> createShaderRequests(Ulvo::RasterShaderCache*) override {
        return std::make_unique<Requests>(*this);
    }
    int shader_requests = 0;
    int pipeline_waits = 0;
};

class GameFrameRender : public DisplayListTest {
protected:
    void SetUp() override {
        DisplayListTest::SetUp();
        store_f32(rdram, 0x80097CC0, 1.0f);  // the view scissor's scale
        set_up_view();
        write_model_list();
        write_microcode();
    }

    // A full-screen view of framebuffer 0: the library's perspective projection, an identity view
    // matrix and the viewport the game's routine makes for the screen.
    void set_up_view() {
        const int16_t rect[4] = {0, 0, 320, 240};
        for (uint32_t n = 0; n < 4; ++n) {
            store_u16(rdram, view + 0x388 + 2 * n, static_cast<uint16_t>(rect[n]));
        }
        {
            recomp::StackFrame frame(rdram, &ctx, 0x20);
            frame.call(func_800864F0, view + 0x110, view + 0x3B8, 45.0f, 320.0f / 240.0f, 10.0f, 5000.0f, 1.0f);
        }
        for (uint32_t k = 0; k < 16; ++k) {
            store_u16(rdram, view + 0x250 + 2 * k, k % 5 == 0 ? 1 : 0);  // integer halves
            store_u16(rdram, view + 0x250 + 32 + 2 * k, 0);              // fraction halves
        }
        call(func_8002EA58, {view + 0x368, 0, 0, 320, 240});
    }

    // Four vertices in front of the camera and a list that loads them and draws two triangles,
    // written through the game's command writer at a pointer of the model's own.
    void write_model_list() {
        const int16_t corners[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t record = model_vertices + 16 * i;
            store_u16(rdram, record, static_cast<uint16_t>(corners[i][0]));
            store_u16(rdram, record + 2, static_cast<uint16_t>(corners[i][1]));
            store_u16(rdram, record + 4, static_cast<uint16_t>(-100));
            store_u32(rdram, record + 12, 0xFFFFFFFF);
        }
        store_u32(rdram, model_list_head, model_list);
        rendering::append_command_at(rdram, model_list_head, 0x01004008, rendering::physical(model_vertices));
        rendering::append_command_at(rdram, model_list_head, 0x06000204, 0x00000406);
        rendering::append_command_at(rdram, model_list_head, rendering::gbi::end_display_list, 0);
    }

    // A microcode the test database knows as an F3DEX2 build.
    void write_microcode() {
        for (uint32_t i = 0; i < microcode_segment_size / 4; ++i) {
            store_u32(rdram, microcode_text + 4 * i, 0x9E3779B9u * (i + 1));
            store_u32(rdram, microcode_data + 4 * i, 0x85EBCA6Bu * (i + 3));
        }
    }
    uint64_t digest(uint32_t address) {
        return XXH3_64bits(rdram + (address - 0x80000000u), microcode_segment_size);
    }

    // The renderer's State and interpreter over console memory, the decoder of the test
    // microcode detected as for a new task, then the frame's main list.
    void render_main_list() {
        state =
            std::make_unique<Ulvo::State>(Ulvo::RDRAMWindow(rdram, renderer_memory_size), &mi_intr, noInterruptCheck);
        Ulvo::GBIDatabase database({{microcode_segment_size, digest(microcode_text), {&build}}},
                                   {{microcode_segment_size, digest(microcode_data), {&build}}});
        Ulvo::Interpreter interpreter(database);
        interpreter.setup(state.get());
        state->shared.interpreter = &interpreter;
        state->shared.workloadQueue = &ring;
        state->shared.userConfig = &user_config;
        state->shared.emulatorConfig = &emulator_config;
        state->shared.enhancementConfig = &enhancement_config;
        state->ramCheckPending = false;  // no framebuffer of an earlier frame to check
        state->currentWorkload().begin(1);

        const uint32_t list = recomp::load_u32(rdram, frame_globals::display_list_start);
        interpreter.loadUCodeGBI(microcode_text, microcode_data, true);
        interpreter.processDisplayList(list - 0x80000000u, rdram + (list - 0x80000000u));
        // The full sync would close the pending draw call.
        state->flush();
        state->shared.interpreter = nullptr;
    }

    Ulvo::Workload& workload() {
        return ring.workloads[0];
    }

    const Ulvo::GBIInstance build{"test F3DEX2", Ulvo::GBIFamily::F3DEX2, 0, 0, 0, 0, 0};
    uint32_t mi_intr = 0;
    HandOverRing ring;
    Ulvo::UserConfiguration user_config;
    Ulvo::EmulatorConfiguration emulator_config;
    Ulvo::EnhancementConfiguration enhancement_config;
    std::unique_ptr<Ulvo::State> state;
};

TEST_F(GameFrameRender, ClearsBecomeTheirOwnPairsAndTheModelOneDrawCallOfThePerspectiveProjection) {
    start_frame(0, 0);  // a black clear
    call(func_8002F01C, {view, 1});
    rendering::append_command(rdram, rendering::gbi::call_display_list, rendering::physical(model_list));
    rendering::append_command(rdram, rendering::gbi::end_display_list, 0);
    testing::internal::CaptureStderr();
    render_main_list();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // every command inside console memory

    const Ulvo::Workload& frame = workload();
    ASSERT_EQ(frame.framebufferPairs.size(), 3u);
    struct Expected {
        uint32_t color_address;
        Ulvo::FramebufferPairEndReason end_reason;
    };
    const Expected expected[] = {
        {colour_buffers[0] - 0x80000000u, Ulvo::FramebufferPairEndReason::ColorChanged},
        {depth - 0x80000000u, Ulvo::FramebufferPairEndReason::ColorChanged},
        {colour_buffers[0] - 0x80000000u, Ulvo::FramebufferPairEndReason::None},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frame.framebufferPairs[i].colorAddress, expected[i].color_address);
        EXPECT_EQ(frame.framebufferPairs[i].endReason, expected[i].end_reason);
    }
    EXPECT_EQ(Ulvo::framebufferPairEndReasonText(frame.framebufferPairs[0].endReason), "The color image was changed.");

    const Ulvo::FramebufferPair& drawn = frame.framebufferPairs[2];
    ASSERT_EQ(drawn.projectionCount, 1u);
    const Ulvo::Projection& projection = drawn.projections[0];
    EXPECT_EQ(projection.type, Ulvo::ProjectionType::Perspective);
    ASSERT_EQ(projection.drawCallCount, 1u);
    EXPECT_EQ(projection.drawCalls[0].triangleCount, 2u);
    EXPECT_EQ(frame.drawData.faceIndices.size(), 6u);
}

// The GPU objects a full sync uses, on the recording backend.
struct FullSyncObjects {
    std::unique_ptr<vantle::RenderInterface> interface =
        test_support::CreateRecordingInterface(std::make_shared<test_support::RenderCallLog>());
    std::unique_ptr<vantle::RenderDevice> device = interface->createDevice("");
    Ulvo::RenderWorker worker{device.get(), "Framebuffer Graphics", vantle::RenderCommandListType::DIRECT};
    Ulvo::RenderWorker direct_worker{device.get(), "Texture Direct", vantle::RenderCommandListType::DIRECT};
    Ulvo::RenderWorker copy_worker{device.get(), "Texture Copy", vantle::RenderCommandListType::COPY};
    Ulvo::ShaderLibrary library{true, true};
    Ulvo::TextureCache texture_cache{&direct_worker, &copy_worker, 1, &library};
    Ulvo::BufferUploader draw_data_uploader{device.get()};
    Ulvo::BufferUploader transform_uploader{device.get()};
};

TEST_F(GameFrameRender, AnEmptyFrameEndsInTheFullSyncAndIsHandedOverAsTheFirstWorkload) {
    start_frame(0, 0);
    call(func_8002ECC0);
    call(func_80029294, {0});  // closes the main list with the full sync and its end

    auto subsystems = std::make_unique<FrameSubsystems>();
    FrameSubsystems& made = *subsystems;
    state = std::make_unique<Ulvo::State>(Ulvo::RDRAMWindow(rdram, renderer_memory_size), &mi_intr, noInterruptCheck,
                                          std::move(subsystems));
    Ulvo::GBIDatabase database({{microcode_segment_size, digest(microcode_text), {&build}}},
                               {{microcode_segment_size, digest(microcode_data), {&build}}});
    Ulvo::Interpreter interpreter(database);
    interpreter.setup(state.get());
    FullSyncObjects gpu;
    HandOverRing hand_over;
    emulator_config.framebufferRenderToRAM = false;
    Ulvo::State::Shared shared;
    shared.interpreter = &interpreter;
    shared.device = gpu.device.get();
    shared.framebufferGraphicsWorker = &gpu.worker;
    shared.shaderLibrary = &gpu.library;
    shared.bufferUploaders = {&gpu.draw_data_uploader, &gpu.transform_uploader, nullptr};
    shared.workloadQueue = &hand_over;
    shared.textureCache = &gpu.texture_cache;
    shared.userConfig = &user_config;
    shared.emulatorConfig = &emulator_config;
    shared.enhancementConfig = &enhancement_config;
    shared.graphicsAPI = Ulvo::UserConfiguration::GraphicsAPI::Vulkan;
    state->setup(shared);
    state->ramCheckPending = false;
    hand_over.workloads[0].begin(0);
    state->submissionCounter = 1;

    const uint32_t list = recomp::load_u32(rdram, frame_globals::display_list_start);
    interpreter.loadUCodeGBI(microcode_text, microcode_data, true);
    interpreter.processDisplayList(list - 0x80000000u, rdram + (list - 0x80000000u));

    EXPECT_EQ(hand_over.handed_over, (std::vector<uint64_t>{1}));
    const Ulvo::Workload& frame = hand_over.workloads[0];
    ASSERT_GT(frame.framebufferPairCount, 0u);
    EXPECT_EQ(frame.framebufferPairs[frame.framebufferPairCount - 1].endReason,
              Ulvo::FramebufferPairEndReason::AllProcessed);
    EXPECT_EQ(frame.drawData.renderParams.size(), frame.drawData.callMaterials.size());
    EXPECT_EQ(made.pipeline_waits, 1);
    EXPECT_EQ(mi_intr & 0x20u, 0x20u);         // the full sync's display-processor interrupt
    EXPECT_EQ(hand_over.workloads[1].id, 1u);  // the next frame's workload has begun
    EXPECT_EQ(interpreter.extendedOpcode, 0u);
}

}  // namespace

}  // namespace game_frame_render_test
