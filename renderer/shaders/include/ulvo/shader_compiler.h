#pragma once
// The renderer's thin wrapper around the DirectX shader compiler: compiles the generated HLSL of
// specialised raster shaders into libraries and links them with the raster libraries into
// vertex and pixel shaders.
//
// The compiler library is reached through ShaderCompilerBackend, which mirrors the library's
// objects (its compiler, utilities and per-call linkers, the blobs and operation results they
// exchange). No such library exists on this platform: the platform's backend is absent, the
// wrapper then creates nothing, and compile and link print one line saying so and give no
// output. Only the Direct3D 12 road of the raster shaders calls them; the Vulkan road
// specialises SPIR-V itself.
//
// Threads: one wrapper serves every shader compiler thread at once. compile uses the shared
// compiler and utilities without a lock (the library allows it); link makes its own linker for
// each call; blobs and results belong to the call.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantle/render_enums.h"

namespace Ulvo {

// A result code of the compiler library: negative codes are failures; messages print the code
// as its unsigned 32 bits.
using ShaderCompilerCode = int32_t;

inline bool failedCode(ShaderCompilerCode code) {
    return code < 0;
}

// Bytes the compiler reads or produced: a view of the caller's bytes, which must outlive the
// blob (pinned), or bytes of its own, shared by its copies. An empty blob stands for "no output".
class ShaderBlob {
public:
    ShaderBlob() = default;
    static ShaderBlob pinned(const void* data, size_t size);
    static ShaderBlob owning(std::vector<uint8_t> bytes);

    std::span<const uint8_t> bytes() const {
        return bytes_;
    }
    bool empty() const {
        return bytes_.empty();
    }

private:
    std::shared_ptr<const std::vector<uint8_t>> owned_;
    std::span<const uint8_t> bytes_;
};

class ShaderCompilerBackend {
public:
    // The outcome of one compile or link.
    class OperationResult {
    public:
        virtual ~OperationResult() = default;
        virtual ShaderCompilerCode getStatus(ShaderCompilerCode& status) = 0;
        // The compiler's messages as text.
        virtual ShaderCompilerCode getErrorBuffer(std::string& errors) = 0;
        virtual ShaderCompilerCode getResult(ShaderBlob& result) = 0;
    };

    class Compiler {
    public:
        virtual ~Compiler() = default;
        // No defines, no include handler. `result` is set whenever the call succeeds, also when
        // the compile itself failed (its status says so).
        virtual ShaderCompilerCode compile(const ShaderBlob& source, const std::wstring& sourceName,
                                           const std::wstring& entryPoint, const std::wstring& profile,
                                           const std::vector<std::wstring>& arguments,
                                           std::unique_ptr<OperationResult>& result) = 0;
    };

    class Utils {
    public:
        virtual ~Utils() = default;
        // Wraps `size` bytes at `data` without copying them.
        virtual ShaderCompilerCode createBlobFromPinned(const void* data, size_t size, uint32_t codePage,
                                                        ShaderBlob& blob) = 0;
    };

    class Linker {
    public:
        virtual ~Linker() = default;
        virtual ShaderCompilerCode registerLibrary(const std::wstring& name, const ShaderBlob& library) = 0;
        virtual ShaderCompilerCode link(const std::wstring& entryPoint, const std::wstring& profile,
                                        const std::vector<std::wstring>& libraryNames,
                                        const std::vector<std::wstring>& arguments,
                                        std::unique_ptr<OperationResult>& result) = 0;
    };

    virtual ~ShaderCompilerBackend() = default;
    // The library's instance factory, one call per object.
    virtual ShaderCompilerCode createCompiler(std::unique_ptr<Compiler>& compiler) = 0;
    virtual ShaderCompilerCode createUtils(std::unique_ptr<Utils>& utils) = 0;
    virtual ShaderCompilerCode createLinker(std::unique_ptr<Linker>& linker) = 0;
};

// The compiler library of this platform: none (null).
std::unique_ptr<ShaderCompilerBackend> createPlatformShaderCompilerBackend();

class ShaderCompiler {
public:
    // Uses the platform's compiler library.
    ShaderCompiler();
    // Creates the compiler, then the utilities; a failure prints
    // "DxcCreateInstance(DxcCompiler) failed with error code 0x....\n" (the utilities are then
    // not created either) or the same line for DxcUtils. A null backend creates nothing and
    // prints nothing.
    explicit ShaderCompiler(std::unique_ptr<ShaderCompilerBackend> backend);
    ShaderCompiler(const ShaderCompiler&) = delete;
    ShaderCompiler& operator=(const ShaderCompiler&) = delete;
    ~ShaderCompiler();

    // True when the compiler and the utilities exist.
    bool available() const {
        return dxcCompiler != nullptr && dxcUtils != nullptr;
    }

    // Compiles `text` for the entry point and profile with the arguments of the format: always
    // "-Qstrip_debug"; DXIL adds "-Qstrip_reflect"; SPIR-V adds "-spirv", "-fvk-use-dx-layout"
    // and, for a profile containing "vs", "-fvk-invert-y", or else for one containing "lib",
    // "-fspv-target-env=vulkan1.1spirv1.4" and "-fspv-extension=SPV_KHR_ray_tracing". Any
    // other format compiles nothing. A compile that fails raises (checkResult); a text that
    // cannot be wrapped, or no compiler, prints one line. `output` is empty unless it worked.
    void compile(std::string_view text, const std::wstring& entryPoint, const std::wstring& profile,
                 vantle::RenderShaderFormat format, ShaderBlob& output);

    // Links the entry point for the profile from `count` libraries registered under their names
    // in order, with a linker made for this call. A linker that cannot be made, or a library
    // that cannot be registered (the first failure, after which nothing is linked), prints one
    // line; a link that fails raises (checkResult). `output` is empty unless it worked.
    void link(const std::wstring& entryPoint, const std::wstring& profile, const ShaderBlob* libraries,
              const std::wstring* libraryNames, uint32_t count, ShaderBlob& output);

    // Raises std::runtime_error when the operation's status is a failure:
    // "Shader compilation error: " and the compiler's messages, or
    // "Failed to get shader compiler error" when those cannot be had.
    static void checkResult(ShaderCompilerBackend::OperationResult& result);

private:
    std::unique_ptr<ShaderCompilerBackend> backend;
    std::unique_ptr<ShaderCompilerBackend::Compiler> dxcCompiler;
    std::unique_ptr<ShaderCompilerBackend::Utils> dxcUtils;
};

}  // namespace Ulvo
