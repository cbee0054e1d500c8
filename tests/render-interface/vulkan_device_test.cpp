// The Vulkan interface and device built on the stand-in loader: what they ask the driver for,
// which device they choose, and the lines they print when something is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fake_driver_fixture.h"
#include "support/child_process.h"
#include "vulkan_buffer.h"
#include "vulkan_device.h"
#include "vulkan_raytracing.h"

namespace render_interface_tests {
namespace vulkan_device_test {
namespace {

using test_support::run_in_child;

constexpr VkPhysicalDeviceType other = VK_PHYSICAL_DEVICE_TYPE_OTHER;
constexpr VkPhysicalDeviceType integrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
constexpr VkPhysicalDeviceType discrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
constexpr VkPhysicalDeviceType cpu = VK_PHYSICAL_DEVICE_TYPE_CPU;

// Creates the interface in a child process, then a device with `preferred` when the interface
// exists, and prints on standard output what came back.
test_support::ChildOutcome createInChild(const FakeDriverTest& test, const std::string& preferred) {
    // Failures are reported as lines on standard error. A child process returns both of its
    // streams separately, so a test can compare the result and the exact lines.
    return run_in_child([&] {
        auto renderInterface = test.createInterface();
        // Returning here keeps "no interface" distinct from "no device", so a test can tell which
        // of the two steps failed.
        if (!renderInterface) {
            std::printf("no interface");
            return;
        }
        auto device = renderInterface->createDevice(preferred);
        std::printf("%s", device ? device->getDescription().name.c_str() : "no device");
    });
}

// Adds nothing to the base fixture; it gives the loader and instance tests a suite name of their
// own.
class VulkanLoaderAndInstance : public FakeDriverTest {};

TEST_F(VulkanLoaderAndInstance, AMissingLoaderFileGivesNoInterfaceAndTheLoaderLine) {
    auto outcome = run_in_child([] {
        auto renderInterface = vantle::CreateVulkanInterface("/nonexistent/libvulkan.so.1");
        std::printf("%s", renderInterface ? "interface" : "null");
    });
    // A zero status shows that the child ran to its end, so the null came from a normal return and
    // not from a crash.
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.out, "null");
    // The code is a negative VkResult printed as 32 unsigned bits: VK_ERROR_INITIALIZATION_FAILED
    // is -3, which reads as 0xFFFFFFFD.
    EXPECT_EQ(outcome.err, "volkInitialize failed with error code 0xFFFFFFFD.\n");
}

TEST_F(VulkanLoaderAndInstance, ALibraryThatIsNotALoaderGivesTheSameLine) {
    auto outcome = run_in_child([] {
        // The C library opens without trouble but has no Vulkan entry point, so this reaches the
        // failure by another way than a file that cannot be opened.
        auto renderInterface = vantle::CreateVulkanInterface("libc.so.6");
        std::printf("%s", renderInterface ? "interface" : "null");
    });
    EXPECT_EQ(outcome.out, "null");
    EXPECT_EQ(outcome.err, "volkInitialize failed with error code 0xFFFFFFFD.\n");
}

TEST_F(VulkanLoaderAndInstance, CreatesAVulkan12InstanceWithTheSurfaceExtensions) {
    fake_vulkan::Config config;
    // Offers the two needed extensions among others and out of order, so the check below shows
    // that the interface selects from the list and does not enable whatever it finds.
    config.instanceExtensions = {"VK_KHR_get_physical_device_properties2", "VK_KHR_xlib_surface", "VK_KHR_xcb_surface",
                                 "VK_KHR_surface"};
    install(config);
    auto renderInterface = createInterface();
    ASSERT_NE(renderInterface, nullptr);
    EXPECT_EQ(driver().liveInstances, 1);
    std::vector<std::string> enabled = driver().enabledInstanceExtensions;
    // Sorted so that the comparison does not depend on the order in which the extensions were
    // enabled.
    std::sort(enabled.begin(), enabled.end());
    EXPECT_EQ(enabled, (std::vector<std::string>{"VK_KHR_surface", "VK_KHR_xlib_surface"}));
    EXPECT_EQ(driver().applicationName, "vantle");
    EXPECT_EQ(driver().engineName, "vantle");
    // Vulkan packs the major version from bit 22 and the minor version from bit 12. 0x400000 is
    // therefore 1.0.0, and 0x402000 below is 1 << 22 plus 2 << 12, or 1.2.0.
    EXPECT_EQ(driver().applicationVersion, 0x400000u);
    EXPECT_EQ(driver().engineVersion, 0x400000u);
    EXPECT_EQ(driver().apiVersion, 0x402000u);
    EXPECT_EQ(renderInterface->getCapabilities().shaderFormat, vantle::RenderShaderFormat::SPIRV);
    // Destroying the interface must destroy the instance too, which brings the driver's live count
    // back to 0.
    renderInterface.reset();
    EXPECT_EQ(driver().liveInstances, 0);
}

TEST_F(VulkanLoaderAndInstance, AMissingSurfaceExtensionGivesNoInterface) {
    fake_vulkan::Config config;
    // Only the general surface extension is offered. The first expected line names the absent one,
    // the second reports that the instance was given up.
    config.instanceExtensions = {"VK_KHR_surface"};
    install(config);
    auto outcome = createInChild(*this, "");
    EXPECT_EQ(outcome.out, "no interface");
    EXPECT_EQ(outcome.err,
              "Missing required extension: VK_KHR_xlib_surface.\n"
              "Unable to create instance. Required extensions are missing.\n");
}

TEST_F(VulkanLoaderAndInstance, AFailedInstanceCreationGivesNoInterface) {
    fake_vulkan::Config config;
    // VK_ERROR_INCOMPATIBLE_DRIVER is -9, which prints as 0xFFFFFFF7.
    config.createInstanceResult = VK_ERROR_INCOMPATIBLE_DRIVER;
    install(config);
    auto outcome = createInChild(*this, "");
    EXPECT_EQ(outcome.out, "no interface");
    EXPECT_EQ(outcome.err, "vkCreateInstance failed with error code 0xFFFFFFF7.\n");
}

TEST_F(VulkanLoaderAndInstance, DeviceNamesListEveryDeviceOfAKnownTypeInOrder) {
    // Type 7 is outside the values Vulkan defines, so "Odd" is left out of the names. "Mystery" is
    // listed, since OTHER is a defined type, even though such a device is not chosen without being
    // named.
    installDevices({device("Mystery", other), device("Odd", static_cast<VkPhysicalDeviceType>(7)),
                    device("Radeon", discrete), device("llvmpipe", cpu)});
    auto renderInterface = createInterface();
    ASSERT_NE(renderInterface, nullptr);
    EXPECT_EQ(renderInterface->getDeviceNames(), (std::vector<std::string>{"Mystery", "Radeon", "llvmpipe"}));
}

class VulkanDeviceChoice : public FakeDriverTest {};

TEST_F(VulkanDeviceChoice, ChoosesByTypeOrByExactName) {
    // Each case gives the devices in the driver's order, the preferred name (empty for none) and
    // the name that must be chosen; `what` labels a failure.
    struct Case {
        const char* what;
        std::vector<fake_vulkan::Device> devices;
        std::string preferred;
        std::string result;
    };
    // Without a name the highest-ranked type wins and the first device wins a tie. An exact name
    // beats rank: in the llvmpipe case a search that kept comparing after the match would end on
    // the discrete Radeon. A name that matches nothing behaves like no name at all.
    const Case cases[] = {
        {"integrated before discrete picks discrete",
         {device("Intel", integrated), device("Radeon", discrete)},
         "",
         "Radeon"},
        {"two discrete pick the first", {device("First", discrete), device("Second", discrete)}, "", "First"},
        {"a named CPU device stops there",
         {device("llvmpipe", cpu), device("Radeon", discrete)},
         "llvmpipe",
         "llvmpipe"},
        {"a named lower-ranked device", {device("Radeon", discrete), device("Intel", integrated)}, "Intel", "Intel"},
        {"an unknown name falls back", {device("llvmpipe", cpu), device("Radeon", discrete)}, "GeForce", "Radeon"},
        {"an other device by name", {device("Mystery", other)}, "Mystery", "Mystery"},
    };
    for (const Case& c : cases) {
        installDevices(c.devices);
        auto renderInterface = createInterface();
        ASSERT_NE(renderInterface, nullptr);
        // Declared after the interface, so at the end of each round the device is destroyed first.
        auto renderDevice = renderInterface->createDevice(c.preferred);
        ASSERT_NE(renderDevice, nullptr) << c.what;
        EXPECT_EQ(renderDevice->getDescription().name, c.result) << c.what;
        // One creation in every round, not a growing total: installDevices has to start the
        // driver's record afresh for each case.
        ASSERT_EQ(driver().deviceCreations.size(), 1u) << c.what;
        // The description could name one device while another was opened, so the physical device
        // passed to the driver is compared as well.
        EXPECT_EQ(driver().deviceCreations[0].physicalDeviceName, c.result) << c.what;
    }
}

TEST_F(VulkanDeviceChoice, OnlyAnOtherDeviceGivesNoDevice) {
    // The same device is accepted in the table above when asked for by name; with no name given,
    // its type rules it out.
    installDevices({device("Mystery", other)});
    auto outcome = createInChild(*this, "");
    EXPECT_EQ(outcome.out, "no device");
    // A device was found but none qualified, which is a different line from the one for an empty
    // device list in the next test.
    EXPECT_EQ(outcome.err, "Unable to find a device with the required features.\n");
}

TEST_F(VulkanDeviceChoice, NoDevicesAtAllGivesNoDevice) {
    installDevices({});
    auto outcome = createInChild(*this, "");
    EXPECT_EQ(outcome.out, "no device");
    EXPECT_EQ(outcome.err, "Unable to find devices that support Vulkan.\n");
}

TEST_F(VulkanDeviceChoice, AMissingSwapChainExtensionGivesNoDeviceButLeavesTheInterfaceUsable) {
    fake_vulkan::Device withoutSwapChain = device("Radeon", discrete);
    // The discrete device ranks first but lacks the swap chain extension. The integrated one
    // stands ready to show that createDevice does not quietly move on to the next candidate.
    withoutSwapChain.extensions = {"VK_EXT_robustness2"};
    installDevices({withoutSwapChain, device("Intel", integrated)});
    // Both calls use one interface: the first fails on the Radeon, the second asks for the Intel
    // device by name and succeeds. The error output holds lines from the first call alone.
    auto outcome = run_in_child([&] {
        auto renderInterface = createInterface();
        auto first = renderInterface->createDevice("");
        auto second = renderInterface->createDevice("Intel");
        std::printf("%s/%s", first ? "device" : "no device", second ? second->getDescription().name.c_str() : "none");
    });
    EXPECT_EQ(outcome.out, "no device/Intel");
    EXPECT_EQ(outcome.err,
              "Missing required extension: VK_KHR_swapchain.\n"
              "Unable to create device. Required extensions are missing.\n");
}

TEST_F(VulkanDeviceChoice, AFailedDeviceCreationGivesNoDevice) {
    fake_vulkan::Device failing = device("Radeon", discrete);
    // The device passes selection and the extension check, and only then does the driver refuse.
    // VK_ERROR_OUT_OF_DEVICE_MEMORY is -2, printed as 0xFFFFFFFE.
    failing.createDeviceResult = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    installDevices({failing});
    auto outcome = createInChild(*this, "");
    EXPECT_EQ(outcome.out, "no device");
    EXPECT_EQ(outcome.err, "vkCreateDevice failed with error code 0xFFFFFFFE.\n");
}

// Keeps the interface and the device as members, so that they outlive create() and a test can
// destroy either one early and look at what the driver still counts as live.
class VulkanDeviceCreation : public FakeDriverTest {
protected:
    // Creates the interface and a device on one configured device.
    vantle::VulkanDevice& create(const fake_vulkan::Device& physical) {
        installDevices({physical});
        renderInterface_ = createInterface();
        // An expectation, because gtest's ASSERT macros return without a value and cannot be used
        // in a method that returns a reference.
        EXPECT_NE(renderInterface_, nullptr);
        device_ = renderInterface_->createDevice("");
        EXPECT_NE(device_, nullptr);
        // The cast opens up the Vulkan-specific members that the tests read. The reference refers
        // to device_ and ends with it.
        return static_cast<vantle::VulkanDevice&>(*device_);
    }

    const fake_vulkan::DeviceCreation& creation() const {
        // at() throws when no device was created, where plain indexing would read past the end.
        return driver().deviceCreations.at(0);
    }

    // The device goes before the interface that created it. Resetting a pointer that a test has
    // already emptied does nothing.
    void TearDown() override {
        device_.reset();
        renderInterface_.reset();
    }

    std::unique_ptr<vantle::RenderInterface> renderInterface_;
    std::unique_ptr<vantle::RenderDevice> device_;
};

TEST_F(VulkanDeviceCreation, AtMostFourQueuesPerChosenFamilyAllAtFullPriority) {
    fake_vulkan::Device physical = device("Radeon", discrete);
    // Each entry gives the capability flags, the number of queues, the timestamp bits and the
    // transfer granularity. Family 0 can do everything, families 1 and 2 are narrower, and family
    // 3 only decodes video.
    physical.queueFamilies = {
        {VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT | VK_QUEUE_SPARSE_BINDING_BIT,
         16,
         64,
         {1, 1, 1}},
        {VK_QUEUE_TRANSFER_BIT, 2, 64, {1, 1, 1}},
        {VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, 8, 64, {1, 1, 1}},
        {VK_QUEUE_VIDEO_DECODE_BIT_KHR, 1, 64, {1, 1, 1}},
    };
    vantle::VulkanDevice& vulkanDevice = create(physical);
    // Family 0 could serve all three kinds, yet compute and copy must go to the families without
    // graphics: 2 for compute and 1, which offers transfer alone, for copy.
    EXPECT_EQ(vulkanDevice.directFamilyIndex, 0u);
    EXPECT_EQ(vulkanDevice.computeFamilyIndex, 2u);
    EXPECT_EQ(vulkanDevice.copyFamilyIndex, 1u);
    using Queues = std::vector<std::pair<uint32_t, uint32_t>>;
    // Pairs of family and queue count, each count being the smaller of 4 and what the family
    // offers: 16 becomes 4, 2 stays 2, 8 becomes 4. Family 3 was not chosen and is not requested.
    EXPECT_EQ(creation().queues, (Queues{{0, 4}, {1, 2}, {2, 4}}));
    // One priority for each requested queue: 4 + 2 + 4 = 10.
    EXPECT_EQ(creation().priorities, std::vector<float>(10, 1.0f));
    // The list keeps a slot for each physical family, so it can be indexed by family index
    // directly; the unchosen family 3 has an empty slot.
    ASSERT_EQ(vulkanDevice.queueFamilies.size(), 4u);
    EXPECT_EQ(vulkanDevice.queueFamilies[0].size(), 4u);
    EXPECT_EQ(vulkanDevice.queueFamilies[3].size(), 0u);
    // Pairs of family and queue index. Only queues that were requested at device creation may be
    // fetched, so family 1 stops at index 1.
    EXPECT_EQ(driver().queuesFetched,
              (Queues{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2}, {2, 3}}));
    EXPECT_NE(vulkanDevice.queueFamilies[2][3].queue, VK_NULL_HANDLE);
}

TEST_F(VulkanDeviceCreation, ASingleFamilyIsCreatedOnceForAllThreeKinds) {
    vantle::VulkanDevice& vulkanDevice = create(device("llvmpipe", cpu));
    EXPECT_EQ(vulkanDevice.directFamilyIndex, 0u);
    EXPECT_EQ(vulkanDevice.computeFamilyIndex, 0u);
    EXPECT_EQ(vulkanDevice.copyFamilyIndex, 0u);
    // One entry for family 0 with one queue. Vulkan does not allow the same family to be requested
    // twice, so the three equal indices have to be merged.
    EXPECT_EQ(creation().queues, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}}));
}

TEST_F(VulkanDeviceCreation, EnablesTheSwapChainEveryOfferedOptionalExtensionAndEveryCoreFeature) {
    fake_vulkan::Device physical = device("Radeon", discrete);
    // VK_KHR_maintenance4 is offered but must be absent from the enabled list: an extension is
    // enabled because the device code asks for it, not because the driver has it.
    physical.extensions = {"VK_KHR_swapchain", "VK_KHR_maintenance4", "VK_EXT_robustness2", "VK_GOOGLE_display_timing"};
    physical.features.geometryShader = true;
    create(physical);
    std::vector<std::string> enabled = creation().extensions;
    ASSERT_FALSE(enabled.empty());
    // Checked before sorting, which would lose the position: the required extension comes ahead of
    // the optional ones.
    EXPECT_EQ(enabled[0], "VK_KHR_swapchain");
    std::sort(enabled.begin(), enabled.end());
    EXPECT_EQ(enabled,
              (std::vector<std::string>{"VK_EXT_robustness2", "VK_GOOGLE_display_timing", "VK_KHR_swapchain"}));
    // The first check is that core features were passed at all, the second that a feature reported
    // by the device arrives switched on.
    EXPECT_TRUE(creation().coreFeaturesGiven);
    EXPECT_TRUE(creation().geometryShaderEnabled);
}

TEST_F(VulkanDeviceCreation, FeatureRecordsJoinTheChainOnlyWhenTheirFeaturesAreReported) {
    fake_vulkan::Device physical = device("Radeon", discrete);
    physical.extensions = {"VK_KHR_swapchain", "VK_EXT_robustness2", "VK_KHR_buffer_device_address"};
    physical.features.bufferDeviceAddress = true;  // robustness 2 offered, but no null descriptors
    vantle::VulkanDevice& vulkanDevice = create(physical);
    // Both extensions are offered but a single record is chained: being offered is not enough, the
    // matching feature must be reported too.
    EXPECT_EQ(creation().featureChain,
              std::vector<VkStructureType>{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES});
    EXPECT_FALSE(vulkanDevice.nullDescriptorSupported);
    EXPECT_TRUE(vulkanDevice.getCapabilities().bufferDeviceAddress);
}

TEST_F(VulkanDeviceCreation, TheEnableChainKeepsItsOrderWhenEverythingIsReported) {
    fake_vulkan::Device physical = device("Radeon", discrete);
    // Offered in a different order from the chain below, where descriptor indexing comes seventh
    // and not first. The chain order is therefore set by the device code and not by the driver's
    // list.
    physical.extensions = {"VK_KHR_swapchain",
                           "VK_EXT_descriptor_indexing",
                           "VK_EXT_scalar_block_layout",
                           "VK_EXT_robustness2",
                           "VK_KHR_buffer_device_address",
                           "VK_KHR_acceleration_structure",
                           "VK_KHR_ray_tracing_pipeline",
                           "VK_KHR_present_id",
                           "VK_KHR_present_wait",
                           "VK_KHR_portability_subset",
                           "VK_EXT_load_store_op_none"};
    physical.features = {true, true, true, true, true, true, true};
    vantle::VulkanDevice& vulkanDevice = create(physical);
    // Nine records for eleven extensions: the swap chain and VK_EXT_load_store_op_none add none.
    // The vectors are compared unsorted, so a moved record fails the test.
    EXPECT_EQ(creation().featureChain, (std::vector<VkStructureType>{
                                           VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PORTABILITY_SUBSET_FEATURES_KHR,
                                           VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES,
                                           VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT,
                                           VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR,
                                           VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR,
                                           VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES,
                                           VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES,
                                           VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR,
                                           VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR,
                                       }));
    EXPECT_TRUE(vulkanDevice.nullDescriptorSupported);
    // This extension has no feature record, so the flag rests on the extension being offered.
    EXPECT_TRUE(vulkanDevice.loadStoreOpNoneSupported);
    const vantle::RenderDeviceCapabilities& capabilities = vulkanDevice.getCapabilities();
    EXPECT_TRUE(capabilities.raytracing);
    EXPECT_TRUE(capabilities.descriptorIndexing);
    EXPECT_TRUE(capabilities.scalarBlockLayout);
    EXPECT_TRUE(capabilities.presentWait);
    EXPECT_TRUE(capabilities.geometryShader);
}

TEST_F(VulkanDeviceCreation, PresentWaitNeedsBothExtensionsOffered) {
    fake_vulkan::Device physical = device("Radeon", discrete);
    // VK_KHR_present_id is left out on purpose. Present wait works on the ids which that extension
    // attaches to presents, so the reported feature alone must not switch it on.
    physical.extensions = {"VK_KHR_swapchain", "VK_KHR_present_wait"};
    physical.features.presentWait = true;
    vantle::VulkanDevice& vulkanDevice = create(physical);
    EXPECT_TRUE(creation().featureChain.empty());
    EXPECT_FALSE(vulkanDevice.getCapabilities().presentWait);
}

TEST_F(VulkanDeviceCreation, DescriptionAndMemoryComeFromTheChosenDevice) {
    fake_vulkan::Device physical = device("Intel", integrated);
    physical.vendorID = 0x8086;
    // All 32 bits set, so a conversion to the wider field through a signed type would extend the
    // sign and fail the comparison below.
    physical.driverVersion = 0xFFFFFFFF;
    // Heap 0 is 8 GiB but not device-local; heap 1 is 512 MiB and is. Only the second may count as
    // dedicated memory, so taking the largest heap or the sum would show.
    physical.heaps = {{0x200000000, 0}, {0x20000000, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}};
    // A single memory type that is both device-local and host-visible, placed on heap 1; on this
    // integrated device `uma` is expected to be true.
    physical.memoryTypes = {{VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, 1}};
    physical.maxImageDimension2D = 8192;
    vantle::VulkanDevice& vulkanDevice = create(physical);
    const vantle::RenderDeviceDescription& description = vulkanDevice.getDescription();
    EXPECT_EQ(description.name, "Intel");
    EXPECT_EQ(description.type, vantle::RenderDeviceType::INTEGRATED);
    EXPECT_EQ(description.vendor, 0x8086u);
    EXPECT_EQ(description.driverVersion, 0xFFFFFFFFull);
    EXPECT_EQ(description.dedicatedVideoMemory, 0x20000000u);
    const vantle::RenderDeviceCapabilities& capabilities = vulkanDevice.getCapabilities();
    EXPECT_FALSE(capabilities.largeDedicatedVideoMemory);  // exactly 512 MiB is not above it
    EXPECT_TRUE(capabilities.uma);
    EXPECT_EQ(capabilities.maxTextureSize, 8192u);
}

TEST_F(VulkanDeviceCreation, SampleCountsComeFromTheDepthOrColourLimit) {
    fake_vulkan::Device physical = device("Radeon", discrete);
    // Each bit stands for a sample count: 0x1F allows 1, 2, 4, 8 and 16 samples, 0x07 below allows
    // 1, 2 and 4. The masks differ so that using the wrong limit for a format shows up.
    physical.colorSampleCounts = 0x1F;
    physical.depthSampleCounts = 0x07;
    vantle::VulkanDevice& vulkanDevice = create(physical);
    EXPECT_EQ(vulkanDevice.getSampleCountsSupported(vantle::RenderFormat::D16_UNORM), 0x07u);
    EXPECT_EQ(vulkanDevice.getSampleCountsSupported(vantle::RenderFormat::D32_FLOAT), 0x07u);
    // A format with both depth and stencil follows the depth limit too.
    EXPECT_EQ(vulkanDevice.getSampleCountsSupported(vantle::RenderFormat::D32_FLOAT_S8_UINT), 0x07u);
    EXPECT_EQ(vulkanDevice.getSampleCountsSupported(vantle::RenderFormat::B8G8R8A8_UNORM), 0x1Fu);
    EXPECT_FALSE(vulkanDevice.reservedQueryA());
    EXPECT_FALSE(vulkanDevice.reservedQueryB());
}

TEST_F(VulkanDeviceCreation, WithoutNullDescriptorsTheDeviceMakesA16BytePlaceholderVertexBuffer) {
    fake_vulkan::Device physical = device("Radeon", discrete);
    physical.extensions = {"VK_KHR_swapchain", "VK_EXT_robustness2"};  // offered, but no null descriptors
    vantle::VulkanDevice& vulkanDevice = create(physical);
    // Stops the test here on null, since the next lines read through the pointer.
    ASSERT_NE(vulkanDevice.placeholderBuffer, nullptr);
    EXPECT_NE(vulkanDevice.placeholderBuffer->vk, VK_NULL_HANDLE);
    EXPECT_EQ(vulkanDevice.placeholderBuffer->pool, nullptr);
    EXPECT_EQ(vulkanDevice.placeholderBuffer->desc.heapType, vantle::RenderHeapType::DEFAULT);
    // The placeholder is the only buffer the device makes while it is being created, so entry 0 is
    // the one to inspect.
    ASSERT_EQ(driver().bufferCreations.size(), 1u);
    EXPECT_EQ(driver().bufferCreations[0].size, 16u);
    EXPECT_EQ(driver().bufferCreations[0].usage,
              VkBufferUsageFlags{VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                                 VK_BUFFER_USAGE_TRANSFER_DST_BIT});
    // One bound buffer and one live allocation show that the placeholder has memory behind it and
    // is more than a bare handle.
    EXPECT_EQ(driver().boundBuffers, 1);
    EXPECT_EQ(driver().liveMemory, 1);
    // From here vulkanDevice refers to a destroyed object, so the remaining checks ask the driver.
    // Both the buffer and its memory must be gone.
    device_.reset();
    EXPECT_EQ(driver().liveBuffers, 0);
    EXPECT_EQ(driver().liveMemory, 0);
}

TEST_F(VulkanDeviceCreation, WithNullDescriptorsThereIsNoPlaceholder) {
    fake_vulkan::Device physical = device("Radeon", discrete);
    physical.extensions = {"VK_KHR_swapchain", "VK_EXT_robustness2"};
    physical.features.nullDescriptor = true;
    vantle::VulkanDevice& vulkanDevice = create(physical);
    EXPECT_EQ(vulkanDevice.placeholderBuffer, nullptr);
    EXPECT_TRUE(driver().bufferCreations.empty());
    EXPECT_EQ(driver().liveMemory, 0);
}

TEST_F(VulkanDeviceCreation, DestroyingTheDeviceAndTheInterfaceReleasesBoth) {
    create(device("Radeon", discrete));
    EXPECT_EQ(driver().liveDevices, 1);
    // Device first: Vulkan requires an instance's devices to be destroyed before the instance
    // itself.
    device_.reset();
    EXPECT_EQ(driver().liveDevices, 0);
    renderInterface_.reset();
    EXPECT_EQ(driver().liveInstances, 0);
}

// Without ray tracing the extensions' entry points were never resolved: every ray-tracing
// operation says why, once, instead of calling through a null pointer. Creations answer with an
// object without a handle, build infos are left empty, a table info unchanged, and a command
// list records nothing.
TEST_F(VulkanDeviceCreation, RaytracingOperationsOfADeviceWithoutRaytracingPrintOneLineAndCallNothing) {
    vantle::VulkanDevice& vulkanDevice = create(device("Radeon", discrete));
    // The rest of the test has meaning only on a device without ray tracing, so it stops here if
    // the default configuration ever reports it.
    ASSERT_FALSE(vulkanDevice.getCapabilities().raytracing);
    // Queue and list are set up before the capture begins, so the captured text holds nothing but
    // the output of the ray-tracing calls.
    auto queue = vulkanDevice.createCommandQueue(vantle::RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    list->begin();

    testing::internal::CaptureStderr();
    auto structure = vulkanDevice.createAccelerationStructure({vantle::RenderAccelerationStructureType::BOTTOM_LEVEL});
    auto pipeline = vulkanDevice.createRaytracingPipeline(vantle::RenderRaytracingPipelineDesc{}, nullptr);
    const vantle::RenderBottomLevelASMesh mesh{};
    vantle::RenderBottomLevelASBuildInfo bottomLevel;
    // Filled with arbitrary values first, so that finding 0 and an empty vector later proves the
    // call cleared them.
    bottomLevel.meshCount = 5;
    bottomLevel.buildData.assign(8, 1);
    vulkanDevice.setBottomLevelASBuildInfo(bottomLevel, &mesh, 1, true, true);
    const vantle::RenderTopLevelASInstance instance{};
    vantle::RenderTopLevelASBuildInfo topLevel;
    topLevel.accelerationStructureSize = 4096;
    vulkanDevice.setTopLevelASBuildInfo(topLevel, &instance, 1, true, true);
    vantle::RenderShaderBindingTableInfo table;
    // Three bytes of 7 that must survive: unlike the build infos, the table info is left
    // untouched.
    table.tableBufferData.assign(3, 7);
    vulkanDevice.setShaderBindingTableInfo(table, {}, pipeline.get(), nullptr);
    // Passes on the structure that was created without a handle; the list has to turn the call
    // down before it records anything.
    list->buildBottomLevelAS(structure.get(), {}, bottomLevel);
    list->buildTopLevelAS(structure.get(), {}, {}, topLevel);
    list->traceRays(1, 1, 1, {}, {});
    // Ends the capture before the list is closed, so that end() cannot add to the compared text.
    const std::string lines = testing::internal::GetCapturedStderr();
    list->end();

    const std::string tail = " is not available: the device offers no ray tracing\n";
    // Eight lines, one for each call above and in the same order. The build-size and build
    // commands appear twice, once for the bottom level and once for the top level.
    EXPECT_EQ(lines, "[vantle] vkCreateAccelerationStructureKHR" + tail + "[vantle] vkCreateRayTracingPipelinesKHR" +
                         tail + "[vantle] vkGetAccelerationStructureBuildSizesKHR" + tail +
                         "[vantle] vkGetAccelerationStructureBuildSizesKHR" + tail +
                         "[vantle] vkGetRayTracingShaderGroupHandlesKHR" + tail +
                         "[vantle] vkCmdBuildAccelerationStructuresKHR" + tail +
                         "[vantle] vkCmdBuildAccelerationStructuresKHR" + tail + "[vantle] vkCmdTraceRaysKHR" + tail);
    ASSERT_NE(structure, nullptr);
    // The object exists and keeps the requested type, but has no handle. Callers therefore cannot
    // take a non-null pointer as proof that the creation worked.
    EXPECT_EQ(static_cast<vantle::VulkanAccelerationStructure&>(*structure).vk, VK_NULL_HANDLE);
    EXPECT_EQ(static_cast<vantle::VulkanAccelerationStructure&>(*structure).type,
              vantle::RenderAccelerationStructureType::BOTTOM_LEVEL);
    ASSERT_NE(pipeline, nullptr);
    EXPECT_TRUE(pipeline->isEmpty());
    auto& raytracing = static_cast<vantle::VulkanRaytracingPipeline&>(*pipeline);
    EXPECT_EQ(raytracing.type, vantle::RenderPipelineType::RAYTRACING);
    EXPECT_EQ(raytracing.groupCount, 0u);
    // A name the pipeline does not hold names no group and is not added.
    EXPECT_GE(pipeline->getProgram("RayGen").programIndex, raytracing.groupCount);
    // Looking up "RayGen" must not leave an entry behind, as indexing a standard map with an
    // unknown key would.
    EXPECT_TRUE(raytracing.programMap.empty());
    EXPECT_EQ(bottomLevel.meshCount, 0u);
    EXPECT_TRUE(bottomLevel.buildData.empty());
    EXPECT_EQ(topLevel.accelerationStructureSize, 0u);
    EXPECT_EQ(table.tableBufferData, std::vector<uint8_t>(3, 7));

    // The printed lines alone would not rule out a call to the driver as well. The driver's own
    // records must be empty for creations, queries and commands; the list's begin and end add no
    // command either.
    const fake_vulkan::State& state = driver();
    EXPECT_TRUE(state.accelerationStructureCreations.empty());
    EXPECT_TRUE(state.rayTracingPipelineCreations.empty());
    EXPECT_TRUE(state.buildSizesQueries.empty());
    EXPECT_TRUE(state.shaderGroupHandlesQueries.empty());
    EXPECT_TRUE(state.commands.empty());
}

}  // namespace
}  // namespace vulkan_device_test
}  // namespace render_interface_tests
