/*
 * Walks the adapters a factory lists, creates a device on each one that passes the flag test, and
 * keeps the best so far together with its device and feature answers. The probing device is the
 * one that is kept, so the chosen adapter needs no second creation, and a replaced choice releases
 * its device through ComPtr. The features of the winner are what deviceCapabilities turns into the
 * capability record.
 */
#include "adapter_choice.h"

#include "vantle/common/utf16.h"

namespace vantle {
namespace {

// Devices with more dedicated video memory than this count as having a large amount.
constexpr uint64_t LargeDedicatedVideoMemory = 0x20000000;

// A candidate adapter's device with its answers, before the choice compares it.
struct Candidate {
    ComPtr<ID3D12Device> device;
    AdapterFeatures features;
};

// Each query starts from a zeroed record, and a failed one leaves its features false, so an older
// runtime that does not know an option still yields a usable answer.
AdapterFeatures queryFeatures(D3D12System& system, ID3D12Device& device) {
    AdapterFeatures features;
    D3D12_FEATURE_DATA_D3D12_OPTIONS2 options2{};
    // Kept apart from the tier below because deviceCapabilities reports region resolves from the
    // mere fact that this query was answered.
    features.options2Answered =
        SUCCEEDED(system.checkFeatureSupport(device, D3D12_FEATURE_D3D12_OPTIONS2, &options2, sizeof(options2)));
    features.programmableSamplePositions = features.options2Answered && options2.ProgrammableSamplePositionsTier >=
                                                                            D3D12_PROGRAMMABLE_SAMPLE_POSITIONS_TIER_1;
    D3D12_FEATURE_DATA_D3D12_OPTIONS5 options5{};
    if (SUCCEEDED(system.checkFeatureSupport(device, D3D12_FEATURE_D3D12_OPTIONS5, &options5, sizeof(options5)))) {
        // Tiers are ordered numbers, so a device at tier 1.1 sets both flags and one at tier 1.0
        // sets the first alone.
        features.raytracing = options5.RaytracingTier >= D3D12_RAYTRACING_TIER_1_0;
        features.raytracingStateUpdate = options5.RaytracingTier >= RaytracingTier1_1;
    }
    D3D12_FEATURE_DATA_ARCHITECTURE1 architecture{};
    features.uma = SUCCEEDED(system.checkFeatureSupport(device, D3D12_FEATURE_ARCHITECTURE1, &architecture,
                                                        sizeof(architecture))) &&
                   architecture.UMA != FALSE;
    return features;
}

// The adapter's device and answers, or nothing when it cannot be a candidate. A shader-model
// answer of E_INVALIDARG means the runtime does not know the model asked for; the adapter
// stays a candidate.
std::optional<Candidate> probe(D3D12System& system, dxgi::Adapter& adapter) {
    Candidate candidate;
    if (FAILED(system.createDevice(adapter, D3D_FEATURE_LEVEL_11_0, &candidate.device))) {
        return std::nullopt;
    }
    // The record carries the model asked about into the query; the result of the call decides, and
    // the model written back is not read.
    D3D12_FEATURE_DATA_SHADER_MODEL shaderModel{D3D_SHADER_MODEL_6_0};
    HRESULT result = system.checkFeatureSupport(*candidate.device.get(), D3D12_FEATURE_SHADER_MODEL, &shaderModel,
                                                sizeof(shaderModel));
    if (FAILED(result) && result != E_INVALIDARG) {
        return std::nullopt;
    }
    candidate.features = queryFeatures(system, *candidate.device.get());
    return candidate;
}

uint64_t driverVersion(const dxgi::Adapter& adapter) {
    uint64_t version = 0;
    return SUCCEEDED(adapter.CheckInterfaceSupport(&version)) ? version : 0;
}

}  // namespace

bool isRemoteOrSoftware(uint32_t adapterFlags) {
    return (adapterFlags & (dxgi::AdapterFlagRemote | dxgi::AdapterFlagSoftware)) != 0;
}

std::optional<TakenAdapter> chooseAdapter(D3D12System& system, const dxgi::Factory& factory,
                                          const std::string& preferredName) {
    std::optional<TakenAdapter> taken;
    std::unique_ptr<dxgi::Adapter> adapter;
    // There is no adapter count to loop to. The increment sits in the loop header, so a skipped
    // adapter still moves the search on.
    for (uint32_t index = 0; SUCCEEDED(factory.EnumAdapters1(index, &adapter)); index++) {
        dxgi::AdapterDesc1 desc;
        // The description is read only once GetDesc1 has succeeded, and the flags are tested
        // before probe so that no device is created on an adapter that would be refused anyway.
        if (FAILED(adapter->GetDesc1(&desc)) || isRemoteOrSoftware(desc.flags)) {
            continue;
        }
        std::optional<Candidate> candidate = probe(system, *adapter);
        if (!candidate) {
            continue;
        }
        std::string name = utf16ToUtf8(desc.description);
        const bool preferred = name == preferredName;
        // On equal memory the earlier adapter stays. With 4, 8 and 8 GiB the second is taken and
        // the third passed over, while a preferred adapter with 2 GiB would still replace it.
        if (taken && desc.dedicatedVideoMemory <= taken->dedicatedVideoMemory && !preferred) {
            continue;
        }
        // Starting from an empty record releases the previous choice and keeps its fields from
        // lingering in the new one.
        taken = TakenAdapter{};
        taken->adapter = std::move(adapter);
        taken->device = std::move(candidate->device);
        taken->features = candidate->features;
        taken->name = std::move(name);
        taken->dedicatedVideoMemory = desc.dedicatedVideoMemory;
        taken->vendorId = desc.vendorId;
        // Goes through the taken record because the local adapter pointer was moved from above and
        // is now empty.
        taken->driverVersion = driverVersion(*taken->adapter);
        if (preferred) {
            break;
        }
    }
    return taken;
}

// Combines the probed answers with fixed values that are reported for every device, whatever the
// queries said.
RenderDeviceCapabilities deviceCapabilities(const AdapterFeatures& features, uint64_t dedicatedVideoMemory) {
    RenderDeviceCapabilities capabilities;
    capabilities.geometryShader = true;
    capabilities.raytracing = features.raytracing;
    capabilities.raytracingStateUpdate = features.raytracingStateUpdate;
    capabilities.sampleLocations = features.programmableSamplePositions;
    capabilities.resolveRegion = features.options2Answered;
    capabilities.programmableSamplePositions = features.programmableSamplePositions;
    capabilities.descriptorIndexing = true;
    capabilities.scalarBlockLayout = true;
    capabilities.bufferDeviceAddress = true;
    capabilities.samplerMirrorClampToEdge = true;
    capabilities.presentWait = true;
    capabilities.displayTiming = false;
    capabilities.maxTextureSize = 16384;
    // The comparison is strict: exactly 0x20000000 bytes, which is 512 MiB, does not count as
    // large.
    capabilities.largeDedicatedVideoMemory = dedicatedVideoMemory > LargeDedicatedVideoMemory;
    capabilities.uma = features.uma;
    // There is no separate query for upload heaps in video memory; the unified-memory answer
    // stands for both.
    capabilities.gpuUploadHeap = features.uma;
    capabilities.alwaysSupported = true;
    return capabilities;
}

}  // namespace vantle
