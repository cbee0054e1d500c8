#pragma once
// A headless ImGui context for tests of what the inspector draws: one large window per frame
// and the text the drawing logged.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <variant>

// An ImGui context of the test's own, with a frame around what a test draws in one large window.
class ImGuiFrame {
public:
    ImGuiFrame() : context_(ImGui::CreateContext()) {
        ImGui::SetCurrentContext(context_);  // another frame's context may be current
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280.0f, 4000.0f);  // windows are clipped to the display
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~ImGuiFrame() {
        ImGui::DestroyContext(context_);
    }
    ImGuiFrame(const ImGuiFrame&) = delete;
    ImGuiFrame& operator=(const ImGuiFrame&) = delete;

    // Runs `body` inside a window of a new frame; `inWindow` sees the window before it ends.
    void draw(const std::function<void()>& body, const std::function<void()>& inWindow = {}) {
        ImGui::SetCurrentContext(context_);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(1200.0f, 4000.0f));
        ImGui::Begin(windowName);
        body();
        if (inWindow) {
            inWindow();
        }
        ImGui::End();
        ImGui::Render();
    }

    // The text the body drew (labels, texts and combo previews), one item a line, as ImGui
    // logs it.
    std::string text(const std::function<void()>& body) {
        std::string logged;
        draw(
            [&] {
                ImGui::LogToBuffer();
                body();
            },
            [&] {
                logged = GImGui->LogBuffer.c_str();
                ImGui::LogFinish();
            });
        return logged;
    }

    // Activates the item `label` of the frame's window in the next draw, as a keyboard press
    // would: a button returns true, a combo opens its list.
    void press(const char* label) {
        activate(ImHashStr(label, 0, ImHashStr(windowName)));
    }
    // One id of the stack a body pushed: a label (ImGui::PushID, an open tree node) or an integer
    // (ImGui::PushID(int)).
    using IdPart = std::variant<const char*, int>;
    // Activates the item whose id is `path` (the ids pushed, then the item's label) in the frame's
    // window in the next draw.
    void pressAt(std::initializer_list<IdPart> path) {
        activate(idOf(path));
    }
    // Inside a body: opens the tree node whose id is `path`, as a click on it would. (A frame
    // that logs its text opens every node two levels deep by itself.)
    static void openNode(std::initializer_list<IdPart> path) {
        ImGui::GetStateStorage()->SetInt(idOf(path), 1);
    }
    // How far the frame's window is scrolled down, in pixels.
    float scrollY() {
        ImGui::SetCurrentContext(context_);
        const ImGuiWindow* window = ImGui::FindWindowByName(windowName);
        return window != nullptr ? window->Scroll.y : 0.0f;
    }
    // Whether the tree node whose id is `path` is open after the last draw.
    bool nodeOpen(std::initializer_list<IdPart> path) {
        ImGui::SetCurrentContext(context_);
        const ImGuiWindow* window = ImGui::FindWindowByName(windowName);
        return window != nullptr && window->StateStorage.GetInt(idOf(path), 0) != 0;
    }
    // Activates the item `label` of the child window `child` (ImGui::BeginChild(child) in the
    // frame's window) in the next draw.
    void pressInChild(const char* child, const char* label) {
        char title[256];
        ImFormatString(title, sizeof(title), "%s/%s_%08X", windowName, child,
                       ImHashStr(child, 0, ImHashStr(windowName)));
        activate(ImHashStr(label, 0, ImHashStr(title)));
    }
    // Activates the item `label` of the modal popup `popup` in the next draw.
    void pressInPopup(const char* popup, const char* label) {
        activate(ImHashStr(label, 0, ImHashStr(popup)));
    }
    // Activates item `index` (its text `label`) of the combo list opened in the last draw.
    void pressComboItem(int index, const char* label) {
        const ImGuiID list = ImHashStr("##Combo_00");
        activate(ImHashStr(label, 0, ImHashData(&index, sizeof(index), list)));
    }

private:
    static constexpr const char* windowName = "Tab";

    static ImGuiID idOf(std::initializer_list<IdPart> path) {
        ImGuiID id = ImHashStr(windowName);
        for (const IdPart& part : path) {
            if (const int* number = std::get_if<int>(&part)) {
                id = ImHashData(number, sizeof(*number), id);
            } else {
                id = ImHashStr(std::get<const char*>(part), 0, id);
            }
        }
        return id;
    }

    void activate(ImGuiID id) {
        ImGui::SetCurrentContext(context_);
        ImGui::ActivateItem(id);
    }

    ImGuiContext* context_;
};
