// The Direct3D 12 backend on vkd3d over the machine's Vulkan driver (lavapipe in tests): the
// interface and its adapter names, the adapter choice over synthetic adapters, the device's
// records, heaps, pools and queues, and failures of the layers under it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "d3d12_command_queue.h"
#include "d3d12_device.h"
#include "d3d12_interface.h"
#include "d3d12_pool.h"
#include "d3d12_query_pool.h"
#include "d3d12_raytracing.h"
#include "d3d12_test_system.h"
#include "raytracing_records.h"
#include "vantle/d3d12/d3d12_factory.h"

namespace vantle {
namespace d3d12_device_test {
namespace {

using vantle::testing::SyntheticAdapter;
using vantle::testing::TestD3D12System;

constexpr uint64_t MiB = 1024 * 1024;
constexpr uint64_t GiB = 1024 * MiB;

// Holds an interface together with a borrowed pointer to the test system it was built on. The
// pointer is good only while renderInterface lives, so tests check renderInterface for null before
// they read system, and read system->devicesCreated while the interface is still held.
struct Built {
    TestD3D12System* system = nullptr;  // owned by the interface
    std::unique_ptr<RenderInterface> renderInterface;
};

Built buildInterface(std::unique_ptr<TestD3D12System> system) {
    Built built;
    // The raw pointer is taken before the move, because the moved-from unique_ptr no longer gives
    // access to the system.
    built.system = system.get();
    built.renderInterface = createD3D12Interface(std::move(system));
    return built;
}

// The cast is unchecked, so it may only be given devices that came from this backend. It opens the
// heaps, pools and allocator that the public RenderDevice does not show.
D3D12Device& asD3D12(RenderDevice& device) {
    return static_cast<D3D12Device&>(device);
}

TEST(D3D12Interface, OnTheMachineListsTheVulkanDevicesAndCreatesADeviceWithTheFourHeaps) {
    std::unique_ptr<RenderInterface> renderInterface = CreateD3D12Interface();
    ASSERT_NE(renderInterface, nullptr);
    EXPECT_EQ(renderInterface->getCapabilities().shaderFormat, RenderShaderFormat::DXIL);
    ASSERT_FALSE(renderInterface->getDeviceNames().empty());
    EXPECT_FALSE(static_cast<D3D12Interface&>(*renderInterface).tearingSupported);

    std::unique_ptr<RenderDevice> device = renderInterface->createDevice("");
    ASSERT_NE(device, nullptr);
    D3D12Device& d3d12 = asD3D12(*device);
    // The empty preferred name leaves the automatic choice, which takes the adapter with the most
    // memory and keeps the first on a tie. Expecting the first listed name therefore holds on a
    // machine where no later adapter has more memory than the first.
    EXPECT_EQ(device->getDescription().name, renderInterface->getDeviceNames().front());
    EXPECT_EQ(device->getDescription().type, RenderDeviceType::UNKNOWN);
    EXPECT_GT(device->getDescription().dedicatedVideoMemory, 0u);
    EXPECT_GT(d3d12.timestampFrequency, 0u);
    EXPECT_NE(d3d12.allocator, nullptr);
    EXPECT_EQ(d3d12.allocator->flags(), 0x1Cu);

    // The heap pointers are borrowed from the device, which outlives the loop. Each size is the
    // full capacity, and shaderVisible says whether a GPU handle is expected.
    struct HeapCase {
        const char* name;
        D3D12DescriptorHeap* heap;
        uint32_t size;
        bool shaderVisible;
    };
    for (const HeapCase& c : {HeapCase{"CBV/SRV/UAV", d3d12.viewHeap.get(), 65536, true},
                              HeapCase{"sampler", d3d12.samplerHeap.get(), 1024, true},
                              HeapCase{"RTV", d3d12.colorTargetHeap.get(), 16384, false},
                              HeapCase{"DSV", d3d12.depthTargetHeap.get(), 16384, false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.heap, nullptr);
        ASSERT_TRUE(c.heap->heap);
        EXPECT_EQ(c.heap->size, c.size);
        // Checked before any allocation, so a full free count also shows that creating the device
        // leaves none of the descriptors taken.
        EXPECT_EQ(c.heap->ranges.freeCount(), c.size);
        EXPECT_GT(c.heap->increment, 0u);
        EXPECT_NE(c.heap->cpuStart.ptr, 0u);
        // Descriptor strides differ between devices and heap types, so the expected handle is
        // computed from the heap's own increment: index 5 lies five increments past cpuStart.
        EXPECT_EQ(c.heap->getCPUHandleAt(5).ptr, c.heap->cpuStart.ptr + 5 * c.heap->increment);
        // Direct3D 12 gives GPU handles only to shader-visible heaps. The RTV and DSV heaps must
        // keep a zero gpuStart, and the GPU arithmetic is tested only for the other two.
        EXPECT_EQ(c.heap->gpuStart.ptr != 0, c.shaderVisible);
        if (c.shaderVisible) {
            EXPECT_EQ(c.heap->getGPUHandleAt(7).ptr, c.heap->gpuStart.ptr + 7 * c.heap->increment);
        }
        // One request for the whole capacity must start at index 0, which works only on an
        // unfragmented heap. With nothing left, a request for a single descriptor returns
        // NoDescriptorIndex. Freeing takes the same first index and count as the allocation, and
        // the free count must come back to full.
        const uint32_t first = c.heap->allocate(c.size);
        EXPECT_EQ(first, 0u);
        EXPECT_EQ(c.heap->allocate(1), NoDescriptorIndex);
        c.heap->free(first, c.size);
        EXPECT_EQ(c.heap->ranges.freeCount(), c.size);
    }
}

TEST(D3D12Device, RecordsWhatVkd3dAnswersAndHasTheGPUUploadPoolExactlyOnUMA) {
    std::unique_ptr<RenderInterface> renderInterface = CreateD3D12Interface();
    ASSERT_NE(renderInterface, nullptr);
    std::unique_ptr<RenderDevice> device = renderInterface->createDevice("");
    ASSERT_NE(device, nullptr);
    D3D12Device& d3d12 = asD3D12(*device);
    // The native device is asked the same questions the backend asks, and the records are compared
    // with its answers. The test therefore holds whether or not the driver reports unified memory.
    ID3D12Device& native = *d3d12.device.get();

    D3D12_FEATURE_DATA_D3D12_OPTIONS2 options2{};
    // Only the success of the query matters here: resolveRegion is expected to be true when the
    // runtime knows OPTIONS2 at all, whatever the structure contains.
    const bool options2Answered =
        SUCCEEDED(native.CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS2, &options2, sizeof(options2)));
    D3D12_FEATURE_DATA_ARCHITECTURE1 architecture{};
    // A failed query counts as no unified memory, since the && stops before the UMA field is read.
    const bool uma =
        SUCCEEDED(native.CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE1, &architecture, sizeof(architecture))) &&
        architecture.UMA != FALSE;

    const RenderDeviceCapabilities& capabilities = device->getCapabilities();
    EXPECT_EQ(capabilities.resolveRegion, options2Answered);
    EXPECT_FALSE(capabilities.raytracing);
    EXPECT_FALSE(capabilities.raytracingStateUpdate);
    EXPECT_EQ(capabilities.uma, uma);
    EXPECT_EQ(capabilities.gpuUploadHeap, uma);
    EXPECT_TRUE(capabilities.geometryShader);
    EXPECT_TRUE(capabilities.presentWait);
    EXPECT_FALSE(capabilities.displayTiming);
    EXPECT_EQ(capabilities.maxTextureSize, 16384u);
    EXPECT_TRUE(capabilities.alwaysSupported);
    // The two empty layouts stay null together with the raytracing capability being false.
    EXPECT_EQ(d3d12.emptyGlobalPipelineLayout, nullptr);
    EXPECT_EQ(d3d12.emptyLocalPipelineLayout, nullptr);

    EXPECT_EQ(d3d12.gpuUploadPoolInUse, uma);
    // An ASSERT, because the branch below dereferences the pool. It also checks the opposite case:
    // without unified memory the pool object must not exist.
    ASSERT_EQ(d3d12.gpuUploadPool != nullptr, uma);
    if (uma) {
        ASSERT_NE(d3d12.gpuUploadPool->pool, nullptr);
        // GetCustomHeapProperties gives the page property and memory pool that an upload heap
        // stands for on this adapter. The GPU upload pool must carry those same two values under
        // the CUSTOM type, so they are queried here and not written as constants.
        D3D12_HEAP_PROPERTIES expected{};
        native.GetCustomHeapProperties(&expected, 0, D3D12_HEAP_TYPE_UPLOAD);
        const D3D12_HEAP_PROPERTIES& used = d3d12.gpuUploadPool->pool->GetDesc().HeapProperties;
        EXPECT_EQ(used.Type, D3D12_HEAP_TYPE_CUSTOM);
        EXPECT_EQ(used.CPUPageProperty, expected.CPUPageProperty);
        EXPECT_EQ(used.MemoryPoolPreference, expected.MemoryPoolPreference);
    }
}

TEST(D3D12Device, SampleCountMaskHoldsOneSampleForACommonFormatAndNothingOutsideTheTable) {
    std::unique_ptr<RenderInterface> renderInterface = CreateD3D12Interface();
    ASSERT_NE(renderInterface, nullptr);
    std::unique_ptr<RenderDevice> device = renderInterface->createDevice("");
    ASSERT_NE(device, nullptr);
    const uint32_t rgba = device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM);
    // Each sample count is its own bit value, so 1 sample is bit 0x1 and 64 samples is bit 0x40.
    // The mask 0x7F is the sum 1+2+4+8+16+32+64, and no bit above it may be set.
    EXPECT_EQ(rgba & 1u, 1u);
    EXPECT_EQ(rgba & ~0x7Fu, 0u) << "only the bits of 1 to 64 samples";
    // The value 200 lies outside the format table. The lookup must answer 0, meaning no sample
    // count, and must not index past the table.
    EXPECT_EQ(device->getSampleCountsSupported(static_cast<RenderFormat>(200)), 0u);
}

TEST(D3D12Device, PoolsTakeTheHeapPropertiesOfTheirHeapType) {
    std::unique_ptr<RenderInterface> renderInterface = CreateD3D12Interface();
    ASSERT_NE(renderInterface, nullptr);
    std::unique_ptr<RenderDevice> device = renderInterface->createDevice("");
    ASSERT_NE(device, nullptr);
    ID3D12Device& native = *asD3D12(*device).device.get();
    struct Case {
        RenderHeapType heapType;
        bool gpuUploadPoolInUse;
        D3D12_HEAP_TYPE expected;
    };
    // The in-use flag changes the result for GPU_UPLOAD: false gives the native GPU upload type,
    // true gives CUSTOM. UPLOAD stays UPLOAD even with the flag set. UNKNOWN and the out-of-range
    // value 9 both fall back to DEFAULT.
    for (const Case& c : {Case{RenderHeapType::DEFAULT, false, D3D12_HEAP_TYPE_DEFAULT},
                          Case{RenderHeapType::UPLOAD, true, D3D12_HEAP_TYPE_UPLOAD},
                          Case{RenderHeapType::READBACK, false, D3D12_HEAP_TYPE_READBACK},
                          Case{RenderHeapType::GPU_UPLOAD, false, HeapTypeGPUUpload},
                          Case{RenderHeapType::GPU_UPLOAD, true, D3D12_HEAP_TYPE_CUSTOM},
                          Case{RenderHeapType::UNKNOWN, false, D3D12_HEAP_TYPE_DEFAULT},
                          Case{static_cast<RenderHeapType>(9), true, D3D12_HEAP_TYPE_DEFAULT}}) {
        SCOPED_TRACE(::testing::Message()
                     << "heap type " << static_cast<uint32_t>(c.heapType) << ", in use " << c.gpuUploadPoolInUse);
        EXPECT_EQ(poolHeapProperties(native, c.heapType, c.gpuUploadPoolInUse).Type, c.expected);
    }

    RenderPoolDesc desc;
    desc.heapType = RenderHeapType::DEFAULT;
    // The allocator creates the minimum number of blocks together with the pool, which is why
    // blockCount is already 1 below although nothing has been allocated from it.
    desc.minBlockCount = 1;
    desc.maxBlockCount = 2;
    desc.useLinearAlgorithm = true;
    desc.allowOnlyBuffers = true;
    std::unique_ptr<RenderPool> pool = device->createPool(desc);
    auto& d3d12Pool = static_cast<D3D12Pool&>(*pool);
    ASSERT_NE(d3d12Pool.pool, nullptr);
    EXPECT_EQ(d3d12Pool.pool->blockCount(), 1u);
    // Equality, not a bit test: the linear algorithm must be the only pool flag set, and the
    // buffers-only request must appear in the heap flags, not here.
    EXPECT_EQ(d3d12Pool.pool->GetDesc().Flags, D3D12MA::POOL_FLAG_ALGORITHM_LINEAR);
    EXPECT_EQ(d3d12Pool.pool->GetDesc().HeapFlags, D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS);
}

TEST(D3D12Device, APoolTheAllocatorRefusesIsReportedAndLeftWithoutItsNativePool) {
    std::unique_ptr<RenderInterface> renderInterface = CreateD3D12Interface();
    ASSERT_NE(renderInterface, nullptr);
    std::unique_ptr<RenderDevice> device = renderInterface->createDevice("");
    ASSERT_NE(device, nullptr);
    RenderPoolDesc desc;
    desc.heapType = RenderHeapType::UPLOAD;
    // A minimum of 3 blocks above a maximum of 2 is an invalid argument, which the allocator
    // refuses with E_INVALIDARG, printed as 0x80070057.
    desc.minBlockCount = 3;
    desc.maxBlockCount = 2;
    ::testing::internal::CaptureStderr();
    std::unique_ptr<RenderPool> pool = device->createPool(desc);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "CreatePool failed with error code 0x80070057.\n");
    // createPool returns an object even when the allocator refuses, so a non-null result does not
    // prove that the pool is usable. The inner native pool has to be checked.
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(static_cast<D3D12Pool&>(*pool).pool, nullptr);
}

TEST(D3D12Device, CommandQueuesExistForTheThreeListTypesOnly) {
    std::unique_ptr<RenderInterface> renderInterface = CreateD3D12Interface();
    ASSERT_NE(renderInterface, nullptr);
    std::unique_ptr<RenderDevice> device = renderInterface->createDevice("");
    ASSERT_NE(device, nullptr);
    struct Case {
        uint32_t type;
        bool native;
    };
    // The types are raw numbers so that values on both sides of the valid range 1 to 3 can be cast
    // in. For 0 and 4 the call still returns a queue object, but without a native queue and
    // without printing anything.
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{3, true}, Case{4, false}}) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type);
        ::testing::internal::CaptureStderr();
        std::unique_ptr<RenderCommandQueue> queue =
            device->createCommandQueue(static_cast<RenderCommandListType>(c.type));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        ASSERT_NE(queue, nullptr);
        EXPECT_EQ(static_cast<bool>(static_cast<D3D12CommandQueue&>(*queue).queue), c.native);
    }
}

TEST(D3D12AdapterChoice, OnlyRemoteOrSoftwareAdaptersGiveNoNamesAndNoDevice) {
    auto system = std::make_unique<TestD3D12System>();
    // The third value holds the DXGI adapter flags, 0x1 for remote and 0x2 for software. The
    // adapter with 0x3 has both bits, so the skip has to test bits and not compare the whole value
    // with one flag.
    system->adapters = {{u"Remote", 2 * GiB, 0x1}, {u"Software", 2 * GiB, 0x2}, {u"Both", 2 * GiB, 0x3}};
    Built built = buildInterface(std::move(system));
    ASSERT_NE(built.renderInterface, nullptr);
    EXPECT_TRUE(built.renderInterface->getDeviceNames().empty());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(built.renderInterface->createDevice(""), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Unable to create a D3D12 device with the required features.\n");
    // The flags must be judged before a device is made for the adapter. An empty record shows that
    // creation was not even tried.
    EXPECT_TRUE(built.system->devicesCreated.empty());
}

// devicesCreated is compared in order, so each case checks the path of the search as well as its
// result: which adapters got a device, in which sequence, and where the search stopped.
TEST(D3D12AdapterChoice, PicksByMemoryAndPreferredNameOverSyntheticAdapters) {
    struct Case {
        const char* name;
        std::vector<SyntheticAdapter> adapters;
        std::string preferred;
        std::string chosen;
        std::vector<std::string> devicesCreated;
    };
    // In the third case A with 4 GiB is taken first, then B matches the preferred name and ends
    // the search, so C with 8 GiB gets no device. With the unknown name "Z" the same three
    // adapters are all tried and C wins by memory. In the last two cases the final value is the
    // answer to the shader-model query: E_INVALIDARG keeps B, E_FAIL drops it. B appears in
    // devicesCreated both times, because its device is made before the adapter is dropped.
    const std::vector<Case> cases = {
        {"equal memory keeps the first", {{u"A", 1 * GiB}, {u"B", 1 * GiB}}, "", "A", {"A", "B"}},
        {"strictly more memory replaces", {{u"A", 1 * GiB}, {u"B", 2 * GiB}}, "", "B", {"A", "B"}},
        {"the preferred second adapter wins with less memory and stops the search",
         {{u"A", 4 * GiB}, {u"B", 1 * GiB}, {u"C", 8 * GiB}},
         "B",
         "B",
         {"A", "B"}},
        {"an unknown name leaves the automatic choice",
         {{u"A", 4 * GiB}, {u"B", 1 * GiB}, {u"C", 8 * GiB}},
         "Z",
         "C",
         {"A", "B", "C"}},
        {"a name differing only in length does not match",
         {{u"GPU", 4 * GiB}, {u"GPU ", 1 * GiB}},
         "GPU ",
         "GPU ",
         {"GPU", "GPU "}},
        {"a software adapter is skipped before its device", {{u"A", 1 * GiB}, {u"S", 8 * GiB, 0x2}}, "", "A", {"A"}},
        {"an unknown shader model keeps the adapter",
         {{u"A", 1 * GiB}, {u"B", 2 * GiB, 0, 0x1234, E_INVALIDARG}},
         "",
         "B",
         {"A", "B"}},
        {"any other shader-model failure skips it",
         {{u"A", 1 * GiB}, {u"B", 2 * GiB, 0, 0x1234, E_FAIL}},
         "",
         "A",
         {"A", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh system for each case keeps the record of created devices from carrying over.
        auto system = std::make_unique<TestD3D12System>();
        system->adapters = c.adapters;
        Built built = buildInterface(std::move(system));
        ASSERT_NE(built.renderInterface, nullptr);
        std::unique_ptr<RenderDevice> device = built.renderInterface->createDevice(c.preferred);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->getDescription().name, c.chosen);
        EXPECT_EQ(built.system->devicesCreated, c.devicesCreated);
    }
}

// DXGI only promises that enumeration ends with not-found; any other failure ends it too,
// keeping what was enumerated before it.
TEST(D3D12AdapterChoice, AnEnumerationFailureOtherThanNotFoundEndsTheListAndTheChoice) {
    auto system = std::make_unique<TestD3D12System>();
    SyntheticAdapter failing{u"Unreachable", 0};
    failing.enumerationAnswer = E_FAIL;
    // C has the most memory and is also the preferred name, so it would win on both counts if
    // enumeration went past the failing adapter. Getting A shows that the search ended there and
    // fell back to the automatic choice.
    system->adapters = {{u"A", 1 * GiB}, failing, {u"C", 8 * GiB}};
    Built built = buildInterface(std::move(system));
    ASSERT_NE(built.renderInterface, nullptr);
    EXPECT_EQ(built.renderInterface->getDeviceNames(), std::vector<std::string>{"A"});
    std::unique_ptr<RenderDevice> device = built.renderInterface->createDevice("C");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getDescription().name, "A");
    EXPECT_EQ(built.system->devicesCreated, std::vector<std::string>{"A"});
}

TEST(D3D12AdapterChoice, TheDescriptionAndTheLargeMemoryFlagComeFromTheChosenAdapter) {
    struct Case {
        uint64_t memory;
        bool large;
    };
    // The limit is exclusive: exactly 512 MiB, 536870912 bytes, is not large, and one byte more
    // is.
    for (const Case& c : {Case{512 * MiB, false}, Case{512 * MiB + 1, true}, Case{256 * MiB, false}}) {
        SCOPED_TRACE(::testing::Message() << "memory " << c.memory);
        auto system = std::make_unique<TestD3D12System>();
        // The name mixes ASCII with characters of two and three UTF-8 bytes, so it also checks the
        // conversion from the adapter's UTF-16 name. The narrow literals it is compared with below
        // rely on the compiler encoding ordinary strings as UTF-8.
        system->adapters = {{u"Adapter \u00e9\u4e2d", c.memory, 0, 0x10DE}};
        Built built = buildInterface(std::move(system));
        ASSERT_NE(built.renderInterface, nullptr);
        EXPECT_EQ(built.renderInterface->getDeviceNames(), std::vector<std::string>{"Adapter \u00e9\u4e2d"});
        std::unique_ptr<RenderDevice> device = built.renderInterface->createDevice("");
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->getCapabilities().largeDedicatedVideoMemory, c.large);
        EXPECT_EQ(device->getDescription().dedicatedVideoMemory, c.memory);
        EXPECT_EQ(device->getDescription().vendor, 0x10DEu);
        EXPECT_EQ(device->getDescription().name, "Adapter \u00e9\u4e2d");
    }
}

TEST(D3D12Failures, AFailingFactoryGivesNoInterface) {
    auto system = std::make_unique<TestD3D12System>();
    // The cast is needed because HRESULT is a signed 32-bit type and this value is above
    // 0x7FFFFFFF.
    system->factoryFailure = static_cast<HRESULT>(0x887A0001);
    ::testing::internal::CaptureStderr();
    // The factory is made while the interface is being built, so capture has to start before this
    // call. Only renderInterface is examined afterwards, since a null interface no longer owns the
    // system.
    Built built = buildInterface(std::move(system));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "CreateDXGIFactory2 failed with error code 0x887A0001.\n");
    EXPECT_EQ(built.renderInterface, nullptr);
}

TEST(D3D12Failures, AFailingAllocatorGivesNoDevice) {
    auto system = std::make_unique<TestD3D12System>();
    system->allocatorFailure = E_OUTOFMEMORY;
    Built built = buildInterface(std::move(system));
    ASSERT_NE(built.renderInterface, nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(built.renderInterface->createDevice(""), nullptr);
    // The whole output is compared, so a failed allocator prints this one line and not also the
    // general message about missing features.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "D3D12MA::CreateAllocator failed with error code 0x8007000E.\n");
}

TEST(D3D12Failures, AHeapWhoseCreationFailedRefusesEveryAllocation) {
    auto system = std::make_unique<TestD3D12System>();
    // Failures are set per heap type, so only the sampler heap fails and the other three are
    // created normally.
    system->heapFailures[D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER] = E_OUTOFMEMORY;
    Built built = buildInterface(std::move(system));
    ASSERT_NE(built.renderInterface, nullptr);
    ::testing::internal::CaptureStderr();
    std::unique_ptr<RenderDevice> device = built.renderInterface->createDevice("");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "CreateDescriptorHeap failed with error code 0x8007000E.\n");
    // A failed descriptor heap does not make createDevice fail. The device keeps a heap object
    // without a native heap, and callers find out through NoDescriptorIndex.
    ASSERT_NE(device, nullptr);
    D3D12Device& d3d12 = asD3D12(*device);
    EXPECT_FALSE(d3d12.samplerHeap->heap);
    // The counts run from one descriptor to the full sampler capacity of 1024. If the free ranges
    // were still filled in after the failure, these requests would hand out indices into a heap
    // that does not exist.
    for (uint32_t count : {1u, 16u, 1024u}) {
        EXPECT_EQ(d3d12.samplerHeap->allocate(count), NoDescriptorIndex) << count;
    }
    EXPECT_EQ(d3d12.viewHeap->allocate(1), 0u) << "the other heaps are whole";
}

TEST(D3D12Failures, AQueryPoolWhoseHeapFailedHasNoReadbackBuffer) {
    auto system = std::make_unique<TestD3D12System>();
    system->queryHeapFailure = E_OUTOFMEMORY;
    Built built = buildInterface(std::move(system));
    ASSERT_NE(built.renderInterface, nullptr);
    std::unique_ptr<RenderDevice> device = built.renderInterface->createDevice("");
    ASSERT_NE(device, nullptr);
    ::testing::internal::CaptureStderr();
    // Two queries are requested, yet the count reported below is 0, so code that loops up to
    // getCount does not touch the missing heap or readback buffer.
    std::unique_ptr<RenderQueryPool> pool = device->createQueryPool(2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "CreateQueryHeap failed with error code 0x8007000E.\n");
    const auto& d3d12Pool = static_cast<const D3D12QueryPool&>(*pool);
    EXPECT_FALSE(d3d12Pool.queryHeap);
    EXPECT_EQ(d3d12Pool.readbackBuffer, nullptr);
    EXPECT_EQ(pool->getCount(), 0u);
}

TEST(D3D12Strings, ConvertBetweenUtf8AndUtf16LikeWindowsDoes) {
    struct Case {
        const char* name;
        std::u16string utf16;
        std::string utf8;
    };
    // Each pair is converted in both directions. The last one, U+1F600, is two UTF-16 units, D83D
    // and DE00, but must become one four-byte sequence and not two encoded surrogates.
    for (const Case& c : {Case{"empty", u"", ""}, Case{"ASCII", u"llvmpipe", "llvmpipe"},
                          Case{"two and three bytes", u"\u00e9\u4e2d", "\xC3\xA9\xE4\xB8\xAD"},
                          Case{"a surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    }
    struct IllFormed {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    };
    // These go one way only, since the replacement loses the original bytes. In all four cases
    // each bad byte gives its own U+FFFD: the truncated E4 B8 gives two, the encoded surrogate ED
    // A0 80 gives three. Valid neighbours such as "a" and "z" are kept.
    for (const IllFormed& c : {IllFormed{"a stray continuation byte", "a\x80z", u"a\uFFFDz"},
                               IllFormed{"a truncated sequence", "a\xE4\xB8", u"a\uFFFD\uFFFD"},
                               IllFormed{"an overlong form", "\xC0\xAF", u"\uFFFD\uFFFD"},
                               IllFormed{"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    }
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800') + u"x"), "\xEF\xBF\xBDx") << "an unpaired surrogate";
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xDC00')), "\xEF\xBF\xBD");
}

// vkd3d has no ray-tracing device: structures are places in buffers, the build descriptions
// are written in Direct3D 12's layout with their sizes left 0, and a pipeline has no programs;
// each query that is not available says so in one line.
TEST(D3D12Raytracing, WithoutARaytracingDeviceDescriptionsAreWrittenAndTheMissingQueriesSaySo) {
    std::unique_ptr<RenderInterface> renderInterface = CreateD3D12Interface();
    ASSERT_NE(renderInterface, nullptr);
    std::unique_ptr<RenderDevice> device = renderInterface->createDevice("");
    ASSERT_NE(device, nullptr);
    ASSERT_FALSE(device->getCapabilities().raytracing);
    // One buffer backs every structure, index and vertex range below. Different offsets into it
    // show which reference ended up in which field.
    std::unique_ptr<RenderBuffer> buffer = device->createBuffer(RenderBufferDesc::UploadBuffer(4096));
    const uint64_t address = buffer->getDeviceAddress();
    ASSERT_NE(address, 0u);
    const std::string noPrebuild =
        "[vantle] GetRaytracingAccelerationStructurePrebuildInfo is not available: the device offers no ray tracing\n";

    std::unique_ptr<RenderAccelerationStructure> structure =
        device->createAccelerationStructure({RenderAccelerationStructureType::BOTTOM_LEVEL, buffer.get(), 256, 512});
    // A structure's address is its buffer's address plus its offset, here 256. The size of 512
    // does not enter into it.
    EXPECT_EQ(static_cast<D3D12AccelerationStructure&>(*structure).gpuAddress(), address + 256);

    // The two meshes differ on purpose: the first is opaque and indexed, the second is neither, so
    // both branches of the description writer are exercised in one call.
    RenderBottomLevelASMesh meshes[2];
    meshes[0].indexBuffer = {buffer.get(), 64};
    meshes[0].vertexBuffer = {buffer.get(), 1024};
    meshes[0].isOpaque = true;
    meshes[1].vertexBuffer = {buffer.get(), 2048};
    RenderBottomLevelASBuildInfo bottom;
    // A stale value that the call must overwrite. Without it, the later check for 0 could not tell
    // a reset from a field that was left alone.
    bottom.scratchSize = 99;
    ::testing::internal::CaptureStderr();
    device->setBottomLevelASBuildInfo(bottom, meshes, 2, true, true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), noPrebuild);
    ASSERT_EQ(bottom.buildData.size(), 2 * sizeof(RaytracingGeometryDesc));
    RaytracingGeometryDesc written[2];
    // buildData is raw storage, so the descriptions are copied out to typed objects and not read
    // through a cast pointer.
    std::memcpy(written, bottom.buildData.data(), sizeof(written));
    // Both meshes carry bit 0x2, and the opaque one adds bit 0x1, giving 0x3 here and 0x2 for the
    // second.
    EXPECT_EQ(written[0].flags, 0x3u);
    EXPECT_EQ(written[0].indexBuffer, address + 64);
    EXPECT_EQ(written[0].vertexBufferStart, address + 1024);
    EXPECT_EQ(written[1].flags, 0x2u);
    // A mesh without an index buffer must get address 0, not the address of some buffer with
    // offset 0, because 0 is what marks the geometry as non-indexed.
    EXPECT_EQ(written[1].indexBuffer, 0u);
    EXPECT_EQ(written[1].vertexBufferStart, address + 2048);
    EXPECT_EQ(bottom.meshCount, 2u);
    EXPECT_TRUE(bottom.preferFastBuild && bottom.preferFastTrace);
    EXPECT_EQ(bottom.scratchSize, 0u);
    EXPECT_EQ(bottom.accelerationStructureSize, 0u);

    RenderTopLevelASInstance instances[3];
    // Only the last instance refers to a structure, so finding its address in the third
    // description proves that the entries are written in order at a fixed stride.
    instances[2].bottomLevelAS = {buffer.get(), 256};
    RenderTopLevelASBuildInfo top;
    ::testing::internal::CaptureStderr();
    device->setTopLevelASBuildInfo(top, instances, 3, false, true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), noPrebuild);
    // Three descriptions of 64 bytes take 192 bytes, so the expected 256 includes padding at the
    // end.
    ASSERT_EQ(top.instancesBufferData.size(), 256u);
    RaytracingInstanceDesc third;
    std::memcpy(&third, top.instancesBufferData.data() + 2 * sizeof(third), sizeof(third));
    EXPECT_EQ(third.accelerationStructure, address + 256);
    EXPECT_EQ(top.instanceCount, 3u);
    EXPECT_FALSE(top.preferFastBuild);
    EXPECT_TRUE(top.preferFastTrace);

    ::testing::internal::CaptureStderr();
    std::unique_ptr<RenderPipeline> pipeline =
        device->createRaytracingPipeline(RenderRaytracingPipelineDesc{}, nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[vantle] CreateStateObject is not available: the device offers no ray tracing\n");
    ASSERT_NE(pipeline, nullptr);
    EXPECT_TRUE(pipeline->isEmpty());
    // The lookup by name must answer with NoRaytracingProgram. The map is checked after it, so a
    // lookup that inserted an entry for the unknown name would also be caught.
    EXPECT_EQ(pipeline->getProgram("RayGen").programIndex, NoRaytracingProgram);
    EXPECT_TRUE(static_cast<D3D12RaytracingPipeline&>(*pipeline).programMap.empty());
}

}  // namespace
}  // namespace d3d12_device_test
}  // namespace vantle
