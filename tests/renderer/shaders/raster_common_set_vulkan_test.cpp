// The raster shaders' common set (set 0) on the Vulkan backend over the stand-in driver, on a
// device with and without ray tracing: its acceleration-structure binding 26 exists only with
// ray tracing, and there the set is made and its structure written like any other descriptor.
#include <gtest/gtest.h>

#include <memory>

#include "fake_driver_fixture.h"
#include "ulvo/raster_descriptor_sets.h"
#include "ulvo/sampler_set.h"

namespace raster_common_set_vulkan_test {

namespace {

// Holds one fake device and what hangs from it. createDevice must run before commonSet, which
// hands on the sampler sets that createDevice fills.
class RasterCommonSetOnVulkan : public render_interface_tests::FakeDriverTest {
protected:
    // Lets go in the reverse order of making: the samplers came from the device and the device
    // from the interface. A test may call this itself and the framework calls it again after the
    // body; the second call meets empty sampler sets and null pointers and changes nothing.
    void TearDown() override {
        linearSamplers_ = {};
        nearestSamplers_ = {};
        device_.reset();
        renderInterface_.reset();
    }

    vantle::RenderDevice& createDevice(bool raytracing) {
        fake_vulkan::Device physical = device("Tracer", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU);
        if (raytracing) {
            // The assignment replaces the whole list, so the swapchain extension has to be named
            // again beside the ray-tracing ones.
            physical.extensions = {"VK_KHR_swapchain", "VK_KHR_acceleration_structure", "VK_KHR_ray_tracing_pipeline",
                                   "VK_KHR_buffer_device_address"};
            physical.features.raytracing = true;
            physical.features.bufferDeviceAddress = true;
        }
        installDevices({physical});
        renderInterface_ = createInterface();
        device_ = renderInterface_->createDevice("");
        linearSamplers_.setup(*device_, vantle::RenderFilter::LINEAR, false);
        nearestSamplers_.setup(*device_, vantle::RenderFilter::NEAREST, false);
        return *device_;
    }

    // The common set as the framebuffer renderer makes it: with the device's ray-tracing flag.
    std::unique_ptr<Ulvo::RasterCommonDescriptorSet> commonSet(vantle::RenderDevice& device) {
        return std::make_unique<Ulvo::RasterCommonDescriptorSet>(linearSamplers_, nearestSamplers_,
                                                                 device.getCapabilities().raytracing, &device);
    }

private:
    // Members are destroyed from the last to the first, so the samplers go before the device and
    // the device before the interface even without TearDown.
    std::unique_ptr<vantle::RenderInterface> renderInterface_;
    std::unique_ptr<vantle::RenderDevice> device_;
    Ulvo::SamplerSet linearSamplers_;
    Ulvo::SamplerSet nearestSamplers_;
};

TEST_F(RasterCommonSetOnVulkan, BindingTwentySixIsAnAccelerationStructureOnlyWithRayTracing) {
    for (bool raytracing : {false, true}) {
        SCOPED_TRACE(raytracing ? "with ray tracing" : "without");
        vantle::RenderDevice& device = createDevice(raytracing);
        ASSERT_EQ(device.getCapabilities().raytracing, raytracing);
        auto set = commonSet(device);
        ASSERT_EQ(driver().descriptorSetLayouts.size(), 1u);
        const std::vector<VkDescriptorSetLayoutBinding>& bindings = driver().descriptorSetLayouts[0].bindings;
        ASSERT_EQ(bindings.size(), raytracing ? 67u : 66u);
        EXPECT_EQ(bindings[24].binding, 25u);
        // Index 24 holds number 25, so the list runs one behind the numbers. With ray tracing
        // index 25 holds number 26; without it that number is left out, not reused, and 27 moves
        // up into its place.
        EXPECT_EQ(bindings[25].binding, raytracing ? 26u : 27u);
        EXPECT_EQ(bindings[25].descriptorType,
                  raytracing ? VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
        // The set was made on the device that TearDown destroys, so it goes first; the next pass
        // builds a new device.
        set.reset();
        TearDown();
    }
}

TEST_F(RasterCommonSetOnVulkan, WithRayTracingTheSetsStructureIsWrittenToBindingTwentySix) {
    vantle::RenderDevice& device = createDevice(true);
    auto set = commonSet(device);
    auto storage = device.createBuffer(
        {65536, vantle::RenderHeapType::DEFAULT, vantle::RenderBufferFlag::ACCELERATION_STRUCTURE, false});
    auto structure = device.createAccelerationStructure(
        {vantle::RenderAccelerationStructureType::TOP_LEVEL, storage.get(), 0, 4096});
    ASSERT_EQ(driver().accelerationStructureCreations.size(), 1u);

    // The first argument is the set's own index for the descriptor, not the binding number; the
    // write recorded by the driver shows which binding it reached.
    set->descriptorSet->setAccelerationStructure(set->accelerationStructure, structure.get());
    ASSERT_EQ(driver().descriptorWrites.size(), 1u);
    const fake_vulkan::DescriptorWrite& write = driver().descriptorWrites[0];
    EXPECT_EQ(write.binding, 26u);
    EXPECT_EQ(write.arrayElement, 0u);
    EXPECT_EQ(write.type, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR);
    ASSERT_EQ(write.accelerationStructures.size(), 1u);
    EXPECT_NE(write.accelerationStructures[0], VK_NULL_HANDLE);

    // The structure lies in the storage buffer, so it goes before it, and both go before TearDown
    // destroys their device.
    set.reset();
    structure.reset();
    storage.reset();
}

}  // namespace

}  // namespace raster_common_set_vulkan_test
