#include "imgui_driver.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace inspector_tests {
namespace {

// The window named `name`, or the child region of that id ("Parent/<id>_<hex>").
ImGuiWindow* findWindow(const std::string& name) {
    if (ImGuiWindow* window = ImGui::FindWindowByName(name.c_str())) {
        return window;
    }
    const std::string part = "/" + name + "_";
    for (ImGuiWindow* window : GImGui->Windows) {
        if (std::string(window->Name).find(part) != std::string::npos) {
            return window;
        }
    }
    return nullptr;
}

ImGuiID idIn(const ImGuiWindow& window, const std::vector<std::string>& path) {
    ImGuiID id = window.ID;
    for (const std::string& part : path) {
        id = ImHashStr(part.c_str(), 0, id);
    }
    return id;
}

std::string pathText(const std::string& window, const std::vector<std::string>& path) {
    std::string text = window;
    for (const std::string& part : path) {
        text += " > " + part;
    }
    return text;
}

}  // namespace

ImGuiDriver::ImGuiDriver() : context_(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280.0f, 2000.0f);
    io.DeltaTime = 1.0f / 60.0f;
    // Clicks follow each other within frames: none may count as a double click (which turns a
    // drag field into a text field).
    io.MouseDoubleClickTime = 0.0f;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
}

ImGuiDriver::~ImGuiDriver() {
    ImGui::DestroyContext(context_);
}

void ImGuiDriver::runFrame() {
    ImGui::SetCurrentContext(context_);
    ImGui::NewFrame();
    ImGuiContext& g = *GImGui;
    if (probeId_ != 0) {
        // The navigation keeps the rectangle of the item it is on: set after NewFrame, so that
        // nothing of the frame's own navigation moves it.
        g.NavId = probeId_;
        g.NavWindow = probeWindow_;
        g.NavLayer = ImGuiNavLayer_Main;
        probeWindow_->NavRectRel[ImGuiNavLayer_Main] = ImRect();
        g.NavIdIsAlive = false;
    }
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(600.0f, 1800.0f));
    ImGui::Begin("Panels");
    if (body_) {
        body_();
    }
    ImGui::End();
    if (probeId_ != 0) {
        g.NavId = 0;
        g.NavWindow = nullptr;
    }
    ImGui::Render();
}

void ImGuiDriver::frame() {
    runFrame();
}

std::string ImGuiDriver::text() {
    // The end of every window that is not a child (a popup's too) ends ImGui's log and hands what
    // it holds to the clipboard, so the text is gathered from there; what comes after a popup is
    // not logged.
    ImGuiIO& io = ImGui::GetIO();
    std::string logged;
    io.ClipboardUserData = &logged;
    io.SetClipboardTextFn = [](void* user, const char* text) {
        *static_cast<std::string*>(user) += text;
    };
    std::function<void()> body = body_;
    body_ = [&] {
        ImGui::LogToClipboard();
        if (body) {
            body();
        }
        ImGui::LogFinish();
    };
    runFrame();
    body_ = body;
    io.SetClipboardTextFn = nullptr;
    io.ClipboardUserData = nullptr;
    return logged;
}

bool ImGuiDriver::hover(const std::string& windowName, const std::vector<std::string>& path) {
    ImGui::SetCurrentContext(context_);
    ImGuiWindow* window = findWindow(windowName);
    if (window == nullptr) {
        ADD_FAILURE() << "no window " << windowName << " to click " << pathText(windowName, path);
        return false;
    }
    const ImGuiID id = idIn(*window, path);
    probeId_ = id;
    probeWindow_ = window;
    runFrame();
    probeId_ = 0;
    probeWindow_ = nullptr;
    if (!GImGui->NavIdIsAlive) {
        ADD_FAILURE() << "not drawn: " << pathText(windowName, path);
        return false;
    }
    const ImRect rect = ImGui::WindowRectRelToAbs(window, window->NavRectRel[ImGuiNavLayer_Main]);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = rect.GetCenter();
    runFrame();
    if (GImGui->HoveredId != id) {
        ADD_FAILURE() << "something else is under the mouse at " << pathText(windowName, path);
        return false;
    }
    return true;
}

bool ImGuiDriver::click(const std::string& window, const std::vector<std::string>& path) {
    if (!hover(window, path)) {
        return false;
    }
    ImGuiIO& io = ImGui::GetIO();
    io.MouseDown[ImGuiMouseButton_Left] = true;
    runFrame();
    io.MouseDown[ImGuiMouseButton_Left] = false;
    runFrame();
    return true;
}

bool ImGuiDriver::drag(const std::string& window, const std::vector<std::string>& path, float dx) {
    if (!hover(window, path)) {
        return false;
    }
    ImGuiIO& io = ImGui::GetIO();
    io.MouseDown[ImGuiMouseButton_Left] = true;
    runFrame();
    io.MousePos.x += dx;
    runFrame();
    io.MouseDown[ImGuiMouseButton_Left] = false;
    runFrame();
    return true;
}

bool ImGuiDriver::popupOpen(const std::string& name) const {
    ImGui::SetCurrentContext(context_);
    for (const ImGuiPopupData& popup : GImGui->OpenPopupStack) {
        if (popup.Window != nullptr && name == popup.Window->Name) {
            return true;
        }
    }
    return false;
}

void ImGuiDriver::besideWindow(const char* name, const std::function<void()>& body) {
    ImGui::SetNextWindowPos(ImVec2(620.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(640.0f, 1800.0f));
    ImGui::Begin(name);
    body();
    ImGui::End();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace inspector_tests
