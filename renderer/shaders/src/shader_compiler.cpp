/*
 * Compiles shader text and links shader libraries through a replaceable backend, handing the
 * result back as a byte blob. Failures take two routes: a backend call that fails is printed to
 * stderr and leaves the output empty, while an operation that ran but reports failure makes
 * checkResult throw with the compiler's text. Callers therefore have to handle both an empty blob
 * and an exception. The platform backend is null here, so a default-constructed compiler holds
 * neither compiler nor utilities.
 */
#include "ulvo/shader_compiler.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

namespace Ulvo {

namespace {

// The code page that tells the compiler to detect the text's encoding.
constexpr uint32_t detectCodePage = 0;

// Going through uint32_t keeps a negative code at eight hex digits where long has 64 bits: -1
// prints as 0xFFFFFFFF rather than sixteen digits.
void printFailure(const char* call, ShaderCompilerCode code) {
    std::fprintf(stderr, "%s failed with error code 0x%lX.\n", call,
                 static_cast<unsigned long>(static_cast<uint32_t>(code)));
}

void printUnavailable() {
    std::fputs("The DirectX shader compiler is not available on this platform.\n", stderr);
}

bool contains(const std::wstring& text, const wchar_t* part) {
    return text.find(part) != std::wstring::npos;
}

// The arguments of one compile; empty for a format the compiler does not produce.
std::vector<std::wstring> compileArguments(const std::wstring& profile, vantle::RenderShaderFormat format) {
    // A supported format has at least this argument, which lets compile treat an empty list as the
    // mark of an unsupported one.
    std::vector<std::wstring> arguments = {L"-Qstrip_debug"};
    switch (format) {
        case vantle::RenderShaderFormat::DXIL:
            arguments.push_back(L"-Qstrip_reflect");
            break;
        case vantle::RenderShaderFormat::SPIRV:
            arguments.push_back(L"-spirv");
            arguments.push_back(L"-fvk-use-dx-layout");
            // The profile is matched by substring: "vs_6_0" gets the Y flip, since Vulkan's clip
            // space has Y pointing the other way from Direct3D's, "lib_6_3" gets the ray tracing
            // options, and "ps_6_0" gets neither.
            if (contains(profile, L"vs")) {
                arguments.push_back(L"-fvk-invert-y");
            } else if (contains(profile, L"lib")) {
                arguments.push_back(L"-fspv-target-env=vulkan1.1spirv1.4");
                arguments.push_back(L"-fspv-extension=SPV_KHR_ray_tracing");
            }
            break;
        default:
            return {};
    }
    return arguments;
}

// The operation's output once checkResult let it through; empty when it cannot be had.
ShaderBlob checkedOutput(ShaderCompilerBackend::OperationResult& result) {
    // Throws for a failed operation, so the output is fetched only from one that succeeded.
    ShaderCompiler::checkResult(result);
    ShaderBlob output;
    const ShaderCompilerCode code = result.getResult(output);
    if (failedCode(code)) {
        printFailure("GetResult", code);
        return {};
    }
    return output;
}

}  // namespace

// The blob only refers to the caller's memory, which must stay alive and unchanged for as long as
// the blob or a copy of it is used.
ShaderBlob ShaderBlob::pinned(const void* data, size_t size) {
    ShaderBlob blob;
    blob.bytes_ = {static_cast<const uint8_t*>(data), size};
    return blob;
}

ShaderBlob ShaderBlob::owning(std::vector<uint8_t> bytes) {
    ShaderBlob blob;
    blob.owned_ = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    // The view has to be taken from the shared vector after the move. Copies of the blob share
    // that vector, so their views stay valid until the last copy is gone.
    blob.bytes_ = *blob.owned_;
    return blob;
}

std::unique_ptr<ShaderCompilerBackend> createPlatformShaderCompilerBackend() {
    // The DirectX shader compiler is a Windows library; nothing stands in for it here.
    return nullptr;
}

ShaderCompiler::ShaderCompiler() : ShaderCompiler(createPlatformShaderCompilerBackend()) {}

ShaderCompiler::ShaderCompiler(std::unique_ptr<ShaderCompilerBackend> compilerBackend)
    : backend(std::move(compilerBackend)) {
    if (backend == nullptr) {
        return;
    }
    // A failure here returns before the utilities are created, leaving both pointers null. The
    // backend itself is kept, and link needs nothing else, so it can still be tried.
    ShaderCompilerCode code = backend->createCompiler(dxcCompiler);
    if (failedCode(code)) {
        printFailure("DxcCreateInstance(DxcCompiler)", code);
        dxcCompiler.reset();
        return;
    }
    code = backend->createUtils(dxcUtils);
    if (failedCode(code)) {
        printFailure("DxcCreateInstance(DxcUtils)", code);
        dxcUtils.reset();
    }
}

// Releases what the backend created while the backend still exists, since members are destroyed
// only after this body has run.
ShaderCompiler::~ShaderCompiler() {
    dxcUtils.reset();
    dxcCompiler.reset();
}

void ShaderCompiler::compile(std::string_view text, const std::wstring& entryPoint, const std::wstring& profile,
                             vantle::RenderShaderFormat format, ShaderBlob& output) {
    // Cleared first, so that an early return or an exception never leaves the result of a previous
    // compile in place.
    output = {};
    if (!available()) {
        printUnavailable();
        return;
    }
    ShaderBlob source;
    const ShaderCompilerCode wrapCode =
        dxcUtils->createBlobFromPinned(text.data(), text.size(), detectCodePage, source);
    if (failedCode(wrapCode)) {
        printFailure("CreateBlobFromPinned", wrapCode);
        return;
    }
    const std::vector<std::wstring> arguments = compileArguments(profile, format);
    if (arguments.empty()) {
        return;
    }
    std::unique_ptr<ShaderCompilerBackend::OperationResult> result;
    const ShaderCompilerCode code = dxcCompiler->compile(source, L"", entryPoint, profile, arguments, result);
    // A call that reports success but yields no result also counts as a failure; the message then
    // shows code 0x0.
    if (failedCode(code) || result == nullptr) {
        printFailure("Compile", code);
        return;
    }
    output = checkedOutput(*result);
}

// Both arrays must hold at least count entries, with libraryNames[i] naming libraries[i]. The
// first library that cannot be registered abandons the link and leaves the output empty.
void ShaderCompiler::link(const std::wstring& entryPoint, const std::wstring& profile, const ShaderBlob* libraries,
                          const std::wstring* libraryNames, uint32_t count, ShaderBlob& output) {
    output = {};
    if (backend == nullptr) {
        printUnavailable();
        return;
    }
    std::unique_ptr<ShaderCompilerBackend::Linker> linker;
    const ShaderCompilerCode createCode = backend->createLinker(linker);
    if (failedCode(createCode) || linker == nullptr) {
        printFailure("DxcCreateInstance(DxcLinker)", createCode);
        return;
    }
    std::vector<std::wstring> names;
    for (uint32_t i = 0; i < count; i++) {
        const ShaderCompilerCode code = linker->registerLibrary(libraryNames[i], libraries[i]);
        if (failedCode(code)) {
            printFailure("RegisterLibrary", code);
            return;
        }
        names.push_back(libraryNames[i]);
    }
    std::unique_ptr<ShaderCompilerBackend::OperationResult> result;
    const ShaderCompilerCode code = linker->link(entryPoint, profile, names, {}, result);
    if (failedCode(code) || result == nullptr) {
        printFailure("Link", code);
        return;
    }
    output = checkedOutput(*result);
}

// Returns quietly only when the status could be read and is itself a success. Otherwise it throws,
// with the compiler's messages if they can be fetched and a general text if not.
void ShaderCompiler::checkResult(ShaderCompilerBackend::OperationResult& result) {
    ShaderCompilerCode status = 0;
    const ShaderCompilerCode code = result.getStatus(status);
    if (!failedCode(code) && !failedCode(status)) {
        return;
    }
    std::string errors;
    if (failedCode(result.getErrorBuffer(errors))) {
        throw std::runtime_error("Failed to get shader compiler error");
    }
    // The buffer is copied up to its first zero, as a zero-terminated text.
    throw std::runtime_error("Shader compilation error: " + std::string(errors.c_str()));
}

}  // namespace Ulvo
