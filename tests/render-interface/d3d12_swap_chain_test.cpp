// The swap chain of the Direct3D 12 backend on the project's DXGI layer: the Present call for
// each state, and the swap chain on a window under X11 (Xvfb in the test runs; skipped without
// a display), its frames cleared with the backend's native steps. The frames and the hidden
// window both backends share are in backend_swap_chain_test.cpp.
#include "d3d12_swap_chain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "d3d12_command_queue.h"
#include "d3d12_device.h"
#include "d3d12_interface.h"
#include "d3d12_sync.h"
#include "platform/window.h"
#include "support/gpu_backend.h"

namespace render_interface_tests {
namespace d3d12_swap_chain_test {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using vantle::PresentCall;

// With vsync on, the sync interval is 1, or 0 when present wait is enabled, and the swap chain
// flags make no difference. With vsync off, the interval is 0 and the flag 0x200 appears just for
// swap chain flags 0x840, the value a swap chain has when the factory reports tearing. For
// example, (false, true, 0x840) gives {0, 0x200}, but (true, true, 0x840) gives {0, 0}.
TEST(D3D12PresentCall, FollowsVsyncPresentWaitAndTearing) {
    struct Case {
        bool vsync, presentWait;
        uint32_t swapChainFlags;
        PresentCall call;
    };
    const Case cases[] = {
        {true, false, 0x40, {1, 0}},  {true, false, 0x840, {1, 0}},      {true, true, 0x40, {0, 0}},
        {true, true, 0x840, {0, 0}},  {false, false, 0x840, {0, 0x200}}, {false, true, 0x840, {0, 0x200}},
        {false, false, 0x40, {0, 0}}, {false, true, 0x40, {0, 0}},
    };
    for (const Case& c : cases) {
        PresentCall call = vantle::presentCall(c.vsync, c.presentWait, c.swapChainFlags);
        // A failing case prints its inputs as two digits and the flags, so "10 0x840" means vsync
        // on, present wait off and flags 0x840.
        EXPECT_EQ(call.syncInterval, c.call.syncInterval)
            << c.vsync << c.presentWait << " 0x" << std::hex << c.swapChainFlags;
        EXPECT_EQ(call.flags, c.call.flags) << c.vsync << c.presentWait << " 0x" << std::hex << c.swapChainFlags;
    }
}

using PresentLog = std::vector<PresentCall>;

// Failures the test makes the layer answer (S_OK: none).
struct LayerFailures {
    // LoggingFactory returns this value without calling the layer, so S_OK here means success with
    // nothing done to the window.
    HRESULT makeWindowAssociation = S_OK;
    // Read at each ResizeBuffers call, so a test can switch the failure on and off during the life
    // of one swap chain.
    HRESULT resizeBuffers = S_OK;
};

// The layer's swap chain, noting each Present call before making it, and failing ResizeBuffers
// when the test asks.
class LoggedSwapChain final : public vantle::dxgi::SwapChain {
public:
    // The log and the failures are shared with the fixture rather than copied, so a test sees
    // calls as they happen and can change the answers after the swap chain exists.
    LoggedSwapChain(VkInstance instance, ID3D12CommandQueue& queue, const vantle::RenderWindow& window,
                    const vantle::dxgi::SwapChainDesc1& desc, std::shared_ptr<PresentLog> log,
                    std::shared_ptr<LayerFailures> failures)
        : SwapChain(instance, queue, window, desc), log_(std::move(log)), failures_(std::move(failures)) {}

    HRESULT Present(uint32_t syncInterval, uint32_t flags) override {
        // Noted before the layer is called, so a Present that then fails is in the log too.
        log_->push_back({syncInterval, flags});
        return SwapChain::Present(syncInterval, flags);
    }
    HRESULT ResizeBuffers(uint32_t bufferCount, uint32_t width, uint32_t height, DXGI_FORMAT format,
                          uint32_t flags) override {
        // A requested failure returns before the layer is reached, which leaves the layer's own
        // buffers as they were.
        if (FAILED(failures_->resizeBuffers)) {
            return failures_->resizeBuffers;
        }
        return SwapChain::ResizeBuffers(bufferCount, width, height, format, flags);
    }

private:
    std::shared_ptr<PresentLog> log_;
    std::shared_ptr<LayerFailures> failures_;
};

// The layer's factory with the tearing answer the test chooses, swap chains that log, and the
// failures the test asks for.
class LoggingFactory final : public vantle::dxgi::Factory {
public:
    LoggingFactory(vkd3d_instance* instance, bool tearing, std::shared_ptr<PresentLog> log,
                   std::shared_ptr<LayerFailures> failures)
        : Factory(instance), tearing_(tearing), log_(std::move(log)), failures_(std::move(failures)) {}

    // The feature and the data size are ignored: each query gets the tearing answer written as a
    // BOOL, so the caller's data must have room for one.
    HRESULT CheckFeatureSupport(uint32_t, void* data, uint32_t) const override {
        *static_cast<BOOL*>(data) = tearing_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT CreateSwapChainForHwnd(ID3D12CommandQueue& queue, const vantle::RenderWindow& window,
                                   const vantle::dxgi::SwapChainDesc1& desc,
                                   std::unique_ptr<vantle::dxgi::SwapChain>* swapChain) const override {
        // Built here instead of through the base factory, because the base would create a plain
        // SwapChain whose Present and ResizeBuffers are not overridden.
        auto created = std::make_unique<LoggedSwapChain>(vkd3d_instance_get_vk_instance(instance()), queue, window,
                                                         desc, log_, failures_);
        HRESULT result = created->initialise();
        // The swap chain is handed out only once initialised. On failure it is destroyed here and
        // the caller's pointer keeps its earlier value.
        if (SUCCEEDED(result)) {
            *swapChain = std::move(created);
        }
        return result;
    }
    HRESULT MakeWindowAssociation(const vantle::RenderWindow&, uint32_t) const override {
        return failures_->makeWindowAssociation;
    }

private:
    bool tearing_;
    std::shared_ptr<PresentLog> log_;
    std::shared_ptr<LayerFailures> failures_;
};

// Gets LoggingFactory into the backend: the machine's factory is created first, to obtain a
// working instance, and a logging factory on the same instance is handed out in its place.
class LoggingSystem final : public vantle::D3D12System {
public:
    LoggingSystem(bool tearing, std::shared_ptr<PresentLog> log, std::shared_ptr<LayerFailures> failures)
        : tearing_(tearing), log_(std::move(log)), failures_(std::move(failures)) {}

    HRESULT createFactory(uint32_t flags, std::unique_ptr<vantle::dxgi::Factory>* factory) override {
        std::unique_ptr<vantle::dxgi::Factory> machineFactory;
        HRESULT result = D3D12System::createFactory(flags, &machineFactory);
        // A real failure is passed on unchanged, and the caller's factory pointer is not touched.
        if (FAILED(result)) {
            return result;
        }
        // The machine's factory is destroyed when this function returns, while the logging factory
        // goes on using the instance. The extra reference belongs to the logging factory.
        vkd3d_instance_incref(machineFactory->instance());
        *factory = std::make_unique<LoggingFactory>(machineFactory->instance(), tearing_, log_, failures_);
        return S_OK;
    }

private:
    bool tearing_;
    std::shared_ptr<PresentLog> log_;
    std::shared_ptr<LayerFailures> failures_;
};

// A 640 x 480 window, the backend on a logging factory, its device and a direct queue.
class D3D12SwapChainOnAWindow : public ::testing::Test {
protected:
    static constexpr const char* Title = "d3d12 swap chain test";

    void SetUp() override {
        // Tests start without tearing. A test that needs it calls open again, because the answer
        // is fixed when the factory is made.
        open(false);
    }

    // Builds the whole chain from interface to queue on one window. It can be called repeatedly:
    // the earlier backend is closed first and the window is kept. References to the old device,
    // queue or swap chain are dead afterwards.
    void open(bool tearing) {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            // The skip returns from this function only, but since SetUp calls it, GoogleTest does
            // not run the test body, which would otherwise use a null window.
            GTEST_SKIP() << "no X11 display";
        }
        close();
        if (!window_) {
            window_ = platform::Window::create(Title, 640, 480);
            ASSERT_NE(window_, nullptr);
        }
        renderInterface_ = vantle::createD3D12Interface(std::make_unique<LoggingSystem>(tearing, log_, failures_));
        ASSERT_NE(renderInterface_, nullptr);
        device_ = renderInterface_->createDevice("");
        ASSERT_NE(device_, nullptr);
        queue_ = device_->createCommandQueue(vantle::RenderCommandListType::DIRECT);
    }

    // Releases in the reverse order of creation, so the swap chain goes before its queue, the
    // queue before its device and the device before its interface. Resetting empty pointers does
    // nothing, so this also works before the first open and after a skip.
    void close() {
        swapChain_.reset();
        queue_.reset();
        device_.reset();
        renderInterface_.reset();
    }

    void TearDown() override {
        // The swap chain presents to the window, so the backend has to be gone before the window
        // is destroyed.
        close();
        window_.reset();
    }

    // Needs an open window, whose native handles it reads afresh at each call. Tests change single
    // fields of the result to get a failing or a present-wait description.
    vantle::RenderSwapChainDesc description(uint32_t textureCount = 2) const {
        vantle::RenderSwapChainDesc desc;
        platform::NativeWindow native = window_->native();
        desc.windowHandle = {native.display, native.window};
        desc.format = vantle::RenderFormat::B8G8R8A8_UNORM;
        desc.textureCount = textureCount;
        desc.maxFrameLatency = 2;
        return desc;
    }

    // The fixture owns the swap chain, and the returned reference lasts until the next
    // createSwapChain or close. On a second call the new swap chain is created before the
    // assignment destroys the previous one.
    vantle::D3D12SwapChain& createSwapChain(const vantle::RenderSwapChainDesc& desc) {
        swapChain_ = queue_->createSwapChain(desc);
        return static_cast<vantle::D3D12SwapChain&>(*swapChain_);
    }

    vantle::D3D12Device& device() {
        return static_cast<vantle::D3D12Device&>(*device_);
    }
    vantle::D3D12CommandQueue& queue() {
        return static_cast<vantle::D3D12CommandQueue&>(*queue_);
    }

    // Acquires, clears and presents `count` frames; the number presented.
    int presentFrames(vantle::D3D12SwapChain& swapChain, int count, const float colour[4]) {
        auto fence = device_->createCommandFence();
        std::unique_ptr<test_support::SwapChainFrames> frames =
            test_support::d3d12GpuSteps().swapChainFrames(*device_, *queue_);
        int presented = 0;
        // Each frame goes through acquire, clear, wait and present in that order. The first
        // acquire or present that fails ends the loop, so a result below `count` tells the test
        // that a frame was lost.
        for (int frame = 0; frame < count; frame++) {
            uint32_t index = 0;
            // The index is checked against the texture count before getTexture uses it, so a wrong
            // index ends the run instead of reading past the textures.
            if (!swapChain.acquireTexture(nullptr, &index) || index >= swapChain.getTextureCount()) {
                break;
            }
            frames->clearAndWait(*swapChain.getTexture(index), colour, nullptr, nullptr, *fence);
            swapChain.wait();
            if (!swapChain.present(index, nullptr, 0)) {
                break;
            }
            presented++;
        }
        return presented;
    }

    // The log and the failures outlive close and are handed to each new backend, so entries from
    // an earlier open stay until a test clears them.
    std::shared_ptr<PresentLog> log_ = std::make_shared<PresentLog>();
    std::shared_ptr<LayerFailures> failures_ = std::make_shared<LayerFailures>();
    // Members are destroyed in reverse order of declaration, so the window, declared before the
    // backend objects, outlives them even if close was not called.
    std::unique_ptr<platform::Window> window_;
    std::unique_ptr<vantle::RenderInterface> renderInterface_;
    std::unique_ptr<vantle::RenderDevice> device_;
    std::unique_ptr<vantle::RenderCommandQueue> queue_;
    std::unique_ptr<vantle::RenderSwapChain> swapChain_;
};

TEST_F(D3D12SwapChainOnAWindow, AB8G8R8A8SwapChainOfTwoTexturesInThePresentLayoutAtTheWindowSize) {
    // The capture must start before creation, since failed steps write their line to stderr. An
    // empty capture shows that no step complained.
    CaptureStderr();
    vantle::D3D12SwapChain& swapChain = createSwapChain(description());
    EXPECT_EQ(GetCapturedStderr(), "");
    ASSERT_NE(swapChain.swapChain, nullptr);
    EXPECT_EQ(swapChain.swapChainFlags, 0x40u);  // the factory reports no tearing here
    EXPECT_NE(swapChain.waitableObject, nullptr);
    EXPECT_EQ(swapChain.dxgiFormat, DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(swapChain.getWidth(), 640u);
    EXPECT_EQ(swapChain.getHeight(), 480u);
    EXPECT_FALSE(swapChain.isEmpty());
    EXPECT_FALSE(swapChain.needsResize());
    EXPECT_TRUE(swapChain.isVsyncEnabled());
    EXPECT_EQ(swapChain.getRefreshRate(), 0u);
    EXPECT_EQ(swapChain.getWindow(), description().windowHandle);
    ASSERT_EQ(swapChain.getTextureCount(), 2u);
    for (uint32_t i = 0; i < 2; i++) {
        auto& texture = static_cast<vantle::D3D12Texture&>(*swapChain.getTexture(i));
        ASSERT_NE(texture.resource, nullptr) << i;
        EXPECT_EQ(texture.allocation, nullptr);
        EXPECT_EQ(texture.layout, vantle::RenderTextureLayout::PRESENT);
        // In Direct3D 12 the present and common states have the same value, 0, so this agrees with
        // the PRESENT layout above.
        EXPECT_EQ(texture.resourceStates, D3D12_RESOURCE_STATE_COMMON);
        EXPECT_EQ(texture.desc.format, vantle::RenderFormat::B8G8R8A8_UNORM);
        EXPECT_EQ(texture.desc.width, 640u);
        EXPECT_EQ(texture.desc.height, 480u);
        EXPECT_EQ(texture.desc.flags, vantle::RenderTextureFlag::RENDER_TARGET);
        // The size and format are asked of the resource itself as well, because the texture's own
        // description could be right while the buffer behind it is not.
        D3D12_RESOURCE_DESC resourceDesc;
        texture.resource->GetDesc(&resourceDesc);
        EXPECT_EQ(resourceDesc.Width, 640u);
        EXPECT_EQ(resourceDesc.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
    }
    // The loop would also pass if one buffer had been fetched twice, so the two resources are
    // compared with each other.
    EXPECT_NE(static_cast<vantle::D3D12Texture&>(*swapChain.getTexture(0)).resource,
              static_cast<vantle::D3D12Texture&>(*swapChain.getTexture(1)).resource);
    ID3D12Resource* third = nullptr;
    // Two buffers have the indices 0 and 1, so 2 is the first index out of range.
    EXPECT_EQ(swapChain.swapChain->GetBuffer(2, &third), vantle::dxgi::DXGIErrorInvalidCall);
}

TEST_F(D3D12SwapChainOnAWindow, AfterTheWindowGrowsItNeedsAResizeUntilOneSucceeds) {
    vantle::D3D12SwapChain& swapChain = createSwapChain(description());
    // The swap chain keeps its 640 x 480 buffers here. Only the window changes, and needsResize
    // notices the difference.
    window_->set_client_size(800, 600);
    EXPECT_TRUE(swapChain.needsResize());
    EXPECT_TRUE(swapChain.needsResize());  // reading the size again changes nothing
    ASSERT_TRUE(swapChain.resize());
    EXPECT_FALSE(swapChain.needsResize());
    EXPECT_EQ(swapChain.getWidth(), 800u);
    EXPECT_EQ(swapChain.getHeight(), 600u);
    // A resize replaces the buffers, so each texture must have a resource again, with the new size
    // in both the resource and the description.
    for (uint32_t i = 0; i < swapChain.getTextureCount(); i++) {
        auto& texture = static_cast<vantle::D3D12Texture&>(*swapChain.getTexture(i));
        ASSERT_NE(texture.resource, nullptr);
        D3D12_RESOURCE_DESC resourceDesc;
        texture.resource->GetDesc(&resourceDesc);
        EXPECT_EQ(resourceDesc.Width, 800u);
        EXPECT_EQ(resourceDesc.Height, 600u);
        EXPECT_EQ(texture.desc.width, 800u);
        EXPECT_EQ(texture.layout, vantle::RenderTextureLayout::PRESENT);
    }
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // Presenting after the resize shows that the new buffers can be acquired, cleared and shown,
    // not just that they report the right size.
    EXPECT_EQ(presentFrames(swapChain, 3, blue), 3);
}

// Runs the rule of the PresentCall test through a real swap chain, from the factory's tearing
// answer to the arguments that reach Present. Tearing combined with vsync is covered only by that
// earlier test.
TEST_F(D3D12SwapChainOnAWindow, EachStateGivesItsPresentCall) {
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    struct Case {
        bool tearing, vsync, presentWait;
        PresentCall call;
    };
    const Case cases[] = {
        {false, true, false, {1, 0}},
        {false, true, true, {0, 0}},
        {false, false, false, {0, 0}},
        {true, false, false, {0, 0x200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tearing) + std::to_string(c.vsync) + std::to_string(c.presentWait));
        open(c.tearing);
        // The log survives open, so without this the second case would compare four entries, two
        // of them from the first case.
        log_->clear();
        vantle::RenderSwapChainDesc desc = description();
        desc.enablePresentWait = c.presentWait;
        vantle::D3D12SwapChain& swapChain = createSwapChain(desc);
        // The flags follow the tearing answer alone. They are fixed at creation, before vsync is
        // set, so vsync can change later without a new swap chain.
        EXPECT_EQ(swapChain.swapChainFlags, c.tearing ? 0x840u : 0x40u);
        swapChain.setVsyncEnabled(c.vsync);
        EXPECT_EQ(presentFrames(swapChain, 2, red), 2);
        // Two presented frames must leave exactly two equal entries. An additional Present
        // anywhere in the backend would make the log longer and fail the comparison.
        EXPECT_EQ(*log_, (PresentLog{c.call, c.call}));
    }
}

// Each case breaks one field of a description that otherwise works, so the line on stderr can be
// traced to that field. The object returned must still accept calls, since createSwapChain gives
// no other sign of failure than its state.
TEST_F(D3D12SwapChainOnAWindow, AFailedCreationGivesItsLineAndASwapChainThatDoesNothing) {
    struct Case {
        const char* what;
        vantle::RenderSwapChainDesc desc;
        std::string line;
    };
    vantle::RenderSwapChainDesc noWindow = description();
    noWindow.windowHandle.window = 0;
    vantle::RenderSwapChainDesc oneTexture = description(1);
    vantle::RenderSwapChainDesc depthFormat = description();
    depthFormat.format = vantle::RenderFormat::D32_FLOAT;
    const Case cases[] = {
        {"no window", noWindow, "CreateSwapChainForHwnd failed with error code 0x887A0001.\n"},
        {"one texture", oneTexture, "CreateSwapChainForHwnd failed with error code 0x80070057.\n"},
        {"a format the surface does not offer", depthFormat,
         "CreateSwapChainForHwnd failed with error code 0x80070057.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureStderr();
        vantle::D3D12SwapChain& swapChain = createSwapChain(c.desc);
        EXPECT_EQ(GetCapturedStderr(), c.line);
        EXPECT_EQ(swapChain.swapChain, nullptr);
        EXPECT_TRUE(swapChain.isEmpty());
        // An object without a swap chain asks for a resize, yet resize returns false below.
        // Callers therefore can't take needsResize as a promise that a resize will work.
        EXPECT_TRUE(swapChain.needsResize());
        EXPECT_FALSE(swapChain.present(0, nullptr, 0));
        // The start value 7 is no valid texture index, so finding it unchanged proves that a
        // failed acquire does not write its output.
        uint32_t index = 7;
        EXPECT_FALSE(swapChain.acquireTexture(nullptr, &index));
        EXPECT_EQ(index, 7u);
        EXPECT_FALSE(swapChain.resize());
        swapChain.wait();  // no waitable object: returns at once
    }
}

TEST_F(D3D12SwapChainOnAWindow, AFailedWindowAssociationKeepsNoSwapChain) {
    // Set before creation, because the association is made while the swap chain is being created.
    // By then the layer's swap chain exists, and the test checks that the backend gives it up.
    failures_->makeWindowAssociation = E_FAIL;
    CaptureStderr();
    vantle::D3D12SwapChain& swapChain = createSwapChain(description());
    EXPECT_EQ(GetCapturedStderr(), "MakeWindowAssociation failed with error code 0x80004005.\n");
    EXPECT_EQ(swapChain.swapChain, nullptr);
    EXPECT_TRUE(swapChain.isEmpty());
    EXPECT_FALSE(swapChain.present(0, nullptr, 0));
}

// After a failed ResizeBuffers the textures have no resources until a resize succeeds.
TEST_F(D3D12SwapChainOnAWindow, AFailedResizeLeavesTheTexturesWithoutResourcesUntilTheNextSucceeds) {
    vantle::D3D12SwapChain& swapChain = createSwapChain(description());
    // Set after creation, which works because the existing swap chain shares this object with the
    // fixture.
    failures_->resizeBuffers = E_OUTOFMEMORY;
    CaptureStderr();
    // The window has not changed size, but resize still calls ResizeBuffers, as the captured line
    // shows.
    EXPECT_FALSE(swapChain.resize());
    EXPECT_EQ(GetCapturedStderr(), "ResizeBuffers failed with error code 0x8007000E.\n");
    // The texture objects can still be reached after the failure. Only their resources are null,
    // so code that uses them has to wait for a successful resize.
    for (uint32_t i = 0; i < swapChain.getTextureCount(); i++) {
        EXPECT_EQ(static_cast<vantle::D3D12Texture&>(*swapChain.getTexture(i)).resource, nullptr) << i;
    }

    failures_->resizeBuffers = S_OK;
    ASSERT_TRUE(swapChain.resize());
    for (uint32_t i = 0; i < swapChain.getTextureCount(); i++) {
        EXPECT_NE(static_cast<vantle::D3D12Texture&>(*swapChain.getTexture(i)).resource, nullptr) << i;
    }
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Frames must go through again, so the earlier failure has left nothing behind that blocks
    // presenting.
    EXPECT_EQ(presentFrames(swapChain, 2, white), 2);
}

}  // namespace
}  // namespace d3d12_swap_chain_test
}  // namespace render_interface_tests
