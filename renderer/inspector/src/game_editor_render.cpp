/*
 * Draws a tab of performance figures: overlaid frametime graphs, an average per timer, texture
 * pool use, a shader count, two flag switches and facts about the graphics device. drawRenderTab
 * builds the list of available timers once per frame and uses it for both the plot and the
 * averages, so a timer has the same position, and with it the same colour, in both. Most of the
 * text comes from helpers that return strings, which the drawing code then puts out line by line.
 */
#include "ulvo/game_editor_render.h"

#include <imgui.h>

#include <array>
#include <atomic>
#include <cstdio>

#include "ulvo/application_window.h"
#include "ulvo/game_editor.h"
#include "ulvo/profiling_timer.h"
#include "ulvo/raster_shader_cache.h"
#include "ulvo/texture_cache.h"
#include "vantle/render_interface.h"

namespace Ulvo {
namespace {

constexpr float plotHeight = 200.0f;
constexpr double bytesToMiB = 1.0 / (1 << 20);

// Ten colours that tell the lines apart on the dark style.
constexpr std::array<uint32_t, 10> lineColors = {
    IM_COL32(255, 99, 71, 255),   IM_COL32(255, 165, 0, 255),   IM_COL32(255, 255, 0, 255),
    IM_COL32(124, 252, 0, 255),   IM_COL32(0, 255, 255, 255),   IM_COL32(30, 144, 255, 255),
    IM_COL32(186, 85, 211, 255),  IM_COL32(255, 105, 180, 255), IM_COL32(240, 240, 240, 255),
    IM_COL32(160, 160, 160, 255),
};

// Formats into a fixed buffer; snprintf cuts the text at 159 characters and still terminates it.
// Arguments go through C varargs, so each must match its specifier, and strings must be passed as
// const char*.
template <typename... Arguments>
std::string formatted(const char* format, Arguments... arguments) {
    char line[160];
    std::snprintf(line, sizeof(line), format, arguments...);
    return line;
}

// A sample of a timer's ring as the plot asks for it: the ring holds doubles, one every 8 bytes.
float frametimeSample(void* timer, int slot) {
    // The pointer is the ProfilingTimer that drawFrametimePlot passes as user data; ImGui has
    // already wrapped slot into the sample count.
    return static_cast<float>(static_cast<const ProfilingTimer*>(timer)->samples()[slot]);
}

// A checkbox over a flag another thread reads; a click stores the new value atomically.
void atomicCheckbox(const char* label, std::atomic<bool>* flag) {
    if (flag == nullptr) {
        return;
    }
    // ImGui edits a plain bool, so it gets a copy. Without a click the shared flag is not written,
    // and a change made by another thread shows up with the next frame's load.
    bool value = flag->load();
    if (ImGui::Checkbox(label, &value)) {
        flag->exchange(value);
    }
}

// Bypasses printf formatting, so a percent sign in a finished line is shown as it is.
void textLine(const std::string& line) {
    ImGui::TextUnformatted(line.c_str());
}

void drawDeviceLines(const EditedState& edited) {
    if (edited.appWindow != nullptr) {
        textLine(formatted("Display Refresh Rate (OS): %d\n", static_cast<int>(edited.appWindow->getRefreshRate())));
    }
    if (edited.device == nullptr) {
        return;
    }
    const vantle::RenderDeviceCapabilities& capabilities = edited.device->getCapabilities();
    if (capabilities.displayTiming && edited.swapChain != nullptr) {
        textLine(formatted("Display Refresh Rate (RHI): %d\n", static_cast<int>(edited.swapChain->getRefreshRate())));
    }
    const vantle::RenderDeviceDescription& description = edited.device->getDescription();
    for (const std::string& line : deviceLines(description.vendor, description.driverVersion, capabilities)) {
        textLine(line);
    }
}

}  // namespace

// Keeps the table's order and drops null timers, so later code can dereference each entry's timer.
// Colours follow the position in the result: without the present timer, Renderer (CPU) moves to
// position 0 and takes the first colour.
std::vector<FrametimeLine> frametimeLines(const WorkerTimers& workers, const EditedState& edited) {
    const FrametimeLine all[] = {
        {"Present", "Present (OS)", workers.present},
        {"Renderer (CPU)", "Renderer (CPU)", workers.rendererCPU},
        {"Renderer (GPU)", "Renderer (GPU)", workers.rendererGPU},
        {"Matching", "Matching (CPU)", workers.matching},
        {"Workload", "Workload", workers.workload},
        {"Display List (API)", "Display List (API)", edited.displayListAPITimer},
        {"Display List (CPU)", "Display List (CPU)", edited.displayListCPUTimer},
        {"Update Screen (API)", "Update Screen (API)", edited.updateScreenAPITimer},
        {"Update Screen (VI Changed)", "Update Screen (VI Changed)", edited.updateScreenVIChangedTimer},
        {"Update Screen (CPU)", "Update Screen (CPU)", edited.updateScreenCPUTimer},
    };
    std::vector<FrametimeLine> lines;
    for (const FrametimeLine& line : all) {
        if (line.timer != nullptr) {
            lines.push_back(line);
        }
    }
    return lines;
}

uint32_t frametimeLineColor(size_t position) {
    // The remainder keeps the index in range; position 10 would reuse the first colour.
    return lineColors[position % lineColors.size()];
}

// ImGui's plot draws one line per widget: the lines are drawn as plots of one frame laid over
// each other, the first with the frame's background, the others on a transparent one. The
// y axis is labelled on the frame's left edge.
void drawFrametimePlot(const std::vector<FrametimeLine>& lines) {
    ImGui::TextUnformatted("Frametimes");
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 size(ImGui::GetContentRegionAvail().x, plotHeight);
    for (size_t i = 0; i < lines.size(); i++) {
        const ProfilingTimer& timer = *lines[i].timer;
        // Each plot moves ImGui's cursor down, so it is put back to make the next one land on the
        // same rectangle. The index pushed as ID tells the plots apart, as they share one label.
        ImGui::SetCursorScreenPos(origin);
        ImGui::PushID(static_cast<int>(i));
        ImGui::PushStyleColor(ImGuiCol_PlotLines, frametimeLineColor(i));
        ImGui::PushStyleColor(ImGuiCol_FrameBg, i == 0 ? ImGui::GetColorU32(ImGuiCol_FrameBg) : IM_COL32(0, 0, 0, 0));
        // The ring's index is the plot's start offset: with 4 samples and index 3, slots are read
        // in the order 3, 0, 1, 2. ImGui takes a non-const void pointer, hence the const_cast;
        // frametimeSample turns it back to const and just reads.
        ImGui::PlotLines("##frametimes", frametimeSample, const_cast<ProfilingTimer*>(&timer),
                         static_cast<int>(timer.sampleCount()), static_cast<int>(timer.index()), nullptr, 0.0f,
                         frametimePlotMaximum, size);
        ImGui::PopStyleColor(2);
        ImGui::PopID();
    }
    // With no plots nothing has advanced the cursor, so an empty item of the same size keeps the
    // axis labels clear of the text that follows.
    if (lines.empty()) {
        ImGui::Dummy(size);
    }
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const ImU32 axisColor = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    const float lineHeight = ImGui::GetTextLineHeight();
    // The label is a literal, so it has to change together with frametimePlotMaximum, the plots'
    // upper bound.
    drawList->AddText(ImVec2(origin.x + 4.0f, origin.y + 2.0f), axisColor, "20 ms");
    drawList->AddText(ImVec2(origin.x + 4.0f, origin.y + size.y - lineHeight - 2.0f), axisColor, "0 ms");
}

// Frames per second are 1000 over the average in milliseconds: 20.0 for Workload gives "Average
// Workload: 20.000000ms (50.0 FPS)". An average of 0 divides to infinity and is printed as inf.
std::string averageLine(const char* name, double averageMilliseconds) {
    return formatted("Average %s: %fms (%.1f FPS)\n", name, averageMilliseconds, 1000.0 / averageMilliseconds);
}

std::string runningAPILine(UserConfiguration::GraphicsAPI api) {
    using API = UserConfiguration::GraphicsAPI;
    switch (api) {
        case API::D3D12:
            return "Graphics API: D3D12";
        case API::Vulkan:
            return "Graphics API: Vulkan";
        case API::Metal:
            return "Graphics API: Metal";
        default:
            return "Graphics API: Unknown";
    }
}

// getMemoryStats fills the three byte counts, which are divided by 1048576, so 268435456 used
// bytes read as 256.0. The stream average is divided by 1000 before it is labelled ms: 2500 reads
// as 2.500000ms.
std::vector<std::string> texturePoolLines(TextureCache& textureCache) {
    uint64_t used = 0;
    uint64_t cached = 0;
    uint64_t limit = 0;
    textureCache.getMemoryStats(used, cached, limit);
    return {
        formatted("Texture Pool Used: %.1f MB\n", used * bytesToMiB),
        formatted("Texture Pool Cached: %.1f MB\n", cached * bytesToMiB),
        formatted("Texture Pool Limit: %1.f MB\n", limit * bytesToMiB),
        formatted("Average Texture Stream: %fms\n", textureCache.getStreamLoadTimeAverage() / 1000.0),
    };
}

// "Prefer HDR" is the device's wish for high-precision output, which the interface reports
// as largeDedicatedVideoMemory (the flag the renderer's set-up reads for it too).
std::vector<std::string> deviceLines(uint32_t vendor, uint64_t driverVersion,
                                     const vantle::RenderDeviceCapabilities& capabilities) {
    const auto flag = [](const char* format, bool value) {
        return formatted(format, value ? 1 : 0);
    };
    // Hex values are zero-padded to the width of their type, so a vendor of 0xab prints as
    // 0x000000ab. The driver version is cast because uint64_t need not be unsigned long long,
    // which %llx expects.
    return {
        formatted("Vendor ID: 0x%08x", vendor),
        formatted("Driver Version: 0x%016llx", static_cast<unsigned long long>(driverVersion)),
        flag("Raytracing: %d", capabilities.raytracing),
        flag("Raytracing State Update: %d", capabilities.raytracingStateUpdate),
        flag("Sample Locations: %d", capabilities.sampleLocations),
        flag("Descriptor Indexing: %d", capabilities.descriptorIndexing),
        flag("Scalar Block Layout: %d", capabilities.scalarBlockLayout),
        flag("Sampler Mirror Clamp To Edge: %d", capabilities.samplerMirrorClampToEdge),
        flag("Present Wait: %d", capabilities.presentWait),
        flag("Display Timing: %d", capabilities.displayTiming),
        flag("Prefer HDR: %d", capabilities.largeDedicatedVideoMemory),
    };
}

void drawRenderTab(GameEditorHost& host, const EditedState& edited) {
    const std::vector<FrametimeLine> lines = frametimeLines(host.workerTimers(), edited);
    drawFrametimePlot(lines);
    for (size_t i = 0; i < lines.size(); i++) {
        ImGui::PushStyleColor(ImGuiCol_Text, frametimeLineColor(i));
        textLine(averageLine(lines[i].averageName, lines[i].timer->average()));
        ImGui::PopStyleColor();
    }
    if (edited.textureCache != nullptr) {
        for (const std::string& line : texturePoolLines(*edited.textureCache)) {
            textLine(line);
        }
    }
    if (edited.rasterShaderCache != nullptr) {
        ImGui::Text("Specialized Shaders: %u", edited.rasterShaderCache->shaderCount());
    }
    atomicCheckbox("Ubershaders Only", host.ubershadersOnlyFlag());
    atomicCheckbox("Ubershaders Visible", host.viewUbershadersFlag());
    textLine(runningAPILine(host.runningGraphicsAPI()));
    drawDeviceLines(edited);
}

}  // namespace Ulvo
