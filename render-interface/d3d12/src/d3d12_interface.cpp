/*
 * Builds the backend's entry object on a D3D12System and hands out devices made from it. The
 * constructor obtains the DXGI factory first, because the tearing query and the adapter list both
 * call it. Constructors cannot return a failure, so createD3D12Interface and createDevice each
 * test the member that a failed construction leaves null and answer null themselves.
 */
#include "d3d12_interface.h"

#include "adapter_choice.h"
#include "d3d12_device.h"
#include "vantle/common/native_failure.h"
#include "vantle/common/utf16.h"
#include "vantle/d3d12/d3d12_factory.h"

namespace vantle {

D3D12Interface::D3D12Interface(std::unique_ptr<D3D12System> system) : system_(std::move(system)) {
    HRESULT result = system_->createFactory(0, &factory);
    if (FAILED(result)) {
        reportFailedCall("CreateDXGIFactory2", hresultCode(result));
        // createD3D12Interface judges success by this pointer alone, so it must be null here
        // whatever the failed call wrote.
        factory.reset();
        return;
    }
    tearingSupported = queryTearing();
    capabilities.shaderFormat = RenderShaderFormat::DXIL;
    collectDeviceNames();
}

bool D3D12Interface::queryTearing() const {
    BOOL allowTearing = FALSE;
    HRESULT result =
        factory->CheckFeatureSupport(dxgi::FeaturePresentAllowTearing, &allowTearing, sizeof(allowTearing));
    // A failed query counts as no tearing support, so an older factory that does not know the
    // feature simply answers false.
    return SUCCEEDED(result) && allowTearing != FALSE;
}

// Enumeration ends at not-found; any other failure ends it as well, keeping the names so far.
void D3D12Interface::collectDeviceNames() {
    std::unique_ptr<dxgi::Adapter> adapter;
    for (uint32_t index = 0; SUCCEEDED(factory->EnumAdapters1(index, &adapter)); index++) {
        dxgi::AdapterDesc1 desc;
        // An unreadable description skips that adapter without ending the loop. Positions in
        // deviceNames can therefore differ from adapter indices: if adapter 0 is software, adapter
        // 1 becomes name 0.
        if (SUCCEEDED(adapter->GetDesc1(&desc)) && !isRemoteOrSoftware(desc.flags)) {
            deviceNames.push_back(utf16ToUtf8(desc.description));
        }
        // Empties the pointer before its address goes to the next EnumAdapters1 call.
        adapter.reset();
    }
}

std::unique_ptr<RenderDevice> D3D12Interface::createDevice(const std::string& preferredDeviceName) {
    auto device = std::make_unique<D3D12Device>(*this, preferredDeviceName);
    if (!device->device) {
        return nullptr;
    }
    return device;
}

const std::vector<std::string>& D3D12Interface::getDeviceNames() const {
    return deviceNames;
}

const RenderInterfaceCapabilities& D3D12Interface::getCapabilities() const {
    return capabilities;
}

std::unique_ptr<RenderInterface> createD3D12Interface(std::unique_ptr<D3D12System> system) {
    auto renderInterface = std::make_unique<D3D12Interface>(std::move(system));
    if (!renderInterface->factory) {
        return nullptr;
    }
    return renderInterface;
}

std::unique_ptr<RenderInterface> CreateD3D12Interface() {
    return createD3D12Interface(std::make_unique<D3D12System>());
}

std::string Utf16ToUtf8(std::u16string_view text) {
    return utf16ToUtf8(text);
}

std::u16string Utf8ToUtf16(std::string_view text) {
    return utf8ToUtf16(text);
}

}  // namespace vantle
