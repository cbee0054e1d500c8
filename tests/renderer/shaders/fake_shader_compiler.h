#pragma once
// A stand-in for the DirectX shader compiler library: every call is noted, and each step's
// result code, the compile or link status and the compiler's messages are chosen by the test.
// The output of a successful compile or link is the bytes "<entry point>:<profile>".
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ulvo/shader_compiler.h"

namespace renderer_shaders_tests {

struct FakeCompilerSettings {
    Ulvo::ShaderCompilerCode createCompiler = 0;
    Ulvo::ShaderCompilerCode createUtils = 0;
    Ulvo::ShaderCompilerCode createLinker = 0;
    Ulvo::ShaderCompilerCode createBlob = 0;
    // The status of compile and link operations, and what their error buffer gives.
    Ulvo::ShaderCompilerCode operationStatus = 0;
    Ulvo::ShaderCompilerCode getErrorBuffer = 0;
    std::string errors;
    // RegisterLibrary fails with this code for the library of this position (counting from 0).
    int failingLibrary = -1;
    Ulvo::ShaderCompilerCode registerFailure = 0;
};

// One compile or link as the library got it.
struct FakeCompilerCall {
    std::string operation;             // "compile", "link", "registerLibrary", "createLinker", "createBlobFromPinned"
    const void* sourceData = nullptr;  // the bytes the call was given (no longer readable after it)
    size_t sourceSize = 0;
    std::string sourceText;  // compile: a copy of the source
    std::wstring entryPoint;
    std::wstring profile;
    std::vector<std::wstring> arguments;  // compile: the arguments; link: the library names
};

class FakeCompilerLog {
public:
    void add(FakeCompilerCall call);
    std::vector<FakeCompilerCall> calls() const;
    std::vector<FakeCompilerCall> callsOf(const std::string& operation) const;

private:
    mutable std::mutex mutex_;
    std::vector<FakeCompilerCall> calls_;
};

std::unique_ptr<Ulvo::ShaderCompilerBackend> createFakeCompilerBackend(std::shared_ptr<FakeCompilerLog> log,
                                                                       FakeCompilerSettings settings = {});

}  // namespace renderer_shaders_tests
