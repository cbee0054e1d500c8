/*
 * Checks the decisions taken from plain Vulkan records: which physical device to use, which queue
 * families serve direct, compute and copy work, which capabilities to report and which extensions
 * to enable. The inputs are built by hand, so no Vulkan driver is involved. Table-driven tests
 * loop over rows of input and expected result, with small helpers filling in the Vulkan
 * structures. For the memory-based capabilities, data goes through summarizeMemory into a
 * DeviceFeatureReport and from there into deviceCapabilities. The tests share constants but no
 * mutable state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "device_selection.h"
#include "support/child_process.h"
#include "vulkan_extensions.h"

namespace device_selection_test {

namespace {

using vantle::PhysicalDeviceSummary;

constexpr VkPhysicalDeviceType other = VK_PHYSICAL_DEVICE_TYPE_OTHER;
constexpr VkPhysicalDeviceType integrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
constexpr VkPhysicalDeviceType discrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
constexpr VkPhysicalDeviceType virtualGpu = VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU;
constexpr VkPhysicalDeviceType cpu = VK_PHYSICAL_DEVICE_TYPE_CPU;
// A value beyond the five device types Vulkan defines (0 to 4), as a newer driver might report.
// The selection has to cope with it.
constexpr auto unknownType = static_cast<VkPhysicalDeviceType>(9);

// The expected result is an index into the row's device list, or nullopt when nothing may be
// taken. Together the rows fix the ranking discrete, integrated, virtual, CPU, with the earlier
// device winning a tie.
TEST(DeviceChoice, ScoresByTypeAndStopsAtThePreferredName) {
    struct Case {
        const char* what;
        std::vector<PhysicalDeviceSummary> devices;
        std::string preferred;
        std::optional<uint32_t> chosen;
    };
    // A name match overrides the ranking: with Radeon at 0 and Intel at 1, asking for "Intel"
    // gives 1, while "intel" matches nothing and the ranking gives 0. A match also makes a device
    // of type OTHER acceptable, but not one of unknown type, so asking for "Odd" falls through to
    // the CPU device at 1.
    const Case cases[] = {
        {"integrated before discrete picks discrete", {{"Intel", integrated}, {"Radeon", discrete}}, "", 1},
        {"two discrete pick the first", {{"First", discrete}, {"Second", discrete}}, "", 0},
        {"virtual beats CPU", {{"llvmpipe", cpu}, {"virgl", virtualGpu}}, "", 1},
        {"integrated beats virtual", {{"virgl", virtualGpu}, {"Intel", integrated}}, "", 1},
        {"only an other device is never taken", {{"Mystery", other}}, "", std::nullopt},
        {"an other device is taken by name", {{"Mystery", other}}, "Mystery", 0},
        {"a named CPU device stops the walk", {{"llvmpipe", cpu}, {"Radeon", discrete}}, "llvmpipe", 0},
        {"a named lower-ranked device after a better one", {{"Radeon", discrete}, {"Intel", integrated}}, "Intel", 1},
        {"an unknown name falls back to the automatic choice", {{"llvmpipe", cpu}, {"Radeon", discrete}}, "GeForce", 1},
        {"the name must match exactly", {{"Radeon", discrete}, {"Intel", integrated}}, "intel", 0},
        {"a name prefix is not a match", {{"Radeon", discrete}, {"Intel UHD", integrated}}, "Intel", 0},
        {"devices of unknown type are skipped even by name", {{"Odd", unknownType}, {"llvmpipe", cpu}}, "Odd", 1},
        {"no devices", {}, "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vantle::chooseDevice(c.devices, c.preferred), c.chosen) << c.what;
    }
}

// The nameless CPU device comes first on purpose. If an empty preference counted as a name match,
// the walk would stop at index 0; the expected 1 shows that the ranking decided.
TEST(DeviceChoice, EmptyPreferredNameNeverMatchesADeviceWithoutName) {
    std::vector<PhysicalDeviceSummary> devices = {{"", cpu}, {"Radeon", discrete}};
    EXPECT_EQ(vantle::chooseDevice(devices, ""), 1u);
}

TEST(DeviceChoice, DeviceTypesConvertToTheInterfaceTypes) {
    EXPECT_EQ(vantle::toRenderDeviceType(integrated), vantle::RenderDeviceType::INTEGRATED);
    EXPECT_EQ(vantle::toRenderDeviceType(discrete), vantle::RenderDeviceType::DISCRETE);
    EXPECT_EQ(vantle::toRenderDeviceType(virtualGpu), vantle::RenderDeviceType::VIRTUAL);
    EXPECT_EQ(vantle::toRenderDeviceType(cpu), vantle::RenderDeviceType::CPU);
    // OTHER and a value outside the enumeration both convert to UNKNOWN, although chooseDevice
    // tells them apart.
    EXPECT_EQ(vantle::toRenderDeviceType(other), vantle::RenderDeviceType::UNKNOWN);
    EXPECT_EQ(vantle::toRenderDeviceType(unknownType), vantle::RenderDeviceType::UNKNOWN);
}

// The rows vary flags and queue count. The remaining fields get fixed values: 64 valid timestamp
// bits and a transfer granularity of one texel in each direction.
VkQueueFamilyProperties family(VkQueueFlags flags, uint32_t queueCount) {
    return {flags, queueCount, 64, {1, 1, 1}};
}

constexpr VkQueueFlags graphics = VK_QUEUE_GRAPHICS_BIT;
constexpr VkQueueFlags compute = VK_QUEUE_COMPUTE_BIT;
constexpr VkQueueFlags transfer = VK_QUEUE_TRANSFER_BIT;
constexpr VkQueueFlags sparse = VK_QUEUE_SPARSE_BINDING_BIT;

// The expected values are family indices. Different roles may share an index, so callers have to
// be ready for two or three roles on the same family.
TEST(QueueFamilyChoice, DirectGetsTheMostGeneralFamilyAndTheOthersTheMostSpecialised) {
    struct Case {
        const char* what;
        std::vector<VkQueueFamilyProperties> families;
        uint32_t direct, compute, copy;
    };
    // In the first row family 0 is the one with graphics, family 2 has compute without graphics,
    // and family 1 has transfer alone, hence 0, 2, 1. The two rows with equal compute families
    // differ in their queue counts: with 2 then 1 queues copy moves on to the unused family 2,
    // while with 2 then 4 queues family 2 wins both roles. An index of 0 can also be a fallback,
    // as with the empty list, so it does not prove that a suitable family exists.
    const Case cases[] = {
        {"three families",
         {family(graphics | compute | transfer | sparse, 1), family(transfer, 2), family(compute | transfer, 8)},
         0,
         2,
         1},
        {"a single family is shared", {family(graphics | compute | transfer, 1)}, 0, 0, 0},
        {"copy prefers a family not chosen yet over the compute one",
         {family(graphics | compute | transfer, 16), family(compute | transfer, 2), family(compute | transfer, 1)},
         0,
         1,
         2},
        {"on equal flags more queues win, even over a family not chosen yet",
         {family(graphics | compute | transfer, 1), family(compute | transfer, 2), family(compute | transfer, 4)},
         0,
         2,
         2},
        {"no family with graphics leaves direct on family 0",
         {family(compute | transfer, 4), family(transfer, 1)},
         0,
         0,
         1},
        {"no families at all", {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        vantle::QueueFamilyChoice choice = vantle::chooseQueueFamilies(c.families);
        EXPECT_EQ(choice.direct, c.direct) << c.what;
        EXPECT_EQ(choice.compute, c.compute) << c.what;
        EXPECT_EQ(choice.copy, c.copy) << c.what;
    }
}

// Builds the fixed-size Vulkan structure from two lists. Nothing checks their lengths, so they
// must fit the arrays of 16 heaps and 32 types. Each memory type is assigned to heap 0, which
// means tests using this helper cannot depend on which heap a type belongs to.
VkPhysicalDeviceMemoryProperties memory(std::vector<VkMemoryHeap> heaps, std::vector<VkMemoryPropertyFlags> types) {
    VkPhysicalDeviceMemoryProperties properties{};
    properties.memoryHeapCount = static_cast<uint32_t>(heaps.size());
    for (size_t i = 0; i < heaps.size(); i++) {
        properties.memoryHeaps[i] = heaps[i];
    }
    properties.memoryTypeCount = static_cast<uint32_t>(types.size());
    for (size_t i = 0; i < types.size(); i++) {
        properties.memoryTypes[i] = {types[i], 0};
    }
    return properties;
}

TEST(DeviceCapabilities, DedicatedMemoryIsTheLargestDeviceLocalHeapAndLargeOnlyAbove512MiB) {
    constexpr VkMemoryHeapFlags local = VK_MEMORY_HEAP_DEVICE_LOCAL_BIT;
    struct Case {
        std::vector<VkMemoryHeap> heaps;
        uint64_t dedicated;
        bool large;
    };
    // 0x20000000 is exactly 512 MiB and does not count as large; one byte more does. In the third
    // row the 4 GiB heap is skipped because it is not device local, and of the other two the 1 GiB
    // heap beats the 256 MiB one. Without a device-local heap the size is 0.
    const Case cases[] = {
        {{{0x20000000, local}}, 0x20000000, false},
        {{{0x20000001, local}}, 0x20000001, true},
        {{{0x100000000, 0}, {0x10000000, local}, {0x40000000, local}}, 0x40000000, true},
        {{{0x100000000, 0}}, 0, false},
    };
    for (const Case& c : cases) {
        vantle::DeviceFeatureReport report;
        report.memory = vantle::summarizeMemory(memory(c.heaps, {}));
        EXPECT_EQ(report.memory.largestDeviceLocalHeap, c.dedicated);
        EXPECT_EQ(vantle::deviceCapabilities(report).largeDedicatedVideoMemory, c.large);
    }
}

TEST(DeviceCapabilities, UmaNeedsAnIntegratedDeviceWithSharedMemory) {
    constexpr VkMemoryPropertyFlags local = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    constexpr VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    struct Case {
        VkPhysicalDeviceType type;
        std::vector<VkMemoryPropertyFlags> types;
        bool uma;
    };
    // One memory type has to carry both flags at once. The second row has them on two separate
    // types and so fails, and the last two rows show that a combined type is not enough on a
    // device that is not integrated.
    const Case cases[] = {
        {integrated, {local, visible | local}, true},
        {integrated, {local, visible}, false},
        {discrete, {local | visible}, false},
        {cpu, {local | visible}, false},
    };
    for (const Case& c : cases) {
        vantle::DeviceFeatureReport report;
        report.type = c.type;
        report.memory = vantle::summarizeMemory(memory({}, c.types));
        vantle::RenderDeviceCapabilities capabilities = vantle::deviceCapabilities(report);
        EXPECT_EQ(capabilities.uma, c.uma);
        EXPECT_EQ(capabilities.gpuUploadHeap, c.uma);
    }
}

// Fields not set here keep the defaults of the report, which is why ray tracing and descriptor
// indexing are expected to be false. Sample locations become true from a sample count mask with
// one bit set, yet programmableSamplePositions stays false.
TEST(DeviceCapabilities, FixedValuesAndReportedFeaturesLandInTheirFields) {
    vantle::DeviceFeatureReport report;
    report.geometryShader = true;
    report.sampleLocationSampleCounts = VK_SAMPLE_COUNT_4_BIT;
    report.presentWait = true;
    report.displayTimingOffered = true;
    report.maxImageDimension2D = 8192;
    vantle::RenderDeviceCapabilities capabilities = vantle::deviceCapabilities(report);
    EXPECT_TRUE(capabilities.geometryShader);
    EXPECT_FALSE(capabilities.raytracing);
    EXPECT_FALSE(capabilities.raytracingStateUpdate);
    EXPECT_TRUE(capabilities.sampleLocations);
    EXPECT_TRUE(capabilities.resolveRegion);
    EXPECT_FALSE(capabilities.programmableSamplePositions);
    EXPECT_FALSE(capabilities.descriptorIndexing);
    EXPECT_TRUE(capabilities.presentWait);
    EXPECT_TRUE(capabilities.displayTiming);
    EXPECT_EQ(capabilities.maxTextureSize, 8192u);
    EXPECT_TRUE(capabilities.vulkanOnlyA);
    EXPECT_TRUE(capabilities.vulkanOnlyB);
    EXPECT_TRUE(capabilities.alwaysSupported);
}

TEST(Extensions, RequiredNamesMissingAndOptionalNamesFound) {
    // The list mixes one required name, two optional names and VK_KHR_maintenance1, which is in
    // neither list. That last name must not be enabled, so three of the four remain.
    std::vector<std::string> offered = {"VK_KHR_swapchain", "VK_EXT_robustness2", "VK_KHR_maintenance1",
                                        "VK_KHR_present_id"};
    vantle::ExtensionCheck device =
        vantle::checkExtensions(vantle::RequiredDeviceExtensions, vantle::OptionalDeviceExtensions, offered);
    EXPECT_TRUE(device.complete());
    EXPECT_EQ(device.foundOptional, (vantle::ExtensionSet{"VK_EXT_robustness2", "VK_KHR_present_id"}));
    std::vector<const char*> enabled = vantle::enabledExtensionNames(vantle::RequiredDeviceExtensions, device);
    ASSERT_EQ(enabled.size(), 3u);
    EXPECT_STREQ(enabled[0], "VK_KHR_swapchain");  // required names first

    std::vector<std::string> surfaceOnly = {"VK_KHR_surface"};
    vantle::ExtensionCheck instance =
        vantle::checkExtensions(vantle::RequiredInstanceExtensions, vantle::OptionalInstanceExtensions, surfaceOnly);
    // Comparing the whole list also proves that VK_KHR_surface, which was offered, is not reported
    // as missing.
    EXPECT_EQ(instance.missing, std::vector<std::string>{"VK_KHR_xlib_surface"});
}

TEST(Extensions, MissingNamesAreReportedOneLineEachThenTheConclusion) {
    // The report goes to the error stream, so it runs in a child process whose output can be
    // compared as one string. The names are passed as B, A and expected as A, B: the report is
    // sorted and does not follow the order of the request.
    auto outcome = test_support::run_in_child([] {
        vantle::ExtensionCheck check = vantle::checkExtensions({"VK_B", "VK_A"}, {}, std::vector<std::string>{});
        vantle::reportMissingExtensions(check, "Unable to create device. Required extensions are missing.\n");
    });
    EXPECT_EQ(outcome.err,
              "Missing required extension: VK_A.\n"
              "Missing required extension: VK_B.\n"
              "Unable to create device. Required extensions are missing.\n");
}

}  // namespace

}  // namespace device_selection_test
