// Ray tracing on the Vulkan backend, on the stand-in driver with ray tracing offered: what the
// acceleration-structure and ray-tracing-pipeline extensions are handed (structures, sizes,
// flags, counts, ranges, regions and strides) and what comes back into the render interface's
// records. The stand-in answers build sizes of 1000 and 300 bytes, shader-group handles of 32
// bytes at alignment 32 and base alignment 64, and buffer addresses of its own numbering.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fake_driver_fixture.h"
#include "vulkan_buffer.h"
#include "vulkan_device.h"
#include "vulkan_raytracing.h"

namespace render_interface_tests {
namespace vulkan_raytracing_test {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using vantle::RenderAccelerationStructureType;
using vantle::RenderBufferFlag;
using vantle::RenderFormat;
using vantle::RenderPipelineProgram;
using vantle::RenderRaytracingShaderType;

// Describes one physical device with the ray-tracing extensions listed and both feature flags set.
// It returns a fresh value, so a test can change a copy, such as the sizes it reports or the
// result of a creation call, before installing it.
fake_vulkan::Device raytracingDevice() {
    fake_vulkan::Device device;
    device.name = "Tracer";
    device.extensions = {"VK_KHR_swapchain", "VK_KHR_acceleration_structure", "VK_KHR_ray_tracing_pipeline",
                         "VK_KHR_buffer_device_address"};
    device.features.raytracing = true;
    device.features.bufferDeviceAddress = true;
    return device;
}

// Fixture that owns a render interface and the device made from it, and gives tests the Vulkan
// handles and addresses to compare with the driver's records. A test can replace the device half
// way through with installDevice(); whatever it made on the old device has to be gone by then.
class RaytracingOnTheStandInDriver : public FakeDriverTest {
protected:
    // The base set-up comes first because installDevice() works on the driver it prepares. A fatal
    // failure in here makes googletest skip the test body, so tests can use device() without a
    // null check.
    void SetUp() override {
        FakeDriverTest::SetUp();
        installDevice(raytracingDevice());
    }

    void TearDown() override {
        release();
    }

    // Replaces the current interface and device with new ones on the given physical device. The
    // old pair is released before the driver's device list changes, and references obtained from
    // device() dangle afterwards. The ASSERT macros return from this function alone, so a caller
    // in a test body goes on after a failure here.
    void installDevice(const fake_vulkan::Device& physical) {
        release();
        installDevices({physical});
        renderInterface_ = createInterface();
        ASSERT_NE(renderInterface_, nullptr);
        device_ = renderInterface_->createDevice("");
        ASSERT_NE(device_, nullptr);
        ASSERT_TRUE(device_->getCapabilities().raytracing);
    }

    // Gives the concrete type, which the tests need for Vulkan-only members. The cast is unchecked
    // and relies on createInterface() having made the Vulkan backend.
    vantle::VulkanDevice& device() {
        return static_cast<vantle::VulkanDevice&>(*device_);
    }

    // Makes a 64 KiB buffer, which leaves room for the offsets used in these tests: the furthest
    // structure starts at 8192 and takes 1024 bytes.
    std::unique_ptr<vantle::RenderBuffer> buffer(uint32_t flags) {
        return device_->createBuffer({65536, vantle::RenderHeapType::DEFAULT, flags, false});
    }

    static VkDeviceAddress addressOf(const vantle::RenderBuffer& buffer) {
        return fake_vulkan::BufferAddressBase +
               reinterpret_cast<uint64_t>(static_cast<const vantle::VulkanBuffer&>(buffer).vk) *
                   fake_vulkan::BufferAddressSpacing;
    }

    static VkBuffer handleOf(const vantle::RenderBuffer& buffer) {
        return static_cast<const vantle::VulkanBuffer&>(buffer).vk;
    }

    // Reads the Vulkan handle behind the interface type. It is VK_NULL_HANDLE when the creation
    // failed, which the failure test relies on.
    static VkAccelerationStructureKHR handleOf(const vantle::RenderAccelerationStructure& structure) {
        return static_cast<const vantle::VulkanAccelerationStructure&>(structure).vk;
    }

private:
    // The device goes before the interface that created it. Resetting an empty pointer does
    // nothing, so the first installDevice() and a repeated release are harmless.
    void release() {
        device_.reset();
        renderInterface_.reset();
    }

    // Declared before device_ because members are destroyed in reverse order: the device is then
    // gone before its interface even when release() did not run.
    std::unique_ptr<vantle::RenderInterface> renderInterface_;
    std::unique_ptr<vantle::RenderDevice> device_;
};

// Two meshes: 300 32-bit indices over 100 vertices, opaque; 100 vertices without indices.
struct TwoMeshes {
    // The meshes below point into these two buffers without owning them, so this struct has to
    // stay alive while the meshes are in use. Moving the struct keeps the pointers valid, since
    // the buffers themselves stay where they are on the heap.
    std::unique_ptr<vantle::RenderBuffer> vertices;
    std::unique_ptr<vantle::RenderBuffer> indices;
    vantle::RenderBottomLevelASMesh meshes[2];
};

// Takes over both buffers and describes the two meshes on top of them. The offsets, strides and
// opacity differ between the meshes, so a value taken from the wrong mesh shows up in the
// comparisons.
TwoMeshes twoMeshes(std::unique_ptr<vantle::RenderBuffer> vertices, std::unique_ptr<vantle::RenderBuffer> indices) {
    TwoMeshes made{std::move(vertices), std::move(indices), {}};
    vantle::RenderBottomLevelASMesh& indexed = made.meshes[0];
    // Read from the struct and not from the parameter, which is empty after the move above.
    indexed.indexBuffer = {made.indices.get(), 512};
    indexed.vertexBuffer = {made.vertices.get(), 1024};
    indexed.indexFormat = RenderFormat::R32_UINT;
    indexed.vertexFormat = RenderFormat::R32G32B32_FLOAT;
    indexed.indexCount = 300;
    indexed.vertexCount = 100;
    // Three 4-byte floats, tightly packed. The second mesh uses 16 bytes for the same format, so
    // the stride has to come from the mesh and can't be derived from the format.
    indexed.vertexStride = 12;
    indexed.isOpaque = true;
    // The index buffer, index format, index count and opacity keep their defaults here. Without
    // indices, triangles are counted from the vertices: 100 / 3 gives 33, and the last vertex is
    // left over.
    vantle::RenderBottomLevelASMesh& plain = made.meshes[1];
    plain.vertexBuffer = {made.vertices.get(), 4096};
    plain.vertexFormat = RenderFormat::R32G32B32_FLOAT;
    plain.vertexCount = 100;
    plain.vertexStride = 16;
    return made;
}

// Creates one structure per type and compares the driver's creation record with the description:
// buffer, offset and size go through unchanged, while the type is translated.
TEST_F(RaytracingOnTheStandInDriver, AccelerationStructuresAreCreatedInTheirBufferAndDestroyed) {
    struct Case {
        RenderAccelerationStructureType type;
        VkAccelerationStructureTypeKHR expected;
    };
    // The last entry is a value outside the enumeration. It pins down the fallback: an unknown
    // type becomes the MAX_ENUM value, not one of the two real types.
    const Case cases[] = {
        {RenderAccelerationStructureType::TOP_LEVEL, VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR},
        {RenderAccelerationStructureType::BOTTOM_LEVEL, VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR},
        {static_cast<RenderAccelerationStructureType>(7), VK_ACCELERATION_STRUCTURE_TYPE_MAX_ENUM_KHR},
    };
    auto storage = buffer(RenderBufferFlag::ACCELERATION_STRUCTURE);
    // Counted after the storage buffer exists, so the difference inside the loop is the structure
    // alone.
    const int objectsBefore = driver().liveObjects;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.type));
        // The offset is 256 because Vulkan wants acceleration structures placed at multiples of
        // 256 bytes in their buffer.
        auto structure = device().createAccelerationStructure({c.type, storage.get(), 256, 4096});
        EXPECT_NE(handleOf(*structure), VK_NULL_HANDLE);
        const fake_vulkan::AccelerationStructureCreation& creation = driver().accelerationStructureCreations.back();
        EXPECT_EQ(creation.createFlags, 0u);
        EXPECT_EQ(creation.buffer, handleOf(*storage));
        EXPECT_EQ(creation.offset, 256u);
        EXPECT_EQ(creation.size, 4096u);
        EXPECT_EQ(creation.type, c.expected);
        // A creation address is for replaying captured addresses; zero leaves the placement to the
        // driver.
        EXPECT_EQ(creation.deviceAddress, 0u);
        EXPECT_EQ(driver().liveObjects, objectsBefore + 1);
    }
    // Each structure is owned inside the loop body, so its handle has been destroyed by the end of
    // its pass.
    EXPECT_EQ(driver().liveObjects, objectsBefore);
}

// Follows two meshes through setBottomLevelASBuildInfo(): first what the size query receives, then
// what is stored in the build info for the later build command.
TEST_F(RaytracingOnTheStandInDriver, ABottomLevelBuildInfoAsksForOneTrianglesGeometryPerMeshAndRoundsItsSizes) {
    TwoMeshes made = twoMeshes(buffer(RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT),
                               buffer(RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT));
    vantle::RenderBottomLevelASBuildInfo buildInfo;
    // Seven stale bytes go in first. Had the function appended to them, the size checked at the
    // end would be 207 and not 200.
    buildInfo.buildData.assign(7, 0xEE);  // rewritten completely
    device().setBottomLevelASBuildInfo(buildInfo, made.meshes, 2, false, true);

    // One query covers both meshes, because they become two geometries of the same structure.
    ASSERT_EQ(driver().buildSizesQueries.size(), 1u);
    const fake_vulkan::BuildSizesQuery& query = driver().buildSizesQueries[0];
    EXPECT_EQ(query.buildType, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR);
    EXPECT_EQ(query.info.type, VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR);
    EXPECT_EQ(query.info.flags, 0x4u) << "prefer fast trace";
    EXPECT_EQ(query.info.mode, VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR);
    // Vulkan accepts geometries as a plain array or as an array of pointers, not both. The plain
    // array is the form expected here.
    EXPECT_FALSE(query.info.geometryPointersGiven);
    // Triangles per geometry: 300 indices / 3 = 100 for the first mesh, 100 vertices / 3 = 33 for
    // the second, rounded down.
    EXPECT_EQ(query.maxPrimitiveCounts, (std::vector<uint32_t>{100, 33}));
    ASSERT_EQ(query.info.geometries.size(), 2u);

    const VkAccelerationStructureGeometryKHR& indexed = query.info.geometries[0];
    EXPECT_EQ(indexed.geometryType, VK_GEOMETRY_TYPE_TRIANGLES_KHR);
    // The no-duplicate flag is set on both geometries; the opaque flag follows the mesh's isOpaque
    // and is therefore missing from the second one.
    EXPECT_EQ(indexed.flags, VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR | VK_GEOMETRY_OPAQUE_BIT_KHR);
    const VkAccelerationStructureGeometryTrianglesDataKHR& indexedTriangles = indexed.geometry.triangles;
    EXPECT_EQ(indexedTriangles.vertexFormat, VK_FORMAT_R32G32B32_SFLOAT);
    EXPECT_EQ(indexedTriangles.vertexData.deviceAddress, addressOf(*made.vertices) + 1024);
    EXPECT_EQ(indexedTriangles.vertexStride, 12u);
    // Vulkan asks for the highest vertex index here and not for a count, so 100 vertices give 99.
    EXPECT_EQ(indexedTriangles.maxVertex, 99u);
    EXPECT_EQ(indexedTriangles.indexType, VK_INDEX_TYPE_UINT32);
    EXPECT_EQ(indexedTriangles.indexData.deviceAddress, addressOf(*made.indices) + 512);
    // A zero address means that no transform is applied to the vertices.
    EXPECT_EQ(indexedTriangles.transformData.deviceAddress, 0u);

    const VkAccelerationStructureGeometryKHR& plain = query.info.geometries[1];
    EXPECT_EQ(plain.flags, VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR);
    EXPECT_EQ(plain.geometry.triangles.vertexData.deviceAddress, addressOf(*made.vertices) + 4096);
    // The missing index buffer has to turn into the explicit "none" type. Vulkan then reads the
    // vertices three by three, and the index address stays zero.
    EXPECT_EQ(plain.geometry.triangles.indexType, VK_INDEX_TYPE_NONE_KHR);
    EXPECT_EQ(plain.geometry.triangles.indexData.deviceAddress, 0u);

    EXPECT_EQ(buildInfo.meshCount, 2u);
    // The sum over the meshes, 100 + 33. The separate counts are kept in buildData, where the
    // build command needs them for its ranges.
    EXPECT_EQ(buildInfo.primitiveCount, 133u);
    EXPECT_FALSE(buildInfo.preferFastBuild);
    EXPECT_TRUE(buildInfo.preferFastTrace);
    EXPECT_EQ(buildInfo.scratchSize, 512u) << "300 rounded up";
    EXPECT_EQ(buildInfo.accelerationStructureSize, 1024u) << "1000 rounded up";
    EXPECT_EQ(buildInfo.buildData.size(), 2 * 96u + 2 * 4u) << "geometries, then one primitive count per mesh";
}

// Checks both results of setTopLevelASBuildInfo(): the packed instance records that a caller
// uploads into a buffer, and the size query, which sees a single geometry whatever the number of
// instances.
TEST_F(RaytracingOnTheStandInDriver, ATopLevelBuildInfoPacksEachInstanceAndAsksForOneInstancesGeometry) {
    auto bottomLevel = buffer(RenderBufferFlag::ACCELERATION_STRUCTURE);
    vantle::RenderTopLevelASInstance instances[3];
    for (uint32_t i = 0; i < 3; i++) {
        // Each instance refers to a different place in the same buffer, 0, 256 and 512, so the
        // packed reference has to be the buffer's address plus that offset.
        instances[i].bottomLevelAS = {bottomLevel.get(), 256ull * i};
        // The upper byte is filled on purpose. Vulkan packs a 24-bit custom index and an 8-bit
        // mask into one 32-bit word, so 0xAB must be cut off and must not leak into the mask:
        // 0xAB000002 becomes 2.
        instances[i].instanceID = 0xAB000000 + i;
        // One bit wider than the 8-bit mask field; 0x1FF is cut to 0xFF.
        instances[i].instanceMask = 0x1FF;
        // Shares its word with the 8-bit instance flags in the same way: 0xFF000002 is cut to 2,
        // and the flags stay free of the upper byte.
        instances[i].instanceContributionToHitGroupIndex = 0xFF000002;
        // Set for the middle instance alone, which shows that flags are not carried over from one
        // instance to the next.
        instances[i].cullDisable = i == 1;
        // The fourth column of the first row is the x translation. A transposed matrix would put
        // the value somewhere else.
        instances[i].transform[0][3] = static_cast<float>(i);
    }
    vantle::RenderTopLevelASBuildInfo buildInfo;
    device().setTopLevelASBuildInfo(buildInfo, instances, 3, true, true);

    ASSERT_EQ(buildInfo.instancesBufferData.size(), 3 * 64u);
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        // Copied out of the byte vector into a real object, so the bit fields can be read without
        // casting the raw bytes.
        VkAccelerationStructureInstanceKHR packed;
        std::memcpy(&packed, buildInfo.instancesBufferData.data() + 64 * i, sizeof(packed));
        EXPECT_EQ(packed.instanceCustomIndex, i) << "low 24 bits";
        EXPECT_EQ(packed.mask, 0xFFu);
        EXPECT_EQ(packed.instanceShaderBindingTableRecordOffset, 2u) << "low 24 bits";
        EXPECT_EQ(packed.flags, i == 1 ? uint32_t{VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR} : 0u);
        EXPECT_EQ(packed.accelerationStructureReference, addressOf(*bottomLevel) + 256 * i);
        EXPECT_EQ(packed.transform.matrix[0][3], static_cast<float>(i));
    }

    ASSERT_EQ(driver().buildSizesQueries.size(), 1u);
    const fake_vulkan::BuildSizesQuery& query = driver().buildSizesQueries[0];
    EXPECT_EQ(query.buildType, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR);
    EXPECT_EQ(query.info.type, VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR);
    // 0x4 for fast trace plus 0x8 for fast build. Both bits are passed on as requested; neither
    // preference cancels the other.
    EXPECT_EQ(query.info.flags, 0xCu) << "both preferences";
    EXPECT_EQ(query.info.mode, VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR);
    // For a top-level structure the primitives are the instances, so the single geometry has a
    // maximum of 3.
    EXPECT_EQ(query.maxPrimitiveCounts, std::vector<uint32_t>{3});
    ASSERT_EQ(query.info.geometries.size(), 1u);
    const VkAccelerationStructureGeometryKHR& geometry = query.info.geometries[0];
    EXPECT_EQ(geometry.geometryType, VK_GEOMETRY_TYPE_INSTANCES_KHR);
    EXPECT_EQ(geometry.geometry.instances.arrayOfPointers, VK_FALSE);
    // No instance buffer is known while sizes are being asked for. The address stays zero here and
    // is filled in when the build is recorded.
    EXPECT_EQ(geometry.geometry.instances.data.deviceAddress, 0u);

    EXPECT_EQ(buildInfo.instanceCount, 3u);
    EXPECT_TRUE(buildInfo.preferFastBuild);
    EXPECT_TRUE(buildInfo.preferFastTrace);
    EXPECT_EQ(buildInfo.scratchSize, 512u);
    EXPECT_EQ(buildInfo.accelerationStructureSize, 1024u);
}

// Runs the rounding over its edges with one size reported for both the structure and the scratch
// memory.
TEST_F(RaytracingOnTheStandInDriver, SizesTheDriverGivesAreRoundedUpTo256) {
    struct Case {
        VkDeviceSize reported;
        uint64_t stored;
    };
    // An exact multiple stays as it is, zero stays zero, and one byte more than a multiple takes
    // the next one: 257 becomes 512.
    const Case cases[] = {{1000, 1024}, {300, 512}, {256, 256}, {0, 0}, {257, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        fake_vulkan::Device physical = raytracingDevice();
        physical.accelerationStructureSize = c.reported;
        physical.buildScratchSize = c.reported;
        // The reported sizes belong to the physical device, so each case needs a device of its
        // own.
        installDevice(physical);
        vantle::RenderTopLevelASBuildInfo topLevel;
        // An empty instance list with a null pointer is accepted and still leads to a size query.
        // With both preferences off, the query's flags are zero.
        device().setTopLevelASBuildInfo(topLevel, nullptr, 0, false, false);
        EXPECT_EQ(topLevel.accelerationStructureSize, c.stored);
        EXPECT_EQ(topLevel.scratchSize, c.stored);
        EXPECT_EQ(driver().buildSizesQueries.at(0).info.flags, 0u);
    }
}

// A command list with a render pass open (a clear began it) records the builds and the trace
// inside it: none of them ends the pass or records a barrier.
TEST_F(RaytracingOnTheStandInDriver, BuildsAndTracesAreRecordedWithTheirAddressesAndRanges) {
    // Buffers and build infos are made first, since the sizes of the two structures come from the
    // build infos.
    TwoMeshes made = twoMeshes(buffer(RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT),
                               buffer(RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT));
    vantle::RenderBottomLevelASBuildInfo bottomInfo;
    device().setBottomLevelASBuildInfo(bottomInfo, made.meshes, 2, true, false);
    // Copied, not referenced: the top-level query below adds to the same record vector, which may
    // move its elements. The copy is later compared with what the build hands over.
    const std::vector<VkAccelerationStructureGeometryKHR> queried = driver().buildSizesQueries.at(0).info.geometries;
    vantle::RenderTopLevelASBuildInfo topInfo;
    vantle::RenderTopLevelASInstance instance;
    device().setTopLevelASBuildInfo(topInfo, &instance, 1, false, true);

    auto storage = buffer(RenderBufferFlag::ACCELERATION_STRUCTURE);
    auto scratch = buffer(RenderBufferFlag::UNORDERED_ACCESS);
    auto instances = buffer(RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT);
    auto bottomLevel = device().createAccelerationStructure(
        {RenderAccelerationStructureType::BOTTOM_LEVEL, storage.get(), 0, bottomInfo.accelerationStructureSize});
    // Placed in the same buffer as the bottom-level structure, which takes bytes 0 to 1023, so the
    // two don't overlap.
    auto topLevel = device().createAccelerationStructure(
        {RenderAccelerationStructureType::TOP_LEVEL, storage.get(), 8192, topInfo.accelerationStructureSize});

    auto queue = device().createCommandQueue(vantle::RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto target = device().createTexture(vantle::RenderTextureDesc::Texture2D(
        16, 16, RenderFormat::R8G8B8A8_UNORM, vantle::RenderTextureFlag::RENDER_TARGET));
    const vantle::RenderTexture* attachments[] = {target.get()};
    vantle::RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = device().createFramebuffer(framebufferDesc);
    list->begin();
    list->setFramebuffer(framebuffer.get());
    list->clearColor(0, {}, nullptr, 0);
    // The scratch ranges are kept apart too: 512 bytes from 1024 for this build, and the next one
    // starts at 2048.
    list->buildBottomLevelAS(bottomLevel.get(), {scratch.get(), 1024}, bottomInfo);
    list->buildTopLevelAS(topLevel.get(), {scratch.get(), 2048}, {instances.get(), 64}, topInfo);
    // Each region is offset, size, stride and start index. The miss region starts at index 1 to
    // show that the index moves its address; the callable region is left at its defaults to show
    // what an empty one becomes.
    vantle::RenderShaderBindingGroupsInfo regions;
    regions.rayGen = {0, 64, 64, 0};
    regions.miss = {64, 128, 64, 1};
    regions.hitGroup = {192, 192, 64, 0};
    list->traceRays(320, 240, 2, {instances.get(), 256}, regions);
    // Compared as a whole list and before end(), so an extra barrier or an early end of the pass
    // would make it fail.
    EXPECT_EQ(driver().commands,
              (std::vector<std::string>{"BeginRenderPass", "ClearAttachments", "BuildAccelerationStructuresKHR",
                                        "BuildAccelerationStructuresKHR", "TraceRaysKHR"}));
    list->end();

    ASSERT_EQ(driver().accelerationStructureBuilds.size(), 2u);
    const fake_vulkan::AccelerationStructureBuild& bottom = driver().accelerationStructureBuilds[0];
    EXPECT_EQ(bottom.info.type, VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR);
    EXPECT_EQ(bottom.info.flags, 0x8u) << "prefer fast build";
    EXPECT_EQ(bottom.info.mode, VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR);
    EXPECT_EQ(bottom.info.source, VK_NULL_HANDLE);
    EXPECT_EQ(bottom.info.destination, handleOf(*bottomLevel));
    EXPECT_EQ(bottom.info.scratchAddress, addressOf(*scratch) + 1024);
    ASSERT_EQ(bottom.info.geometries.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        // The comparison covers the whole record as raw bytes, so the geometry stored in buildData
        // reaches the build exactly as it went into the size query.
        EXPECT_EQ(std::memcmp(&bottom.info.geometries[i], &queried[i], sizeof(queried[i])), 0)
            << "the stored geometry " << i;
    }
    ASSERT_EQ(bottom.ranges.size(), 2u) << "one range per mesh";
    EXPECT_EQ(bottom.ranges[0].primitiveCount, 100u);
    EXPECT_EQ(bottom.ranges[1].primitiveCount, 33u);
    // The geometry addresses already include the buffer offsets, so the ranges must not add a
    // second one.
    for (const VkAccelerationStructureBuildRangeInfoKHR& range : bottom.ranges) {
        EXPECT_EQ(range.primitiveOffset, 0u);
        EXPECT_EQ(range.firstVertex, 0u);
        EXPECT_EQ(range.transformOffset, 0u);
    }

    const fake_vulkan::AccelerationStructureBuild& top = driver().accelerationStructureBuilds[1];
    EXPECT_EQ(top.info.type, VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR);
    EXPECT_EQ(top.info.flags, 0x4u) << "prefer fast trace";
    EXPECT_EQ(top.info.destination, handleOf(*topLevel));
    EXPECT_EQ(top.info.scratchAddress, addressOf(*scratch) + 2048);
    ASSERT_EQ(top.info.geometries.size(), 1u);
    EXPECT_EQ(top.info.geometries[0].geometryType, VK_GEOMETRY_TYPE_INSTANCES_KHR);
    EXPECT_EQ(top.info.geometries[0].geometry.instances.arrayOfPointers, VK_FALSE);
    // This address was zero in the size query. It now holds the address of the instance buffer
    // given to buildTopLevelAS() plus its offset of 64.
    EXPECT_EQ(top.info.geometries[0].geometry.instances.data.deviceAddress, addressOf(*instances) + 64);
    ASSERT_EQ(top.ranges.size(), 1u);
    EXPECT_EQ(top.ranges[0].primitiveCount, 1u);

    ASSERT_EQ(driver().traceRays.size(), 1u);
    const fake_vulkan::TraceRays& trace = driver().traceRays[0];
    // Region offsets count from this point, which is the buffer's address plus the 256 passed to
    // traceRays(). The test reuses the instance buffer as the table.
    const VkDeviceAddress table = addressOf(*instances) + 256;
    EXPECT_EQ(trace.rayGen.deviceAddress, table);
    EXPECT_EQ(trace.rayGen.stride, 64u);
    EXPECT_EQ(trace.rayGen.size, 64u) << "the ray-generation region's size is its stride";
    EXPECT_EQ(trace.miss.deviceAddress, table + 64 + 64) << "offset + start index x stride";
    EXPECT_EQ(trace.miss.stride, 64u);
    EXPECT_EQ(trace.miss.size, 128u);
    EXPECT_EQ(trace.hit.deviceAddress, table + 192);
    EXPECT_EQ(trace.hit.size, 192u);
    EXPECT_EQ(trace.callable.deviceAddress, 0u) << "an empty region";
    EXPECT_EQ(trace.callable.size, 0u);
    EXPECT_EQ(trace.width, 320u);
    EXPECT_EQ(trace.height, 240u);
    EXPECT_EQ(trace.depth, 2u);
}

// One library of six symbols (two with export names, one with specialization constants) and
// two hit groups, over a layout of two sets.
class RaytracingPipelines : public RaytracingOnTheStandInDriver {
protected:
    // The shader and the layout are created on the device, so the base fixture has to install it
    // first.
    void SetUp() override {
        RaytracingOnTheStandInDriver::SetUp();
        createShaderAndLayout();
    }

    // Runs in the opposite order of SetUp(): the shader and the layout go while their device still
    // exists.
    void TearDown() override {
        releaseShaderAndLayout();
        RaytracingOnTheStandInDriver::TearDown();
    }

    // A new device on `physical`, with a shader and layout of its own.
    void reinstall(const fake_vulkan::Device& physical) {
        // The shader and the layout belong to the old device and have to go before installDevice()
        // destroys it.
        releaseShaderAndLayout();
        installDevice(physical);
        createShaderAndLayout();
    }

    // Builds the pipeline that the tests below share. The descriptions are locals linked by raw
    // pointers; they stay alive until the creation call at the end has returned.
    std::unique_ptr<vantle::RenderPipeline> createPipeline() {
        static const vantle::RenderSpecConstant constants[] = {{3, 7}, {9, 1}};
        // A symbol has an import name, a type and, optionally, an export name and constants. The
        // import name selects the entry point in the shader; the export name, when there is one,
        // is what hit groups and program lookups use. "MissMain" is therefore found as "Miss".
        const vantle::RenderRaytracingPipelineLibrarySymbol symbols[] = {
            {"RayGen", RenderRaytracingShaderType::RAYGEN},
            {"MissMain", RenderRaytracingShaderType::MISS, "Miss"},
            {"ShadowMiss", RenderRaytracingShaderType::MISS},
            {"ClosestHitMain", RenderRaytracingShaderType::CLOSEST_HIT, "ClosestHit", constants, 2},
            {"AnyHit", RenderRaytracingShaderType::ANY_HIT},
            {"Callable", RenderRaytracingShaderType::CALLABLE},
        };
        const vantle::RenderRaytracingPipelineLibrary library{shader_.get(), symbols, 6};
        // Members are named by export name, so the first group says "ClosestHit" and not
        // "ClosestHitMain". The second group has no closest-hit shader, which must come out as an
        // unused index. Both share "AnyHit".
        const vantle::RenderRaytracingPipelineHitGroup hitGroups[] = {
            {"HitGroup", "ClosestHit", "AnyHit", nullptr},
            {"ShadowHit", nullptr, "AnyHit", nullptr},
        };
        vantle::RenderRaytracingPipelineDesc desc;
        desc.libraries = &library;
        desc.librariesCount = 1;
        desc.hitGroups = hitGroups;
        desc.hitGroupsCount = 2;
        desc.pipelineLayout = layout_.get();
        // The payload and attribute sizes have no counterpart in the driver's record: Vulkan takes
        // them through the library interface structure, which the test expects to be absent. The
        // recursion depth is passed on.
        desc.maxPayloadSize = 32;
        desc.maxAttributeSize = 8;
        desc.maxRecursionDepth = 2;
        return device().createRaytracingPipeline(desc, nullptr);
    }

    VkShaderModule module() const {
        return static_cast<const vantle::VulkanShader&>(*shader_).vk;
    }
    VkPipelineLayout layout() const {
        return static_cast<const vantle::VulkanPipelineLayout&>(*layout_).vk;
    }

private:
    // The shader is just five words, the length of a SPIR-V header, and the name given to it is
    // not among the expected entry points. Those come from the library's symbols alone. The two
    // descriptor sets are what the pipeline later reports as its set count.
    void createShaderAndLayout() {
        const uint32_t words[] = {0x07230203, 0, 0, 0, 0};
        shader_ = device().createShader(words, sizeof(words), "unused", vantle::RenderShaderFormat::SPIRV);
        const vantle::RenderDescriptorRange range{vantle::RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0};
        const vantle::RenderDescriptorSetDesc sets[2] = {{&range, 1}, {&range, 1}};
        vantle::RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.descriptorSetDescs = sets;
        layoutDesc.descriptorSetDescsCount = 2;
        layout_ = device().createPipelineLayout(layoutDesc);
    }

    void releaseShaderAndLayout() {
        layout_.reset();
        shader_.reset();
    }

    // Members of a derived class are destroyed before those of its base, so these two are gone
    // before the device even without TearDown().
    std::unique_ptr<vantle::RenderShader> shader_;
    std::unique_ptr<vantle::RenderPipelineLayout> layout_;
};

// Checks three numberings that depend on each other: stages in symbol order, groups that refer to
// stages by index, and program names that refer to groups by index.
TEST_F(RaytracingPipelines, StagesFollowTheSymbolsAndGroupsPutGeneralOnesBeforeHitGroups) {
    // The shader and the layout already exist at this point, so the count at the end shows that
    // the pipeline leaves nothing behind.
    const int objectsBefore = driver().liveObjects;
    auto pipeline = createPipeline();
    ASSERT_FALSE(pipeline->isEmpty());
    ASSERT_EQ(driver().rayTracingPipelineCreations.size(), 1u);
    const fake_vulkan::RayTracingPipelineCreation& creation = driver().rayTracingPipelineCreations[0];
    EXPECT_EQ(creation.flags, 0u);
    EXPECT_FALSE(creation.deferredOperationGiven);
    EXPECT_FALSE(creation.cacheGiven);
    EXPECT_EQ(creation.maxRecursionDepth, 2u);
    EXPECT_FALSE(creation.libraryGiven);
    EXPECT_FALSE(creation.libraryInterfaceGiven);
    EXPECT_FALSE(creation.dynamicStateGiven);
    EXPECT_EQ(creation.layout, layout());
    EXPECT_EQ(creation.basePipeline, VK_NULL_HANDLE);

    struct Stage {
        VkShaderStageFlagBits stage;
        const char* entryPoint;
    };
    const Stage stages[] = {
        {VK_SHADER_STAGE_RAYGEN_BIT_KHR, "RayGen"},   {VK_SHADER_STAGE_MISS_BIT_KHR, "MissMain"},
        {VK_SHADER_STAGE_MISS_BIT_KHR, "ShadowMiss"}, {VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR, "ClosestHitMain"},
        {VK_SHADER_STAGE_ANY_HIT_BIT_KHR, "AnyHit"},  {VK_SHADER_STAGE_CALLABLE_BIT_KHR, "Callable"},
    };
    ASSERT_EQ(creation.stages.size(), 6u);
    for (size_t i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(creation.stages[i].stage, stages[i].stage);
        EXPECT_EQ(creation.stages[i].module, module());
        EXPECT_EQ(creation.stages[i].entryPoint, stages[i].entryPoint) << "the import name";
        // Symbol 3 is the one with constants. Its values are packed as 32-bit words, so constant 3
        // reads 7 at offset 0 and constant 9 reads 1 at offset 4. The other stages must have no
        // entries.
        if (i == 3) {
            ASSERT_EQ(creation.stages[i].specializationEntries.size(), 2u);
            const VkSpecializationMapEntry& first = creation.stages[i].specializationEntries[0];
            const VkSpecializationMapEntry& second = creation.stages[i].specializationEntries[1];
            EXPECT_EQ(first.constantID, 3u);
            EXPECT_EQ(first.offset, 0u);
            EXPECT_EQ(first.size, 4u);
            EXPECT_EQ(second.constantID, 9u);
            EXPECT_EQ(second.offset, 4u);
            EXPECT_EQ(creation.stages[i].specializationData, (std::vector<uint32_t>{7, 1}));
        } else {
            EXPECT_TRUE(creation.stages[i].specializationEntries.empty());
        }
    }

    constexpr uint32_t unused = VK_SHADER_UNUSED_KHR;
    constexpr auto general = VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR;
    constexpr auto triangles = VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR;
    struct Group {
        VkRayTracingShaderGroupTypeKHR type;
        uint32_t general, closestHit, anyHit, intersection;
    };
    // The symbols that are not hit shaders get a general group each, in symbol order: stages 0, 1,
    // 2 and 5, since 3 and 4 are hit shaders. The two hit groups follow and name stages 3 and 4.
    // This is why "Callable" is stage 5 but group 3.
    const Group groups[] = {
        {general, 0, unused, unused, unused}, {general, 1, unused, unused, unused},
        {general, 2, unused, unused, unused}, {general, 5, unused, unused, unused},
        {triangles, unused, 3, 4, unused},    {triangles, unused, unused, 4, unused},
    };
    ASSERT_EQ(creation.groups.size(), 6u);
    for (size_t i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(creation.groups[i].sType, VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR);
        EXPECT_EQ(creation.groups[i].type, groups[i].type);
        EXPECT_EQ(creation.groups[i].generalShader, groups[i].general);
        EXPECT_EQ(creation.groups[i].closestHitShader, groups[i].closestHit);
        EXPECT_EQ(creation.groups[i].anyHitShader, groups[i].anyHit);
        EXPECT_EQ(creation.groups[i].intersectionShader, groups[i].intersection);
    }

    auto& raytracing = static_cast<vantle::VulkanRaytracingPipeline&>(*pipeline);
    EXPECT_EQ(raytracing.type, vantle::RenderPipelineType::RAYTRACING);
    EXPECT_EQ(raytracing.groupCount, 6u);
    EXPECT_EQ(raytracing.descriptorSetCount, 2u);
    struct Program {
        const char* name;
        uint32_t group;
    };
    const Program programs[] = {
        {"RayGen", 0},
        {"Miss", 1},
        {"ShadowMiss", 2},
        {"Callable", 3},
        {"HitGroup", 4},
        {"ShadowHit", 5},
        // An import name with an export name, and hit-group members, are no programs.
        {"MissMain", vantle::NoShaderGroup},
        {"ClosestHit", vantle::NoShaderGroup},
        {"AnyHit", vantle::NoShaderGroup},
    };
    // Looks up names that must resolve and names that must not. An unknown name gives
    // NoShaderGroup instead of an error.
    for (const Program& program : programs) {
        EXPECT_EQ(pipeline->getProgram(program.name).programIndex, program.group) << program.name;
    }
    // Four general programs and two hit groups, so the names that failed to resolve above were not
    // added by looking them up.
    EXPECT_EQ(raytracing.programMap.size(), 6u);

    pipeline.reset();
    EXPECT_EQ(driver().liveObjects, objectsBefore);
}

// Builds a table from groups chosen by the test and compares it byte by byte, padding included.
TEST_F(RaytracingPipelines, TheTableHoldsEachProgramsHandleAtItsRecordInRegionsOfStride64) {
    auto pipeline = createPipeline();
    const auto program = [&](const char* name) {
        return pipeline->getProgram(name);
    };
    const RenderPipelineProgram rayGen[] = {program("RayGen")};
    const RenderPipelineProgram miss[] = {program("Miss"), program("ShadowMiss")};
    // "HitGroup" appears twice on purpose: records follow the given list, so the same handle has
    // to be written to two places.
    const RenderPipelineProgram hitGroups[] = {program("HitGroup"), program("ShadowHit"), program("HitGroup")};
    // A name the pipeline does not hold names no group: its record stays zero.
    const RenderPipelineProgram callable[] = {program("NotAProgram")};
    vantle::RenderShaderBindingGroups groups;
    groups.rayGen = {rayGen, 1};
    groups.miss = {miss, 2};
    groups.hitGroup = {hitGroups, 3};
    groups.callable = {callable, 1};
    vantle::RenderShaderBindingTableInfo tableInfo;
    device().setShaderBindingTableInfo(tableInfo, groups, pipeline.get(), nullptr);

    ASSERT_EQ(driver().shaderGroupHandlesQueries.size(), 1u);
    const fake_vulkan::ShaderGroupHandlesQuery& query = driver().shaderGroupHandlesQueries[0];
    EXPECT_EQ(query.pipeline, static_cast<vantle::VulkanPipeline&>(*pipeline).vk);
    EXPECT_EQ(query.firstGroup, 0u);
    EXPECT_EQ(query.groupCount, 6u);
    // Handles are fetched in one call for all six groups, 32 bytes each without gaps. The spacing
    // of 64 arises when they are copied into the table.
    EXPECT_EQ(query.dataSize, 6 * 32u);

    struct Region {
        const char* name;
        // A reference into tableInfo, which has been filled by now; the table must outlive this
        // list.
        const vantle::RenderShaderBindingGroupInfo& info;
        uint64_t offset, size;
        uint32_t stride;
    };
    // Regions follow one another in this order, each as long as its record count times 64: 0 + 1 x
    // 64 = 64, 64 + 2 x 64 = 192, 192 + 3 x 64 = 384. A 32-byte handle takes 64 bytes because the
    // base alignment is 64.
    const Region regions[] = {
        {"ray generation", tableInfo.groups.rayGen, 0, 64, 64},
        {"miss", tableInfo.groups.miss, 64, 128, 64},
        {"hit group", tableInfo.groups.hitGroup, 192, 192, 64},
        {"callable", tableInfo.groups.callable, 384, 64, 64},
    };
    for (const Region& region : regions) {
        EXPECT_EQ(region.info.offset, region.offset) << region.name;
        EXPECT_EQ(region.info.size, region.size) << region.name;
        EXPECT_EQ(region.info.stride, region.stride) << region.name;
        EXPECT_EQ(region.info.startIndex, 0u) << region.name;
    }

    ASSERT_EQ(tableInfo.tableBufferData.size(), 512u) << "448 rounded up";
    // Record r holds the handle of group groupAt[r] in its first 32 bytes and zeros after.
    const uint32_t groupAt[] = {0, 1, 2, 4, 5, 4};
    std::vector<uint8_t> expected(512, 0);
    // Record 3 is the first hit-group record: bytes 192 to 223 hold the handle of group 4, and 224
    // to 255 stay zero. The loop stops after six records because the seventh, the callable one at
    // 384, has no group.
    for (uint32_t r = 0; r < 6; r++) {
        for (uint32_t j = 0; j < 32; j++) {
            expected[64 * r + j] = fake_vulkan::shaderGroupHandleByte(groupAt[r], j);
        }
    }
    EXPECT_EQ(tableInfo.tableBufferData, expected);
}

// Makes both creation calls fail and checks that a failure is printed and leaves objects that can
// still be used and destroyed.
TEST_F(RaytracingPipelines, AFailedCreationPrintsItsLineAndLeavesTheObjectWithoutHandle) {
    fake_vulkan::Device physical = raytracingDevice();
    physical.createAccelerationStructureResult = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    physical.createRayTracingPipelinesResult = VK_ERROR_OUT_OF_HOST_MEMORY;
    reinstall(physical);
    const int objectsBefore = driver().liveObjects;

    CaptureStderr();
    auto structure = device().createAccelerationStructure({RenderAccelerationStructureType::TOP_LEVEL});
    auto pipeline = createPipeline();
    // Result codes are negative and are printed as unsigned 32-bit hexadecimal: -2 becomes
    // 0xFFFFFFFE and -1 becomes 0xFFFFFFFF. The lines come in the order of the calls.
    EXPECT_EQ(GetCapturedStderr(),
              "vkCreateAccelerationStructureKHR failed with error code 0xFFFFFFFE.\n"
              "vkCreateRayTracingPipelinesKHR failed with error code 0xFFFFFFFF.\n");
    EXPECT_EQ(handleOf(*structure), VK_NULL_HANDLE);
    EXPECT_TRUE(pipeline->isEmpty());
    // The group count stays zero although six groups were asked for. The table code below depends
    // on it to skip the handle query.
    EXPECT_EQ(static_cast<vantle::VulkanRaytracingPipeline&>(*pipeline).groupCount, 0u);
    EXPECT_EQ(driver().liveObjects, objectsBefore);

    // A pipeline without groups has no handles to fetch: every record of its table stays zero.
    const RenderPipelineProgram rayGen[] = {pipeline->getProgram("RayGen")};
    vantle::RenderShaderBindingGroups groups;
    groups.rayGen = {rayGen, 1};
    vantle::RenderShaderBindingTableInfo tableInfo;
    device().setShaderBindingTableInfo(tableInfo, groups, pipeline.get(), nullptr);
    EXPECT_TRUE(driver().shaderGroupHandlesQueries.empty());
    // The layout of the table is still worked out: one record of 64 bytes, and the whole table
    // rounded up to 256.
    EXPECT_EQ(tableInfo.groups.rayGen.size, 64u);
    EXPECT_EQ(tableInfo.tableBufferData, std::vector<uint8_t>(256, 0));
}

// Here the pipeline is created normally and the later handle query fails, so an early exit has to
// come before anything is written to the table info.
TEST_F(RaytracingPipelines, AFailedHandleQueryPrintsItsLineAndLeavesTheTableInfoUnchanged) {
    fake_vulkan::Device physical = raytracingDevice();
    physical.getShaderGroupHandlesResult = VK_ERROR_OUT_OF_HOST_MEMORY;
    reinstall(physical);
    auto pipeline = createPipeline();
    const RenderPipelineProgram rayGen[] = {pipeline->getProgram("RayGen")};
    vantle::RenderShaderBindingGroups groups;
    groups.rayGen = {rayGen, 1};
    vantle::RenderShaderBindingTableInfo tableInfo;
    // Recognisable values in the data and in one region. Any partial write before the failure
    // would change them.
    tableInfo.tableBufferData = {1, 2, 3};
    tableInfo.groups.miss.offset = 99;

    CaptureStderr();
    device().setShaderBindingTableInfo(tableInfo, groups, pipeline.get(), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "vkGetRayTracingShaderGroupHandlesKHR failed with error code 0xFFFFFFFF.\n");
    EXPECT_EQ(tableInfo.tableBufferData, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(tableInfo.groups.miss.offset, 99u);
    // Still the initial value; a successful call would have set 64 for the one record.
    EXPECT_EQ(tableInfo.groups.rayGen.size, 0u);
}

// Covers the path from a descriptor range to the driver's write, where the caller's index and the
// shader's binding number differ.
TEST_F(RaytracingOnTheStandInDriver, AnAccelerationStructureIsWrittenToItsBindingThroughAChainedRecord) {
    const vantle::RenderDescriptorRange ranges[] = {
        {vantle::RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 25},
        {vantle::RenderDescriptorRangeType::ACCELERATION_STRUCTURE, 1, 26},
    };
    // The ranges have one descriptor each, at bindings 25 and 26. Index 1 in the calls below is
    // therefore the second descriptor, and the write must name binding 26.
    auto set = device().createDescriptorSet({ranges, 2});
    ASSERT_EQ(driver().descriptorSetLayouts.size(), 1u);
    EXPECT_EQ(driver().descriptorSetLayouts[0].bindings.at(1).descriptorType,
              VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR);
    auto storage = buffer(RenderBufferFlag::ACCELERATION_STRUCTURE);
    auto structure = device().createAccelerationStructure({RenderAccelerationStructureType::TOP_LEVEL, storage.get()});

    set->setAccelerationStructure(1, nullptr);
    EXPECT_TRUE(driver().descriptorWrites.empty()) << "a null structure writes nothing";
    set->setAccelerationStructure(1, structure.get());
    ASSERT_EQ(driver().descriptorWrites.size(), 1u);
    const fake_vulkan::DescriptorWrite& write = driver().descriptorWrites[0];
    EXPECT_EQ(write.binding, 26u);
    EXPECT_EQ(write.arrayElement, 0u);
    EXPECT_EQ(write.type, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR);
    // Vulkan has no field for acceleration structures in the write itself. Their handles travel in
    // a separate structure linked through pNext, and this is the handle the driver found there.
    EXPECT_EQ(write.accelerationStructures, std::vector<VkAccelerationStructureKHR>{handleOf(*structure)});
}

}  // namespace
}  // namespace vulkan_raytracing_test
}  // namespace render_interface_tests
