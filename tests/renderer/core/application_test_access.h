#pragma once
// The tests' seam onto what an Application owns: the objects setup builds (null before setup
// and after end) and the F1 action's inspectorCreated flag. The host reaches none of them; it
// drives the Application through its operations.
#include <memory>

#include "ulvo/application.h"

namespace Ulvo {

class ApplicationTestAccess {
public:
    explicit ApplicationTestAccess(Application& application) : application_(application) {}

    FileDialog* fileDialog() const {
        return application_.fileDialog_.get();
    }
    Interpreter* interpreter() const {
        return application_.interpreter_.get();
    }
    State* state() const {
        return application_.state_.get();
    }
    ApplicationWindow* appWindow() const {
        return application_.appWindow_.get();
    }
    vantle::RenderInterface* renderInterface() const {
        return application_.renderInterface_.get();
    }
    vantle::RenderDevice* device() const {
        return application_.device_.get();
    }
    vantle::RenderSwapChain* swapChain() const {
        return application_.swapChain_.get();
    }
    ShaderLibrary* shaderLibrary() const {
        return application_.shaderLibrary_.get();
    }
    RasterShaderCache* rasterShaderCache() const {
        return application_.rasterShaderCache_.get();
    }
    TextureCache* textureCache() const {
        return application_.textureCache_.get();
    }
    WorkloadQueue* workloadQueue() const {
        return application_.workloadQueue_.get();
    }
    PresentQueue* presentQueue() const {
        return application_.presentQueue_.get();
    }
    SharedResources* sharedResources() const {
        return application_.sharedResources_.get();
    }
    bool& inspectorCreated() const {
        return application_.inspectorCreated_;
    }

private:
    Application& application_;
};

}  // namespace Ulvo
