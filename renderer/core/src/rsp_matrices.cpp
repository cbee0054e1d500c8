// The signal processor's matrix operations: the model-view and projection stacks, the combined
// matrix and its direct patches, the extended float matrices, and the workload records every
// change of transform turns into (world transforms per model-view change, view, projection and
// view-projection transforms per projection change).
#include <cmath>

#include "console_record.h"
#include "ulvo/matrix_helpers.h"
#include "ulvo/rsp.h"
#include "ulvo/state.h"

namespace Ulvo {
namespace {

constexpr uint32_t consoleMatrixBytes = 64;
// A fixed-point matrix holds its sixteen integer halves first and its sixteen fraction halves from
// this byte on.
constexpr uint32_t fractionHalvesOffset = 0x20;
// G_MW_MATRIX offsets, once moved by 0x80 so that the model-view image starts at 0.
constexpr uint32_t insertOffsetBias = 0x80;
// After the bias, the model-view image covers 0 to 0x3F, the projection image 0x40 to 0x7F and the
// combined image 0x80 to 0xBF.
constexpr uint32_t combinedImageStart = 0x80;
constexpr uint32_t projectionImageStart = 0x40;
constexpr uint32_t imagesEnd = 0xC0;
constexpr int lastElement = 15;

float4x4 readFloatMatrix(const uint8_t* words) {
    float4x4 m;
    for (uint32_t i = 0; i < 16; ++i) {
        m[i >> 2][i & 3] = hostFloatAt(words, i * 4);
    }
    return m;
}

float3x3 firstThreeRows(const float4x4& m) {
    float3x3 rows;
    for (size_t i = 0; i < 3; ++i) {
        rows[i] = m[i];
    }
    return rows;
}

// Replaces the integer or fraction half of element `element` (row-major) with `half`.
void setElementHalf(float4x4& m, int element, bool integerHalf, uint16_t half) {
    // Element 6, for instance, is row 1, column 2.
    const int row = element >> 2;
    const int column = element & 3;
    if (integerHalf) {
        setMatrixElementInteger(m, row, column, half);
    } else {
        setMatrixElementFraction(m, row, column, half);
    }
}

template <typename T>
uint16_t countAsIndex(const std::vector<T>& records) {
    // This is the index the next push_back will fill, so callers must take it before they append.
    return static_cast<uint16_t>(records.size());
}

}  // namespace

void RSP::matrix(uint32_t segmentedAddress, uint32_t parameters) {
    const uint8_t* bytes = state->rdramPointer(fromSegmentedMasked(segmentedAddress), consoleMatrixBytes);
    // An address outside RDRAM drops the command and leaves the stacks as they were.
    if (bytes != nullptr) {
        applyMatrix(fixedMatrixToFloat(bytes), segmentedAddress, parameters);
    }
}

void RSP::matrixFloat(uint32_t segmentedAddress, uint32_t parameters) {
    const uint8_t* words = state->rdramPointer(fromSegmentedMasked(segmentedAddress), consoleMatrixBytes);
    if (words != nullptr) {
        applyMatrix(readFloatMatrix(words), segmentedAddress, parameters);
    }
}

// Loads or multiplies a matrix onto the top of one stack. A new matrix goes on the left of the
// product, so it acts on a vertex before what the stack already holds. The masks tested here come
// from setGBI.
void RSP::applyMatrix(const float4x4& m, uint32_t segmentedAddress, uint32_t parameters) {
    const uint32_t p = parameters & 0xFF;
    if ((p & projectionMask) != 0) {
        const int32_t i = projectionStackSize - 1;
        if ((p & loadMask) != 0) {
            viewProjectionStack[i] = m;
            // A loaded matrix may already combine view and projection. It is then split so that
            // both parts can be recorded separately; otherwise the whole matrix counts as
            // projection and the view is the identity.
            if (hasProjectiveW(m)) {
                splitViewProjection(m, viewStack[i], projectionStack[i]);
            } else {
                projectionStack[i] = m;
                viewStack[i] = identityMatrix4();
            }
        } else {
            viewProjectionStack[i] = multiply(m, viewProjectionStack[i]);
            // An affine factor is taken as a camera movement and goes to the view part. An
            // identity goes to the projection side, where it changes nothing. The combined product
            // above takes the factor in either case.
            if (isAffineMatrix(m) && !isIdentityMatrix(m)) {
                viewStack[i] = multiply(m, viewStack[i]);
            } else {
                projectionStack[i] = multiply(m, projectionStack[i]);
            }
        }
        projectionSegmentedAddresses[i] = segmentedAddress;
        // The resolved address is kept beside the segmented one because it is the key under which
        // editRecordedGroups later finds the transform.
        projectionAddresses[i] = fromSegmentedMasked(segmentedAddress);
        projectionChanged = true;
        invViewProjectionValid = false;
    } else {
        // On a full stack the push is skipped, but the matrix still replaces or multiplies the
        // current top.
        if ((p & pushMask) != 0 && modelViewStackSize < modelViewStackCapacity) {
            modelViewStack[modelViewStackSize] = modelViewStack[modelViewStackSize - 1];
            modelViewSegmentedAddresses[modelViewStackSize] = modelViewSegmentedAddresses[modelViewStackSize - 1];
            modelViewAddresses[modelViewStackSize] = modelViewAddresses[modelViewStackSize - 1];
            modelViewStackSize += 1;
        }
        const int32_t top = modelViewStackSize - 1;
        modelViewStack[top] = (p & loadMask) != 0 ? m : multiply(m, modelViewStack[top]);
        modelViewSegmentedAddresses[top] = segmentedAddress;
        modelViewAddresses[top] = fromSegmentedMasked(segmentedAddress);
    }
    // Set for both stacks, since the combined matrix depends on each of them.
    modelViewProjChanged = true;
}

void RSP::popMatrix(uint32_t count) {
    // A count beyond the depth stops at the bottom entry: with three entries, a count of 5 pops
    // two.
    for (uint32_t i = 0; i < count && modelViewStackSize > 1; ++i) {
        modelViewStackSize -= 1;
        modelViewProjChanged = true;
    }
}

void RSP::pushProjectionMatrix() {
    if (projectionStackSize >= projectionStackCapacity) {
        return;
    }
    const int32_t from = projectionStackSize - 1;
    const int32_t to = projectionStackSize;
    viewStack[to] = viewStack[from];
    projectionStack[to] = projectionStack[from];
    viewProjectionStack[to] = viewProjectionStack[from];
    // The one validity flag describes whichever entry is on top. It is left alone by a push, so
    // the inverse has to come along for the flag to stay true of the new top.
    invViewProjectionStack[to] = invViewProjectionStack[from];
    projectionSegmentedAddresses[to] = projectionSegmentedAddresses[from];
    projectionAddresses[to] = projectionAddresses[from];
    projectionStackSize += 1;
}

void RSP::popProjectionMatrix() {
    if (projectionStackSize > 1) {
        projectionStackSize -= 1;
        modelViewProjChanged = true;
        projectionChanged = true;
        // The flag spoke for the popped entry; the one now exposed may hold an inverse that was
        // never computed or is out of date.
        invViewProjectionValid = false;
    }
}

void RSP::forceMatrix(uint32_t segmentedAddress) {
    const uint8_t* bytes = state->rdramPointer(fromSegmentedMasked(segmentedAddress), consoleMatrixBytes);
    if (bytes == nullptr) {
        return;
    }
    modelViewProj = fixedMatrixToFloat(bytes);
    // addWorldTransform tests this flag first and would overwrite the forced matrix with the
    // stacks' product if it stayed set.
    modelViewProjChanged = false;
    modelViewProjForced = true;
}

void RSP::insertMatrix(uint32_t offset, uint32_t value) {
    // The sum wraps at 16 bits, so offset 0xFF80 reaches the model-view image at 0, while offset 0
    // lands on the combined image at 0x80.
    uint32_t o = (offset + insertOffsetBias) & 0xFFFF;
    if (o >= imagesEnd) {
        return;
    }
    float4x4* target = nullptr;
    if (o >= combinedImageStart) {
        target = &modelViewProj;
        modelViewProjForced = true;
        o -= combinedImageStart;
    } else if (o >= projectionImageStart) {
        target = &viewProjectionStack[projectionStackSize - 1];
        projectionChanged = true;
        invViewProjectionValid = false;
        o -= projectionImageStart;
    } else {
        target = &modelViewStack[modelViewStackSize - 1];
    }
    // Each image is split like a matrix in memory. At 0x24 the write hits fraction halves: (0x24 -
    // 0x20) >> 1 is element 2, which takes the high half-word, and element 3 takes the low one.
    const bool integerHalves = o < fractionHalvesOffset;
    const int element = static_cast<int>((integerHalves ? o : o - fractionHalvesOffset) >> 1);
    setElementHalf(*target, element, integerHalves, static_cast<uint16_t>(value >> 16));
    // The low half-word belongs to the next element; past the last one it has nowhere to go.
    if (element < lastElement) {
        setElementHalf(*target, element + 1, integerHalves, static_cast<uint16_t>(value));
    }
}

void RSP::computeModelViewProj() {
    // Vertices are row vectors, so the model-view stands on the left. Clearing both flags also
    // ends any forced matrix, which this product replaces.
    modelViewProj = multiply(modelViewStack[modelViewStackSize - 1], viewProjectionStack[projectionStackSize - 1]);
    modelViewProjChanged = false;
    modelViewProjForced = false;
}

void RSP::specialComputeModelViewProj() {
    computeModelViewProj();
}

void RSP::setModelViewProjChanged(bool changed) {
    modelViewProjChanged = changed;
}

void RSP::setPerspNorm(uint32_t) {}

// Loads one extended matrix and refreshes everything derived from it. The references must name
// extViewMatrix or extProjectionMatrix and its own inverse, because the products below read those
// members and rely on the target being stored first.
void RSP::setExtendedMatrix(uint32_t segmentedAddress, float4x4& target, float4x4& targetInverse) {
    const uint8_t* words = state->rdramPointer(fromSegmentedMasked(segmentedAddress), consoleMatrixBytes);
    if (words == nullptr) {
        return;
    }
    target = readFloatMatrix(words);
    targetInverse = inverse(target);
    extViewProj = multiply(extViewMatrix, extProjectionMatrix);
    extViewProjRotation = firstThreeRows(extViewProj);
    extViewProjInverse = inverse(extViewProj);
    // Recorded transforms have the extended matrices multiplied in, so both kinds must be recorded
    // again before the next draw uses them.
    projectionChanged = true;
    modelViewProjChanged = true;
    lightsChanged = true;
    lookAtChanged = true;
}

void RSP::setViewMatrixFloat(uint32_t segmentedAddress) {
    setExtendedMatrix(segmentedAddress, extViewMatrix, extViewInverse);
}

void RSP::setProjectionMatrixFloat(uint32_t segmentedAddress) {
    setExtendedMatrix(segmentedAddress, extProjectionMatrix, extProjectionInverse);
}

ProjectionType RSP::projectionType() const {
    const float4x4& projection = projectionStack[projectionStackSize - 1];
    // A perspective matrix takes w from z and has 0 in the last element, where an orthographic one
    // has 1. The second test keeps a cleared matrix, as after reset, from passing as perspective.
    if (projection[3][3] == 0.0f && std::fabs(projection[1][1]) > 1e-6f) {
        return ProjectionType::Perspective;
    }
    return ProjectionType::Orthographic;
}

// Appends a world transform if the combined matrix has changed or been forced, and otherwise
// leaves worldIndex on the last record. A pending stack change wins over a forced matrix, since
// computeModelViewProj clears both flags.
void RSP::addWorldTransform(Workload& workload) {
    DrawData& d = workload.drawData;
    const int32_t top = modelViewStackSize - 1;
    if (modelViewProjChanged) {
        computeModelViewProj();
        worldIndex = countAsIndex(d.worldTransforms);
        d.worldTransforms.push_back(multiply(modelViewStack[top], extViewProj));
    } else if (modelViewProjForced) {
        // The model-view the forced combined matrix implies: combined x inverse view-projection.
        modelViewProjForced = false;
        const int32_t projectionTop = projectionStackSize - 1;
        // The inverse is computed once and reused until the projection changes.
        if (!invViewProjectionValid) {
            invViewProjectionStack[projectionTop] = inverse(viewProjectionStack[projectionTop]);
            invViewProjectionValid = true;
        }
        worldIndex = countAsIndex(d.worldTransforms);
        d.worldTransforms.push_back(
            multiply(multiply(modelViewProj, invViewProjectionStack[projectionTop]), extViewProj));
    } else {
        return;
    }
    // Maps the matrix address to this record's position, so it must run before the push_back below
    // makes the list longer.
    workload.transformAddressMap.emplace(modelViewAddresses[top],
                                         static_cast<uint32_t>(d.worldTransformGroupIndices.size()));
    d.worldTransformGroupIndices.push_back(modelViewGroupRecord);
    d.worldSegmentedAddresses.push_back(modelViewSegmentedAddresses[top]);
    d.worldAddresses.push_back(modelViewAddresses[top]);
    // The number of vertices so far is the index of the first vertex that can use this transform.
    d.worldFirstVertices.push_back(static_cast<int32_t>(d.worldIndices.size()));
}

void RSP::addProjectionTransforms(ProjectionType type) {
    Workload& workload = state->currentWorkload();
    DrawData& d = workload.drawData;
    // The group goes in before the transforms because they store its index in
    // projectionGroupRecord.
    if (projectionGroupChanged) {
        projectionGroupRecord = static_cast<int32_t>(d.transformGroups.size());
        d.transformGroups.push_back(projectionGroupStack[projectionGroupStackSize - 1]);
        projectionGroupChanged = false;
    }
    // The viewport, its origin and the clip ratios share a record with the projection, so a change
    // of either starts a new one. The lists grow together and projectionIndex serves them all.
    if (projectionChanged || viewportChanged) {
        const int32_t top = projectionStackSize - 1;
        const int32_t viewportTop = viewportStackSize - 1;
        projectionIndex = countAsIndex(d.viewTransforms);
        workload.transformAddressMap.emplace(projectionAddresses[top],
                                             static_cast<uint32_t>(d.viewProjTransformGroupIndices.size()));
        // The extended inverses cancel what addWorldTransform multiplied in: world x extViewProj x
        // extViewProjInverse x view-projection gives the game's own result again.
        d.viewTransforms.push_back(multiply(extViewInverse, viewStack[top]));
        d.projTransforms.push_back(multiply(extProjectionInverse, projectionStack[top]));
        d.viewProjTransforms.push_back(multiply(extViewProjInverse, viewProjectionStack[top]));
        d.viewProjTransformGroupIndices.push_back(projectionGroupRecord);
        d.rspViewports.push_back(viewportStack[viewportTop]);
        d.viewportOrigins.push_back(static_cast<uint16_t>(viewportOrigins[viewportTop]));
        // Four values are appended per record, so those of record i start at 4 * i.
        d.viewportClipRatios.insert(d.viewportClipRatios.end(), clipRatios.begin(), clipRatios.end());
        projectionChanged = false;
        viewportChanged = false;
    }
    FramebufferPair& pair = workload.framebufferPairs[workload.currentFramebufferPairIndex()];
    // Runs even when no transform was appended, because a new framebuffer pair or another
    // projection type still needs its own entry.
    projectionEntry = static_cast<int32_t>(pair.addProjection(projectionIndex, type));
}

}  // namespace Ulvo
