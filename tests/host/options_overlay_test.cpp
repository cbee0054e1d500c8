// The options overlay and the performance HUD in a headless Dear ImGui context (a display size
// and a CPU font atlas, no GPU), with a fake environment in place of the runtime, the live
// options, the discs, the pad and the toast.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/options_overlay.h"
#include "host/toast.h"

namespace options_overlay_test {

namespace {

using osrt::renderer::GraphicsConfig;
using Lines = std::vector<std::string>;
namespace pad_button = platform::pad_button;

// Its public fields are the environment's state, which a test sets beforehand and reads
// afterwards. Setters and actions add a line to `calls` in the order they come; queries add none,
// so an empty `calls` means that nothing was applied. The vibration pulse is kept apart because it
// comes from another thread.
class FakeOverlayEnvironment final : public host::OverlayEnvironment {
public:
    GraphicsConfig graphics_config() override {
        return graphics;
    }
    // `calls` gets the name alone; the value is checked through `graphics`.
    void set_graphics_config(const GraphicsConfig& config) override {
        graphics = config;
        calls.push_back("graphics");
    }
    host::ControlsOptions controls() override {
        return controls_record;
    }
    void set_controls(const host::ControlsOptions& controls) override {
        controls_record = controls;
        calls.push_back("controls");
    }
    host::EnhancementOptions enhancements() override {
        return enhancement_record;
    }
    // The sanitised values also go back through the reference, so the caller continues with what
    // was really stored.
    void set_enhancements(host::EnhancementOptions& options) override {
        options = host::sanitize_enhancement_options(options);
        enhancement_record = options;
        calls.push_back("enhancements");
    }
    host::EnhancementDiscStatus disc_status() override {
        return discs;
    }
    bool movie_available() override {
        return movies;
    }
    void set_music_source(int32_t setting) override {
        calls.push_back("music " + std::to_string(setting));
    }
    void set_playstation_cinematics(bool enabled) override {
        calls.push_back(enabled ? "cinematics on" : "cinematics off");
    }
    void set_cinematic_volume(int32_t volume) override {
        calls.push_back("volume " + std::to_string(volume));
    }
    std::string pak_status_line() override {
        return "ready";
    }
    // Answers `pulse_answer` once the test lets it (at once unless hold_pulses was called).
    bool rumble_test_pulse(int port) override {
        std::unique_lock lock(pulse_mutex);
        pulse_ports.push_back(port);
        // Waiting gives up the mutex, which lets the test's thread call pulses_asked and
        // release_pulses meanwhile. The condition also covers a release that came before the wait.
        pulse_gate.wait(lock, [this] {
            return pulses_released;
        });
        return pulse_answer;
    }
    void open_screenshots_folder() override {
        calls.push_back("open folder");
    }
    void request_window_close() override {
        calls.push_back("close window");
    }
    // The settings are recorded even when the write is made to fail.
    bool write_options(const host::OptionsFileSettings& settings) override {
        written.push_back(settings);
        calls.push_back("write");
        return write_succeeds;
    }
    // Only port 0 can have a pad; the other ports report none.
    std::optional<platform::PadState> pad(int port) override {
        return port == 0 ? pad0 : std::nullopt;
    }
    // Measured against the fake clock, so a toast runs out when the test moves `now`, not with
    // real time.
    std::optional<std::string> visible_toast() override {
        return toasts.visible(now);
    }

    GraphicsConfig graphics = host::default_graphics_config();
    host::ControlsOptions controls_record;
    host::EnhancementOptions enhancement_record;
    host::EnhancementDiscStatus discs;
    bool movies = false;
    bool write_succeeds = true;
    std::vector<host::OptionsFileSettings> written;
    // Empty stands for a pad that does not answer, which differs from a pad with no button down.
    std::optional<platform::PadState> pad0;
    host::ToastSlot toasts;
    // Moves only when a test advances it.
    platform::TimePoint now{};
    Lines calls;

    // Call it before the click: a pulse sent while pulses are released is answered at once.
    void hold_pulses(bool answer) {
        std::lock_guard lock(pulse_mutex);
        pulses_released = false;
        pulse_answer = answer;
    }
    // The flag changes under the lock, so a waiting pulse cannot miss it between its check and its
    // sleep. Pulses stay released until the next hold.
    void release_pulses() {
        {
            std::lock_guard lock(pulse_mutex);
            pulses_released = true;
        }
        pulse_gate.notify_all();
    }
    // Returns a copy made under the lock, as a pulse's thread may be adding a port.
    std::vector<int> pulses_asked() {
        std::lock_guard lock(pulse_mutex);
        return pulse_ports;
    }

private:
    // Guards the pulse fields below, which the test's thread and the pulse's thread share. The
    // public fields have no lock and belong to the test's thread.
    std::mutex pulse_mutex;
    std::condition_variable pulse_gate;
    bool pulses_released = true;
    bool pulse_answer = false;
    std::vector<int> pulse_ports;
};

// One ImGui context per test, with a display of the given size.
class OverlayTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the overlay is constructed while there is no
    // ImGui context yet. The destructor is the mirror image: the context goes first and the
    // overlay after it.
    OverlayTest() {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without a file name ImGui neither loads nor saves window positions, so no test inherits
        // a layout from an earlier run.
        io.IniFilename = nullptr;
        // ImGui needs a time step above zero; a fixed one makes each frame a sixtieth of a second
        // whatever the real time.
        io.DeltaTime = 1.0f / 60.0f;
        set_display(1280.0f, 720.0f);
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        // Asking for the pixels builds the font atlas, which NewFrame requires. The pixels
        // themselves are not used, as nothing is uploaded.
        io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    }
    ~OverlayTest() override {
        ImGui::DestroyContext(context_);
    }

    void set_display(float width, float height) {
        ImGui::GetIO().DisplaySize = ImVec2(width, height);
    }

    // One presented frame, with the pad fed before ImGui's frame as the renderer's interface
    // host does; standard error is kept in `err`.
    void frame(uint32_t presentation_rate = 0) {
        testing::internal::CaptureStderr();
        overlay.feed_pad_navigation();
        ImGui::NewFrame();
        overlay.draw(presentation_rate);
        ImGui::Render();
        err += testing::internal::GetCapturedStderr();
    }

    void toggle() {
        testing::internal::CaptureStderr();
        overlay.toggle();
        err += testing::internal::GetCapturedStderr();
    }
    void close() {
        testing::internal::CaptureStderr();
        overlay.close();
        err += testing::internal::GetCapturedStderr();
    }

    // ImGui keeps a window's record after it is no longer drawn, so finding the name is not
    // enough: Active tells whether the latest frame submitted it.
    static ImGuiWindow* shown_window(const char* name) {
        ImGuiWindow* window = ImGui::FindWindowByName(name);
        return window != nullptr && window->Active ? window : nullptr;
    }

    host::HostOptions options;
    FakeOverlayEnvironment environment;
    // Works on the two members above through references, so they must be declared first. A test
    // can therefore change staged values in `options` directly, as a control would.
    host::OptionsOverlay overlay{options, environment};
    std::string err;

private:
    ImGuiContext* context_ = nullptr;
};

TEST(OverlayTexts, WindowSizeBaseHintAndFrameRate) {
    struct SizeCase {
        float display_width, display_height, width, height;
    };
    // The width stays within 440 and 820 and the height within 600 and 850. The lower limits win
    // over the display: 400 by 300 still gets 440 by 600.
    for (const SizeCase& c : std::vector<SizeCase>{
             {1280, 720, 820, 660}, {800, 600, 720, 600}, {400, 300, 440, 600}, {3840, 2160, 820, 850}}) {
        EXPECT_EQ(host::overlay_window_size(c.display_width, c.display_height), (host::OverlaySize{c.width, c.height}))
            << c.display_width << "x" << c.display_height;
    }
    EXPECT_EQ(host::resolution_base_hint(9), "240-line base: 9x = 2160 lines (2160p / 4K height)");
    EXPECT_EQ(host::resolution_base_hint(2), "240-line base: 2x = 480 lines");
    // The rate is in thousandths of a frame per second, so 59940 reads 59.9; zero means that there
    // is no measurement yet.
    EXPECT_EQ(host::frame_rate_text(0), "Measuring FPS...");
    EXPECT_EQ(host::frame_rate_text(59940), "59.9 FPS");
    EXPECT_EQ(host::frame_rate_text(144000), "144.0 FPS");
}

TEST(OverlayTexts, KeyListHasItsSixtyOneEntriesAndUnlistedCodesShowUnbound) {
    EXPECT_STREQ(host::keyboard_keys[0].name, "Unbound");
    EXPECT_EQ(host::keyboard_keys[0].code, 0);
    // Looking up each entry's code must lead back to that same entry, which also proves that no
    // code is listed twice.
    for (std::size_t i = 0; i < host::keyboard_keys.size(); i++) {
        EXPECT_EQ(host::keyboard_key_index(host::keyboard_keys[i].code), i) << host::keyboard_keys[i].name;
    }
    EXPECT_STREQ(host::keyboard_keys[host::keyboard_key_index(123)].name, "F12");
    EXPECT_STREQ(host::keyboard_keys[host::keyboard_key_index(161)].name, "Right Shift");
    // Index 0 is the Unbound entry, so an unlisted code is shown as Unbound.
    EXPECT_EQ(host::keyboard_key_index(200), 0u);
    EXPECT_EQ(host::keyboard_key_index(-1), 0u);
    EXPECT_STREQ(host::gamepad_control_names[0], "Unbound");
    EXPECT_STREQ(host::gamepad_control_names[24], "Left stick right");
}

TEST_F(OverlayTest, TheWindowIsCentredWithItsSizeForEachDisplay) {
    toggle();
    struct Case {
        float display_width, display_height, width, height;
    };
    // The overlay stays open throughout, so its window has to follow each change of the display's
    // size.
    for (const Case& c : std::vector<Case>{{1280, 720, 820, 660}, {800, 600, 720, 600}, {400, 300, 440, 600}}) {
        set_display(c.display_width, c.display_height);
        frame();
        frame();
        ImGuiWindow* window = shown_window("FIELD OPTIONS");
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->Size.x, c.width) << c.display_width;
        EXPECT_EQ(window->Size.y, c.height) << c.display_width;
        // A window larger than its display is centred as well, with a negative position: at 400 by
        // 300 it is at (400 - 440) / 2 = -20 and (300 - 600) / 2 = -150.
        EXPECT_EQ(window->Pos.x, (c.display_width - c.width) / 2.0f) << c.display_width;
        EXPECT_EQ(window->Pos.y, (c.display_height - c.height) / 2.0f) << c.display_width;
    }
    // ImGui's own default is 8, so this shows that the overlay's style is in place.
    EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, 24.0f);
    EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
}

TEST_F(OverlayTest, OpeningShowsTheAppliedValuesAndDiscardsEditsThatWereNotApplied) {
    frame();
    EXPECT_EQ(shown_window("FIELD OPTIONS"), nullptr);
    toggle();
    EXPECT_EQ(err, "[options] overlay opened\n");
    // Changed after toggle but before the first frame: that frame must overwrite these values with
    // the applied ones.
    options.graphics.resolution_scale = 7;
    options.show_fps_staged = true;
    options.status = "old";
    frame();
    ASSERT_NE(shown_window("FIELD OPTIONS"), nullptr);
    // The first frame after opening staged the applied values.
    EXPECT_EQ(options.graphics.resolution_scale, environment.graphics.resolution_scale);
    EXPECT_FALSE(options.show_fps_staged);
    EXPECT_EQ(options.status, "");

    options.enhancements.texture_filtering = 0;  // an edit, then CLOSE
    close();
    close();  // closing a closed overlay says nothing
    frame();
    EXPECT_EQ(shown_window("FIELD OPTIONS"), nullptr);
    toggle();
    frame();
    EXPECT_EQ(options.enhancements.texture_filtering, environment.enhancement_record.texture_filtering);
    EXPECT_EQ(err, "[options] overlay opened\n[options] overlay closed\n[options] overlay opened\n");
    // Opening, editing and closing reached none of the environment's setters.
    EXPECT_TRUE(environment.calls.empty());
}

TEST_F(OverlayTest, ApplySetsStatusByTheWriteAndTheAudioBackend) {
    struct Case {
        const char* name;
        bool write_succeeds;
        int32_t staged_backend;
        const char* status;
    };
    // A failed write takes precedence over the restart notice: the last case changes the backend
    // too, yet reports the write.
    const std::vector<Case> cases = {
        {"changed backend", true, 0, "Settings saved; restart to change the audio backend"},
        {"unchanged backend", true, 1, "Settings applied and saved"},
        {"failed write", false, 0, "Could not write options.json"},
    };
    for (const Case& c : cases) {
        // Each case needs its own options, because apply makes the staged backend the current one
        // and the next case would no longer see a change.
        host::HostOptions fresh;
        FakeOverlayEnvironment env;
        host::OptionsOverlay tested(fresh, env);
        env.write_succeeds = c.write_succeeds;
        fresh.audio_backend_staged = c.staged_backend;
        tested.apply();
        EXPECT_EQ(fresh.status, c.status) << c.name;
        EXPECT_EQ(fresh.audio_backend, c.staged_backend) << c.name;  // applied even when not written
    }
}

// The staged values are mostly out of range, to follow each one to where it is handed on:
// filtering 3 becomes 1, the draw distance 12 becomes 8 and the volume 150 becomes 100.
TEST_F(OverlayTest, ApplyHandsOnSanitisedValuesAndNeverStoresPersistentRemains) {
    options.graphics.developer_mode = false;
    options.graphics.frame_rate_target = 144;
    // The graphics' aspect ratio follows this setting and is checked below as 0.
    options.enhancements.widescreen_mode = 0;
    options.enhancements.persistent_remains = true;
    options.enhancements.texture_filtering = 3;
    options.enhancements.draw_distance_multiplier = 12;
    options.controls.screenshot_key = 200;
    options.show_fps_staged = true;
    options.music_source_staged = 1;
    options.playstation_cinematics_staged = false;
    options.cinematic_volume_staged = 150;
    overlay.apply();

    // The write comes last, after each part has been applied. The volume is already limited to 100
    // when it is handed on.
    EXPECT_EQ(environment.calls,
              (Lines{"enhancements", "graphics", "controls", "music 1", "cinematics off", "volume 100", "write"}));
    EXPECT_TRUE(environment.graphics.developer_mode);
    EXPECT_EQ(environment.graphics.aspect_ratio, 0);
    EXPECT_EQ(environment.graphics.frame_rate_target, 144);
    EXPECT_EQ(environment.enhancement_record.texture_filtering, 1);
    EXPECT_EQ(environment.enhancement_record.draw_distance_multiplier, 8);
    EXPECT_EQ(environment.controls_record.screenshot_key, 200);  // an unlisted code is kept
    ASSERT_EQ(environment.written.size(), 1u);
    const host::OptionsFileSettings& written = environment.written[0];
    // It was staged as true, but the file's settings must carry false.
    EXPECT_FALSE(written.enhancements.persistent_remains);
    EXPECT_TRUE(written.show_fps);
    EXPECT_EQ(written.cinematic_volume, 100);
    // The limited volume also replaces the applied value in the options, so these agree with the
    // file.
    EXPECT_EQ(options.cinematic_volume, 100);
    EXPECT_FALSE(options.playstation_cinematics);
}

TEST_F(OverlayTest, DefaultsThenCloseApplyNothingAndTheNextOpeningShowsTheAppliedValues) {
    // The applied values differ from the defaults in each field checked: scale 4 against 1, key
    // 200 against 123, backend 0 against 1. Defaults that leaked through the close would therefore
    // show.
    environment.graphics.resolution_scale = 4;
    environment.controls_record.screenshot_key = 200;
    options.audio_backend = 0;
    toggle();
    frame();
    // Changes the staged values alone; without apply, the next opening replaces them with the
    // applied ones and clears the status.
    overlay.stage_defaults();
    EXPECT_EQ(options.status, "Defaults staged; select Apply to save");
    EXPECT_EQ(options.graphics.resolution_scale, 1);
    EXPECT_EQ(options.controls.screenshot_key, 123);
    EXPECT_EQ(options.audio_backend_staged, 1);
    close();
    toggle();
    frame();
    EXPECT_TRUE(environment.calls.empty());
    EXPECT_EQ(options.graphics.resolution_scale, 4);
    EXPECT_EQ(options.controls.screenshot_key, 200);
    EXPECT_EQ(options.audio_backend_staged, 0);
    EXPECT_EQ(options.status, "");
}

TEST_F(OverlayTest, DrawingKeepsValuesThatNoControlWasMovedFor) {
    // Automatic resolution disables the scale slider, which shows 12 for 20 but keeps 20.
    environment.graphics.resolution = 2;
    environment.graphics.resolution_scale = 20;
    environment.graphics.frame_rate_target = 500;
    toggle();
    // A control that wrote back the limited value it shows would change the staged value in one of
    // these frames.
    for (int i = 0; i < 3; i++) {
        frame();
    }
    EXPECT_EQ(options.graphics.resolution, 2);
    EXPECT_EQ(options.graphics.resolution_scale, 20);
    EXPECT_EQ(options.graphics.frame_rate_target, 500);
}

TEST_F(OverlayTest, KeyboardNavigationIsOnWhenABackendMapsTheKeys) {
    ImGuiIO& io = ImGui::GetIO();
    // Each key is mapped to its own number, so KeysDown can be indexed with the ImGuiKey value
    // itself. ImGui asserts that Space is mapped when keyboard navigation is on, so the overlay
    // may turn it on only with a map like this.
    for (int key = 0; key < ImGuiKey_COUNT; key++) {
        io.KeyMap[key] = key;
    }
    toggle();
    // With two frames, at least one begins with the navigation flag already set, which is when
    // ImGui checks the key map.
    frame();
    frame();
    EXPECT_NE(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard, 0);
    EXPECT_NE(shown_window("FIELD OPTIONS"), nullptr);
}

// With the keys a platform backend maps, Space, Enter and the keypad's Enter each press the
// button that keyboard navigation has focused, once per press.
TEST_F(OverlayTest, SpaceAndBothEnterKeysPressTheFocusedButton) {
    ImGuiIO& io = ImGui::GetIO();
    for (int key = 0; key < ImGuiKey_COUNT; key++) {
        io.KeyMap[key] = key;
    }
    for (ImGuiKey key : {ImGuiKey_Space, ImGuiKey_Enter, ImGuiKey_KeyPadEnter}) {
        environment.calls.clear();
        toggle();
        frame();
        frame();
        ImGuiWindow* window = shown_window("FIELD OPTIONS");
        ASSERT_NE(window, nullptr);
        // The ID is hashed from the label within the window's own ID stack, so this finds the
        // button only while it is drawn directly in the window and not in a child.
        ImGui::SetFocusID(window->GetID("QUIT TO DESKTOP"), window);
        // ImGui ignores the activation keys while the navigation highlight is hidden, as it is
        // until navigation has been used.
        GImGui->NavDisableHighlight = false;
        frame();
        // Held for two frames: the second must not press the button again, so a single close
        // request is expected.
        io.KeysDown[key] = true;
        frame();
        frame();
        io.KeysDown[key] = false;
        frame();
        EXPECT_EQ(environment.calls, Lines{"close window"}) << "key " << key;
        // Closes the overlay and draws a frame without it, so the next key starts from a fresh
        // opening.
        close();
        frame();
    }
}

TEST_F(OverlayTest, QuitToDesktopAsksTheWindowToClose) {
    // The request to close is the single call: quitting neither applies nor writes the staged
    // settings.
    overlay.quit_to_desktop();
    EXPECT_EQ(options.status, "Closing the game...");
    EXPECT_EQ(environment.calls, Lines{"close window"});
}

// "Test vibration" sends the pulse from a thread of its own: frames go on while the pad's
// vibration call has not answered (in a run it can wait for a lock that the main thread holds
// while it waits for the frame's), a second click meanwhile sends nothing, and the status line
// shows the answer in a frame after it came.
TEST_F(OverlayTest, TestVibrationAnswersInALaterFrameAndNoFrameWaitsForThePad) {
    struct Case {
        bool answer;
        const char* status;
    };
    for (const Case& c : {Case{true, "Sent a 350 ms vibration pulse to XInput controller 1"},
                          Case{false, "Connect XInput controller 1 and apply enabled vibration before testing"}}) {
        // An empty status marks an answer that is still to come, both for the check below and for
        // the waiting loop.
        options.status.clear();
        // The recorded ports add up over both cases, so the new pulses are counted from here.
        const size_t asked_before = environment.pulses_asked().size();
        // Must come before the click; otherwise the pulse could answer before the frames below are
        // drawn.
        environment.hold_pulses(c.answer);
        overlay.test_vibration();
        overlay.test_vibration();
        frame();
        frame();
        EXPECT_EQ(options.status, "");

        environment.release_pulses();
        // The limit turns an answer that never arrives into a failed test instead of an endless
        // wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (options.status.empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The answer reaches the status line through a frame, so the loop has to keep drawing.
            frame();
        }
        EXPECT_EQ(options.status, c.status);
        const std::vector<int> asked = environment.pulses_asked();
        EXPECT_EQ(asked.size(), asked_before + 1) << "a click while a pulse was under way sent another";
        // Port 0 is the controller that the status line calls 1.
        EXPECT_EQ(asked.back(), 0);
    }
}

TEST_F(OverlayTest, APadButtonHeldWhileOpeningActsOnlyAfterItWasReleasedOnce) {
    platform::PadState held;
    // Down before the overlay opens, like a button still held from play; it must not press or move
    // anything in the window.
    held.buttons = pad_button::a | pad_button::dpad_down;
    environment.pad0 = held;
    toggle();
    ImGuiIO& io = ImGui::GetIO();
    for (int i = 0; i < 3; i++) {
        frame();
        // ImGui clears NavInputs at the end of a frame, so the pad is fed once more to see what
        // the overlay would pass on.
        overlay.feed_pad_navigation();
        EXPECT_FALSE(overlay.pad_armed());
        EXPECT_EQ(io.NavInputs[ImGuiNavInput_Activate], 0.0f);
        EXPECT_EQ(io.NavInputs[ImGuiNavInput_DpadDown], 0.0f);
    }
    EXPECT_NE(io.ConfigFlags & ImGuiConfigFlags_NavEnableGamepad, 0);
    // Without a platform backend no key is mapped: keyboard navigation stays off.
    EXPECT_EQ(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard, 0);
    environment.pad0 = platform::PadState{};  // released
    // The feed at the start of this frame sees no button down, and that arms the pad.
    frame();
    EXPECT_TRUE(overlay.pad_armed());
    platform::PadState pressed;
    pressed.buttons = pad_button::a | pad_button::b | pad_button::left_shoulder | pad_button::right_shoulder;
    environment.pad0 = pressed;
    // Fed without a frame, so the inputs can be read before ImGui clears them.
    overlay.feed_pad_navigation();
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_Activate], 1.0f);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_Cancel], 1.0f);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_FocusPrev], 1.0f);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_FocusNext], 1.0f);
    frame();

    // Opening again disarms; a pad that does not answer counts as released.
    close();
    toggle();
    // Checked before any frame: opening itself disarms the pad, although it was armed a moment
    // ago.
    EXPECT_FALSE(overlay.pad_armed());
    environment.pad0.reset();
    frame();
    EXPECT_TRUE(overlay.pad_armed());
}

TEST_F(OverlayTest, TheHudShowsTheCounterAndAToastForFourSecondsOpenOrNot) {
    frame();
    EXPECT_EQ(shown_window("##korvel_performance_hud"), nullptr);
    environment.toasts.show("Saved to screenshots/shot.png", environment.now);
    // One millisecond short of the four seconds; the single millisecond added below makes it 4000,
    // and the toast is gone.
    environment.now += std::chrono::milliseconds(3999);
    frame();
    frame();  // an auto-sized window takes its size in its first frame
    ImGuiWindow* hud = shown_window("##korvel_performance_hud");
    ASSERT_NE(hud, nullptr);
    // The right edge is fixed 12 pixels inside the display, at 1268, so the window grows to the
    // left with its text.
    EXPECT_EQ(hud->Pos.x + hud->Size.x, 1280.0f - 12.0f);
    EXPECT_EQ(hud->Pos.y, 12.0f);
    toggle();
    frame();
    EXPECT_NE(shown_window("##korvel_performance_hud"), nullptr);
    environment.now += std::chrono::milliseconds(1);
    frame();
    EXPECT_EQ(shown_window("##korvel_performance_hud"), nullptr);
    EXPECT_EQ(environment.toasts.visible(environment.now), std::nullopt);

    // The counter alone keeps the HUD on screen once the toast has gone, even with a rate of 0,
    // for which the text is "Measuring FPS...".
    options.show_fps = true;
    frame(0);
    EXPECT_NE(shown_window("##korvel_performance_hud"), nullptr);
}

}  // namespace

}  // namespace options_overlay_test
