#pragma once
// One present request: what the Gfx Thread hands the "Ulvo Present" thread at a screen update.
// The present queue owns a ring of four; the State fills the one at the write cursor and hands
// it over, after which only the present thread reads it until it is done. The vectors keep
// their capacity across reuse.
#include <cstdint>
#include <vector>

#include "ulvo/framebuffer_operation.h"
#include "ulvo/vi.h"

namespace Ulvo {

struct PresentRequest {
    VI vi;                                         // the registers to present with
    std::vector<uint8_t> ramCopy;                  // the displayed framebuffer's console bytes (16- and 32-bit only)
    std::vector<FramebufferOperation> operations;  // write-changes bringing CPU-written pixels into the targets
    uint32_t overrideAddress = 0;                  // a framebuffer to show instead of the VI's
    bool useOverride = false;
    bool repeat = false;             // a re-present of the previous request while the debugger is paused
    uint64_t presentId = 0;          // the State's present counter after this request
    uint64_t workloadId = 0;         // the workload that must be recorded before presenting
    uint32_t debuggerCall = 0;       // the debugger's selected draw call
    bool debuggerSelection = false;  // the debugger has a selected framebuffer pair
};

}  // namespace Ulvo
