#pragma once
// Framebuffer operations: GPU work that keeps a framebuffer's RDRAM bytes, its render targets and
// the textures made from it consistent. The display-list State stores them in the operation
// lists of its framebuffer pairs (one list run before a pair's draws, one after); the workload
// and present threads prepare and record them. These are the plain records only.
#include <cstdint>
#include <type_traits>

namespace Ulvo {

// The area of a framebuffer that a TMEM load reads. It is compared and hashed as its 32 bytes,
// so two loads of the same area give the same hash; it has no padding bytes that could differ.
struct FramebufferLoadRegion {
    uint32_t address = 0;  // framebuffer address start
    uint8_t siz = 0;       // framebuffer pixel size
    uint8_t fmt = 0;       // framebuffer format (5 for depth images)
    uint16_t unused = 0;   // always 0: fills what would be padding
    uint32_t left = 0;     // pixel rectangle, right and bottom exclusive
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    uint32_t line = 0;           // texels per TMEM line of the load
    uint32_t ditherPattern = 0;  // 0 to 3: the framebuffer's first largest dither counter

    // A region is valid when it covers at least one pixel; a cut one is all zero.
    bool isValid() const {
        return right > left && bottom > top;
    }
    // XXH3-64 with seed 0 of the 32 bytes.
    uint64_t hash() const;
    bool operator==(const FramebufferLoadRegion&) const = default;
};
static_assert(sizeof(FramebufferLoadRegion) == 32 && std::has_unique_object_representations_v<FramebufferLoadRegion>);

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
