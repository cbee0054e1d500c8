#pragma once
// Text forms of the render interface's records, one "field=value" list per record, for the
// recording backend's call log and for tests that print what a device reported. Enumerations
// print as their numbers, masks in hexadecimal, objects of the recording backend by name.
#include <string>
#include <type_traits>
#include <utility>

#include "vantle/render_interface.h"

namespace test_support {

// Base of every object of the recording backend: the name it has in the call log.
class RecordedObject {
public:
    explicit RecordedObject(std::string name) : name_(std::move(name)) {}
    virtual ~RecordedObject() = default;
    const std::string& recordedName() const {
        return name_;
    }

private:
    std::string name_;
};

// The name of a recording-backend object ("buffer#2"), "null", or "foreign" for an object of
// another backend.
template <typename T>
std::string objectName(const T* object) {
    if (object == nullptr) {
        return "null";
    }
    const auto* recorded = dynamic_cast<const RecordedObject*>(object);
    return recorded != nullptr ? recorded->recordedName() : "foreign";
}

// The shortest text that reads back as the same value ("0.25", "1", "-8").
std::string numberText(double value);

const char* deviceTypeName(vantle::RenderDeviceType type);

std::string describe(const vantle::RenderInterfaceCapabilities& capabilities);
std::string describe(const vantle::RenderDeviceCapabilities& capabilities);
std::string describe(const vantle::RenderDeviceDescription& description);
std::string describe(const vantle::RenderSwapChainDesc& desc);
std::string describe(const vantle::RenderBufferDesc& desc);
std::string describe(const vantle::RenderTextureDesc& desc);
std::string describe(const vantle::RenderTextureViewDesc& desc);
std::string describe(const vantle::RenderSamplerDesc& desc);
std::string describe(const vantle::RenderPoolDesc& desc);
std::string describe(const vantle::RenderFramebufferDesc& desc);
std::string describe(const vantle::RenderDescriptorSetDesc& desc);
std::string describe(const vantle::RenderPipelineLayoutDesc& desc);
std::string describe(const vantle::RenderComputePipelineDesc& desc);
std::string describe(const vantle::RenderGraphicsPipelineDesc& desc);
std::string describe(const vantle::RenderRaytracingPipelineDesc& desc);
std::string describe(const vantle::RenderAccelerationStructureDesc& desc);
std::string describe(const vantle::RenderBufferReference& reference);
std::string describe(const vantle::RenderIndexBufferView& view);
std::string describe(const vantle::RenderVertexBufferView& view);
std::string describe(const vantle::RenderBufferBarrier& barrier);
std::string describe(const vantle::RenderTextureBarrier& barrier);
std::string describe(const vantle::RenderViewport& viewport);
std::string describe(const vantle::RenderRect& rect);
std::string describe(const vantle::RenderBox& box);
std::string describe(const vantle::RenderColor& color);
std::string describe(const vantle::RenderRange& range);
std::string describe(const vantle::RenderTextureCopyLocation& location);
std::string describe(const vantle::RenderBufferStructuredView& view);
std::string describe(const vantle::RenderShaderBindingGroupsInfo& groups);

// "[a, b, c]" of the records or objects of an array; "null" for a null array.
template <typename T>
std::string describeArray(const T* items, uint32_t count) {
    if (items == nullptr) {
        return "null";
    }
    std::string text = "[";
    for (uint32_t i = 0; i < count; i++) {
        if (i > 0) {
            text += ", ";
        }
        if constexpr (std::is_pointer_v<T>) {
            text += objectName(items[i]);
        } else {
            text += "{" + describe(items[i]) + "}";
        }
    }
    return text + "]";
}

}  // namespace test_support
