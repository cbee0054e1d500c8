/*
 * Brings up Vulkan: opens the loader, creates the instance, and lists the names of the physical
 * devices, then hands out devices on request. Constructors signal failure through the object's
 * state, and the factory functions turn an invalid object into a null pointer.
 */
#include "vulkan_interface.h"

#include "vantle/common/native_failure.h"
#include "vantle/vulkan/vulkan_factory.h"
#include "vulkan_device.h"
#include "vulkan_enumerate.h"
#include "vulkan_extensions.h"
#include "vulkan_strings.h"

namespace vantle {

namespace {

// The null layer name asks for the extensions of the implementation and of implicitly enabled
// layers.
std::vector<std::string> offeredInstanceExtensions(const VulkanFunctions& vk) {
    std::vector<VkExtensionProperties> offered =
        enumerateVulkan<VkExtensionProperties>([&](uint32_t* count, VkExtensionProperties* items) {
            return vk.vkEnumerateInstanceExtensionProperties(nullptr, count, items);
        });
    std::vector<std::string> names;
    names.reserve(offered.size());
    for (const VkExtensionProperties& extension : offered) {
        names.push_back(fixedString(extension.extensionName));
    }
    return names;
}

}  // namespace

// Each step needs the one before: the loader supplies vkCreateInstance, and the instance is needed
// to resolve the functions that collectDeviceNames calls. A failed step returns early and skips
// the rest.
VulkanInterface::VulkanInterface(const std::string& loaderFileName) {
    loader_ = VulkanLoader::open(loaderFileName);
    if (!loader_) {
        return;
    }
    appInfo.pApplicationName = "vantle";
    appInfo.applicationVersion = VK_MAKE_API_VERSION(0, 1, 0, 0);
    appInfo.pEngineName = "vantle";
    appInfo.engineVersion = VK_MAKE_API_VERSION(0, 1, 0, 0);
    appInfo.apiVersion = VK_API_VERSION_1_2;
    if (!createInstance()) {
        return;
    }
    loader_->resolveInstanceFunctions(instance);
    capabilities.shaderFormat = RenderShaderFormat::SPIRV;
    collectDeviceNames();
}

// Vulkan requires everything created from the instance to be destroyed first, so devices must be
// gone before their interface.
VulkanInterface::~VulkanInterface() {
    if (instance != VK_NULL_HANDLE) {
        functions().vkDestroyInstance(instance, nullptr);
    }
}

bool VulkanInterface::createInstance() {
    const VulkanFunctions& vk = loader_->functions();
    ExtensionCheck extensions =
        checkExtensions(RequiredInstanceExtensions, OptionalInstanceExtensions, offeredInstanceExtensions(vk));
    if (!extensions.complete()) {
        reportMissingExtensions(extensions, "Unable to create instance. Required extensions are missing.\n");
        return false;
    }
    // These pointers refer into `extensions`, which therefore has to live past vkCreateInstance.
    std::vector<const char*> enabled = enabledExtensionNames(RequiredInstanceExtensions, extensions);
    VkInstanceCreateInfo createInfo{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    createInfo.pApplicationInfo = &appInfo;
    createInfo.enabledExtensionCount = static_cast<uint32_t>(enabled.size());
    createInfo.ppEnabledExtensionNames = enabled.data();
    VkResult result = vk.vkCreateInstance(&createInfo, nullptr, &instance);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkCreateInstance", static_cast<uint32_t>(result));
        // The output handle is not dependable after a failure; resetting it keeps the destructor
        // from destroying an instance that was not created.
        instance = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

void VulkanInterface::collectDeviceNames() {
    const VulkanFunctions& vk = functions();
    std::vector<VkPhysicalDevice> devices =
        enumerateVulkan<VkPhysicalDevice>([&](uint32_t* count, VkPhysicalDevice* items) {
            return vk.vkEnumeratePhysicalDevices(instance, count, items);
        });
    for (VkPhysicalDevice device : devices) {
        VkPhysicalDeviceProperties properties;
        vk.vkGetPhysicalDeviceProperties(device, &properties);
        // Accepts the core device types, 0 to 4. A device of another type is left out, so
        // positions in deviceNames need not match Vulkan's enumeration order.
        if (properties.deviceType >= VK_PHYSICAL_DEVICE_TYPE_OTHER &&
            properties.deviceType <= VK_PHYSICAL_DEVICE_TYPE_CPU) {
            deviceNames.push_back(fixedString(properties.deviceName));
        }
    }
}

// The device keeps a reference to this interface, so the interface must outlive it. A device that
// failed to build is destroyed here on return.
std::unique_ptr<RenderDevice> VulkanInterface::createDevice(const std::string& preferredDeviceName) {
    auto device = std::make_unique<VulkanDevice>(*this, preferredDeviceName);
    if (!device->isValid()) {
        return nullptr;
    }
    return device;
}

std::unique_ptr<RenderInterface> CreateVulkanInterface() {
    return CreateVulkanInterface(VulkanLoaderFileName);
}

std::unique_ptr<RenderInterface> CreateVulkanInterface(const std::string& loaderFileName) {
    auto renderInterface = std::make_unique<VulkanInterface>(loaderFileName);
    if (!renderInterface->isValid()) {
        return nullptr;
    }
    return renderInterface;
}

}  // namespace vantle
