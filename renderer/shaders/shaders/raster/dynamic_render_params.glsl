// The description of every draw of a workload, indexed by the push constants' renderIndex.
layout(std430, set = 0, binding = 6) readonly buffer DynamicRenderParamsBuffer {
    RenderParams DynamicRenderParams[];
};
