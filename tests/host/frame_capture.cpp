/*
 * Wraps a renderer so that one graphics task can be saved to disk while the run carries on, and
 * reads such a file back. Arming sets a process-wide flag; the next graphics task clears it,
 * copies console memory, writes the file and reports the result before the wrapped renderer sees
 * the task. Writer and reader share the header layout below, so a change to one needs the same
 * change in the other.
 */
#include "frame_capture.h"

#include <array>
#include <atomic>
#include <cstring>
#include <fstream>

#include "osrt/os_task.h"
#include "recomp/cartridge.h"
#include "recomp/console_memory.h"

namespace test_host {
namespace {

constexpr std::array<char, 4> magic = {'K', 'F', 'R', 'M'};
// 4 bytes of magic and three 4-byte words put the memory image at offset 16.
constexpr std::size_t header_bytes = magic.size() + 3 * 4;

// Lowest byte first whatever the host's order: 0x80001234 is appended as 34 12 00 80.
void put_word(std::vector<uint8_t>& bytes, uint32_t value) {
    for (uint32_t k = 0; k < 4; ++k) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * k)));
    }
}

uint32_t word_at(const std::vector<uint8_t>& bytes, std::size_t offset) {
    uint32_t value = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        // Widened before the shift, since a byte of 0x80 or more moved up by 24 would not fit a
        // signed int.
        value |= static_cast<uint32_t>(bytes[offset + k]) << (8 * k);
    }
    return value;
}

std::atomic<bool> armed{false};

class CapturingRenderer final : public osrt::renderer::RendererContext {
public:
    CapturingRenderer(std::unique_ptr<RendererContext> inner, uint8_t* rdram, std::filesystem::path path,
                      void (*captured)(bool))
        : inner_(std::move(inner)), rdram_(rdram), path_(std::move(path)), captured_(captured) {
        // Callers read these two from the wrapper's own base fields, so the inner renderer's
        // values are copied once here.
        setup_result = inner_->get_setup_result();
        chosen_api = inner_->get_chosen_api();
    }

    bool valid() override {
        return inner_->valid();
    }
    bool update_config(const osrt::renderer::GraphicsConfig& applied,
                       const osrt::renderer::GraphicsConfig& wanted) override {
        return inner_->update_config(applied, wanted);
    }
    void override_present_mode() override {
        inner_->override_present_mode();
    }
    void send_dl(const osrt::OSTask* task) override {
        // The type is tested first so that other tasks leave the flag set; the exchange lets one
        // task alone take it, however often it was armed before.
        if (task->type == osrt::graphics_task_type && armed.exchange(false)) {
            FrameCapture capture{task->ucode, task->ucode_data, task->data_ptr,
                                 std::vector<uint8_t>(rdram_, rdram_ + recomp::console_memory_size)};
            captured_(write_frame_capture(path_, capture));
        }
        // Forwarded last, so the saved memory is as it was before the inner renderer worked on the
        // task.
        inner_->send_dl(task);
    }
    void send_dummy_workload(uint32_t framebuffer) override {
        inner_->send_dummy_workload(framebuffer);
    }
    void update_screen() override {
        inner_->update_screen();
    }
    void shutdown() override {
        inner_->shutdown();
    }
    uint32_t get_display_framerate() const override {
        return inner_->get_display_framerate();
    }
    float get_resolution_scale() const override {
        return inner_->get_resolution_scale();
    }

private:
    std::unique_ptr<RendererContext> inner_;
    uint8_t* rdram_;
    std::filesystem::path path_;
    void (*captured_)(bool);
};

}  // namespace

// The size of the memory is not checked here, but the file reads back only if it is exactly
// console_memory_size bytes.
bool write_frame_capture(const std::filesystem::path& path, const FrameCapture& capture) {
    std::vector<uint8_t> header(magic.begin(), magic.end());
    put_word(header, capture.microcode_text);
    put_word(header, capture.microcode_data);
    put_word(header, capture.display_list);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    file.write(reinterpret_cast<const char*>(capture.memory.data()),
               static_cast<std::streamsize>(capture.memory.size()));
    return file.good();
}

std::optional<FrameCapture> read_frame_capture(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = recomp::read_whole_file(path, header_bytes + recomp::console_memory_size);
    // The size test comes first because the magic comparison and the word reads below rely on
    // those bytes being there.
    if (bytes.size() != header_bytes + recomp::console_memory_size ||
        std::memcmp(bytes.data(), magic.data(), magic.size()) != 0) {
        return std::nullopt;
    }
    return FrameCapture{word_at(bytes, 4), word_at(bytes, 8), word_at(bytes, 12),
                        std::vector<uint8_t>(bytes.begin() + header_bytes, bytes.end())};
}

std::unique_ptr<osrt::renderer::RendererContext> capturing_renderer(
    std::unique_ptr<osrt::renderer::RendererContext> inner, uint8_t* rdram, std::filesystem::path path,
    void (*captured)(bool written)) {
    return std::make_unique<CapturingRenderer>(std::move(inner), rdram, std::move(path), captured);
}

void arm_frame_capture() {
    armed.store(true);
}

}  // namespace test_host
