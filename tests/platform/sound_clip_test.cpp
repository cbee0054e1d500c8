// The sound clip: a WAV file in memory plays on SDL's dummy driver until it is stopped, from any
// thread; bytes that are not a WAV file play nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/sound_clip.h"

namespace sound_clip_test {

namespace {

void put_le(std::vector<uint8_t>& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Half a second of 16-bit stereo silence at 22,050 Hz.
std::vector<uint8_t> silent_wav() {
    const uint32_t data = 22050 / 2 * 4;
    std::vector<uint8_t> wav = {'R', 'I', 'F', 'F'};
    put_le(wav, data + 36, 4);
    for (char c : std::string("WAVEfmt ")) {
        wav.push_back(static_cast<uint8_t>(c));
    }
    put_le(wav, 16, 4);
    put_le(wav, 1, 2);
    put_le(wav, 2, 2);
    put_le(wav, 22050, 4);
    put_le(wav, 22050 * 4, 4);
    put_le(wav, 4, 2);
    put_le(wav, 16, 2);
    for (char c : std::string("data")) {
        wav.push_back(static_cast<uint8_t>(c));
    }
    put_le(wav, data, 4);
    wav.resize(wav.size() + data, 0);
    return wav;
}

class SoundClip : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    void TearDown() override {
        platform::stop_sound_clip();
        unsetenv("SDL_AUDIODRIVER");
    }
};

TEST_F(SoundClip, AWavFilePlaysUntilItIsStoppedFromAnotherThread) {
    ASSERT_TRUE(platform::play_sound_clip(silent_wav()));
    EXPECT_TRUE(platform::sound_clip_started());
    std::thread([] {
        platform::stop_sound_clip();
    }).join();
    EXPECT_FALSE(platform::sound_clip_started());
    platform::stop_sound_clip();  // stopping again does nothing
    EXPECT_FALSE(platform::sound_clip_started());
}

TEST_F(SoundClip, ANewClipReplacesThePlayingOne) {
    ASSERT_TRUE(platform::play_sound_clip(silent_wav()));
    ASSERT_TRUE(platform::play_sound_clip(silent_wav()));
    EXPECT_TRUE(platform::sound_clip_started());
    platform::stop_sound_clip();
    EXPECT_FALSE(platform::sound_clip_started());
}

TEST_F(SoundClip, BytesThatAreNotAWavFilePlayNothing) {
    std::vector<uint8_t> cut = silent_wav();
    cut.resize(30);  // the header cut short
    const std::vector<uint8_t> cases[] = {{}, std::vector<uint8_t>(64, 0x55), cut};
    for (const std::vector<uint8_t>& bytes : cases) {
        EXPECT_FALSE(platform::play_sound_clip(bytes)) << bytes.size();
        EXPECT_FALSE(platform::sound_clip_started());
    }
}

}  // namespace

}  // namespace sound_clip_test
