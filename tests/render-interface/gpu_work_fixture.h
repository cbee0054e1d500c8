#pragma once
// GPU work recorded through the render interface on lavapipe (support/gpu_work.h: command
// lists submitted and waited for, uploads, read-back) on the device of the lavapipe fixture,
// with SPIR-V shaders.
#include <cstdint>
#include <memory>
#include <span>

#include "lavapipe_fixture.h"
#include "pixel_checks.h"

namespace render_interface_tests {

class GpuWorkTest : public LavapipeTest {
protected:
    std::unique_ptr<vantle::RenderShader> shader(std::span<const uint32_t> words) {
        return renderDevice().createShader(words.data(), words.size_bytes(), "main", vantle::RenderShaderFormat::SPIRV);
    }
};

}  // namespace render_interface_tests
