// Submission and fences of the Direct3D 12 backend: the order of a submission's native calls
// (on a recording stand-in for the native queue) and fence waits on vkd3d over lavapipe.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <vkd3d_utils.h>

#include "d3d12_command_queue.h"
#include "d3d12_device.h"
#include "d3d12_sync.h"
#include "support/gpu_work.h"

namespace render_interface_tests {
namespace d3d12_queue_test {
namespace {

using vantle::D3D12CommandFence;
using vantle::D3D12CommandSemaphore;
using vantle::RenderCommandListType;

// An ID3D12CommandQueue that records the submission calls, naming fences by the names the test
// gives them. It is owned by the test; references are not counted.
class RecordingNativeQueue final : public ID3D12CommandQueue {
public:
    std::map<const ID3D12Fence*, std::string> fenceNames;
    std::vector<std::string> calls;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override {
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return 1;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        return 1;
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetName(const WCHAR*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID, void**) override {
        return E_NOTIMPL;
    }
    void STDMETHODCALLTYPE UpdateTileMappings(ID3D12Resource*, UINT, const D3D12_TILED_RESOURCE_COORDINATE*,
                                              const D3D12_TILE_REGION_SIZE*, UINT, const D3D12_TILE_RANGE_FLAGS*, UINT*,
                                              UINT*, D3D12_TILE_MAPPING_FLAGS) override {}
    void STDMETHODCALLTYPE CopyTileMappings(ID3D12Resource*, const D3D12_TILED_RESOURCE_COORDINATE*, ID3D12Resource*,
                                            const D3D12_TILED_RESOURCE_COORDINATE*, const D3D12_TILE_REGION_SIZE*,
                                            D3D12_TILE_MAPPING_FLAGS) override {}
    void STDMETHODCALLTYPE ExecuteCommandLists(UINT count, ID3D12CommandList* const*) override {
        calls.push_back("ExecuteCommandLists " + std::to_string(count));
    }
    void STDMETHODCALLTYPE SetMarker(UINT, const void*, UINT) override {}
    void STDMETHODCALLTYPE BeginEvent(UINT, const void*, UINT) override {}
    void STDMETHODCALLTYPE EndEvent() override {}
    HRESULT STDMETHODCALLTYPE Signal(ID3D12Fence* fence, UINT64 value) override {
        calls.push_back("Signal " + fenceNames[fence] + " " + std::to_string(value));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Wait(ID3D12Fence* fence, UINT64 value) override {
        calls.push_back("Wait " + fenceNames[fence] + " " + std::to_string(value));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTimestampFrequency(UINT64*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetClockCalibration(UINT64*, UINT64*) override {
        return E_NOTIMPL;
    }
    D3D12_COMMAND_QUEUE_DESC* STDMETHODCALLTYPE GetDesc(D3D12_COMMAND_QUEUE_DESC* desc) override {
        return desc;
    }
};

class D3D12Submission : public test_support::GpuTest {
protected:
    D3D12Submission() : GpuTest(test_support::d3d12GpuSteps()) {}

    vantle::D3D12Device& device() {
        return static_cast<vantle::D3D12Device&>(renderDevice());
    }

    std::unique_ptr<vantle::D3D12CommandQueue> directQueue() {
        return std::make_unique<vantle::D3D12CommandQueue>(device(), RenderCommandListType::DIRECT);
    }
    std::unique_ptr<D3D12CommandFence> fence() {
        return std::make_unique<D3D12CommandFence>(device());
    }
    std::unique_ptr<D3D12CommandSemaphore> semaphore() {
        return std::make_unique<D3D12CommandSemaphore>(device());
    }
};

TEST_F(D3D12Submission, FencesCountFromOneAndSemaphoresStartAtTheirFencesValue) {
    auto commandFence = fence();
    ASSERT_TRUE(commandFence->fence);
    EXPECT_NE(commandFence->event, nullptr);
    EXPECT_EQ(commandFence->nextValue.load(), 1u);
    EXPECT_EQ(commandFence->fence->GetCompletedValue(), 0u);
    auto commandSemaphore = semaphore();
    ASSERT_TRUE(commandSemaphore->fence);
    EXPECT_EQ(commandSemaphore->value, 1u);
    EXPECT_EQ(commandSemaphore->fence->GetCompletedValue(), 1u);
}

// Without command lists a submission still waits, signals the semaphores and then the fence;
// a semaphore never signalled is waited for at its starting value, which its fence holds.
TEST_F(D3D12Submission, ASubmissionWaitsThenSignalsItsSemaphoresThenItsFence) {
    auto queue = directQueue();
    RecordingNativeQueue recording;
    *queue->queue.put() = &recording;
    auto waitedA = semaphore(), waitedB = semaphore(), signalledC = semaphore(), signalledD = semaphore();
    auto commandFence = fence();
    recording.fenceNames = {{waitedA->fence.get(), "A"},
                            {waitedB->fence.get(), "B"},
                            {signalledC->fence.get(), "C"},
                            {signalledD->fence.get(), "D"},
                            {commandFence->fence.get(), "F"}};
    waitedB->value = 7;  // as after six signals
    vantle::RenderCommandSemaphore* waits[] = {waitedA.get(), waitedB.get()};
    vantle::RenderCommandSemaphore* signals[] = {signalledC.get(), signalledD.get()};

    struct Submission {
        uint32_t waitCount, signalCount;
        bool withFence;
        std::vector<std::string> calls;
    };
    const Submission submissions[] = {
        {2, 2, true, {"Wait A 1", "Wait B 7", "Signal C 2", "Signal D 2", "Signal F 1"}},
        {0, 0, true, {"Signal F 2"}},
        {1, 1, false, {"Wait A 1", "Signal C 3"}},
        {0, 0, false, {}},
        {0, 1, true, {"Signal C 4", "Signal F 3"}},
    };
    for (const Submission& submission : submissions) {
        recording.calls.clear();
        queue->executeCommandLists(nullptr, 0, waits, submission.waitCount, signals, submission.signalCount,
                                   submission.withFence ? commandFence.get() : nullptr);
        EXPECT_EQ(recording.calls, submission.calls);
    }
    EXPECT_EQ(commandFence->nextValue.load(), 4u);
    EXPECT_EQ(signalledC->value, 4u);
    EXPECT_EQ(signalledD->value, 2u);
    EXPECT_EQ(waitedA->value, 1u);  // waiting does not change a semaphore
    *queue->queue.put() = nullptr;
}

// Objects left as a failed CreateFence leaves them: no fence (and for the fence no event and
// next value 0). Submitting them must skip them rather than hand vkd3d a null fence.
TEST_F(D3D12Submission, ObjectsWithoutANativeFenceAreSkippedBySubmissionAndWaits) {
    auto queue = directQueue();
    RecordingNativeQueue recording;
    *queue->queue.put() = &recording;
    auto failedSemaphore = semaphore(), workingSemaphore = semaphore();
    failedSemaphore->fence.reset();
    auto failedFence = fence();
    failedFence->fence.reset();
    failedFence->nextValue = 0;
    recording.fenceNames = {{workingSemaphore->fence.get(), "S"}};
    vantle::RenderCommandSemaphore* semaphores[] = {failedSemaphore.get(), workingSemaphore.get()};

    queue->executeCommandLists(nullptr, 0, semaphores, 2, semaphores, 2, failedFence.get());
    EXPECT_EQ(recording.calls, (std::vector<std::string>{"Wait S 1", "Signal S 2"}));
    EXPECT_EQ(failedSemaphore->value, 1u);
    EXPECT_EQ(failedFence->nextValue.load(), 0u);
    queue->waitForCommandFence(failedFence.get());  // returns at once
    *queue->queue.put() = nullptr;
}

TEST_F(D3D12Submission, AThousandRoundsOfSubmitAndWaitEachSeeTheirOwnSignal) {
    auto queue = directQueue();
    auto commandFence = fence();
    auto commandSemaphore = semaphore();
    vantle::RenderCommandSemaphore* semaphores[] = {commandSemaphore.get()};
    for (uint64_t round = 1; round <= 1000; round++) {
        queue->executeCommandLists(nullptr, 0, semaphores, round % 2, nullptr, 0, commandFence.get());
        queue->waitForCommandFence(commandFence.get());
        ASSERT_GE(commandFence->fence->GetCompletedValue(), round);
    }
    EXPECT_EQ(commandFence->nextValue.load(), 1001u);
}

// An ID3D12Fence whose completion the test scripts: SetEventOnCompletion arms as vkd3d does
// (signalling at once for a value already reached), and `complete` reaches a value and
// signals the events armed up to it. Owned by the test; references are not counted.
class ScriptedNativeFence final : public ID3D12Fence {
public:
    // Called on every GetCompletedValue with the number of calls so far, before it answers.
    std::function<void(int)> onCompletedValueRead;

    void complete(uint64_t value) {
        completed_ = value;
        for (auto armed = armed_.begin(); armed != armed_.end();) {
            if (armed->first <= value) {
                vkd3d_signal_event(armed->second);
                armed = armed_.erase(armed);
            } else {
                ++armed;
            }
        }
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override {
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return 1;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        return 1;
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetName(const WCHAR*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID, void**) override {
        return E_NOTIMPL;
    }
    UINT64 STDMETHODCALLTYPE GetCompletedValue() override {
        if (onCompletedValueRead) {
            onCompletedValueRead(++reads_);
        }
        return completed_;
    }
    HRESULT STDMETHODCALLTYPE SetEventOnCompletion(UINT64 value, HANDLE event) override {
        armed_.emplace_back(value, event);
        complete(completed_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Signal(UINT64 value) override {
        complete(value);
        return S_OK;
    }

private:
    uint64_t completed_ = 0;
    int reads_ = 0;
    std::vector<std::pair<uint64_t, HANDLE>> armed_;
};

// Two submissions signal one fence; the first has finished (its arming set the event) when the
// wait starts, and the second finishes only when the waiter looks at the fence a second time.
// Woken by the first arming, the wait must not return before the second has finished.
// The fence is scripted because vkd3d cannot be trusted with two signals of one fence in flight:
// under load (about one run in a hundred or more), two submissions signalling one fence with a
// semaphore's signal and wait between them left the fence's completed value at the first
// signal's and the second's arming never fired, though the queue had finished both, so a real
// wait hung for good.
// The renderer never gives it that case: each submission that signals a fence is waited for
// before the fence is signalled again.
TEST_F(D3D12Submission, AWaitWokenByAnEarlierSubmissionWaitsOnForTheLastSignal) {
    auto queue = directQueue();
    RecordingNativeQueue recording;
    *queue->queue.put() = &recording;
    auto commandFence = fence();
    ScriptedNativeFence scripted;
    *commandFence->fence.put() = &scripted;
    recording.fenceNames = {{&scripted, "F"}};

    queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, commandFence.get());
    queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, commandFence.get());
    scripted.complete(1);
    scripted.onCompletedValueRead = [&](int reads) {
        if (reads == 2) {
            scripted.complete(2);
        }
    };
    queue->waitForCommandFence(commandFence.get());
    scripted.onCompletedValueRead = nullptr;
    EXPECT_EQ(scripted.GetCompletedValue(), 2u);
    EXPECT_EQ(recording.calls, (std::vector<std::string>{"Signal F 1", "Signal F 2"}));

    // A wait whose signal has passed returns at once, whatever the event still holds.
    queue->waitForCommandFence(commandFence.get());
    *commandFence->fence.put() = nullptr;
    *queue->queue.put() = nullptr;
}

}  // namespace
}  // namespace d3d12_queue_test
}  // namespace render_interface_tests
