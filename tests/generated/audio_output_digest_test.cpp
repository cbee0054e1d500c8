// The bytes the audio microcode leaves on the tests' random command lists and on a frame list of
// the game's shape, folded into digests that were recorded from the operation-by-operation form
// of the microcode (vector operations called one by one, data memory moved byte by byte): a
// faster form must leave the same data memory after every list, the same exit reasons and the
// same console memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "audio_microcode_fixture.h"
#include "support/audio_microcode_data.h"
#include "support/audio_task_lists.h"

namespace audio_output_digest_test {
namespace {

using namespace audio_microcode_tests;
namespace lists = test_support::audio_lists;

// 64-bit FNV-1a.
class Digest {
public:
    void add(const uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            value_ = (value_ ^ bytes[i]) * 0x100000001B3ull;
        }
    }
    void add_word(uint32_t word) {
        const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                                  static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
        add(bytes, sizeof(bytes));
    }
    uint64_t value() const {
        return value_;
    }

private:
    uint64_t value_ = 0xCBF29CE484222325ull;
};

// The upper 8 MiB of the 24-bit physical range, where the random lists save and keep states.
constexpr uint32_t upper_console = 0x800000;
constexpr uint32_t upper_console_bytes = 0x800000;

class AudioOutputDigest : public AudioMicrocode {
protected:
    // Runs one list and adds its exit reason and the data memory it leaves.
    void run_and_add(Digest& digest, const lists::RandomList& list) {
        testing::internal::CaptureStdout();  // lists that reach a jump with no handler report it
        int32_t exit_reason = run(list.commands, list.size_in_bytes);
        testing::internal::GetCapturedStdout();
        digest.add_word(static_cast<uint32_t>(exit_reason));
        digest.add(recomp::rsp_dmem(), recomp::rsp_dmem_size);
    }
    void add_upper_console(Digest& digest) {
        digest.add(rdram + upper_console, upper_console_bytes);
    }
};

TEST_F(AudioOutputDigest, TheDataMovementListsLeaveTheRecordedBytes) {
    lists::DataMoveLists maker;
    Digest digest;
    for (int list = 0; list < 10000; ++list) {
        run_and_add(digest, maker.next());
    }
    add_upper_console(digest);
    EXPECT_EQ(digest.value(), 0x1984748C21FBEEBEull) << std::hex << digest.value();
}

TEST_F(AudioOutputDigest, TheSignalCommandListsLeaveTheRecordedBytes) {
    lists::SignalCommandLists maker;
    Digest digest;
    for (int list = 0; list < 1500; ++list) {
        run_and_add(digest, maker.next());
    }
    add_upper_console(digest);
    EXPECT_EQ(digest.value(), 0x85CBD6D024CD5ull) << std::hex << digest.value();
}

// Two tasks of the game-shaped frame list with the project's microcode data: the second starts
// from the states the first left.
TEST_F(AudioOutputDigest, TheFrameListLeavesTheRecordedOutputAndStates) {
    std::vector<uint8_t> image = test_support::audio_microcode_data::image();
    lists::plant_frame_sounds(rdram);
    Digest digest;
    for (int task = 0; task < 2; ++task) {
        std::memset(recomp::rsp_dmem(), 0, recomp::rsp_dmem_size);
        for (uint32_t i = 0; i < image.size(); ++i) {
            generated::audio_microcode::dmem_store_u8(i, image[i]);
        }
        ASSERT_EQ(run(lists::frame_list()), 1);
        digest.add(rdram + (lists::frame_output & 0xFFFFFF), lists::frame_output_bytes);
        digest.add(rdram + (lists::frame_states & 0xFFFFFF), lists::frame_state_stride * lists::frame_voices);
        digest.add(recomp::rsp_dmem(), recomp::rsp_dmem_size);
    }
    EXPECT_EQ(digest.value(), 0xA0D8A31C4ADC722Dull) << std::hex << digest.value();
}

}  // namespace
}  // namespace audio_output_digest_test
