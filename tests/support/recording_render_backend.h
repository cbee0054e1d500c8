#pragma once
// A render interface backend that draws nothing and records every call made on its objects,
// with the arguments, in one shared log. The renderer's own tests drive it to check what they
// ask of the GPU. Objects are named by kind and creation number ("device#1", "buffer#3");
// records print as "field=value" lists (support/render_records_text.h), pushed constants as
// their 32-bit words. Buffers keep host memory for map, swap chains follow the interface's life
// cycle (no textures until the first resize), and everything else returns the values given in
// the settings.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "vantle/render_interface.h"

namespace test_support {

// Calls in the order they were made, one line each: "<object>.<operation>(<arguments>)". A
// create call's last argument is the name of the object it made; destroying an object logs
// "<object>.destroy()". Safe to use from several threads.
class RenderCallLog {
public:
    void record(std::string line);
    std::vector<std::string> calls() const;
    // The calls whose line starts with `prefix` (an object name, "device#1.create", ...).
    std::vector<std::string> callsStartingWith(std::string_view prefix) const;
    void clear();

    // "<kind>#<n>", n counting from 1 per kind.
    std::string newObjectName(const std::string& kind);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::map<std::string, uint32_t> counters_;
};

struct RecordingBackendSettings {
    std::vector<std::string> deviceNames = {"Recording Device"};
    vantle::RenderInterfaceCapabilities interfaceCapabilities{vantle::RenderShaderFormat::SPIRV};
    vantle::RenderDeviceCapabilities deviceCapabilities;
    vantle::RenderDeviceDescription deviceDescription;
    uint32_t sampleCountsSupported = 0x1;
    // The window's client size a swap chain takes at each resize.
    uint32_t windowWidth = 1280;
    uint32_t windowHeight = 720;
    uint32_t refreshRate = 60;
    // createDevice returns null, as when no device qualifies.
    bool deviceCreationFails = false;
    // A buffer larger than this comes back as a backend returns one whose creation
    // failed: it has no memory, so map gives null.
    uint64_t largestBufferSize = UINT64_MAX;
    // createBuffer (on the device and on pools) returns null for a buffer larger than this, as a backend may when it
    // cannot make one; the call is still logged, ending in "null".
    uint64_t largestNonNullBufferSize = UINT64_MAX;
    // createTexture (on the device and on pools) returns null, as a backend does when it cannot
    // make the texture; the call is still logged, ending in "null".
    bool textureCreationFails = false;
    // Formats whose sample counts differ from sampleCountsSupported.
    std::map<vantle::RenderFormat, uint32_t> sampleCountsByFormat;
};

// Parameterised tests name their cases after their parameter: the failure switches, so that the
// names are the same in every run (GoogleTest would otherwise print the record's raw bytes,
// padding and heap addresses included).
void PrintTo(const RecordingBackendSettings& settings, std::ostream* out);

std::unique_ptr<vantle::RenderInterface> CreateRecordingInterface(std::shared_ptr<RenderCallLog> log,
                                                                  RecordingBackendSettings settings = {});

}  // namespace test_support
