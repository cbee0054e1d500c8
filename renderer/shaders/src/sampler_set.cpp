/*
 * Builds the texture samplers that descriptor sets take when pipeline layouts are described. One
 * helper fills the whole sampler description, so samplers differ only in filter, anisotropy and
 * the U and V address modes. The setup method makes one sampler for each pairing of wrap, mirror
 * and clamp, plus one border pair; field names give the U mode first, then V.
 */
#include "ulvo/sampler_set.h"

#include <limits>

namespace Ulvo {

namespace {

vantle::RenderSamplerDesc fixedSamplerDesc(vantle::RenderFilter filter, bool anisotropyEnabled,
                                           vantle::RenderTextureAddressMode addressU,
                                           vantle::RenderTextureAddressMode addressV) {
    vantle::RenderSamplerDesc desc;
    desc.minFilter = filter;
    desc.magFilter = filter;
    desc.mipmapMode = vantle::RenderMipmapMode::LINEAR;
    desc.addressU = addressU;
    desc.addressV = addressV;
    desc.addressW = vantle::RenderTextureAddressMode::CLAMP;
    // The negative bias selects slightly sharper mips: a computed level of 2.0 is sampled at 1.75.
    desc.mipLODBias = -0.25f;
    desc.maxAnisotropy = 16;
    desc.anisotropyEnabled = anisotropyEnabled;
    desc.comparisonFunc = vantle::RenderComparisonFunction::NEVER;
    desc.comparisonEnabled = false;
    desc.borderColor = vantle::RenderBorderColor::OPAQUE_BLACK;
    desc.minLOD = 0.0f;
    desc.maxLOD = std::numeric_limits<float>::max();
    desc.shaderVisibility = vantle::RenderShaderVisibility::ALL;
    return desc;
}

}  // namespace

std::unique_ptr<vantle::RenderSampler> createVideoInterfaceSampler(vantle::RenderDevice& device) {
    using Mode = vantle::RenderTextureAddressMode;
    // Border addressing makes samples outside the image opaque black, the border colour set in the
    // description, where clamping would smear the edge texels outwards.
    return device.createSampler(fixedSamplerDesc(vantle::RenderFilter::LINEAR, false, Mode::BORDER, Mode::BORDER));
}

void SamplerSet::setup(vantle::RenderDevice& device, vantle::RenderFilter filter, bool anisotropyEnabled) {
    using Mode = vantle::RenderTextureAddressMode;
    auto make = [&](Mode u, Mode v) {
        return device.createSampler(fixedSamplerDesc(filter, anisotropyEnabled, u, v));
    };
    wrapWrap = make(Mode::WRAP, Mode::WRAP);
    wrapMirror = make(Mode::WRAP, Mode::MIRROR);
    wrapClamp = make(Mode::WRAP, Mode::CLAMP);
    mirrorWrap = make(Mode::MIRROR, Mode::WRAP);
    mirrorMirror = make(Mode::MIRROR, Mode::MIRROR);
    mirrorClamp = make(Mode::MIRROR, Mode::CLAMP);
    clampWrap = make(Mode::CLAMP, Mode::WRAP);
    clampMirror = make(Mode::CLAMP, Mode::MIRROR);
    clampClamp = make(Mode::CLAMP, Mode::CLAMP);
    borderBorder = make(Mode::BORDER, Mode::BORDER);
}

}  // namespace Ulvo
