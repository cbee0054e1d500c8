/*
 * Builds the two tables of expected shader records and the helpers that read them. A compute or
 * graphics base fills one row, and wrappers around it each switch on one further property. The
 * tables are function-local statics handed out by reference, and the combined listing holds
 * pointers into them, so those pointers stay good until the program ends. Row order is part of the
 * data, because the tests compare the common table with the order in which pipelines were created.
 * A last helper turns a row's shader string into the module name for one sample count.
 */
#include "shader_library_records.h"

namespace renderer_shaders_tests {

namespace {

using Ulvo::ShaderLibrary;

// Thread-group sizes as x, y and z. Image and vertex groups both hold 64 invocations (8 * 8 * 1
// and 64 * 1 * 1), so only the shape tells them apart.
constexpr std::array<uint32_t, 3> image = {8, 8, 1};
constexpr std::array<uint32_t, 3> vertex = {64, 1, 1};
constexpr std::array<uint32_t, 3> single = {1, 1, 1};

// Leaves the target at None, which the checks read as the mark of a compute record: it selects the
// compute description and the compute stage for push constants.
ExpectedRecord compute(const char* name, Ulvo::ShaderRecord ShaderLibrary::*member, const char* shader,
                       std::array<uint32_t, 3> group, uint32_t pushConstantSize) {
    return {name, member, shader, pushConstantSize, group};
}

// The target is assigned by name because the group stands before it in the struct; the group keeps
// its default of three zeros.
ExpectedRecord graphics(const char* name, Ulvo::ShaderRecord ShaderLibrary::*member, const char* shader,
                        uint32_t pushConstantSize, ColorTarget target) {
    ExpectedRecord record{name, member, shader, pushConstantSize};
    record.target = target;
    return record;
}

// Like the wrappers below, this changes one field of its own copy and returns it, so wrappers can
// be nested in any order with the same result.
ExpectedRecord alphaBlended(ExpectedRecord record) {
    record.alphaBlend = true;
    return record;
}

ExpectedRecord depthWriting(ExpectedRecord record) {
    record.writesDepth = true;
    return record;
}

// Makes the checks compare the pipeline's multisampling with the one given to the setup instead of
// with a default-constructed one.
ExpectedRecord requested(ExpectedRecord record) {
    record.sampling = Sampling::Request;
    return record;
}

// Used together with a "%" in the shader string: the flag tells the tests when the record is
// expected to be built, while the string alone decides the module name.
ExpectedRecord perSampleCount(ExpectedRecord record) {
    record.multisampledVariant = true;
    return record;
}

ExpectedRecord nearestSampler(ExpectedRecord record) {
    record.nearestVideoSampler = true;
    return record;
}

}  // namespace

const std::vector<ExpectedRecord>& commonRecords() {
    using C = ColorTarget;
    using L = ShaderLibrary;
    // VideoInterfacePS appears in two rows that differ in the sampler their layout holds, so a
    // module name does not identify a record; the record name does.
    static const std::vector<ExpectedRecord> records = {
        compute("bicubicScaling", &L::bicubicScaling, "BicubicScalingCS", image, 16),
        compute("boxFilter", &L::boxFilter, "BoxFilterCS", image, 24),
        alphaBlended(graphics("compose", &L::compose, "ComposePS", 0, C::RGBA32Float)),
        compute("idle", &L::idle, "IdleCS", single, 0),
        compute("fbChangesClear", &L::fbChangesClear, "FbChangesClearCS", single, 0),
        compute("fbChangesCompare", &L::fbChangesCompare, "FbChangesCompareCS", image, 36),
        compute("fbChangesFull", &L::fbChangesFull, "FbChangesFullCS", image, 36),
        compute("fbReinterpret", &L::fbReinterpret, "FbReinterpretCS", image, 52),
        compute("fbWriteColor", &L::fbWriteColor, "FbWriteColorCS", image, 36),
        compute("fbWriteDepth", &L::fbWriteDepth, "FbWriteDepthCS", image, 36),
        compute("fbWriteDepthMS", &L::fbWriteDepthMS, "FbWriteDepthMSCS", image, 36),
        compute("textureFilter", &L::textureFilter, "TextureFilterCS", image, 16),
        compute("histogramAverage", &L::histogramAverage, "HistogramAverageCS", image, 20),
        compute("histogramClear", &L::histogramClear, "HistogramClearCS", image, 0),
        compute("histogramSet", &L::histogramSet, "HistogramSetCS", single, 4),
        compute("luminanceHistogram", &L::luminanceHistogram, "LuminanceHistogramCS", image, 16),
        compute("rspModify", &L::rspModify, "RSPModifyCS", vertex, 4),
        compute("rspProcess", &L::rspProcess, "RSPProcessCS", vertex, 16),
        compute("rspSmoothNormal", &L::rspSmoothNormal, "RSPSmoothNormalCS", vertex, 8),
        compute("rspWorld", &L::rspWorld, "RSPWorldCS", vertex, 16),
        graphics("textureCopy", &L::textureCopy, "TextureCopyPS", 16, C::ColorBuffer),
        compute("textureDecode", &L::textureDecode, "TextureDecodeCS", image, 32),
        nearestSampler(graphics("videoInterfaceNearest", &L::videoInterfaceNearest, "VideoInterfacePS", 20, C::BGRA8)),
        graphics("videoInterfaceLinear", &L::videoInterfaceLinear, "VideoInterfacePS", 20, C::BGRA8),
        graphics("videoInterfacePixel", &L::videoInterfacePixel, "VideoInterfacePixelPS", 20, C::BGRA8),
    };
    return records;
}

const std::vector<ExpectedRecord>& multisamplingRecords() {
    using C = ColorTarget;
    using L = ShaderLibrary;
    // The MS suffix alone does not make a per-count variant: rspVertexTestZMS has one fixed module
    // and is expected at one sample too. textureCopyMS is per-count but not requested, so its
    // pipeline state stays single-sampled.
    static const std::vector<ExpectedRecord> records = {
        requested(graphics("fbChangesDrawColor", &L::fbChangesDrawColor, "FbChangesDrawColorPS", 8, C::ColorBuffer)),
        requested(depthWriting(
            graphics("fbChangesDrawDepth", &L::fbChangesDrawDepth, "FbChangesDrawDepthPS", 8, C::ColorBuffer))),
        graphics("rtCopyDepthToColor", &L::rtCopyDepthToColor, "RtCopyDepthToColorPS", 4, C::ColorBuffer),
        perSampleCount(requested(
            graphics("rtCopyDepthToColorMS", &L::rtCopyDepthToColorMS, "RtCopyDepthToColorMS%PS", 4, C::ColorBuffer))),
        depthWriting(graphics("rtCopyColorToDepth", &L::rtCopyColorToDepth, "RtCopyColorToDepthPS", 4, C::ColorBuffer)),
        perSampleCount(requested(depthWriting(
            graphics("rtCopyColorToDepthMS", &L::rtCopyColorToDepthMS, "RtCopyColorToDepthMS%PS", 4, C::ColorBuffer)))),
        requested(alphaBlended(graphics("postProcess", &L::postProcess, "PostProcessPS", 0, C::ColorBuffer))),
        requested(
            alphaBlended(graphics("raytracingDebug", &L::raytracingDebug, "RaytracingDebugPS", 0, C::ColorBuffer))),
        compute("rspVertexTestZ", &L::rspVertexTestZ, "RSPVertexTestZCS", single, 24),
        compute("rspVertexTestZMS", &L::rspVertexTestZMS, "RSPVertexTestZMSCS", single, 24),
        perSampleCount(graphics("textureCopyMS", &L::textureCopyMS, "TextureCopyMS%PS", 16, C::ColorBuffer)),
    };
    return records;
}

// Merges both tables by name, so their rows interleave: raytracingDebug, a multisampling record,
// comes fourth, between two common ones.
std::vector<const ExpectedRecord*> recordsInDeclarationOrder() {
    // The library's members in the order it declares them.
    static const std::vector<std::string> order = {
        "bicubicScaling",
        "boxFilter",
        "compose",
        "raytracingDebug",
        "fbChangesClear",
        "fbChangesDrawColor",
        "fbChangesDrawDepth",
        "fbChangesCompare",
        "fbChangesFull",
        "fbReinterpret",
        "fbWriteColor",
        "fbWriteDepth",
        "fbWriteDepthMS",
        "textureFilter",
        "histogramAverage",
        "histogramClear",
        "histogramSet",
        "idle",
        "luminanceHistogram",
        "postProcess",
        "rspModify",
        "rspProcess",
        "rspSmoothNormal",
        "rspVertexTestZ",
        "rspVertexTestZMS",
        "rspWorld",
        "rtCopyColorToDepth",
        "rtCopyDepthToColor",
        "rtCopyColorToDepthMS",
        "rtCopyDepthToColorMS",
        "textureDecode",
        "textureCopy",
        "textureCopyMS",
        "videoInterfaceLinear",
        "videoInterfaceNearest",
        "videoInterfacePixel",
    };
    std::vector<const ExpectedRecord*> records;
    for (const std::string& name : order) {
        for (const auto* table : {&commonRecords(), &multisamplingRecords()}) {
            for (const ExpectedRecord& record : *table) {
                // One side is a std::string, so this compares the characters and not the pointers.
                if (name == record.name) {
                    // The loop variable is a reference, so this is the address of the table's own
                    // row and outlives the loop.
                    records.push_back(&record);
                }
            }
        }
    }
    return records;
}

// "TextureCopyMS%PS" with a count of 4 gives "TextureCopyMS4PS". A string without the marker, such
// as "IdleCS", comes back unchanged whatever the count.
std::string moduleName(const ExpectedRecord& record, uint32_t sampleCount) {
    std::string name = record.shader;
    size_t marker = name.find('%');
    if (marker != std::string::npos) {
        name.replace(marker, 1, std::to_string(sampleCount));
    }
    return name;
}

}  // namespace renderer_shaders_tests
