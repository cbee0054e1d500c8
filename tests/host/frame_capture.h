#pragma once
// One graphics task of a run and console memory as the renderer was handed it, kept in a file so
// that a test can render the frame later, on a renderer of its own. The file: the word
// "KFRM", then the task's microcode text, microcode data and display-list addresses (each a
// 32-bit little-endian word), then the 8 MiB of console memory, each 32-bit word in the
// console-memory buffer's own order (host order).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "osrt/renderer/renderer_context.h"

namespace test_host {

struct FrameCapture {
    uint32_t microcode_text = 0;
    uint32_t microcode_data = 0;
    uint32_t display_list = 0;
    std::vector<uint8_t> memory;  // console memory from 0x80000000
};

// Writes the task's addresses and console memory (`rdram`, 8 MiB) to `path`; false when the file
// cannot be written.
bool write_frame_capture(const std::filesystem::path& path, const FrameCapture& capture);
// The capture in `path`; nullopt when it is missing or is not one.
std::optional<FrameCapture> read_frame_capture(const std::filesystem::path& path);

// A renderer that hands every call to `inner`; once armed, it writes the next graphics task with
// console memory to `path` and then calls `captured` (on the graphics thread).
std::unique_ptr<osrt::renderer::RendererContext> capturing_renderer(
    std::unique_ptr<osrt::renderer::RendererContext> inner, uint8_t* rdram, std::filesystem::path path,
    void (*captured)(bool written));
// Arms the capturing renderer of the run: its next graphics task is written.
void arm_frame_capture();

}  // namespace test_host
