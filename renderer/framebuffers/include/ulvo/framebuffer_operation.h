#pragma once
// Framebuffer operations: GPU work that keeps a framebuffer's RDRAM bytes, its render targets and
// the textures made from it consistent. The display-list State stores them in the operation
// lists of its framebuffer pairs (one list run before a pair's draws, one after); the workload
// and present threads prepare and record them. These are the plain records only.
#include <cstdint>

namespace Ulvo {

// The area of a framebuffer that a TMEM load reads. It is compared and hashed as a whole, so
// whoever fills one starts from a zero-filled record.
struct FramebufferLoadRegion {
    uint32_t address = 0;  // framebuffer address start
    uint8_t siz = 0;       // framebuffer pixel size
    uint8_t fmt = 0;       // framebuffer format (5 for depth images)
    uint32_t left = 0;     // pixel rectangle, right and bottom exclusive
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    uint32_t line = 0;           // texels per TMEM line of the load
    uint32_t ditherPattern = 0;  // 0 to 3: the framebuffer's first largest dither counter
};

enum class FramebufferOperationKind : uint32_t {
    WriteChanges = 1,     // draws a change texture over the framebuffer's last-written target
    CreateTileCopy = 2,   // copies a rectangle of the colour target into a tile copy
    ReinterpretTile = 3,  // converts one tile copy into another pixel size or format
};

// One operation: the kind, then the fields of that kind (the other two records are unused).
struct FramebufferOperation {
    struct WriteChanges {
        uint32_t address = 0;   // RDRAM address of the framebuffer
        uint64_t changeId = 0;  // entry of the change pool
    };
    struct CreateTileCopy {
        uint32_t address = 0;
        uint64_t tileId = 0;
        FramebufferLoadRegion loadRegion;
    };
    struct ReinterpretTile {
        uint64_t sourceTileId = 0;
        uint8_t sourceSiz = 0;
        uint8_t sourceFmt = 0;
        uint64_t destinationTileId = 0;
        uint8_t destinationSiz = 0;
        uint8_t destinationFmt = 0;
        uint8_t ulScaleS = 0;
        uint8_t ulScaleT = 0;
        uint32_t texelShiftS = 0;
        uint32_t texelShiftT = 0;
        uint32_t texelMaskS = 0;
        uint32_t texelMaskT = 0;
        uint64_t tlutHash = 0;  // 0: no palette
        uint32_t tlutFormat = 0;
    };

    FramebufferOperationKind kind = FramebufferOperationKind::WriteChanges;
    WriteChanges writeChanges;
    CreateTileCopy createTileCopy;
    ReinterpretTile reinterpretTile;
};

}  // namespace Ulvo
