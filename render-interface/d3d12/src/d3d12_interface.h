#pragma once
// The backend's RenderInterface: the DXGI factory, the tearing answer and the names of the
// adapters that are neither remote nor software, gathered when it is created.
#include <memory>
#include <string>
#include <vector>

#include "d3d12_system.h"
#include "vantle/render_interface.h"

namespace vantle {

class D3D12Interface final : public RenderInterface {
public:
    // Creates the factory through `system`; on failure prints the call's line and leaves the
    // factory null (CreateD3D12Interface then answers null).
    explicit D3D12Interface(std::unique_ptr<D3D12System> system);

    std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName) override;
    const std::vector<std::string>& getDeviceNames() const override;
    const RenderInterfaceCapabilities& getCapabilities() const override;

    D3D12System& system() const {
        return *system_;
    }

    std::unique_ptr<dxgi::Factory> factory;
    RenderInterfaceCapabilities capabilities;
    std::vector<std::string> deviceNames;
    bool tearingSupported = false;

private:
    bool queryTearing() const;
    void collectDeviceNames();

    std::unique_ptr<D3D12System> system_;
};

// The interface on the given system, or null when its factory failed.
std::unique_ptr<RenderInterface> createD3D12Interface(std::unique_ptr<D3D12System> system);

}  // namespace vantle
