#pragma once
// The Game editor's "Render" tab: the "Frametimes" plot of the ten timers the renderer keeps
// of its threads' work, with their averages, the texture pool, the raster shader count, the
// ubershader switches, the running graphics API, the refresh rates and what the device says of
// itself. Drawn on the Gfx Thread inside the game editor's window; the worker threads' timers
// are read as they are (statistics only).
#include <cstdint>
#include <string>
#include <vector>

#include "ulvo/user_configuration.h"

namespace vantle {
struct RenderDeviceCapabilities;
}

namespace Ulvo {

class GameEditorHost;
class ProfilingTimer;
class TextureCache;
struct EditedState;

// The timers the worker threads own, in the Render tab's order (null: not listed).
struct WorkerTimers {
    const ProfilingTimer* present = nullptr;      // the present queue's
    const ProfilingTimer* rendererCPU = nullptr;  // the workload queue's four
    const ProfilingTimer* rendererGPU = nullptr;
    const ProfilingTimer* matching = nullptr;
    const ProfilingTimer* workload = nullptr;
};

// One line of the plot: its name in the plot, the name of its average and its timer.
struct FrametimeLine {
    const char* plotName;
    const char* averageName;
    const ProfilingTimer* timer;
};

// The lines of the plot in order ("Present", "Renderer (CPU)", "Renderer (GPU)", "Matching",
// "Workload", "Display List (API)", "Display List (CPU)", "Update Screen (API)", "Update Screen
// (VI Changed)", "Update Screen (CPU)"), leaving out the timers that are null.
std::vector<FrametimeLine> frametimeLines(const WorkerTimers& workers, const EditedState& edited);

// The plot's range: 0 to 20 milliseconds.
inline constexpr float frametimePlotMaximum = 20.0f;

// The plot "Frametimes" of full width: one line per timer, each drawn from its ring index (the
// oldest sample first), in a colour of its own.
void drawFrametimePlot(const std::vector<FrametimeLine>& lines);
// The colour of the plot's line `position` (and of its average's text).
uint32_t frametimeLineColor(size_t position);

// The texture cache's memory lines: "Texture Pool Used: %.1f MB\n", "Texture Pool Cached: %.1f
// MB\n", "Texture Pool Limit: %1.f MB\n" (bytes x 2^-20), then "Average Texture Stream: %fms\n"
// (the average stream load time in milliseconds).
std::vector<std::string> texturePoolLines(TextureCache& textureCache);

// "Vendor ID: 0x%08x", "Driver Version: 0x%016llx" and the nine capability lines, "Raytracing: %d"
// to "Prefer HDR: %d".
std::vector<std::string> deviceLines(uint32_t vendor, uint64_t driverVersion,
                                     const vantle::RenderDeviceCapabilities& capabilities);

// One line of the averages: "Average <name>: %fms (%.1f FPS)\n" with 1000 / average.
std::string averageLine(const char* name, double averageMilliseconds);

// "Graphics API: D3D12", "Graphics API: Vulkan", "Graphics API: Metal" or "Graphics API: Unknown".
std::string runningAPILine(UserConfiguration::GraphicsAPI api);

// The whole tab.
void drawRenderTab(GameEditorHost& host, const EditedState& edited);

}  // namespace Ulvo
