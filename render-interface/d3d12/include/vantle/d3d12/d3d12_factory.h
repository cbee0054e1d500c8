#pragma once
// The Direct3D 12 backend's entry, on vkd3d (Direct3D 12 over Vulkan) with the project's own
// DXGI and memory-allocator layers. No Direct3D 12 types appear here.
#include <memory>
#include <string>
#include <string_view>

#include "vantle/render_interface.h"

namespace vantle {

// An interface on a new DXGI factory, or null after printing
// "CreateDXGIFactory2 failed with error code 0x<code>.\n".
std::unique_ptr<RenderInterface> CreateD3D12Interface();

// Names crossing the Direct3D 12 boundary (adapter descriptions, debug names); ill-formed input
// becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace vantle
