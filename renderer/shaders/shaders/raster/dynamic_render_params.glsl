// The description of every draw call of a workload, indexed by the draw call (RenderIndices.instanceIndex).
layout(std430, set = 0, binding = 6) readonly buffer DynamicRenderParamsBuffer {
    RenderParams DynamicRenderParams[];
};
