/*
 * Puts synthetic adapters and chosen failures in front of the real D3D12System, which still does
 * the work wherever a test sets nothing. When a test lists adapters, createFactory wraps the
 * machine's factory, and enumeration then hands out adapters with a test description over the
 * machine's first adapter. createDevice recognises those adapters, records their names and stores
 * the shader-model answer under the new device, where checkFeatureSupport finds it. The log of
 * described adapters is shared by the system, its factories and their adapters, so it can be read
 * after they are gone.
 */
#include "d3d12_test_system.h"

#include "vantle/common/utf16.h"

namespace vantle::testing {
namespace {

class TestAdapter final : public dxgi::Adapter {
public:
    // Shares the instance and physical device of the machine's adapter but keeps its own copy of
    // the synthetic data, so it does not depend on the factory's list.
    TestAdapter(const dxgi::Adapter& machineAdapter, const SyntheticAdapter& synthetic,
                std::shared_ptr<std::vector<std::string>> described)
        : dxgi::Adapter(machineAdapter.instance(), machineAdapter.physicalDevice()),
          synthetic_(synthetic),
          described_(std::move(described)) {}

    HRESULT GetDesc1(dxgi::AdapterDesc1* desc) const override {
        // Each read adds an entry, so reading one adapter twice shows its name twice.
        described_->push_back(utf16ToUtf8(synthetic_.name));
        *desc = {};
        desc->description = synthetic_.name;
        desc->vendorId = synthetic_.vendorId;
        desc->dedicatedVideoMemory = synthetic_.dedicatedVideoMemory;
        desc->flags = synthetic_.flags;
        return S_OK;
    }

    const SyntheticAdapter& synthetic() const {
        return synthetic_;
    }

private:
    SyntheticAdapter synthetic_;
    std::shared_ptr<std::vector<std::string>> described_;
};

class TestFactory final : public dxgi::Factory {
public:
    // The base class is initialised first, so the instance is taken from the machine's factory
    // before the pointer is moved into the member.
    TestFactory(std::unique_ptr<dxgi::Factory> machineFactory, std::vector<SyntheticAdapter> adapters,
                std::shared_ptr<std::vector<std::string>> described)
        : dxgi::Factory(takeInstanceReference(*machineFactory)),
          machineFactory_(std::move(machineFactory)),
          adapters_(std::move(adapters)),
          described_(std::move(described)) {}

    // The index selects the synthetic entry only; the machine is always asked for adapter 0. With
    // two entries, 0 and 1 both stand on that adapter and 2 answers DXGIErrorNotFound, which ends
    // an enumeration. An entry with a failing answer hands out nothing, but later indices still
    // work.
    HRESULT EnumAdapters1(uint32_t index, std::unique_ptr<dxgi::Adapter>* adapter) const override {
        if (index >= adapters_.size()) {
            return DXGIErrorNotFound;
        }
        if (FAILED(adapters_[index].enumerationAnswer)) {
            return adapters_[index].enumerationAnswer;
        }
        std::unique_ptr<dxgi::Adapter> machineAdapter;
        HRESULT result = machineFactory_->EnumAdapters1(0, &machineAdapter);
        if (FAILED(result)) {
            return result;
        }
        *adapter = std::make_unique<TestAdapter>(*machineAdapter, adapters_[index], described_);
        return S_OK;
    }

private:
    // This factory and the wrapped one both hold the instance, so the base class gets a reference
    // of its own.
    static vkd3d_instance* takeInstanceReference(const dxgi::Factory& factory) {
        vkd3d_instance_incref(factory.instance());
        return factory.instance();
    }

    std::unique_ptr<dxgi::Factory> machineFactory_;
    std::vector<SyntheticAdapter> adapters_;
    std::shared_ptr<std::vector<std::string>> described_;
};

}  // namespace

HRESULT TestD3D12System::createFactory(uint32_t flags, std::unique_ptr<dxgi::Factory>* factory) {
    if (FAILED(factoryFailure)) {
        return factoryFailure;
    }
    HRESULT result = D3D12System::createFactory(flags, factory);
    // The adapter list is copied into the factory below, so changes a test makes later affect only
    // factories created afterwards.
    if (FAILED(result) || adapters.empty()) {
        return result;
    }
    *factory = std::make_unique<TestFactory>(std::move(*factory), adapters, describedAdapters);
    return S_OK;
}

HRESULT TestD3D12System::createDevice(dxgi::Adapter& adapter, D3D_FEATURE_LEVEL minimumFeatureLevel,
                                      ComPtr<ID3D12Device>* device) {
    HRESULT result = D3D12System::createDevice(adapter, minimumFeatureLevel, device);
    // The cast gives null for the machine's own adapters, which are therefore not recorded. For a
    // test adapter the name is recorded even if creation failed, but an answer needs a device
    // pointer as its key and is stored only on success.
    if (auto* testAdapter = dynamic_cast<TestAdapter*>(&adapter)) {
        devicesCreated.push_back(utf16ToUtf8(testAdapter->synthetic().name));
        if (SUCCEEDED(result)) {
            shaderModelAnswers_[device->get()] = testAdapter->synthetic().shaderModelAnswer;
        }
    }
    return result;
}

HRESULT TestD3D12System::checkFeatureSupport(ID3D12Device& device, D3D12_FEATURE feature, void* data, UINT dataSize) {
    auto answer = shaderModelAnswers_.find(&device);
    // Only a failing answer replaces the query. With S_OK the real call has to run, because it
    // fills in `data`.
    if (feature == D3D12_FEATURE_SHADER_MODEL && answer != shaderModelAnswers_.end() && FAILED(answer->second)) {
        return answer->second;
    }
    return D3D12System::checkFeatureSupport(device, feature, data, dataSize);
}

HRESULT TestD3D12System::createAllocator(const D3D12MA::ALLOCATOR_DESC& desc,
                                         std::unique_ptr<D3D12MA::Allocator>* allocator) {
    return FAILED(allocatorFailure) ? allocatorFailure : D3D12System::createAllocator(desc, allocator);
}

HRESULT TestD3D12System::createDescriptorHeap(ID3D12Device& device, const D3D12_DESCRIPTOR_HEAP_DESC& desc,
                                              ComPtr<ID3D12DescriptorHeap>* heap) {
    auto failure = heapFailures.find(desc.Type);
    // Being in the map is what counts, not the value: an entry of S_OK would report success
    // without creating a heap.
    if (failure != heapFailures.end()) {
        return failure->second;
    }
    return D3D12System::createDescriptorHeap(device, desc, heap);
}

HRESULT TestD3D12System::createQueryHeap(ID3D12Device& device, const D3D12_QUERY_HEAP_DESC& desc,
                                         ComPtr<ID3D12QueryHeap>* heap) {
    if (FAILED(queryHeapFailure)) {
        return queryHeapFailure;
    }
    return D3D12System::createQueryHeap(device, desc, heap);
}

}  // namespace vantle::testing
