/*
 * Plays the shader compiler library for tests without compiling anything.
 * createFakeCompilerBackend hands out a FakeBackend, whose create methods make the compiler, utils
 * and linker; a compile or link then hands out a FakeResult, which the caller asks for status,
 * messages and output. The backend owns one copy of the settings, and the objects made from it,
 * down to the results, refer to that copy, so the backend must outlive them. The log is shared
 * instead and can be read after the backend is gone. Negative codes count as failures.
 */
#include "fake_shader_compiler.h"

#include <utility>

namespace renderer_shaders_tests {

namespace {

using Ulvo::ShaderBlob;
using Ulvo::ShaderCompilerBackend;
using Ulvo::ShaderCompilerCode;

class FakeResult final : public ShaderCompilerBackend::OperationResult {
public:
    FakeResult(const FakeCompilerSettings& settings, std::string output)
        : settings_(settings), output_(std::move(output)) {}

    // The return value says only that the query worked; the outcome of the compile or link travels
    // in status.
    ShaderCompilerCode getStatus(ShaderCompilerCode& status) override {
        status = settings_.operationStatus;
        return 0;
    }
    // errors is assigned before the code is returned, so it changes even when getErrorBuffer is
    // set to a failing code.
    ShaderCompilerCode getErrorBuffer(std::string& errors) override {
        errors = settings_.errors;
        return settings_.getErrorBuffer;
    }
    // Does not look at operationStatus: bytes come back after a failed operation too, so callers
    // must rely on getStatus to tell.
    ShaderCompilerCode getResult(ShaderBlob& result) override {
        result = ShaderBlob::owning({output_.begin(), output_.end()});
        return 0;
    }

private:
    const FakeCompilerSettings& settings_;
    std::string output_;
};

// Cuts each wide character down to one char, so only ASCII text is sure to come through unchanged.
std::string narrow(const std::wstring& text) {
    return {text.begin(), text.end()};
}

// For example, entry point "main" and profile "cs_6_0" give the output "main:cs_6_0".
std::unique_ptr<FakeResult> resultFor(const FakeCompilerSettings& settings, const std::wstring& entryPoint,
                                      const std::wstring& profile) {
    return std::make_unique<FakeResult>(settings, narrow(entryPoint) + ":" + narrow(profile));
}

class FakeCompiler final : public ShaderCompilerBackend::Compiler {
public:
    FakeCompiler(std::shared_ptr<FakeCompilerLog> log, const FakeCompilerSettings& settings)
        : log_(std::move(log)), settings_(settings) {}

    // The call itself succeeds whatever the settings say; a configured compile failure shows only
    // in the result's getStatus. The unnamed parameter does not reach the log.
    ShaderCompilerCode compile(const ShaderBlob& source, const std::wstring&, const std::wstring& entryPoint,
                               const std::wstring& profile, const std::vector<std::wstring>& arguments,
                               std::unique_ptr<ShaderCompilerBackend::OperationResult>& result) override {
        // Copied during the call, because the logged pointer is good only for comparing addresses
        // afterwards.
        const std::string text(source.bytes().begin(), source.bytes().end());
        log_->add({"compile", source.bytes().data(), source.bytes().size(), text, entryPoint, profile, arguments});
        result = resultFor(settings_, entryPoint, profile);
        return 0;
    }

private:
    std::shared_ptr<FakeCompilerLog> log_;
    const FakeCompilerSettings& settings_;
};

class FakeUtils final : public ShaderCompilerBackend::Utils {
public:
    FakeUtils(std::shared_ptr<FakeCompilerLog> log, const FakeCompilerSettings& settings)
        : log_(std::move(log)), settings_(settings) {}

    ShaderCompilerCode createBlobFromPinned(const void* data, size_t size, uint32_t, ShaderBlob& blob) override {
        // Logged ahead of the failure check, so a refused blob still appears among the calls.
        log_->add({"createBlobFromPinned", data, size, {}, {}, {}, {}});
        // A negative code leaves blob untouched. A positive one counts as success and comes back
        // as 0.
        if (settings_.createBlob < 0) {
            return settings_.createBlob;
        }
        blob = ShaderBlob::pinned(data, size);
        return 0;
    }

private:
    std::shared_ptr<FakeCompilerLog> log_;
    const FakeCompilerSettings& settings_;
};

class FakeLinker final : public ShaderCompilerBackend::Linker {
public:
    FakeLinker(std::shared_ptr<FakeCompilerLog> log, const FakeCompilerSettings& settings)
        : log_(std::move(log)), settings_(settings) {}

    ShaderCompilerCode registerLibrary(const std::wstring& name, const ShaderBlob& library) override {
        log_->add({"registerLibrary", library.bytes().data(), library.bytes().size(), {}, {}, {}, {name}});
        // The counter moves on with each call, failed or not, and starts at 0 for each linker.
        // With failingLibrary = 1 the first call compares 0 and succeeds, and the second compares
        // 1 and returns registerFailure. The default of -1 matches no position.
        return registered_++ == settings_.failingLibrary ? settings_.registerFailure : 0;
    }

    // The names are logged but not checked against the registered libraries. As with compile, a
    // configured failure is reported through the result.
    ShaderCompilerCode link(const std::wstring& entryPoint, const std::wstring& profile,
                            const std::vector<std::wstring>& libraryNames, const std::vector<std::wstring>&,
                            std::unique_ptr<ShaderCompilerBackend::OperationResult>& result) override {
        log_->add({"link", nullptr, 0, {}, entryPoint, profile, libraryNames});
        result = resultFor(settings_, entryPoint, profile);
        return 0;
    }

private:
    std::shared_ptr<FakeCompilerLog> log_;
    const FakeCompilerSettings& settings_;
    int registered_ = 0;
};

class FakeBackend final : public ShaderCompilerBackend {
public:
    FakeBackend(std::shared_ptr<FakeCompilerLog> log, FakeCompilerSettings settings)
        : log_(std::move(log)), settings_(std::move(settings)) {}

    // On a negative code the caller's pointer stays as it was. This call and createUtils leave no
    // log entry, unlike createLinker.
    ShaderCompilerCode createCompiler(std::unique_ptr<Compiler>& compiler) override {
        if (settings_.createCompiler >= 0) {
            compiler = std::make_unique<FakeCompiler>(log_, settings_);
        }
        return settings_.createCompiler;
    }
    ShaderCompilerCode createUtils(std::unique_ptr<Utils>& utils) override {
        if (settings_.createUtils >= 0) {
            utils = std::make_unique<FakeUtils>(log_, settings_);
        }
        return settings_.createUtils;
    }
    ShaderCompilerCode createLinker(std::unique_ptr<Linker>& linker) override {
        // Noted even when creation is refused, so a test can tell whether a linker was asked for
        // at all.
        log_->add({"createLinker", nullptr, 0, {}, {}, {}, {}});
        if (settings_.createLinker >= 0) {
            linker = std::make_unique<FakeLinker>(log_, settings_);
        }
        return settings_.createLinker;
    }

private:
    std::shared_ptr<FakeCompilerLog> log_;
    const FakeCompilerSettings settings_;
};

}  // namespace

// The lock lets several threads share one log; entries stand in the order in which the threads got
// it.
void FakeCompilerLog::add(FakeCompilerCall call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
}

// The copy is made under the lock, so a caller can walk through it while other threads keep
// adding.
std::vector<FakeCompilerCall> FakeCompilerLog::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

// Takes no lock here: calls() does, and a thread must not lock a std::mutex it already holds.
std::vector<FakeCompilerCall> FakeCompilerLog::callsOf(const std::string& operation) const {
    std::vector<FakeCompilerCall> matching;
    for (FakeCompilerCall& call : calls()) {
        if (call.operation == operation) {
            // Moves out of the temporary copy that calls() returned, so the log keeps its entries.
            matching.push_back(std::move(call));
        }
    }
    return matching;
}

std::unique_ptr<Ulvo::ShaderCompilerBackend> createFakeCompilerBackend(std::shared_ptr<FakeCompilerLog> log,
                                                                       FakeCompilerSettings settings) {
    return std::make_unique<FakeBackend>(std::move(log), std::move(settings));
}

}  // namespace renderer_shaders_tests
