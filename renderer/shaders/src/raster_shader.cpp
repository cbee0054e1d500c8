// Building a specialised raster shader: the SPIR-V road (the renderer's own specializer over the
// carried specialisation sources) and the DXIL road (generated HLSL compiled and linked).
#include <stdexcept>
#include <string>
#include <vector>

#include "ulvo/raster_shader.h"
#include "ulvo/shader_compiler.h"
#include "ulvo/spirv_optimizer.h"
#include "ulvo/spirv_shader.h"

namespace Ulvo {

namespace {

// The generated HLSL is chosen by the same bit through a separate constant in
// raster_shader_text.cpp; both must stay equal, or the two shader formats would shade differently.
constexpr uint32_t smoothShadingFlag = 0x8;
constexpr uint32_t specConstantCount = 5;

bool smoothShading(const ShaderDescription& description) {
    return (description.flags & smoothShadingFlag) != 0;
}

bool multisampled(const vantle::RenderMultisampling& multisampling) {
    return multisampling.sampleCount >= 2;
}

RasterSpecializationSource vertexSource(const ShaderDescription& description) {
    return smoothShading(description) ? RasterSpecializationSource::SmoothVertex
                                      : RasterSpecializationSource::FlatVertex;
}

// The vertex stage has no multisample variants, so only this choice looks at the sample count.
// Vertex and pixel sources must agree on smooth or flat, which both take from the same flag.
RasterSpecializationSource pixelSource(const ShaderDescription& description,
                                       const vantle::RenderMultisampling& multisampling) {
    if (smoothShading(description)) {
        return multisampled(multisampling) ? RasterSpecializationSource::SmoothMultisamplePixel
                                           : RasterSpecializationSource::SmoothPixel;
    }
    return multisampled(multisampling) ? RasterSpecializationSource::FlatMultisamplePixel
                                       : RasterSpecializationSource::FlatPixel;
}

// What one thread's builds reuse: the five one-word values and the two output word lists.
struct SpecializationScratch {
    // Each value list gets its single word and its id once here, so fill only has to overwrite the
    // words.
    SpecializationScratch() {
        for (uint32_t i = 0; i < specConstantCount; i++) {
            constants[i].specId = i;
            constants[i].values.assign(1, 0);
        }
    }

    // The position is the specialisation constant id: omL goes to id 0, omH to 1 and so on. The
    // SPIR-V sources must declare their ids in this order.
    void fill(const ShaderDescription& description) {
        constants[0].values[0] = description.omL;    // rpOtherModeL
        constants[1].values[0] = description.omH;    // rpOtherModeH
        constants[2].values[0] = description.ccL;    // rpColorCombinerL
        constants[3].values[0] = description.ccH;    // rpColorCombinerH
        constants[4].values[0] = description.flags;  // rpFlagsValue
    }

    SpirvSpecConstant constants[specConstantCount];
    std::vector<uint32_t> vertexWords;
    std::vector<uint32_t> pixelWords;
};

// One scratch per thread lets several compiler threads specialise at once without a lock; its
// vectors persist from one build to the next.
SpecializationScratch& threadScratch() {
    thread_local SpecializationScratch scratch;
    return scratch;
}

// Writes the specialised module into words and throws on failure, so callers never go on with an
// unfinished list. RasterShaderCache::buildShader catches and reports the exception.
void specialize(const SpirvShader& source, const SpecializationScratch& scratch, std::vector<uint32_t>& words,
                const char* stage) {
    if (!SpirvOptimizer::run(source, scratch.constants, specConstantCount, words, true)) {
        throw std::runtime_error(std::string("the ") + stage + " source could not be specialised");
    }
}

std::unique_ptr<vantle::RenderShader> createSpirvShader(vantle::RenderDevice& device,
                                                        const std::vector<uint32_t>& words, const char* entryPoint) {
    // createShader takes the size in bytes, while the list counts 32-bit words: 1000 words are
    // passed as 4000.
    return device.createShader(words.data(), words.size() * sizeof(uint32_t), entryPoint,
                               vantle::RenderShaderFormat::SPIRV);
}

std::unique_ptr<vantle::RenderShader> createDxilShader(vantle::RenderDevice& device, const ShaderBlob& blob,
                                                       const char* entryPoint) {
    return device.createShader(blob.bytes().data(), blob.bytes().size(), entryPoint, vantle::RenderShaderFormat::DXIL);
}

// The carried raster libraries of the DXIL road, as blobs over the carried bytes. The raster
// programs are carried here only as SPIR-V, so there are none.
struct DxilLibraries {
    ShaderBlob vertex;
    ShaderBlob pixel;
};

DxilLibraries carriedDxilLibraries(const vantle::RenderMultisampling&) {
    return {};
}

}  // namespace

// Builds both shaders for the device's format, then the pipeline, and throws when a needed input
// is missing. description and device are set in the initialiser list because the builders read
// them as members. A null pipeline does not throw here; RasterShaderCache::buildShader checks for
// it.
RasterShader::RasterShader(vantle::RenderDevice* device, const ShaderDescription& description,
                           const vantle::RenderPipelineLayout* pipelineLayout, vantle::RenderShaderFormat shaderFormat,
                           const vantle::RenderMultisampling& multisampling, ShaderCompiler* compiler,
                           const std::vector<SpirvShader>& spirvSources)
    : description(description), device(device) {
    if (device == nullptr) {
        throw std::runtime_error("no device to build with");
    }
    // The shader modules are owned here and freed when the constructor returns; creation holds
    // only raw pointers to them, so the pipeline must be created before that.
    Shaders shaders;
    switch (shaderFormat) {
        case vantle::RenderShaderFormat::SPIRV:
            shaders = buildSpirvShaders(multisampling, spirvSources);
            break;
        case vantle::RenderShaderFormat::DXIL:
            shaders = buildDxilShaders(multisampling, compiler);
            break;
        default:
            throw std::runtime_error("shader format " + std::to_string(static_cast<uint32_t>(shaderFormat)) +
                                     " has no raster shaders");
    }
    // The layout belongs to RasterShaderUber and stays null when that object skipped its setup. It
    // is checked after the shaders, so an unsupported format is reported as such and not as a
    // missing layout.
    if (pipelineLayout == nullptr) {
        throw std::runtime_error("no raster pipeline layout to build with");
    }
    PipelineCreation creation;
    creation.device = device;
    creation.pipelineLayout = pipelineLayout;
    creation.vertexShader = shaders.vertex.get();
    creation.pixelShader = shaders.pixel.get();
    creation.multisampling = multisampling;
    setModeFlags(description, creation);
    pipeline = createPipeline(creation);
}

RasterShader::~RasterShader() {
    pipeline.reset();
}

RasterShader::Shaders RasterShader::buildSpirvShaders(const vantle::RenderMultisampling& multisampling,
                                                      const std::vector<SpirvShader>& spirvSources) const {
    // RasterShaderCache::parseSpirvSources leaves the list either complete or empty, so this check
    // also covers the indexed reads below.
    if (spirvSources.size() != static_cast<size_t>(RasterSpecializationSource::Count)) {
        throw std::runtime_error("the SPIR-V specialisation sources are not parsed");
    }
    SpecializationScratch& scratch = threadScratch();
    // One fill serves both stages, since the vertex and pixel sources are specialised with the
    // same five values.
    scratch.fill(description);
    specialize(spirvSources[static_cast<size_t>(vertexSource(description))], scratch, scratch.vertexWords, "vertex");
    specialize(spirvSources[static_cast<size_t>(pixelSource(description, multisampling))], scratch, scratch.pixelWords,
               "pixel");
    return {createSpirvShader(*device, scratch.vertexWords, "VSMain"),
            createSpirvShader(*device, scratch.pixelWords, "PSMain")};
}

// The generated text only declares RasterVS and RasterPS, so its entry points cannot stand alone
// and have to be linked with a library that defines them. An empty blob after a step is taken as
// its failure.
RasterShader::Shaders RasterShader::buildDxilShaders(const vantle::RenderMultisampling& multisampling,
                                                     ShaderCompiler* compiler) const {
    if (compiler == nullptr || !compiler->available()) {
        throw std::runtime_error("the DirectX shader compiler is not available on this platform");
    }
    const ShaderText text = generateShaderText(description);
    constexpr vantle::RenderShaderFormat dxil = vantle::RenderShaderFormat::DXIL;
    ShaderBlob vertexEntry;
    ShaderBlob pixelEntry;
    // A lib target accepts calls to functions without a body; the stage profiles vs_6_3 and ps_6_3
    // come in only at link time.
    compiler->compile(text.vertex, L"VSMain", L"lib_6_3", dxil, vertexEntry);
    compiler->compile(text.pixel, L"PSMain", L"lib_6_3", dxil, pixelEntry);
    if (vertexEntry.empty() || pixelEntry.empty()) {
        throw std::runtime_error("the HLSL entries were not compiled");
    }
    const DxilLibraries libraries = carriedDxilLibraries(multisampling);
    if (libraries.vertex.empty() || libraries.pixel.empty()) {
        throw std::runtime_error("the raster shaders carry no DXIL libraries on this platform");
    }
    // The blob and name arrays run in parallel, entry first and library second, and the 2 passed
    // to link is the length of both.
    const ShaderBlob vertexLibraries[] = {vertexEntry, libraries.vertex};
    const std::wstring vertexNames[] = {L"RasterVSEntry", L"RasterVSLibrary"};
    const ShaderBlob pixelLibraries[] = {pixelEntry, libraries.pixel};
    const std::wstring pixelNames[] = {L"RasterPSEntry", L"RasterPSLibrary"};
    ShaderBlob vertexLinked;
    ShaderBlob pixelLinked;
    compiler->link(L"VSMain", L"vs_6_3", vertexLibraries, vertexNames, 2, vertexLinked);
    compiler->link(L"PSMain", L"ps_6_3", pixelLibraries, pixelNames, 2, pixelLinked);
    if (vertexLinked.empty() || pixelLinked.empty()) {
        throw std::runtime_error("the raster shaders were not linked");
    }
    return {createDxilShader(*device, vertexLinked, "VSMain"), createDxilShader(*device, pixelLinked, "PSMain")};
}

}  // namespace Ulvo
