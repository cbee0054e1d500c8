#pragma once
// The backend's shader: a copy of the bytecode, the entry point's name and the format. It makes
// no Direct3D 12 object; pipeline creation takes the bytecode whole.
#include <cstdint>
#include <string>
#include <vector>

#include "vantle/render_interface.h"

namespace vantle {

class D3D12Device;

class D3D12Shader final : public RenderShader {
public:
    // entryPointName may be null.
    D3D12Shader(D3D12Device& device, const void* bytecode, uint64_t byteCount, const char* entryPointName,
                RenderShaderFormat format);

    void setName(const std::string&) override {}

    std::vector<uint8_t> bytecode;
    std::string entryPointName;
    D3D12Device* device;
    RenderShaderFormat format;
};

}  // namespace vantle
