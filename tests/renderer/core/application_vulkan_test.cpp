// The Application as the host bridge drives it, on the software Vulkan driver (lavapipe) in a
// window on the test's X display: set-up with the product's interfaces, a graphics task of the
// game's kind (an F3DEX2 list of a microcode the test makes known) through the real decoders,
// video-interrupt ticks that put console memory on the screen, the inspector opened with F1
// taking the keyboard, the Game editor shown and removed by F1 keys from the X server, and end
// joining every thread the renderer started. lavapipe has no descriptor indexing, so these
// tests also run the renderer's bounded texture arrays.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <xxhash.h>

#include <stdlib.h>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <regex>
#include <thread>

#include "application_fixture.h"
#include "platform/event_filter.h"
#include "platform/screen_capture.h"
#include "platform/window.h"
#include "support/child_process.h"
#include "support/display_list_builder.h"
#include "support/x_test_display.h"
#include "ulvo/application_window.h"
#include "ulvo/file_dialog.h"
#include "ulvo/gbi_database.h"
#include "ulvo/gbi_manager.h"
#include "ulvo/inspector.h"
#include "ulvo/interpreter.h"
#include "ulvo/present_queue.h"
#include "ulvo/raster_shader_cache.h"
#include "ulvo/raster_shader_uber.h"
#include "ulvo/state.h"
#include "ulvo/workload_queue.h"

namespace application_tests {
namespace application_vulkan_test {
namespace {

using Ulvo::Application;
using Result = Application::SetupResult;

bool displaySet() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// A file dialog that stays open until the test closes it.
class HeldFileDialog final : public Ulvo::FileDialog {
public:
    void close() {
        closed.set_value();
    }

protected:
    std::filesystem::path show(Kind, const std::vector<Ulvo::FileFilter>&) override {
        closedFuture.wait();
        return {};
    }

private:
    std::promise<void> closed;
    std::shared_future<void> closedFuture = closed.get_future().share();
};

class ApplicationOnVulkan : public ApplicationTest {
protected:
    void SetUp() override {
        if (!displaySet()) {
            GTEST_SKIP() << "no X11 display";
        }
    }

    // Set up with the product's interfaces (Vulkan through the system loader) and a file
    // dialog the test opens and closes.
    std::unique_ptr<Application> setUpOnVulkan(SetupOutcome& outcome) {
        Ulvo::ApplicationFactories product = Ulvo::productFactories();
        product.createInterpreter = [this] {
            return std::make_unique<Ulvo::Interpreter>(*microcodes, Ulvo::builtInFamilySetups());
        };
        product.createFileDialog = [this] {
            auto dialog = std::make_unique<HeldFileDialog>();
            fileDialog = dialog.get();
            return dialog;
        };
        auto application = makeApplication({}, std::move(product));
        outcome = runSetup(*application);
        std::string err;
        for (const std::string& line : outcome.err) {
            err += line + "\n";
        }
        windowReport = owned(*application).appWindow()->windowHandle() != nullptr ? "" : err;
        return application;
    }

    uint8_t* rdram() {
        return reinterpret_cast<uint8_t*>(memory_.data());
    }

    HeldFileDialog* fileDialog = nullptr;
    std::string windowReport;  // what setup printed when it got no window

    // A microcode of the test's own in console memory, known to the interpreter as an F3DEX2
    // build, so that the game's kind of display list runs through the real decoders.
    static constexpr uint32_t textAddress = 0x1000;
    static constexpr uint32_t textSize = 0x200;
    static constexpr uint32_t dataAddress = 0x2000;
    static constexpr uint32_t dataSize = 0x100;
    const Ulvo::GBIInstance f3dex2Build{"test F3DEX2", Ulvo::GBIFamily::F3DEX2, 0, 1, 0, 0, 1};
    std::unique_ptr<Ulvo::GBIDatabase> microcodes = makeMicrocode();

    std::unique_ptr<Ulvo::GBIDatabase> makeMicrocode() {
        for (uint32_t i = 0; i < textSize / 4; ++i) {
            memory_[textAddress / 4 + i] = 0x9E3779B9u * (i + 1);
        }
        for (uint32_t i = 0; i < dataSize / 4; ++i) {
            memory_[dataAddress / 4 + i] = 0x85EBCA6Bu * (i + 7);
        }
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(memory_.data());
        std::vector<Ulvo::GBISegment> text{{textSize, XXH3_64bits(bytes + textAddress, textSize), {&f3dex2Build}}};
        std::vector<Ulvo::GBISegment> data{{dataSize, XXH3_64bits(bytes + dataAddress, dataSize), {&f3dex2Build}}};
        return std::make_unique<Ulvo::GBIDatabase>(std::move(text), std::move(data));
    }

    // One graphics task as the host bridge runs it: the microcode, then the list.
    void runTask(Application& application, uint32_t listAddress,
                 const std::vector<std::pair<uint32_t, uint32_t>>& commands) {
        uint32_t address = listAddress;
        for (const auto& [w0, w1] : commands) {
            memory_[address / 4] = w0;
            memory_[address / 4 + 1] = w1;
            address += 8;
        }
        owned(application).interpreter()->loadUCodeGBI(textAddress, dataAddress, true);
        application.processDisplayLists(rdram(), listAddress, 0, true);
    }

    // A 320 x 240 picture of 16-bit pixels at `address`, as the game's video set-up shows it.
    void showFramebuffer(uint32_t address) {
        viRegisters_ = {};
        viRegisters_[0] = 0x2;                  // status: 16-bit pixels
        viRegisters_[1] = address + 320 * 2;    // origin: one line after the first
        viRegisters_[2] = 320;                  // width
        viRegisters_[9] = (108u << 16) | 748u;  // h start: 640 dots
        viRegisters_[10] = (37u << 16) | 517u;  // v start: 480 half-lines
        viRegisters_[12] = 0x200;               // x scale 0.5
        viRegisters_[13] = 0x400;               // y scale 1.0
    }
};

// The centre pixel of the Application's window as the screen shows it.
std::optional<std::array<uint8_t, 3>> centrePixel(Application& application) {
    std::optional<platform::RgbaImage> image =
        platform::capture_client_area(owned(application).appWindow()->windowHandle()->native());
    if (!image || image->width == 0) {
        return std::nullopt;
    }
    const size_t offset = (size_t(image->height / 2) * image->width + image->width / 2) * 4;
    return std::array<uint8_t, 3>{image->pixels[offset], image->pixels[offset + 1], image->pixels[offset + 2]};
}

TEST_F(ApplicationOnVulkan, SetsUpOnTheSoftwareDriverRunsAGameListShowsConsoleMemoryAndEndJoinsEveryThread) {
    SetupOutcome outcome;
    auto application = setUpOnVulkan(outcome);
    ASSERT_EQ(outcome.result, Result::Success);
    ASSERT_NE(owned(*application).appWindow()->windowHandle(), nullptr) << windowReport;
    EXPECT_EQ(application->graphicsAPI(), Ulvo::UserConfiguration::GraphicsAPI::Vulkan);
    const vantle::RenderDeviceDescription& description = owned(*application).device()->getDescription();
    char vendor[32];
    std::snprintf(vendor, sizeof(vendor), "Device Vendor: 0x%X", description.vendor);
    EXPECT_TRUE(hasLine(outcome.out, "Device Name: " + description.name));
    EXPECT_TRUE(hasLine(outcome.out, vendor));
    ASSERT_EQ(outcome.out.size(), 3u);
    EXPECT_TRUE(std::regex_match(outcome.out[2], std::regex("Driver Version: 0x[0-9a-f]+")));

    // The raster pipelines the frames draw with exist, whatever the driver's texture arrays.
    Ulvo::RasterShaderUber* uber = owned(*application).rasterShaderCache()->getUber();
    uber->waitForPipelineCreation();
    for (bool zCmp : {false, true}) {
        for (bool zUpd : {false, true}) {
            for (bool cvgAdd : {false, true}) {
                EXPECT_NE(uber->getPipeline(zCmp, zUpd, cvgAdd), nullptr);
            }
        }
    }

    // An F3DEX2 list as the game writes one: a 320 x 240 colour image, fill mode, two fill
    // rectangles of two colours, the end of the list. Without a full sync the draw calls stay in
    // the workload being filled.
    constexpr uint32_t framebuffer = 0x40000;
    miInterrupt_ = 0;
    runTask(*application, 0x10000,
            {{0xFF100000u | 319u, framebuffer},              // G_SETCIMG RGBA 16-bit, width 320
             {0xED000000u, (320u << 14) | (240u << 2)},      // G_SETSCISSOR 0,0 - 320,240
             {0xE3000A01u, 0x00300000u},                     // G_SETOTHERMODE_H: cycle type fill
             {0xF7000000u, 0x07C107C1u},                     // G_SETFILLCOLOR green
             {0xF6000000u | (319u << 14) | (239u << 2), 0},  // G_FILLRECT 0,0 - 319,239
             {0xF7000000u, 0xF801F801u},                     // G_SETFILLCOLOR red
             {0xF6000000u | (9u << 14) | (9u << 2), 0},      // G_FILLRECT 0,0 - 9,9
             {0xDF000000u, 0}});                             // G_ENDDL
    EXPECT_EQ(miInterrupt_, 0x01u);                          // the signal processor finished the task
    Ulvo::Workload& workload = owned(*application).state()->currentWorkload();
    ASSERT_GE(workload.framebufferPairCount, 1u);
    const Ulvo::FramebufferPair& pair = workload.framebufferPairs[0];
    EXPECT_EQ(pair.colorAddress, framebuffer);
    EXPECT_EQ(pair.colorWidth, 320u);
    ASSERT_GE(pair.projectionCount, 1u);
    ASSERT_GE(pair.projections[0].drawCalls.size(), 1u);
    EXPECT_EQ(pair.projections[0].drawCalls[0].fillColor, 0x07C107C1u);

    // The same green in console memory, shown by the next video ticks.
    for (uint32_t i = 0; i < 320 * 240 / 2; i++) {
        memory_[framebuffer / 4 + i] = 0x07C107C1;  // RGBA 5551 green, two pixels a word
    }
    showFramebuffer(framebuffer);
    application->setFullScreen(false);
    std::optional<std::array<uint8_t, 3>> pixel;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        application->updateScreen();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));  // a tick's pace, not a wait
        pixel = centrePixel(*application);
    } while ((!pixel || (*pixel)[1] < 200) && std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(pixel.has_value());
    EXPECT_LT((*pixel)[0], 40);
    EXPECT_GT((*pixel)[1], 200);
    EXPECT_LT((*pixel)[2], 40);

    application->end();
    EXPECT_EQ(threadsLeftNamed("Ulvo "), std::vector<std::string>{});
}

// Ticks the video interrupt until the window shows a pixel that `wanted` accepts: each tick may
// hand a present over, and the present thread is let finish it before the window is read. The
// bound is generous; a loaded machine only makes the loop turn more often.
template <typename Wanted>
std::optional<std::array<uint8_t, 3>> tickUntilShown(Application& application, Wanted wanted) {
    std::optional<std::array<uint8_t, 3>> pixel;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        application.updateScreen();
        owned(application).presentQueue()->waitForIdle();
        pixel = centrePixel(application);
        if (pixel && wanted(*pixel)) {
            break;
        }
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < deadline);
    return pixel;
}

bool isRed(const std::array<uint8_t, 3>& pixel) {
    return pixel[0] > 200 && pixel[1] < 40 && pixel[2] < 40;
}
bool isGreen(const std::array<uint8_t, 3>& pixel) {
    return pixel[0] < 40 && pixel[1] > 200 && pixel[2] < 40;
}

// A list that clears the shown framebuffer ends with a full sync: the GPU draws the fill, the
// window shows the GPU's picture, and render to RAM writes the same colour back over what
// console memory held before.
TEST_F(ApplicationOnVulkan, AListClearingTheShownFramebufferPutsItsColourOnTheWindowAndInConsoleMemory) {
    SetupOutcome outcome;
    auto application = setUpOnVulkan(outcome);
    ASSERT_EQ(outcome.result, Result::Success);
    ASSERT_NE(owned(*application).appWindow()->windowHandle(), nullptr) << windowReport;
    ASSERT_TRUE(application->emulatorConfig.framebufferRenderToRAM);  // render to RAM is on by default
    application->setFullScreen(false);

    // Console memory under the framebuffer holds red, and the window shows it.
    constexpr uint32_t framebuffer = 0x40000;
    constexpr uint32_t red = 0xF801F801u;  // RGBA 5551, two pixels a word
    constexpr uint32_t green = 0x07C107C1u;
    for (uint32_t i = 0; i < 320 * 240 / 2; i++) {
        memory_[framebuffer / 4 + i] = red;
    }
    showFramebuffer(framebuffer);
    std::optional<std::array<uint8_t, 3>> pixel = tickUntilShown(*application, isRed);
    ASSERT_TRUE(pixel.has_value());
    ASSERT_TRUE(isRed(*pixel)) << int((*pixel)[0]) << " " << int((*pixel)[1]) << " " << int((*pixel)[2]);

    miInterrupt_ = 0;
    runTask(*application, 0x10000,
            {{0xFF100000u | 319u, framebuffer},              // G_SETCIMG RGBA 16-bit, width 320
             {0xED000000u, (320u << 14) | (240u << 2)},      // G_SETSCISSOR 0,0 - 320,240
             {0xE3000A01u, 0x00300000u},                     // G_SETOTHERMODE_H: cycle type fill
             {0xF7000000u, green},                           // G_SETFILLCOLOR
             {0xF6000000u | (319u << 14) | (239u << 2), 0},  // G_FILLRECT 0,0 - 319,239
             {0xE9000000u, 0},                               // G_RDPFULLSYNC
             {0xDF000000u, 0}});                             // G_ENDDL
    EXPECT_EQ(miInterrupt_ & 0x01u, 0x01u);                  // the signal processor finished the task
    owned(*application).workloadQueue()->waitForWorkloadId(1);
    owned(*application).workloadQueue()->waitForIdle();

    // The GPU's fill was written back over the red, on every row.
    uint32_t rowsWritten = 0;
    for (uint32_t row = 0; row < 240; row++) {
        bool rowGreen = true;
        for (uint32_t word = 0; word < 160; word++) {
            rowGreen = rowGreen && memory_[framebuffer / 4 + row * 160 + word] == green;
        }
        rowsWritten += rowGreen ? 1 : 0;
    }
    EXPECT_EQ(rowsWritten, 240u);

    pixel = tickUntilShown(*application, isGreen);
    ASSERT_TRUE(pixel.has_value());
    EXPECT_TRUE(isGreen(*pixel)) << int((*pixel)[0]) << " " << int((*pixel)[1]) << " " << int((*pixel)[2]);

    application->end();
    EXPECT_EQ(threadsLeftNamed("Ulvo "), std::vector<std::string>{});
}

// Textured and untextured lists alternate for a hundred frames through the whole renderer: the
// State renders each to console memory, the workload thread records it again and the video
// ticks present it, each renderer with texture sets of its own, while the texture cache evicts
// the textures that idle (eight frames at least) and new ones take their slots. No frame may
// bind a texture that is gone (the validation layer ends the test at the first); every
// textured frame puts its texels into console memory; end stops and joins every thread.
TEST_F(ApplicationOnVulkan, AHundredFramesOfTexturedAndUntexturedListsDrawNoTextureThatIsGone) {
    using namespace test_support::f3dex2;
    SetupOutcome outcome;
    auto application = setUpOnVulkan(outcome);
    ASSERT_EQ(outcome.result, Result::Success);
    ASSERT_TRUE(application->emulatorConfig.framebufferRenderToRAM);
    application->setFullScreen(false);

    constexpr uint32_t framebuffer = 0x40000;
    constexpr uint32_t texture = 0x80000;
    constexpr uint32_t side = 16;              // a 16 x 16 RGBA16 texture
    constexpr uint32_t left = 150, top = 100;  // where the copy-mode rectangle puts texel (0, 0)
    constexpr uint32_t frames = 100;
    const uint32_t texturedRuns[] = {1, 3, 2};
    const uint32_t untexturedRuns[] = {9, 1, 12, 2, 8, 3, 10};
    showFramebuffer(framebuffer);
    uint32_t frame = 0;
    uint32_t texturedFrames = 0;
    for (uint32_t run = 0; frame < frames; ++run) {
        const bool textured = run % 2 == 0;
        const uint32_t length = textured ? texturedRuns[(run / 2) % 3] : untexturedRuns[(run / 2) % 7];
        // Each textured run draws texels of its own: a texture new to the cache.
        std::vector<uint16_t> texels(side * side);
        for (uint32_t i = 0; i < texels.size(); ++i) {
            texels[i] = static_cast<uint16_t>((((i + run * 0x100) * 0x8Fu) & 0x7FFFu) << 1 | 1);
            writeHalf(rdram(), texture + 2 * i, texels[i]);
        }
        for (uint32_t k = 0; k < length && frame < frames; ++k, ++frame) {
            std::vector<Command> list = {setColorImage(framebuffer, 320), setScissor(0, 0, 320, 240),   pipeSync,
                                         setOtherModeH(20, 2, 3u << 20),  // fill
                                         setFillColor(0x07C107C1u),       fillRectangle(0, 0, 319, 239)};
            if (textured) {
                list.insert(list.end(), {pipeSync, setOtherModeH(12, 2, 0), setOtherModeL(0)});
                for (const Command& command : loadTexture16(texture, side, side)) {
                    list.push_back(command);
                }
                list.insert(list.end(), {pipeSync, setOtherModeH(20, 2, 2u << 20)});  // copy
                for (const Command& command : textureRectangleQuarters(left * 4, top * 4, (left + side - 1) * 4,
                                                                       (top + side - 1) * 4, 0, 0, 0, 4096, 1024)) {
                    list.push_back(command);
                }
            }
            list.insert(list.end(), {fullSync, endList});
            runTask(*application, 0x10000, list);
            application->updateScreen();
            if (textured) {
                texturedFrames++;
                // Render to RAM wrote the frame back before the interrupt: texel (5, 5) is on
                // pixel (left + 5, top + 5).
                const uint16_t pixel = readHalf(rdram(), framebuffer + ((top + 5) * 320 + left + 5) * 2);
                EXPECT_EQ(pixel, texels[5 * side + 5]) << "frame " << frame;
            }
        }
    }
    EXPECT_GE(texturedFrames, 20u);
    owned(*application).workloadQueue()->waitForWorkloadId(frames);
    owned(*application).workloadQueue()->waitForIdle();

    application->end();
    EXPECT_EQ(threadsLeftNamed("Ulvo "), std::vector<std::string>{});
}

// Without a window (no display) the renderer still sets up on Vulkan and runs its tasks and
// ticks; it only has nowhere to present. The child's time limit only guards against a hang: it
// compiles the uber raster pipelines on the software driver, minutes on two loaded cores.
TEST_F(ApplicationOnVulkan, WithoutADisplayItSetsUpAndRunsWithoutPresenting) {
    constexpr int hangGuardSeconds = 480;
    const test_support::ChildOutcome child = test_support::run_in_child(
        [this] {
            unsetenv("DISPLAY");
            auto application = makeApplication({}, Ulvo::productFactories());
            const Result result = application->setup();
            application->processDisplayLists(rdram(), 0x100, 0x200, false);
            showFramebuffer(0x40000);
            application->updateScreen();
            application->end();
            std::printf("setup %d window %d\n", static_cast<int>(result),
                        owned(*application).appWindow()->windowHandle() != nullptr);
        },
        hangGuardSeconds);
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.exit_status, 0) << child.err;
    EXPECT_NE(child.out.find("setup 0 window 0\n"), std::string::npos) << child.out << child.err;
    EXPECT_NE(child.err.find("A swap chain needs a window: no surface was created.\n"), std::string::npos) << child.err;
}

// Asked for Direct3D 12, set-up creates the vkd3d interface on the software driver: no
// "[pending]" line, the device's lines, and the renderer's own lines for an interface that takes
// no DXIL shaders. In a child, as the set-up above: the time limit only guards against a hang.
TEST_F(ApplicationOnVulkan, AskedForDirect3D12ItSetsUpOnVkd3d) {
    constexpr int hangGuardSeconds = 480;
    const test_support::ChildOutcome child = test_support::run_in_child(
        [this] {
            auto application = makeApplication({}, Ulvo::productFactories());
            application->userConfig.graphicsAPI = Ulvo::UserConfiguration::GraphicsAPI::D3D12;
            const Result result = application->setup();
            const bool onD3D12 = application->graphicsAPI() == Ulvo::UserConfiguration::GraphicsAPI::D3D12;
            application->end();
            std::printf("setup %d d3d12 %d\n", static_cast<int>(result), onD3D12);
        },
        hangGuardSeconds);
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.exit_status, 0) << child.err;
    EXPECT_NE(child.out.find("setup 0 d3d12 1\n"), std::string::npos) << child.out << child.err;
    EXPECT_EQ(child.err.find("[pending]"), std::string::npos) << child.err;
    EXPECT_NE(child.out.find("Device Name: "), std::string::npos) << child.out;
    for (const char* line :
         {"The fixed shaders have no DXIL form on this platform; the fixed pipelines are not created.\n",
          "The raster shaders have no DXIL form on this platform; the raster pipelines are not created.\n"}) {
        EXPECT_NE(child.err.find(line), std::string::npos) << child.err;
    }
}

SDL_Event keyDown(SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = scancode;
    return event;
}

TEST_F(ApplicationOnVulkan, F1OpensTheInspectorWhichTakesTheKeysItWants) {
    SetupOutcome outcome;
    auto application = setUpOnVulkan(outcome);
    ASSERT_EQ(outcome.result, Result::Success);
    ASSERT_NE(owned(*application).appWindow()->windowHandle(), nullptr) << windowReport;
    application->userConfig.developerMode = true;
    auto offer = [&](const SDL_Event& event) {
        return application->sdlEventFilter(platform::SystemEvent(&event));
    };

    ASSERT_TRUE(offer(keyDown(SDL_SCANCODE_F1)));
    Ulvo::Inspector* inspector = owned(*application).presentQueue()->inspector.get();
    ASSERT_NE(inspector, nullptr);
    ASSERT_TRUE(inspector->available());
    EXPECT_TRUE(owned(*application).inspectorCreated());

    // Without a text field ImGui leaves the keys alone: F2 is a debug key.
    auto frame = [&](bool textField) {
        inspector->newFrame();
        ImGui::Begin("Keys");
        static char text[16] = "";
        if (textField) {
            ImGui::SetKeyboardFocusHere();
            ImGui::InputText("Field", text, sizeof(text));
        }
        ImGui::End();
        inspector->endFrame();
    };
    frame(false);
    EXPECT_TRUE(offer(keyDown(SDL_SCANCODE_F2)));
    EXPECT_TRUE(owned(*application).workloadQueue()->debugFlag.load());

    // With a focused text field ImGui wants the keyboard: F2 and F1 go to it and act no more.
    for (int i = 0; i < 3; i++) {
        frame(true);
    }
    ASSERT_TRUE(ImGui::GetIO().WantCaptureKeyboard);
    EXPECT_TRUE(offer(keyDown(SDL_SCANCODE_F2)));
    EXPECT_TRUE(owned(*application).workloadQueue()->debugFlag.load());
    EXPECT_TRUE(offer(keyDown(SDL_SCANCODE_F1)));
    EXPECT_EQ(owned(*application).presentQueue()->inspector.get(), inspector);

    // While a file dialog is open the inspector is left alone, and the debug keys act again.
    std::thread dialogUser([this] {
        fileDialog->getOpenFilename({});
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fileDialog->isOpen() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(fileDialog->isOpen());
    EXPECT_TRUE(offer(keyDown(SDL_SCANCODE_F2)));
    EXPECT_FALSE(owned(*application).workloadQueue()->debugFlag.load());
    fileDialog->close();
    dialogUser.join();

    // With developer mode off, the inspector is not asked and F1 says why.
    application->userConfig.developerMode = false;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(offer(keyDown(SDL_SCANCODE_F1)));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Inspector is not available: developer mode is not enabled in the configuration.\n");
    EXPECT_EQ(owned(*application).presentQueue()->inspector.get(), inspector);
    application->end();
    EXPECT_EQ(threadsLeftNamed("Ulvo "), std::vector<std::string>{});
}

// Where the Game editor's tabs are on the window, by name, as the inspector's last frame laid
// them out; empty while no such window is shown.
// A press and release of the key named `keySymbol` ("F1"), sent through the window's own X
// connection so that it travels SDL's event queue and the window's event filters as a real key.
void sendKey(const platform::Window& window, const char* keySymbol) {
    const auto display = test_support::XTestDisplay::borrow(window.native().display);
    const auto target = static_cast<test_support::XWindowId>(window.native().window);
    display->send_key(target, keySymbol, true);
    display->send_key(target, keySymbol, false);
}

std::vector<std::pair<std::string, ImRect>> gameEditorTabs(Application& application) {
    std::lock_guard lock(owned(application).presentQueue()->inspectorMutex);
    std::vector<std::pair<std::string, ImRect>> tabs;
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (owned(application).presentQueue()->inspector == nullptr || context == nullptr) {
        return tabs;
    }
    ImGuiWindow* window = ImGui::FindWindowByName("Game editor");
    if (window == nullptr || !window->WasActive || context->TabBars.GetAliveCount() != 1) {
        return tabs;
    }
    ImGuiTabBar* bar = context->TabBars.TryGetMapData(0);
    for (const ImGuiTabItem& tab : bar->Tabs) {
        const ImVec2 min(bar->BarRect.Min.x + tab.Offset, bar->BarRect.Min.y);
        tabs.emplace_back(bar->GetTabName(&tab), ImRect(min, ImVec2(min.x + tab.Width, bar->BarRect.Max.y)));
    }
    return tabs;
}

// The Game editor window's rectangle on the screen, as the inspector's last frame laid it out;
// empty while no such window is shown.
ImRect gameEditorRect(Application& application) {
    std::lock_guard lock(owned(application).presentQueue()->inspectorMutex);
    if (owned(application).presentQueue()->inspector == nullptr || ImGui::GetCurrentContext() == nullptr) {
        return {};
    }
    const ImGuiWindow* window = ImGui::FindWindowByName("Game editor");
    if (window == nullptr || !window->WasActive) {
        return {};
    }
    return window->Rect();
}

// The pixels of a window area whose red, green and blue `wanted` accepts.
int countPixels(const platform::RgbaImage& image, const ImRect& area,
                const std::function<bool(const uint8_t* rgba)>& wanted) {
    int count = 0;
    for (auto y = static_cast<uint32_t>(area.Min.y); y < static_cast<uint32_t>(area.Max.y) && y < image.height; y++) {
        for (auto x = static_cast<uint32_t>(area.Min.x); x < static_cast<uint32_t>(area.Max.x) && x < image.width;
             x++) {
            count += wanted(&image.pixels[(size_t(y) * image.width + x) * 4]) ? 1 : 0;
        }
    }
    return count;
}

// The pixels of a window area that are not the game's green (0x07C1 widened: 0, 255, 0).
int pixelsNotGreen(const platform::RgbaImage& image, const ImRect& area) {
    return countPixels(image, area, [](const uint8_t* pixel) {
        return !(pixel[0] < 64 && pixel[1] > 192 && pixel[2] < 64);
    });
}

// The pixels of a window area that are light in every channel (text, not the game's colours).
int lightPixels(const platform::RgbaImage& image, const ImRect& area) {
    return countPixels(image, area, [](const uint8_t* pixel) {
        return pixel[0] > 180 && pixel[1] > 180 && pixel[2] > 180;
    });
}

// In developer mode F1 from the X server opens the inspector; the next full syncs draw the Game
// editor into it, and the window then shows its four tabs with their labels, at a size to work
// in. A second F1 takes the window away (and brings back the host's interface when one was
// installed, as the game's options overlay is). Two framebuffers of the same green are shown in
// turn, so that every tick presents.
class GameEditorOnVulkan : public ApplicationOnVulkan, public testing::WithParamInterface<bool> {};

TEST_P(GameEditorOnVulkan, F1ShowsTheGameEditorWithItsFourTabsAndASecondF1RemovesIt) {
    const bool hostInterface = GetParam();
    SetupOutcome outcome;
    auto application = setUpOnVulkan(outcome);
    ASSERT_EQ(outcome.result, Result::Success);
    ASSERT_NE(owned(*application).appWindow()->windowHandle(), nullptr) << windowReport;
    platform::Window& window = *owned(*application).appWindow()->windowHandle();
    application->userConfig.developerMode = true;
    application->setFullScreen(false);
    if (hostInterface) {
        application->installUserInterface([] {}, [] {});
    }
    constexpr uint32_t framebuffers[] = {0x40000, 0x70000};
    constexpr uint32_t green = 0x07C107C1u;
    for (uint32_t framebuffer : framebuffers) {
        std::fill_n(memory_.begin() + framebuffer / 4, 320 * 240 / 2, green);
    }
    int shown = 0;
    auto tick = [&] {
        showFramebuffer(framebuffers[shown++ % 2]);
        application->updateScreen();  // also installs the window's event filter
        owned(*application).presentQueue()->waitForIdle();
    };
    auto drain = [&] {
        while (window.next_event()) {
        }
    };
    auto fullSync = [&] {
        runTask(*application, 0x10000,
                {{0xFF100000u | 319u, framebuffers[0]},          // G_SETCIMG RGBA 16-bit, width 320
                 {0xED000000u, (320u << 14) | (240u << 2)},      // G_SETSCISSOR 0,0 - 320,240
                 {0xE3000A01u, 0x00300000u},                     // G_SETOTHERMODE_H: cycle type fill
                 {0xF7000000u, green},                           // G_SETFILLCOLOR
                 {0xF6000000u | (319u << 14) | (239u << 2), 0},  // G_FILLRECT 0,0 - 319,239
                 {0xE9000000u, 0},                               // G_RDPFULLSYNC
                 {0xDF000000u, 0}});                             // G_ENDDL
    };
    auto until = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        return done();
    };
    ASSERT_TRUE(until([&] {
        tick();
        const auto pixel = centrePixel(*application);
        return pixel && isGreen(*pixel);
    }));

    sendKey(window, "F1");
    ASSERT_TRUE(until([&] {
        drain();
        std::lock_guard lock(owned(*application).presentQueue()->inspectorMutex);
        const Ulvo::Inspector* inspector = owned(*application).presentQueue()->inspector.get();
        return inspector != nullptr && !inspector->userUI;
    })) << "F1 did not open the inspector";

    // A new window is laid out in its first frame and drawn from the next on.
    std::vector<std::pair<std::string, ImRect>> tabs;
    ASSERT_TRUE(until([&] {
        fullSync();
        tabs = gameEditorTabs(*application);
        return tabs.size() == 4 && tabs[0].second.GetWidth() > 0;
    }));
    EXPECT_EQ(tabs[0].first, "Configuration");
    EXPECT_EQ(tabs[1].first, "Textures");
    EXPECT_EQ(tabs[2].first, "Debugger");
    EXPECT_EQ(tabs[3].first, "Render");

    // Each tab's label is on the screen.
    auto labelsShown = [&](const std::function<bool(int)>& wanted) {
        std::optional<platform::RgbaImage> image;
        const bool seen = until([&] {
            tick();
            image = platform::capture_client_area(window.native());
            if (!image || image->width == 0) {
                return false;
            }
            for (const auto& [name, area] : tabs) {
                if (!wanted(lightPixels(*image, area))) {
                    return false;
                }
            }
            return true;
        });
        return seen;
    };
    EXPECT_TRUE(labelsShown([](int light) {
        return light > 20;
    })) << "the tabs' labels are not on the screen";

    // The window opens at a size to work in (not ImGui's 32-pixel minimum of a window whose
    // content was not measured yet), inside the screen, and covers the game there: on the
    // screenshot nearly all of its area is the window's own colours, not the game's green.
    const ImRect editor = gameEditorRect(*application);
    EXPECT_GE(editor.GetWidth(), 400.0f);
    EXPECT_GE(editor.GetHeight(), 300.0f);
    EXPECT_GE(editor.Min.x, 0.0f);
    EXPECT_GE(editor.Min.y, 0.0f);
    EXPECT_LE(editor.Max.x, static_cast<float>(Ulvo::ApplicationWindow::OwnWindowWidth));
    EXPECT_LE(editor.Max.y, static_cast<float>(Ulvo::ApplicationWindow::OwnWindowHeight));
    const std::optional<platform::RgbaImage> screen = platform::capture_client_area(window.native());
    ASSERT_TRUE(screen && screen->width != 0);
    EXPECT_GE(pixelsNotGreen(*screen, editor), static_cast<int>(editor.GetArea() * 0.95f))
        << "the Game editor window does not cover its area";

    sendKey(window, "F1");
    ASSERT_TRUE(until([&] {
        drain();
        std::lock_guard lock(owned(*application).presentQueue()->inspectorMutex);
        const Ulvo::Inspector* inspector = owned(*application).presentQueue()->inspector.get();
        return hostInterface ? inspector != nullptr && inspector->userUI : inspector == nullptr;
    })) << "a second F1 did not close the inspector";
    EXPECT_TRUE(labelsShown([](int light) {
        return light == 0;
    })) << "the Game editor is still on the screen";

    application->end();
    EXPECT_EQ(threadsLeftNamed("Ulvo "), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Inspector, GameEditorOnVulkan, testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "OverTheHostsInterface" : "Alone");
});

}  // namespace
}  // namespace application_vulkan_test
}  // namespace application_tests
