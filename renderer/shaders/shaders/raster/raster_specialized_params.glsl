// The draw's RenderParams as specialization constants: other modes (SpecIds 0 and 1), the
// colour combiner (2 and 3, pixel stage only, RASTER_PIXEL) and the render flags (4). Each is
// copied through a variable so that no expression over specialization constants (which the
// specializer does not take) is formed.
layout(constant_id = 0) const uint rpOtherModeL = 0u;
layout(constant_id = 1) const uint rpOtherModeH = 0u;
#ifdef RASTER_PIXEL
layout(constant_id = 2) const uint rpColorCombinerL = 0u;
layout(constant_id = 3) const uint rpColorCombinerH = 0u;
#endif
layout(constant_id = 4) const uint rpFlagsValue = 0u;

RenderParams specializedRenderParams() {
    RenderParams rp;
    rp.omL = rpOtherModeL;
    rp.omH = rpOtherModeH;
#ifdef RASTER_PIXEL
    rp.ccL = rpColorCombinerL;
    rp.ccH = rpColorCombinerH;
#else
    rp.ccL = 0u;
    rp.ccH = 0u;
#endif
    rp.flags = rpFlagsValue;
    return rp;
}
