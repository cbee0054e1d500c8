// The buffer uploader on the recording backend: buffer sizes, what the "Ulvo Buffer" thread
// writes, and the exact barriers and copies recorded.
#include "ulvo/buffer_uploader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "platform/thread_names.h"
#include "support/recording_render_backend.h"
#include "support/render_records_text.h"

namespace buffer_uploader_test {

namespace {

using test_support::RenderCallLog;
using Ulvo::BufferPair;
using Ulvo::BufferUploadJob;
using Strings = std::vector<std::string>;

// Bytes that step by 7 from the seed, modulo 256, so a wrong offset or a missing piece changes the
// comparison: seed 3 gives 3, 10, 17.
std::vector<uint8_t> patternBytes(size_t count, uint8_t seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return bytes;
}

// Begin and end count elements of stride bytes. The job merely points at the data and the pair, so
// both must outlive the batch, at least until wait() has returned.
BufferUploadJob job(const std::vector<uint8_t>& data, uint64_t begin, uint64_t end, uint64_t stride,
                    BufferPair& destination) {
    BufferUploadJob made;
    made.data = data.data();
    made.begin = begin;
    made.end = end;
    made.stride = stride;
    made.destination = &destination;
    return made;
}

// The bytes [begin, end) of a buffer of the recording backend.
std::vector<uint8_t> bufferBytes(vantle::RenderBuffer& buffer, uint64_t begin, uint64_t end) {
    // The range is in bytes here, unlike a job's range, and must lie inside the buffer.
    const auto* mapped = static_cast<const uint8_t*>(buffer.map(0, nullptr));
    return std::vector<uint8_t>(mapped + begin, mapped + end);
}

// Kernel ids of this process's threads whose system name is `name`.
std::vector<platform::NativeThreadId> threadsNamed(const std::string& name) {
    std::vector<platform::NativeThreadId> ids;
    // Linux keeps one directory here for each live thread, named by its id, with the thread's name
    // in the file comm.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        // A thread that ends during the walk leaves the string empty, so it does not match. The
        // kernel keeps at most 15 characters of a name; "Ulvo Buffer" has 11.
        if (comm == name) {
            ids.push_back(std::stoi(task.path().filename().string()));
        }
    }
    return ids;
}

// Fixture for the uploader alone. Objects are numbered in the log in order of creation, so a first
// pair has upload buffer #1 and GPU buffer #2, and the tests name buffers by these numbers.
class BufferUploaderTest : public ::testing::Test {
protected:
    // Derived fixtures pass settings that make the device refuse large buffers.
    explicit BufferUploaderTest(test_support::RecordingBackendSettings settings = {})
        : interface_(test_support::CreateRecordingInterface(log_, std::move(settings))),
          device_(interface_->createDevice("")),
          worker_(device_.get(), "Workload Graphics", vantle::RenderCommandListType::DIRECT),
          uploader_(std::make_unique<Ulvo::BufferUploader>(device_.get())) {}

    // One whole batch: submit, wait and the three recording steps, on the worker's list.
    void uploadAndRecord(std::span<const BufferUploadJob> jobs) {
        // The order is part of the uploader's use: the bytes are in place after wait(), and the
        // copies go between the barriers that open and close the destinations for writing.
        uploader_->submit(worker_, jobs);
        uploader_->wait();
        uploader_->commandListBeforeBarriers(worker_);
        uploader_->commandListCopyResources(worker_);
        uploader_->commandListAfterBarriers(worker_);
    }

    // Makes the pair's buffers large enough for `elements` elements of `stride` bytes.
    void sizePair(BufferPair& pair, uint64_t elements, uint64_t stride) {
        // The zeros are a local array, which is fine because the batch is complete before this
        // method returns.
        std::vector<uint8_t> bytes(elements * stride);
        BufferUploadJob sizing = job(bytes, 0, elements, stride, pair);
        uploadAndRecord({&sizing, 1});
    }

    // Comes first since the interface is built with it; the worker and the uploader follow the
    // device whose pointer they take.
    std::shared_ptr<RenderCallLog> log_ = std::make_shared<RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> interface_;
    std::unique_ptr<vantle::RenderDevice> device_;
    Ulvo::RenderWorker worker_;
    std::unique_ptr<Ulvo::BufferUploader> uploader_;
};

// Runs a new pair through each case and reads the sizes from the log. The upload buffer and the
// GPU buffer get the same size, but the job's flags go to the GPU buffer alone.
TEST_F(BufferUploaderTest, NewBuffersAreHalfAgainTheWholeArrayInMultiplesOf256Bytes) {
    struct Case {
        uint64_t begin;
        uint64_t end;
        uint64_t stride;
        uint64_t expectedSize;
    };
    // The size follows from the end of the range, not its length: elements 4 to 10 of 20 bytes
    // count as 200 bytes, not 120.
    const Case cases[] = {
        {4, 10, 20, 512},    // 1.5 x 200 = 300, rounded up
        {0, 2, 16, 256},     // 48: the 256-byte floor
        {0, 100, 16, 2560},  // 2,400, rounded up
        {0, 128, 4, 768},    // 768 is already a multiple
        {0, 1000, 1, 1536},  // 1,500, rounded up
        {0, 0, 16, 256},     // an empty array still gets the floor
    };
    for (const Case& c : cases) {
        BufferPair pair;
        // The extra byte keeps the vector from being empty in the last case, so that case tests an
        // empty range and not missing data.
        std::vector<uint8_t> bytes(c.end * c.stride + 1);
        BufferUploadJob request = job(bytes, c.begin, c.end, c.stride, pair);
        request.bufferFlags = vantle::RenderBufferFlag::STORAGE;
        log_->clear();
        uploader_->submit(worker_, {&request, 1});
        uploader_->wait();
        EXPECT_EQ(pair.allocatedSize, c.expectedSize) << c.end << " x " << c.stride;
        const std::string size = std::to_string(c.expectedSize);
        Strings created = log_->callsStartingWith("device#1.createBuffer");
        // Fatal, because both entries are read below. The upload buffer is created first.
        ASSERT_EQ(created.size(), 2u);
        EXPECT_TRUE(
            created[0].starts_with("device#1.createBuffer({size=" + size + ", heapType=2, flags=0x0, committed=false}"))
            << created[0];
        EXPECT_TRUE(
            created[1].starts_with("device#1.createBuffer({size=" + size + ", heapType=1, flags=0x4, committed=false}"))
            << created[1];
    }
}

// The job asks for elements 4 to 10, but new buffers hold nothing yet, so the range is widened to
// start at 0 and all 200 bytes go up. The complete log also fixes the order: both buffers, the
// views in the order of the formats, the write, then barrier, copy, barrier.
TEST_F(BufferUploaderTest, AFirstUploadCopiesTheWholeArrayWhateverItsRange) {
    BufferPair pair;
    std::vector<uint8_t> bytes = patternBytes(200, 3);
    BufferUploadJob request = job(bytes, 4, 10, 20, pair);
    request.bufferFlags = vantle::RenderBufferFlag::FORMATTED;
    request.formats = {vantle::RenderFormat::R32_FLOAT, vantle::RenderFormat::R8_UINT};
    log_->clear();
    uploadAndRecord({&request, 1});

    EXPECT_EQ(log_->calls(),
              (Strings{
                  "device#1.createBuffer({size=512, heapType=2, flags=0x0, committed=false}, buffer#1)",
                  "device#1.createBuffer({size=512, heapType=1, flags=0x10, committed=false}, buffer#2)",
                  "buffer#2.createBufferFormattedView(34, bufferFormattedView#1)",
                  "buffer#2.createBufferFormattedView(51, bufferFormattedView#2)",
                  "buffer#1.map(0, null)",
                  "buffer#1.unmap(0, {begin=0, end=200})",
                  "commandList#1.barriers(4, [{buffer=buffer#2, access=2}], null)",
                  "commandList#1.copyBufferRegion({buffer=buffer#2, offset=0}, {buffer=buffer#1, offset=0}, 200)",
                  "commandList#1.barriers(7, [{buffer=buffer#2, access=1}], null)",
              }));
    // Checks the content too, as the log shows the range written but not the bytes.
    EXPECT_EQ(bufferBytes(*pair.uploadBuffer, 0, 200), bytes);
    EXPECT_EQ(pair.formattedViews.size(), 2u);
    EXPECT_EQ(request.begin, 4u);  // the caller's job is left as it was
}

// Covers both sides of the size limit with one pair: growth that fits reuses the buffers and sends
// the new range, growth that does not fit replaces both and sends everything.
TEST_F(BufferUploaderTest, AGrowingArrayKeepsBuffersThatHoldItAndUploadsOnlyTheNewRange) {
    BufferPair pair;
    // 100 elements of 16 bytes are 1,600, half again is 2,400, and rounding up gives the 2,560
    // checked below.
    sizePair(pair, 100, 16);
    ASSERT_EQ(pair.allocatedSize, 2560u);

    // 101 elements (1,616 bytes) still fit: only element 100 goes up.
    std::vector<uint8_t> bytes = patternBytes(101 * 16, 9);
    BufferUploadJob request = job(bytes, 100, 101, 16, pair);
    log_->clear();
    uploadAndRecord({&request, 1});
    // No creation appears, and the written range and the copy both start at 100 x 16 = 1,600, 16
    // bytes long.
    EXPECT_EQ(log_->calls(),
              (Strings{
                  "buffer#1.map(0, null)",
                  "buffer#1.unmap(0, {begin=1600, end=1616})",
                  "commandList#1.barriers(4, [{buffer=buffer#2, access=2}], null)",
                  "commandList#1.copyBufferRegion({buffer=buffer#2, offset=1600}, {buffer=buffer#1, offset=1600}, 16)",
                  "commandList#1.barriers(7, [{buffer=buffer#2, access=1}], null)",
              }));
    EXPECT_EQ(bufferBytes(*pair.uploadBuffer, 1600, 1616),
              std::vector<uint8_t>(bytes.begin() + 1600, bytes.begin() + 1616));

    // 200 elements (3,200 bytes) do not: new buffers of 4,864 bytes take the whole array. The
    // old views go first, each old buffer once its replacement exists.
    std::vector<uint8_t> larger = patternBytes(200 * 16, 1);
    // Asks for 150 to 200 only, yet all 3,200 bytes are expected, because the new buffers lack the
    // first 150 elements.
    BufferUploadJob growing = job(larger, 150, 200, 16, pair);
    growing.formats = {vantle::RenderFormat::R32_FLOAT};
    // Sizing the pair made no views, so one is added by hand to see that it is released before the
    // buffer it looks at.
    pair.formattedViews.push_back(pair.gpuBuffer->createBufferFormattedView(vantle::RenderFormat::R32_FLOAT));
    log_->clear();
    uploadAndRecord({&growing, 1});
    // Half again of 3,200 is 4,800, rounded up to 4,864. The buffers are replaced one after the
    // other, each old one destroyed right after its successor is made.
    EXPECT_EQ(log_->calls(),
              (Strings{
                  "bufferFormattedView#1.destroy()",
                  "device#1.createBuffer({size=4864, heapType=2, flags=0x0, committed=false}, buffer#3)",
                  "buffer#1.destroy()",
                  "device#1.createBuffer({size=4864, heapType=1, flags=0x0, committed=false}, buffer#4)",
                  "buffer#2.destroy()",
                  "buffer#4.createBufferFormattedView(34, bufferFormattedView#2)",
                  "buffer#3.map(0, null)",
                  "buffer#3.unmap(0, {begin=0, end=3200})",
                  "commandList#1.barriers(4, [{buffer=buffer#4, access=2}], null)",
                  "commandList#1.copyBufferRegion({buffer=buffer#4, offset=0}, {buffer=buffer#3, offset=0}, 3200)",
                  "commandList#1.barriers(7, [{buffer=buffer#4, access=1}], null)",
              }));
    EXPECT_EQ(bufferBytes(*pair.uploadBuffer, 0, 3200), larger);
}

// A pair's formatted views go before the buffer they view, whether the pair is destroyed or
// reset by assigning another over it; the buffers assigned in are kept with their views.
TEST_F(BufferUploaderTest, APairReleasesItsViewsBeforeItsBuffersWhenDestroyedOrAssignedOver) {
    // Gives a pair two buffers and two views through a normal upload of 64 bytes.
    const auto sizedWithViews = [&](BufferPair& pair) {
        std::vector<uint8_t> bytes = patternBytes(64, 1);
        BufferUploadJob sizing = job(bytes, 0, 4, 16, pair);
        sizing.bufferFlags = vantle::RenderBufferFlag::FORMATTED;
        sizing.formats = {vantle::RenderFormat::R32_FLOAT, vantle::RenderFormat::R8_UINT};
        uploadAndRecord({&sizing, 1});
    };
    // Filters the log down to destructions and keeps their order, which is what this test is
    // about.
    const auto destroyed = [&] {
        Strings calls;
        for (const std::string& call : log_->calls()) {
            if (call.ends_with(".destroy()")) {
                calls.push_back(call);
            }
        }
        return calls;
    };
    {
        // Held by pointer so that the test can destroy the pair at a chosen moment, while the log
        // is being watched.
        auto reset = std::make_unique<BufferPair>();
        sizedWithViews(*reset);  // buffers #1 (upload) and #2 (GPU), views #1 and #2
        log_->clear();
        *reset = {};
        EXPECT_EQ(destroyed(), (Strings{"bufferFormattedView#1.destroy()", "bufferFormattedView#2.destroy()",
                                        "buffer#1.destroy()", "buffer#2.destroy()"}));
        EXPECT_EQ(reset->gpuBuffer, nullptr);
        EXPECT_TRUE(reset->formattedViews.empty());

        BufferPair replacement;
        sizedWithViews(replacement);  // buffers #3 and #4, views #3 and #4
        sizedWithViews(*reset);       // buffers #5 and #6, views #5 and #6
        log_->clear();
        *reset = std::move(replacement);
        // What the target held before goes, views first, and nothing that was moved in is
        // destroyed.
        EXPECT_EQ(destroyed(), (Strings{"bufferFormattedView#5.destroy()", "bufferFormattedView#6.destroy()",
                                        "buffer#5.destroy()", "buffer#6.destroy()"}));
        ASSERT_EQ(reset->formattedViews.size(), 2u);
        EXPECT_EQ(test_support::objectName(reset->gpuBuffer.get()), "buffer#4");
        // The view must have moved together with buffer #4, which it views.
        EXPECT_EQ(test_support::objectName(reset->formattedViews[0].get()), "bufferFormattedView#3");

        log_->clear();
        reset.reset();
    }
    // Destruction releases the GPU buffer before the upload buffer, the reverse of assignment.
    // What both have in common is that the views go first. The moved-from pair also went out of
    // scope here and adds no entry.
    EXPECT_EQ(destroyed(), (Strings{"bufferFormattedView#3.destroy()", "bufferFormattedView#4.destroy()",
                                    "buffer#4.destroy()", "buffer#3.destroy()"}));
}

// Four jobs in one batch, of which the two in the middle have nothing to send: one has no data,
// the other an empty range. The others must share one barrier call before and one after their
// copies.
TEST_F(BufferUploaderTest, OnlyPendingJobsAreBarrieredAndCopiedInJobOrder) {
    BufferPair first;
    BufferPair nullData;
    BufferPair emptyRange;
    BufferPair last;
    for (BufferPair* pair : {&first, &nullData, &emptyRange, &last}) {
        // Sized in advance, so that the batch itself creates no buffers and the job's own range
        // decides what is sent.
        sizePair(*pair, 8, 4);  // buffers #1/#2, #3/#4, #5/#6, #7/#8
    }
    std::vector<uint8_t> bytes = patternBytes(32, 5);
    // Element 2 of 4 bytes gives the first copy its offset 8 and length 4; the last job sends all
    // 32 bytes.
    BufferUploadJob jobs[] = {job(bytes, 2, 3, 4, first), job(bytes, 0, 8, 4, nullData),
                              job(bytes, 5, 5, 4, emptyRange), job(bytes, 0, 8, 4, last)};
    jobs[1].data = nullptr;
    log_->clear();
    uploadAndRecord(jobs);
    EXPECT_EQ(log_->callsStartingWith("commandList#1"),
              (Strings{
                  "commandList#1.barriers(4, [{buffer=buffer#2, access=2}, {buffer=buffer#8, access=2}], null)",
                  "commandList#1.copyBufferRegion({buffer=buffer#2, offset=8}, {buffer=buffer#1, offset=8}, 4)",
                  "commandList#1.copyBufferRegion({buffer=buffer#8, offset=0}, {buffer=buffer#7, offset=0}, 32)",
                  "commandList#1.barriers(7, [{buffer=buffer#2, access=1}, {buffer=buffer#8, access=1}], null)",
              }));
    // The upload buffers of the skipped jobs are not even mapped.
    EXPECT_TRUE(log_->callsStartingWith("buffer#3.").empty());
    EXPECT_TRUE(log_->callsStartingWith("buffer#5.").empty());

    // With nothing pending, not even an empty barrier call is recorded.
    log_->clear();
    // Just the two skipped jobs, followed by a batch with no jobs at all.
    uploadAndRecord({&jobs[1], 2});
    uploadAndRecord({});
    EXPECT_TRUE(log_->calls().empty());
}

// Missing data stops the upload but not the creation: 4 elements of 16 bytes are 64, so both
// buffers get the 256-byte minimum, and the log ends there without a map, barrier or copy.
TEST_F(BufferUploaderTest, NullDataOnAnEmptyPairCreatesBuffersButUploadsNothing) {
    BufferPair pair;
    BufferUploadJob request;
    request.end = 4;
    request.stride = 16;
    request.destination = &pair;
    log_->clear();
    uploadAndRecord({&request, 1});
    EXPECT_EQ(pair.allocatedSize, 256u);
    EXPECT_EQ(log_->calls().size(), 2u);  // the two createBuffer calls
}

// A wait without a batch in flight must not block on a signal that will not come, either before
// the first submission or after a batch was already waited for.
TEST_F(BufferUploaderTest, WaitReturnsAtOnceWhenNothingIsPending) {
    log_->clear();
    uploader_->wait();  // never submitted
    EXPECT_TRUE(log_->calls().empty());
    BufferPair pair;
    sizePair(pair, 4, 4);
    log_->clear();
    uploader_->wait();  // already waited for
    EXPECT_TRUE(log_->calls().empty());
}

// Repeats the handover between the two threads 200 times, to catch a wait() that returns while
// bytes are still being written. The batches are not recorded on a command list.
TEST_F(BufferUploaderTest, ManyBatchesEachArriveCompleteBeforeWaitReturns) {
    BufferPair pairs[3];
    for (int batch = 0; batch < 200; ++batch) {
        std::vector<std::vector<uint8_t>> arrays;
        std::vector<BufferUploadJob> jobs;
        for (int i = 0; i < 3; ++i) {
            // Arrays are 64 to 192 bytes long, which fit the first 256-byte buffers, so the same
            // memory is written again each time. The seed changes with the batch, which makes
            // leftovers from the one before visible.
            arrays.push_back(
                patternBytes(64 + 16 * static_cast<size_t>(batch % 7 + i), static_cast<uint8_t>(batch + i)));
        }
        for (int i = 0; i < 3; ++i) {
            jobs.push_back(job(arrays[i], 0, arrays[i].size() / 16, 16, pairs[i]));
        }
        uploader_->submit(worker_, jobs);
        uploader_->wait();
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(bufferBytes(*pairs[i].uploadBuffer, 0, arrays[i].size()), arrays[i]) << "batch " << batch;
        }
    }
}

// Looks at the thread from outside, through the kernel's name and the platform's own register,
// both while the uploader lives and after it is gone.
TEST_F(BufferUploaderTest, TheUploadThreadIsNamedAndGoneOnceTheUploaderIs) {
    BufferPair pair;
    sizePair(pair, 4, 4);  // the thread has named itself before it copied anything
    std::vector<platform::NativeThreadId> named = threadsNamed("Ulvo Buffer");
    // Exactly one, and fatal since its id is used below.
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(platform::registered_thread_name(named[0]), "Ulvo Buffer");

    uploader_.reset();
    // The thread must have ended by the time the destructor returns; one that was merely told to
    // stop could still be listed.
    EXPECT_TRUE(threadsNamed("Ulvo Buffer").empty());
    EXPECT_FALSE(platform::registered_thread_name(named[0]).has_value());
}

// Even rounds destroy the uploader right after a submission, odd rounds while its thread has had
// no work. A lost wake-up at shutdown would show as a hang.
TEST_F(BufferUploaderTest, DestroyingWithABatchInFlightNeverHangs) {
    // The fixture's own uploader has a thread of the same name, which would spoil the final count.
    uploader_.reset();
    std::vector<uint8_t> bytes = patternBytes(1024, 0);
    for (int round = 0; round < 200; ++round) {
        // Declared before the uploader, as the thread may still be writing into the pair's buffers
        // until the uploader is destroyed.
        BufferPair pair;
        auto uploader = std::make_unique<Ulvo::BufferUploader>(device_.get());
        if (round % 2 == 0) {
            BufferUploadJob request = job(bytes, 0, 64, 16, pair);
            uploader->submit(worker_, {&request, 1});
        }
        uploader.reset();  // the thread finishes or skips the batch, then ends
    }
    EXPECT_TRUE(threadsNamed("Ulvo Buffer").empty());
}

// A device limited to buffers of 1,024 bytes. In this setting a pair still gets its buffer
// objects, but the oversized ones cannot be used.
class FailingBufferUploaderTest : public BufferUploaderTest {
protected:
    static test_support::RecordingBackendSettings smallBuffersOnly() {
        test_support::RecordingBackendSettings settings;
        settings.largestBufferSize = 1024;
        return settings;
    }
    FailingBufferUploaderTest() : BufferUploaderTest(smallBuffersOnly()) {}
};

// One job that works and one that fails share a batch, to show that the failure neither blocks
// wait() nor holds back the other job.
TEST_F(FailingBufferUploaderTest, AJobWhoseBuffersFailedIsNeitherWrittenNorRecorded) {
    BufferPair small;
    BufferPair large;
    std::vector<uint8_t> bytes = patternBytes(100 * 16, 2);
    // 160 bytes become 240 and then 256, within the limit; 1,600 become 2,400 and then 2,560,
    // above it.
    BufferUploadJob jobs[] = {job(bytes, 0, 10, 16, small), job(bytes, 0, 100, 16, large)};
    log_->clear();
    uploadAndRecord(jobs);  // returns: the batch completes

    // small: buffers #1 and #2 of 256 bytes; large: #3 and #4 of 2,560 bytes, which failed.
    EXPECT_EQ(log_->callsStartingWith("buffer#3."), (Strings{"buffer#3.map(0, null)"}));
    // Buffer #4 appears in neither barrier call, and there is no copy for it.
    EXPECT_EQ(log_->callsStartingWith("commandList#1"),
              (Strings{
                  "commandList#1.barriers(4, [{buffer=buffer#2, access=2}], null)",
                  "commandList#1.copyBufferRegion({buffer=buffer#2, offset=0}, {buffer=buffer#1, offset=0}, 160)",
                  "commandList#1.barriers(7, [{buffer=buffer#2, access=1}], null)",
              }));
    EXPECT_EQ(bufferBytes(*small.uploadBuffer, 0, 160), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 160));
}

}  // namespace

}  // namespace buffer_uploader_test
