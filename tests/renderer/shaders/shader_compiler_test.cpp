// The DirectX shader compiler wrapper over a stand-in library: the arguments of each profile and
// format, the wrapped source, the result check and its texts, a linker per call and the
// registration failure, the instance failures, and this platform's absent library.
#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_shader_compiler.h"
#include "ulvo/shader_compiler.h"

namespace renderer_shaders_tests {
namespace shader_compiler_test {
namespace {

using vantle::RenderShaderFormat;
using Args = std::vector<std::wstring>;

// One row of the argument table: what compile is called with, and the exact argument list the
// library must then receive. The list is compared element by element, so order counts as well as
// content.
struct ArgumentsCase {
    const char* name;
    const wchar_t* profile;
    RenderShaderFormat format;
    Args arguments;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type it prints. Without it a failing case is shown as raw bytes.
void PrintTo(const ArgumentsCase& c, std::ostream* out) {
    *out << c.name;
}

class CompileArguments : public ::testing::TestWithParam<ArgumentsCase> {};

// The profile and format choose the arguments; the text is handed over without a copy.
TEST_P(CompileArguments, FollowTheProfileAndFormat) {
    // The test keeps its own reference to the log that the backend is given, so the recorded calls
    // can be read back after the compiler has run.
    auto log = std::make_shared<FakeCompilerLog>();
    Ulvo::ShaderCompiler compiler(createFakeCompilerBackend(log));
    // Held in a named variable because its address is compared with the recorded pointer further
    // down.
    const std::string text = "float4 main() : SV_Target { return 0; }";
    Ulvo::ShaderBlob output;
    compiler.compile(text, L"PSMain", GetParam().profile, GetParam().format, output);

    const std::vector<FakeCompilerCall> compiles = log->callsOf("compile");
    // Fatal on purpose: the lines below index element 0, which would be out of range if nothing
    // had been recorded.
    ASSERT_EQ(compiles.size(), 1u);
    EXPECT_EQ(compiles[0].arguments, GetParam().arguments);
    EXPECT_EQ(compiles[0].entryPoint, L"PSMain");
    EXPECT_EQ(compiles[0].profile, GetParam().profile);
    // Compares addresses, not contents. A copy of the text would have equal characters but a
    // different pointer, and would fail here.
    EXPECT_EQ(compiles[0].sourceData, text.data());
    EXPECT_EQ(compiles[0].sourceSize, text.size());
    // The expected output is the entry point, a colon and the profile, so L"vs_6_3" gives
    // "PSMain:vs_6_3". The iterator pair narrows the wide profile one character at a time, which
    // suffices because the profiles in the table are plain ASCII.
    const std::string expected =
        "PSMain:" + std::string(GetParam().profile, GetParam().profile + wcslen(GetParam().profile));
    EXPECT_EQ(std::string(output.bytes().begin(), output.bytes().end()), expected);
}

// The SPIR-V rows share their first three arguments and differ after them: the vertex profile adds
// the Y inversion, the library profile adds the target environment and the ray tracing extension,
// and the pixel profile adds nothing. The two DXIL rows expect the same list for different
// profiles, so there the profile must have no effect.
INSTANTIATE_TEST_SUITE_P(
    Profiles, CompileArguments,
    ::testing::Values(
        ArgumentsCase{"VertexSpirv",
                      L"vs_6_3",
                      RenderShaderFormat::SPIRV,
                      {L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout", L"-fvk-invert-y"}},
        ArgumentsCase{"LibrarySpirv",
                      L"lib_6_3",
                      RenderShaderFormat::SPIRV,
                      {L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout", L"-fspv-target-env=vulkan1.1spirv1.4",
                       L"-fspv-extension=SPV_KHR_ray_tracing"}},
        ArgumentsCase{
            "PixelSpirv", L"ps_6_3", RenderShaderFormat::SPIRV, {L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout"}},
        ArgumentsCase{"LibraryDxil", L"lib_6_3", RenderShaderFormat::DXIL, {L"-Qstrip_debug", L"-Qstrip_reflect"}},
        ArgumentsCase{"VertexDxil", L"vs_6_3", RenderShaderFormat::DXIL, {L"-Qstrip_debug", L"-Qstrip_reflect"}}),
    [](const ::testing::TestParamInfo<ArgumentsCase>& info) {
        // The returned text becomes the last part of the test's name, as in
        // Profiles/CompileArguments.FollowTheProfileAndFormat/VertexSpirv. GoogleTest requires it
        // to be unique within the suite and free of spaces and punctuation.
        return std::string(info.param.name);
    });

TEST(ShaderCompiler, AnUnknownFormatCompilesNothing) {
    auto log = std::make_shared<FakeCompilerLog>();
    Ulvo::ShaderCompiler compiler(createFakeCompilerBackend(log));
    // Starts with three bytes so that the final emptiness check proves compile cleared the blob;
    // one that began empty would pass even if compile had left it alone.
    Ulvo::ShaderBlob output = Ulvo::ShaderBlob::owning({1, 2, 3});
    compiler.compile("text", L"VSMain", L"vs_6_3", RenderShaderFormat::UNKNOWN, output);
    EXPECT_TRUE(log->callsOf("compile").empty());
    EXPECT_TRUE(output.empty());
}

// One failing setup of the library and the exact exception text it must lead to. The same text is
// expected from compile and from link.
struct FailureCase {
    const char* name;
    FakeCompilerSettings settings;
    const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class FailedOperations : public ::testing::TestWithParam<FailureCase> {};

// A compile or link whose status is a failure raises with the compiler's messages (up to the
// first zero, as a zero-terminated text), or with the fixed text when they cannot be had.
TEST_P(FailedOperations, RaiseTheirText) {
    auto log = std::make_shared<FakeCompilerLog>();
    Ulvo::ShaderCompiler compiler(createFakeCompilerBackend(log, GetParam().settings));
    Ulvo::ShaderBlob output;
    try {
        compiler.compile("float4 broken(", L"VSMain", L"lib_6_3", RenderShaderFormat::DXIL, output);
        // Reached only when compile returns normally. It records a failure without leaving the
        // test, so the link half below still runs.
        ADD_FAILURE() << "the compile did not raise";
    } catch (const std::runtime_error& error) {
        // Compares characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(error.what(), GetParam().message);
    }
    EXPECT_TRUE(output.empty());
    // link takes pointers and a count, so the addresses of one blob and one name stand for arrays
    // of length 1.
    const Ulvo::ShaderBlob library = Ulvo::ShaderBlob::owning({1});
    const std::wstring name = L"Entry";
    try {
        compiler.link(L"VSMain", L"vs_6_3", &library, &name, 1, output);
        ADD_FAILURE() << "the link did not raise";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), GetParam().message);
    }
    EXPECT_TRUE(output.empty());
}

// Builds settings in which compile and link report a failing status. With the default bufferCode
// of 0 the errors text can be fetched; a failure code there makes fetching it fail too, which
// leads to the fixed message.
FakeCompilerSettings failing(const std::string& errors, Ulvo::ShaderCompilerCode bufferCode = 0) {
    FakeCompilerSettings settings;
    settings.operationStatus = static_cast<Ulvo::ShaderCompilerCode>(0x80004005u);
    settings.errors = errors;
    settings.getErrorBuffer = bufferCode;
    return settings;
}

// The second row needs the explicit length: 5 characters, the zero and 6 more make 12. Built from
// the pointer alone, the string would already end at "first" and the row would no longer test the
// cut. The third row's "unused" must not show up in the message.
INSTANTIATE_TEST_SUITE_P(
    Texts, FailedOperations,
    ::testing::Values(FailureCase{"CompilerMessage", failing("hlsl.hlsl:1:15: error: expected ')'\n"),
                                  "Shader compilation error: hlsl.hlsl:1:15: error: expected ')'\n"},
                      FailureCase{"MessageEndsAtItsFirstZero", failing(std::string("first\0second", 12)),
                                  "Shader compilation error: first"},
                      FailureCase{"NoErrorBuffer",
                                  failing("unused", static_cast<Ulvo::ShaderCompilerCode>(0x80004005u)),
                                  "Failed to get shader compiler error"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
        return std::string(info.param.name);
    });

// Every link makes its own linker and registers the libraries in order under their names.
TEST(ShaderCompiler, LinksWithALinkerOfItsOwnPerCall) {
    auto log = std::make_shared<FakeCompilerLog>();
    Ulvo::ShaderCompiler compiler(createFakeCompilerBackend(log));
    const Ulvo::ShaderBlob libraries[] = {Ulvo::ShaderBlob::owning({1, 2}), Ulvo::ShaderBlob::owning({3})};
    const std::wstring names[] = {L"RasterVSEntry", L"RasterVSLibrary"};
    Ulvo::ShaderBlob vertex;
    Ulvo::ShaderBlob pixel;
    compiler.link(L"VSMain", L"vs_6_3", libraries, names, 2, vertex);
    compiler.link(L"PSMain", L"ps_6_3", libraries, names, 2, pixel);

    // Flattens the log to operation names so that one comparison covers both the order and the
    // absence of extra calls.
    std::vector<std::string> operations;
    for (const FakeCompilerCall& call : log->calls()) {
        operations.push_back(call.operation);
    }
    EXPECT_EQ(operations, (std::vector<std::string>{"createLinker", "registerLibrary", "registerLibrary", "link",
                                                    "createLinker", "registerLibrary", "registerLibrary", "link"}));
    const std::vector<FakeCompilerCall> registered = log->callsOf("registerLibrary");
    // The log holds the registrations of both links one after the other, so indices 0 and 1 belong
    // to the vertex link.
    EXPECT_EQ(registered[0].arguments, Args{L"RasterVSEntry"});
    // Pointer equality again: the library's own bytes are registered, not a copy of them.
    EXPECT_EQ(registered[0].sourceData, libraries[0].bytes().data());
    EXPECT_EQ(registered[1].arguments, Args{L"RasterVSLibrary"});
    const std::vector<FakeCompilerCall> links = log->callsOf("link");
    EXPECT_EQ(links[0].arguments, (Args{L"RasterVSEntry", L"RasterVSLibrary"}));
    EXPECT_EQ(links[1].profile, L"ps_6_3");
    EXPECT_EQ(std::string(vertex.bytes().begin(), vertex.bytes().end()), "VSMain:vs_6_3");
    EXPECT_EQ(std::string(pixel.bytes().begin(), pixel.bytes().end()), "PSMain:ps_6_3");
}

// Steps that fail before anything is compiled or linked print their one line and leave no
// output; nothing after them runs.
struct StepFailureCase {
    const char* name;
    FakeCompilerSettings settings;
    // True runs link with three libraries, false runs compile.
    bool linking;
    // The whole of stderr for the case, line ends included, so an extra or missing line fails the
    // comparison.
    const char* printed;
    std::vector<std::string> operations;  // what the library saw
};

void PrintTo(const StepFailureCase& c, std::ostream* out) {
    *out << c.name;
}

// Lets a table row build its settings within an expression, changing one or two fields and keeping
// the defaults elsewhere. The parameter is a plain function pointer, so only lambdas without
// captures convert to it.
FakeCompilerSettings with(void (*change)(FakeCompilerSettings&)) {
    FakeCompilerSettings settings;
    change(settings);
    return settings;
}

class FailedSteps : public ::testing::TestWithParam<StepFailureCase> {};

TEST_P(FailedSteps, PrintOneLineAndLeaveNoOutput) {
    const StepFailureCase& c = GetParam();
    auto log = std::make_shared<FakeCompilerLog>();
    // Capture begins before the compiler is built, so that anything printed during construction is
    // counted as well as what the call prints.
    testing::internal::CaptureStderr();
    Ulvo::ShaderCompiler compiler(createFakeCompilerBackend(log, c.settings));
    // Preloaded with a byte so that the emptiness check shows a failed step clears earlier output.
    Ulvo::ShaderBlob output = Ulvo::ShaderBlob::owning({9});
    if (c.linking) {
        // Three libraries, so that a failure at the second leaves one behind it whose registration
        // would show up in the log.
        const Ulvo::ShaderBlob libraries[] = {Ulvo::ShaderBlob::owning({1}), Ulvo::ShaderBlob::owning({2}),
                                              Ulvo::ShaderBlob::owning({3})};
        const std::wstring names[] = {L"A", L"B", L"C"};
        compiler.link(L"VSMain", L"vs_6_3", libraries, names, 3, output);
    } else {
        compiler.compile("text", L"VSMain", L"lib_6_3", RenderShaderFormat::DXIL, output);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
    EXPECT_TRUE(output.empty());
    std::vector<std::string> operations;
    for (const FakeCompilerCall& call : log->calls()) {
        operations.push_back(call.operation);
    }
    EXPECT_EQ(operations, c.operations);
}

// Codes are expected as 0x and eight uppercase hex digits. A missing linker or blob still leaves
// its own attempt in the operations, while the two instance rows expect an empty list and a second
// line saying that the compiler is unavailable.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailedSteps,
    ::testing::Values(StepFailureCase{"SecondLibraryNotRegistered",
                                      with([](FakeCompilerSettings& s) {
                                          // The index counts from zero: A registers, B fails, and
                                          // neither the registration of C nor the link may follow.
                                          s.failingLibrary = 1;
                                          s.registerFailure = static_cast<Ulvo::ShaderCompilerCode>(0x80070057u);
                                      }),
                                      true,
                                      "RegisterLibrary failed with error code 0x80070057.\n",
                                      {"createLinker", "registerLibrary", "registerLibrary"}},
                      StepFailureCase{"NoLinker",
                                      with([](FakeCompilerSettings& s) {
                                          s.createLinker = static_cast<Ulvo::ShaderCompilerCode>(0x80040154u);
                                      }),
                                      true,
                                      "DxcCreateInstance(DxcLinker) failed with error code 0x80040154.\n",
                                      {"createLinker"}},
                      StepFailureCase{"SourceNotWrapped",
                                      with([](FakeCompilerSettings& s) {
                                          s.createBlob = static_cast<Ulvo::ShaderCompilerCode>(0x8007000Eu);
                                      }),
                                      false,
                                      "CreateBlobFromPinned failed with error code 0x8007000E.\n",
                                      {"createBlobFromPinned"}},
                      StepFailureCase{"NoCompilerInstance",
                                      with([](FakeCompilerSettings& s) {
                                          s.createCompiler = static_cast<Ulvo::ShaderCompilerCode>(0x80040154u);
                                      }),
                                      false,
                                      "DxcCreateInstance(DxcCompiler) failed with error code 0x80040154.\n"
                                      "The DirectX shader compiler is not available on this platform.\n",
                                      {}},
                      StepFailureCase{"NoUtilsInstance",
                                      with([](FakeCompilerSettings& s) {
                                          s.createUtils = static_cast<Ulvo::ShaderCompilerCode>(0x80040154u);
                                      }),
                                      false,
                                      "DxcCreateInstance(DxcUtils) failed with error code 0x80040154.\n"
                                      "The DirectX shader compiler is not available on this platform.\n",
                                      {}}),
    [](const ::testing::TestParamInfo<StepFailureCase>& info) {
        return std::string(info.param.name);
    });

// This platform has no compiler library: the wrapper is made silently and says so only when it
// is asked to compile or link.
TEST(ShaderCompiler, ThePlatformsAbsentLibraryIsReportedWhenUsed) {
    EXPECT_EQ(Ulvo::createPlatformShaderCompilerBackend(), nullptr);
    testing::internal::CaptureStderr();
    Ulvo::ShaderCompiler compiler;
    // Reading the captured text also ends the capture. GoogleTest allows one stderr capture at a
    // time, so this has to come before the next CaptureStderr.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(compiler.available());

    testing::internal::CaptureStderr();
    Ulvo::ShaderBlob output;
    // Neither call may throw here, unlike a failed compile or link. Each prints the line for
    // itself, which is why the expected text holds it twice.
    compiler.compile("text", L"VSMain", L"lib_6_3", RenderShaderFormat::DXIL, output);
    const Ulvo::ShaderBlob library = Ulvo::ShaderBlob::owning({1});
    const std::wstring name = L"A";
    compiler.link(L"VSMain", L"vs_6_3", &library, &name, 1, output);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "The DirectX shader compiler is not available on this platform.\n"
              "The DirectX shader compiler is not available on this platform.\n");
    EXPECT_TRUE(output.empty());
}

}  // namespace
}  // namespace shader_compiler_test
}  // namespace renderer_shaders_tests
