/*
 * Copies the bytecode and the entry point's name, so the caller's memory is not needed after
 * construction; a null name becomes an empty string.
 */
#include "d3d12_shader.h"

namespace vantle {

D3D12Shader::D3D12Shader(D3D12Device& owner, const void* code, uint64_t byteCount, const char* entryPoint,
                         RenderShaderFormat shaderFormat)
    : bytecode(static_cast<const uint8_t*>(code), static_cast<const uint8_t*>(code) + byteCount),
      entryPointName(entryPoint != nullptr ? entryPoint : ""),
      device(&owner),
      format(shaderFormat) {}

}  // namespace vantle
