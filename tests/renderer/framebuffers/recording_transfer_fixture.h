#pragma once
// A recording device, a worker and the recorded pass library, for the framebuffer transfers'
// tests on the recording backend. The log is cleared once they exist.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "recorded_pass_library.h"
#include "support/recording_render_backend.h"
#include "support/render_records_text.h"
#include "ulvo/render_worker.h"

namespace framebuffer_tests {

using Strings = std::vector<std::string>;

class RecordingTransferTest : public ::testing::Test {
protected:
    explicit RecordingTransferTest(test_support::RecordingBackendSettings settings = {}, bool hdr = false,
                                   bool hardwareResolve = true)
        : interface_(test_support::CreateRecordingInterface(log_, std::move(settings))),
          device_(interface_->createDevice("")),
          worker_(device_.get(), "Workload Graphics", vantle::RenderCommandListType::DIRECT),
          library_(*device_, hdr, hardwareResolve) {
        worker_.commandList->begin();
        log_->clear();
    }

    std::string pipeline(Ulvo::FramebufferPassKind kind) const {
        return library_.pipelineName(kind);
    }
    std::string layout(Ulvo::FramebufferPassKind kind) const {
        return library_.layoutName(kind);
    }

    // The first `count` bytes of a recording-backend buffer.
    static std::vector<uint8_t> bufferBytes(vantle::RenderBuffer& buffer, size_t count) {
        const auto* mapped = static_cast<const uint8_t*>(buffer.map(0, nullptr));
        return std::vector<uint8_t>(mapped, mapped + count);
    }
    static void fillBuffer(vantle::RenderBuffer& buffer, const std::vector<uint8_t>& bytes) {
        std::memcpy(buffer.map(0, nullptr), bytes.data(), bytes.size());
    }

    std::shared_ptr<test_support::RenderCallLog> log_ = std::make_shared<test_support::RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> interface_;
    std::unique_ptr<vantle::RenderDevice> device_;
    Ulvo::RenderWorker worker_;
    RecordedPassLibrary library_;
};

}  // namespace framebuffer_tests
