#pragma once
// A buffer that is only there: layouts that ask whether a reference names a buffer (an index
// buffer, say) and take its address from elsewhere are given one of these.
#include <memory>
#include <string>

#include "vantle/render_interface.h"

namespace render_interface_tests {

class PresentBuffer final : public vantle::RenderBuffer {
public:
    void* map(uint32_t, const vantle::RenderRange*) override {
        return nullptr;
    }
    void unmap(uint32_t, const vantle::RenderRange*) override {}
    std::unique_ptr<vantle::RenderBufferFormattedView> createBufferFormattedView(vantle::RenderFormat) override {
        return nullptr;
    }
    void setName(const std::string&) override {}
    uint64_t getDeviceAddress() const override {
        return 0;
    }
};

}  // namespace render_interface_tests
