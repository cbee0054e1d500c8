#pragma once
// Dear ImGui without a GPU for tests of panels: a context of its own (display size set, font
// atlas built), frames that draw the test's body inside one window "Panels", the text a frame
// drew as ImGui logs it, and mouse clicks on items named by their window and id path, through
// io.MousePos and io.MouseDown as a user's clicks arrive.
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

struct ImGuiWindow;

namespace inspector_tests {

class ImGuiDriver {
public:
    ImGuiDriver();
    ~ImGuiDriver();
    ImGuiDriver(const ImGuiDriver&) = delete;
    ImGuiDriver& operator=(const ImGuiDriver&) = delete;

    // What every frame draws inside the window "Panels" (the left half of the display).
    void setBody(std::function<void()> body) {
        body_ = std::move(body);
    }

    void frame();
    // For a body: another window `name` on the right half of the display, beside "Panels".
    static void besideWindow(const char* name, const std::function<void()>& body);
    // One frame; the labels, texts and combo previews it drew, one item a line, up to the end of
    // the first popup drawn.
    std::string text();

    // Clicks the item whose id is `path` (the ids pushed, then the item's label) in the window
    // `window`: "Panels", a popup's name or the child region's id (such as "##scenePresets").
    // Takes four frames: one that finds the item's rectangle, one with the mouse over it, one
    // with the button down and one with it up. Fails the test (and returns false) when the item
    // was not drawn or something else is under the mouse.
    bool click(const std::string& window, const std::vector<std::string>& path);

    // Drags the item by `dx` pixels (a mouse left of x = -256000 would count as absent) to the right (left when
    // negative) in one move with the button held, as click finds and checks it.
    bool drag(const std::string& window, const std::vector<std::string>& path, float dx);

    // Whether a popup window of that name is open (a popup closed in the last frame is not).
    bool popupOpen(const std::string& name) const;

private:
    void runFrame();
    // Puts the mouse over the item and runs a frame; false (the test failed) when it cannot.
    bool hover(const std::string& window, const std::vector<std::string>& path);

    ImGuiContext* context_;
    std::function<void()> body_;
    unsigned probeId_ = 0;
    ImGuiWindow* probeWindow_ = nullptr;
};

bool contains(const std::string& text, const std::string& part);

}  // namespace inspector_tests
