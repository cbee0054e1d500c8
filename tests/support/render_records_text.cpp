/*
 * Turns render descriptors, views, barriers and copy locations into readable text. Each describe
 * overload passes its struct's members in a fixed order to a Fields builder, which joins them as
 * name=value pairs and picks the form of a value from its static type. Nested structs and arrays
 * are first turned into a string of their own, wrapped in braces or brackets, and then added as
 * one value. No state is shared between calls, so the overloads can be used in any order.
 */
#include "support/render_records_text.h"

#include <cstdio>
#include <sstream>
#include <type_traits>

namespace test_support {

namespace {

// Builds "name=value, name=value".
class Fields {
public:
    // Returns the builder itself so that calls can be chained, including on a temporary; str()
    // then copies the text out before that temporary is gone.
    template <typename T>
    Fields& add(const char* name, const T& value) {
        // Text already present means this is not the first field, so the separator goes in front
        // and none is left trailing at the end.
        if (!text_.empty()) {
            text_ += ", ";
        }
        text_ += name;
        text_ += '=';
        text_ += format(value);
        return *this;
    }

    // Used for bit masks, ids and handles, which are easier to read in hex: 255 becomes 0xFF and 0
    // becomes 0x0, without padding. The longest result is 0x plus 16 digits and the terminator, 19
    // characters, which fits the buffer.
    Fields& hex(const char* name, uint64_t value) {
        char digits[24];
        std::snprintf(digits, sizeof(digits), "0x%llX", static_cast<unsigned long long>(value));
        return add(name, std::string(digits));
    }

    std::string str() const {
        return text_;
    }

private:
    // The branch is chosen at compile time and the order matters. bool comes before the last
    // branch, which would print 1 or 0, and char pointers come before other pointers, which would
    // send them to objectName.
    template <typename T>
    static std::string format(const T& value) {
        if constexpr (std::is_same_v<T, bool>) {
            return value ? "true" : "false";
        } else if constexpr (std::is_enum_v<T>) {
            // Enums print as their number, so changing an enumerator's value changes the text.
            return std::to_string(static_cast<std::underlying_type_t<T>>(value));
        } else if constexpr (std::is_same_v<T, std::string>) {
            // Strings are taken as finished text and get no quotes. Nested descriptions rely on
            // this, since they arrive here already formatted.
            return value;
        } else if constexpr (std::is_pointer_v<T> && std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>) {
            // Quotes tell a C string that reads null from a null pointer, which prints as bare
            // null.
            return value != nullptr ? std::string("\"") + value + "\"" : "null";
        } else if constexpr (std::is_pointer_v<T>) {
            return objectName(value);
        } else if constexpr (std::is_floating_point_v<T>) {
            // std::to_string would always print six decimals, 0.500000 for 0.5, where numberText
            // gives 0.5.
            return numberText(value);
        } else {
            return std::to_string(value);
        }
    }

    std::string text_;
};

}  // namespace

std::string numberText(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Returns string literals, so the pointer stays valid for the whole run. A value without a case of
// its own gives "UNKNOWN".
const char* deviceTypeName(vantle::RenderDeviceType type) {
    switch (type) {
        case vantle::RenderDeviceType::INTEGRATED:
            return "INTEGRATED";
        case vantle::RenderDeviceType::DISCRETE:
            return "DISCRETE";
        case vantle::RenderDeviceType::VIRTUAL:
            return "VIRTUAL";
        case vantle::RenderDeviceType::CPU:
            return "CPU";
        default:
            return "UNKNOWN";
    }
}

std::string describe(const vantle::RenderInterfaceCapabilities& capabilities) {
    return Fields().add("shaderFormat", capabilities.shaderFormat).str();
}

// The list is written by hand, so a new capability shows up in the text only after it is added
// here.
std::string describe(const vantle::RenderDeviceCapabilities& c) {
    return Fields()
        .add("geometryShader", c.geometryShader)
        .add("raytracing", c.raytracing)
        .add("raytracingStateUpdate", c.raytracingStateUpdate)
        .add("sampleLocations", c.sampleLocations)
        .add("resolveRegion", c.resolveRegion)
        .add("programmableSamplePositions", c.programmableSamplePositions)
        .add("descriptorIndexing", c.descriptorIndexing)
        .add("scalarBlockLayout", c.scalarBlockLayout)
        .add("bufferDeviceAddress", c.bufferDeviceAddress)
        .add("samplerMirrorClampToEdge", c.samplerMirrorClampToEdge)
        .add("presentWait", c.presentWait)
        .add("displayTiming", c.displayTiming)
        .add("maxTextureSize", c.maxTextureSize)
        .add("largeDedicatedVideoMemory", c.largeDedicatedVideoMemory)
        .add("vulkanOnlyA", c.vulkanOnlyA)
        .add("vulkanOnlyB", c.vulkanOnlyB)
        .add("uma", c.uma)
        .add("gpuUploadHeap", c.gpuUploadHeap)
        .add("alwaysSupported", c.alwaysSupported)
        .str();
}

// The type name is wrapped in std::string so that it prints bare, as in type=DISCRETE; passed as a
// char pointer it would come out in quotes.
std::string describe(const vantle::RenderDeviceDescription& d) {
    return Fields()
        .add("name", d.name)
        .add("type", std::string(deviceTypeName(d.type)))
        .hex("vendor", d.vendor)
        .hex("driverVersion", d.driverVersion)
        .add("dedicatedVideoMemory", d.dedicatedVideoMemory)
        .str();
}

std::string describe(const vantle::RenderSwapChainDesc& d) {
    return Fields()
        .hex("window", d.windowHandle.window)
        .add("format", d.format)
        .add("textureCount", d.textureCount)
        .add("enablePresentWait", d.enablePresentWait)
        .add("maxFrameLatency", d.maxFrameLatency)
        .str();
}

// Flags are printed in hex so that combined bits can be read off: 0x1 and 0x10 together give 0x11.
std::string describe(const vantle::RenderBufferDesc& d) {
    return Fields()
        .add("size", d.size)
        .add("heapType", d.heapType)
        .hex("flags", d.flags)
        .add("committed", d.committed)
        .str();
}

namespace {

// Decides which part of a clear value describeClearValue reads. A depth format missing from this
// list would have its clear value printed as a color.
bool isDepthFormat(vantle::RenderFormat format) {
    return format == vantle::RenderFormat::D32_FLOAT || format == vantle::RenderFormat::D32_FLOAT_S8_UINT ||
           format == vantle::RenderFormat::D16_UNORM;
}

// "{format=f, color=[r, g, b, a]}", or "{format=f, depth=d, stencil=s}" for a depth format.
std::string describeClearValue(const vantle::RenderClearValue& value) {
    Fields fields;
    fields.add("format", value.format);
    if (isDepthFormat(value.format)) {
        fields.add("depth", value.depthStencil.depth).add("stencil", static_cast<uint32_t>(value.depthStencil.stencil));
    } else {
        // The four channels become one bracketed string, so they count as a single field: opaque
        // mid grey gives color=[0.5, 0.5, 0.5, 1].
        fields.add("color", "[" + numberText(value.color[0]) + ", " + numberText(value.color[1]) + ", " +
                                numberText(value.color[2]) + ", " + numberText(value.color[3]) + "]");
    }
    // The braces keep the inner commas apart from those of the texture description that this text
    // is placed in.
    return "{" + fields.str() + "}";
}

}  // namespace

// The clear value is listed only when there is one.
std::string describe(const vantle::RenderTextureDesc& d) {
    // A named builder is needed because the last field is conditional; a single chained expression
    // could not skip it.
    Fields fields;
    fields.add("dimension", d.dimension)
        .add("width", d.width)
        .add("height", d.height)
        .add("depth", d.depth)
        .add("mipLevels", d.mipLevels)
        .add("arraySize", d.arraySize)
        .add("sampleCount", d.multisampling.sampleCount)
        .add("format", d.format)
        .add("arrangement", d.textureArrangement)
        .hex("flags", d.flags)
        .add("committed", d.committed);
    if (d.optimizedClearValue != nullptr) {
        fields.add("clear", describeClearValue(*d.optimizedClearValue));
    }
    return fields.str();
}

// mipLevels and arraySize are in hex here but in decimal for a texture, so 10 levels read as 0xA
// in a view and as 10 in the texture it belongs to.
std::string describe(const vantle::RenderTextureViewDesc& d) {
    return Fields()
        .add("format", d.format)
        .add("dimension", d.dimension)
        .hex("mipLevels", d.mipLevels)
        .add("mipSlice", d.mipSlice)
        .hex("arraySize", d.arraySize)
        .add("arrayIndex", d.arrayIndex)
        .str();
}

// Values are listed even when their switch is off: comparisonFunc appears with
// comparisonEnabled=false, and maxAnisotropy with anisotropyEnabled=false.
std::string describe(const vantle::RenderSamplerDesc& d) {
    return Fields()
        .add("minFilter", d.minFilter)
        .add("magFilter", d.magFilter)
        .add("mipmapMode", d.mipmapMode)
        .add("addressU", d.addressU)
        .add("addressV", d.addressV)
        .add("addressW", d.addressW)
        .add("mipLODBias", d.mipLODBias)
        .add("maxAnisotropy", d.maxAnisotropy)
        .add("anisotropyEnabled", d.anisotropyEnabled)
        .add("comparisonFunc", d.comparisonFunc)
        .add("comparisonEnabled", d.comparisonEnabled)
        .add("borderColor", d.borderColor)
        .add("minLOD", d.minLOD)
        .add("maxLOD", d.maxLOD)
        .str();
}

std::string describe(const vantle::RenderPoolDesc& d) {
    return Fields()
        .add("heapType", d.heapType)
        .add("minBlockCount", d.minBlockCount)
        .add("maxBlockCount", d.maxBlockCount)
        .add("useLinearAlgorithm", d.useLinearAlgorithm)
        .str();
}

// colorAttachmentsCount is the length passed for both the attachments and their views, as the desc
// has no separate count for the views.
std::string describe(const vantle::RenderFramebufferDesc& d) {
    return Fields()
        .add("colorAttachments", describeArray(d.colorAttachments, d.colorAttachmentsCount))
        .add("colorAttachmentViews", describeArray(d.colorAttachmentViews, d.colorAttachmentsCount))
        .add("depthAttachment", d.depthAttachment)
        .add("depthAttachmentView", d.depthAttachmentView)
        .add("depthAttachmentReadOnly", d.depthAttachmentReadOnly)
        .str();
}

namespace {

// The range's descriptor count is also the length of its immutable sampler array, so a non-null
// array must hold at least count entries.
std::string describeRange(const vantle::RenderDescriptorRange& range) {
    return Fields()
        .add("type", range.type)
        .add("count", range.count)
        .add("binding", range.binding)
        .add("immutableSampler", describeArray(range.immutableSampler, range.count))
        .str();
}

std::string describePushConstantRange(const vantle::RenderPushConstantRange& range) {
    return Fields()
        .add("binding", range.binding)
        .add("set", range.set)
        .add("offset", range.offset)
        .add("size", range.size)
        .hex("stageFlags", range.stageFlags)
        .str();
}

// Formats an array with a callback, giving [{first}, {second}] for two items. A null array gives
// [] even if count is not zero, because the pointer is tested before any item is read.
template <typename T, typename Describe>
std::string describeEach(const T* items, uint32_t count, Describe describeItem) {
    std::string text = "[";
    for (uint32_t i = 0; items != nullptr && i < count; i++) {
        text += (i > 0 ? ", {" : "{") + describeItem(items[i]) + "}";
    }
    return text + "]";
}

}  // namespace

std::string describe(const vantle::RenderDescriptorSetDesc& d) {
    return Fields()
        .add("ranges", describeEach(d.descriptorRanges, d.descriptorRangesCount, describeRange))
        .add("lastRangeIsBoundless", d.lastRangeIsBoundless)
        .add("boundlessRangeSize", d.boundlessRangeSize)
        .str();
}

std::string describe(const vantle::RenderPipelineLayoutDesc& d) {
    return Fields()
        .add("pushConstantRanges",
             describeEach(d.pushConstantRanges, d.pushConstantRangesCount, describePushConstantRange))
        .add("descriptorSets", describeEach(d.descriptorSetDescs, d.descriptorSetDescsCount,
                                            [](const vantle::RenderDescriptorSetDesc& set) {
                                                // The lambda selects the overload for a descriptor
                                                // set. The bare name describe stands for many
                                                // functions, so the template could not deduce its
                                                // callback type from it.
                                                return describe(set);
                                            }))
        .add("rootDescriptorCount", d.rootDescriptorDescsCount)
        .add("isLocal", d.isLocal)
        .add("allowInputLayout", d.allowInputLayout)
        .str();
}

// Only the number of specialization constants is listed, so two descs that differ just in constant
// values give the same text.
std::string describe(const vantle::RenderComputePipelineDesc& d) {
    return Fields()
        .add("pipelineLayout", d.pipelineLayout)
        .add("computeShader", d.computeShader)
        .add("specConstantsCount", d.specConstantsCount)
        .str();
}

std::string describe(const vantle::RenderGraphicsPipelineDesc& d) {
    std::string formats = "[";
    // The second bound keeps the index within the supported number of targets even if
    // renderTargetCount is larger. With a count of 2 the result has the form [a, b], where a and b
    // are the numeric format values.
    for (uint32_t i = 0; i < d.renderTargetCount && i < vantle::RenderMaxRenderTargets; i++) {
        formats += (i > 0 ? ", " : "") + std::to_string(static_cast<uint32_t>(d.renderTargetFormat[i]));
    }
    formats += "]";
    // The render target list is already a string, so it is added without quotes. Input slots,
    // input elements and specialization constants appear as counts only.
    return Fields()
        .add("pipelineLayout", d.pipelineLayout)
        .add("vertexShader", d.vertexShader)
        .add("geometryShader", d.geometryShader)
        .add("pixelShader", d.pixelShader)
        .add("depthFunction", d.depthFunction)
        .add("depthEnabled", d.depthEnabled)
        .add("depthWriteEnabled", d.depthWriteEnabled)
        .add("sampleCount", d.multisampling.sampleCount)
        .add("primitiveTopology", d.primitiveTopology)
        .add("cullMode", d.cullMode)
        .add("renderTargetFormats", formats)
        .add("depthTargetFormat", d.depthTargetFormat)
        .add("inputSlotsCount", d.inputSlotsCount)
        .add("inputElementsCount", d.inputElementsCount)
        .add("specConstantsCount", d.specConstantsCount)
        .str();
}

// Shader libraries and hit groups are given by count, without their contents.
std::string describe(const vantle::RenderRaytracingPipelineDesc& d) {
    return Fields()
        .add("librariesCount", d.librariesCount)
        .add("hitGroupsCount", d.hitGroupsCount)
        .add("pipelineLayout", d.pipelineLayout)
        .add("maxPayloadSize", d.maxPayloadSize)
        .add("maxAttributeSize", d.maxAttributeSize)
        .add("maxRecursionDepth", d.maxRecursionDepth)
        .add("stateUpdateEnabled", d.stateUpdateEnabled)
        .str();
}

std::string describe(const vantle::RenderAccelerationStructureDesc& d) {
    return Fields().add("type", d.type).add("buffer", d.buffer).add("offset", d.offset).add("size", d.size).str();
}

std::string describe(const vantle::RenderBufferReference& r) {
    return Fields().add("buffer", r.buffer).add("offset", r.offset).str();
}

// The nested buffer reference is flattened, so its buffer and offset stand beside the view's own
// size and format instead of inside braces.
std::string describe(const vantle::RenderIndexBufferView& v) {
    return Fields()
        .add("buffer", v.buffer.buffer)
        .add("offset", v.buffer.offset)
        .add("size", v.size)
        .add("format", v.format)
        .str();
}

std::string describe(const vantle::RenderVertexBufferView& v) {
    return Fields().add("buffer", v.buffer.buffer).add("offset", v.buffer.offset).add("size", v.size).str();
}

std::string describe(const vantle::RenderBufferBarrier& b) {
    return Fields().add("buffer", b.buffer).add("access", b.access).str();
}

std::string describe(const vantle::RenderTextureBarrier& b) {
    return Fields().add("texture", b.texture).add("layout", b.layout).str();
}

std::string describe(const vantle::RenderViewport& v) {
    return Fields()
        .add("x", v.x)
        .add("y", v.y)
        .add("width", v.width)
        .add("height", v.height)
        .add("minDepth", v.minDepth)
        .add("maxDepth", v.maxDepth)
        .str();
}

// Gives edges, not extents: a rectangle 100 wide that starts at 10 reads left=10, right=110.
std::string describe(const vantle::RenderRect& r) {
    return Fields().add("left", r.left).add("top", r.top).add("right", r.right).add("bottom", r.bottom).str();
}

// The near corner comes first, then the far one, so the extent on an axis is the difference
// between fields three places apart, such as back minus front.
std::string describe(const vantle::RenderBox& b) {
    return Fields()
        .add("left", b.left)
        .add("top", b.top)
        .add("front", b.front)
        .add("right", b.right)
        .add("bottom", b.bottom)
        .add("back", b.back)
        .str();
}

std::string describe(const vantle::RenderColor& c) {
    return Fields().add("r", c.r).add("g", c.g).add("b", c.b).add("a", c.a).str();
}

std::string describe(const vantle::RenderRange& r) {
    return Fields().add("begin", r.begin).add("end", r.end).str();
}

std::string describe(const vantle::RenderTextureCopyLocation& l) {
    Fields fields;
    fields.add("type", l.type);
    // The type decides which members describe the location. A placed footprint is a layout inside
    // a buffer, and any other type is read as a texture subresource; the members of the other kind
    // are left out of the text.
    if (l.type == vantle::RenderTextureCopyType::PLACED_FOOTPRINT) {
        const vantle::RenderTextureCopyFootprint& f = l.placedFootprint;
        fields.add("buffer", l.buffer)
            .add("format", f.format)
            .add("width", f.width)
            .add("height", f.height)
            .add("depth", f.depth)
            .add("rowWidth", f.rowWidth)
            .add("offset", f.offset);
    } else {
        fields.add("texture", l.texture)
            .add("mipLevel", l.subresource.mipLevel)
            .add("arrayIndex", l.subresource.arrayIndex);
    }
    return fields.str();
}

std::string describe(const vantle::RenderBufferStructuredView& v) {
    return Fields().add("structureByteStride", v.structureByteStride).add("firstElement", v.firstElement).str();
}

namespace {

// The four groups use the same field names, so each is wrapped in braces and told apart by the
// name its caller gives it, as in miss={offset=64, size=32, stride=32, startIndex=0}.
std::string describeGroup(const vantle::RenderShaderBindingGroupInfo& g) {
    return "{" +
           Fields()
               .add("offset", g.offset)
               .add("size", g.size)
               .add("stride", g.stride)
               .add("startIndex", g.startIndex)
               .str() +
           "}";
}

}  // namespace

std::string describe(const vantle::RenderShaderBindingGroupsInfo& g) {
    return Fields()
        .add("rayGen", describeGroup(g.rayGen))
        .add("miss", describeGroup(g.miss))
        .add("hitGroup", describeGroup(g.hitGroup))
        .add("callable", describeGroup(g.callable))
        .str();
}

}  // namespace test_support
