#pragma once
// A transform group: the id and per-component modes with which a display list tags its
// matrices, so that the workload thread can match transforms between consecutive workloads for
// interpolated presentation. The same record sits on the signal processor's group stacks and in
// a workload's transformGroups array. A default-constructed group is the default group, which
// every transform refers to until a display list sets another.
#include <cstdint>

namespace Ulvo {

struct TransformGroup {
    int32_t id = -1;
    uint8_t mode = 1;
    uint8_t position = 2;
    uint8_t rotation = 2;
    uint8_t scale = 2;
    uint8_t skew = 2;
    uint8_t perspective = 2;
    uint8_t vertex = 0;
    uint8_t texcoord = 0;
    uint8_t tile = 2;
    uint8_t lookAt = 2;
    uint8_t ordering = 1;
    uint8_t aspect = 0;
    uint8_t editable = 0;

    bool operator==(const TransformGroup&) const = default;
};

}  // namespace Ulvo
