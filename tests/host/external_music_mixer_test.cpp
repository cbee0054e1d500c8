// The external music mixer: what a cue adds to the game's frames (scaling, rounding,
// saturation, resampling and the loop point), fades in and out, the playing test and gain
// update, and the calls that must leave everything as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/external_music_mixer.h"

namespace external_music_mixer_test {

namespace {

using host::DecodedAudio;
using Values = std::vector<int16_t>;

constexpr uint32_t dreamcast = 1;
constexpr uint32_t playstation = 2;

// A cue of interleaved stereo frames, each (value, -value).
DecodedAudio cue_of(uint32_t rate, const std::vector<int16_t>& lefts) {
    DecodedAudio audio{rate, {}};
    for (int16_t left : lefts) {
        audio.samples.push_back(left);
        audio.samples.push_back(static_cast<int16_t>(-left));
    }
    return audio;
}

class ExternalMusicMixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mixer.set_volume_level(10);
    }

    // Mixes into `frames` silent frames at `rate` and returns the left values.
    Values mix_lefts(size_t frames, uint32_t rate) {
        Values buffer(2 * frames, 0);
        mixer.mix(buffer.data(), frames, rate);
        Values lefts;
        for (size_t i = 0; i < frames; ++i) {
            lefts.push_back(buffer[2 * i]);
            EXPECT_EQ(buffer[2 * i + 1], -buffer[2 * i]) << "frame " << i;
        }
        return lefts;
    }

    host::ExternalMusicMixer mixer;
};

TEST_F(ExternalMusicMixerTest, ACueAtTheOutputRateAddsEachFrameOnceScaledAndRoundedHalvesAwayFromZero) {
    mixer.install(cue_of(48000, {1000, 2001, 2, -2, 3}), 4, dreamcast, 1.0f, 1.0f, 0);
    Values buffer = {10, -10, 20, -20, 30, -30, 40, -40, 50, -50, 60, -60, 70, -70};
    mixer.mix(buffer.data(), 7, 48000);
    // amp 0.75: 750, 1500.75, 1.5, -1.5, 2.25; then the cue starts again from its first frame.
    EXPECT_EQ(buffer, (Values{760, -760, 1521, -1521, 32, -32, 38, -38, 52, -52, 810, -810, 1571, -1571}));
}

TEST_F(ExternalMusicMixerTest, TheAmplitudeFollowsVolumeLevelGainAndTrackGain) {
    struct Case {
        int32_t level;
        float gain;
        float track_gain;
        int16_t expected;  // of a cue value of 1000 at full fade level
    };
    const Case cases[] = {
        {10, 1.0f, 1.0f, 750},   // the headroom alone
        {12, 1.0f, 1.0f, 750},   // levels above 10 act as 10
        {5, 1.0f, 1.0f, 375},    //
        {0, 1.0f, 1.0f, 0},      // silent
        {-3, 1.0f, 1.0f, 0},     // below 0 acts as 0
        {10, 2.0f, 1.0f, 1500},  //
        {10, 3.0f, 1.0f, 1500},  // gains above 2 act as 2
        {10, -1.0f, 1.0f, 0},    // a negative gain is silent
        {10, 1.0f, 0.6f, 450},   // the disc table's gain of the track
        {4, 2.0f, 0.5f, 300},    // all three together
    };
    for (const Case& c : cases) {
        host::ExternalMusicMixer fresh;
        fresh.set_volume_level(c.level);
        fresh.install(cue_of(1000, {1000}), 7, playstation, c.gain, c.track_gain, 0);
        Values buffer(2, 0);
        fresh.mix(buffer.data(), 1, 1000);
        EXPECT_EQ(buffer[0], c.expected) << "level " << c.level << " gain " << c.gain << " track gain " << c.track_gain;
    }
}

TEST_F(ExternalMusicMixerTest, TheVolumeFactorStartsAtHalf) {
    host::ExternalMusicMixer fresh;
    fresh.install(cue_of(1000, {1000}), 7, dreamcast, 1.0f, 1.0f, 0);
    Values buffer(2, 0);
    fresh.mix(buffer.data(), 1, 1000);
    EXPECT_EQ(buffer[0], 375);
}

TEST_F(ExternalMusicMixerTest, SumsSaturateAtTheSixteenBitLimits) {
    mixer.install(cue_of(1000, {4000}), 7, dreamcast, 2.0f, 1.0f, 0);  // adds 6000, then -6000
    Values buffer = {32000, -32000, 26767, -26767, -100, 100};
    mixer.mix(buffer.data(), 3, 1000);
    EXPECT_EQ(buffer, (Values{32767, -32768, 32767, -32767, 5900, -5900}));
}

TEST_F(ExternalMusicMixerTest, AFadeInIsAStraightLineOverItsOutputFrames) {
    struct Case {
        int32_t fade_ms;
        uint32_t rate;
        Values lefts;
    };
    const Case cases[] = {
        {10, 1000, {75, 150, 225, 300, 375, 450, 525, 600, 675, 750, 750}},
        {4, 500, {375, 750, 750}},  // two steps
        {1, 500, {750, 750}},       // 0.5 of a frame still gives one step
        {0, 1000, {750, 750}},      // no fade
        {-5, 1000, {750, 750}},     // a negative time is no fade
    };
    for (const Case& c : cases) {
        mixer.install(cue_of(c.rate, {1000}), 7, dreamcast, 1.0f, 1.0f, c.fade_ms);
        EXPECT_EQ(mix_lefts(c.lefts.size(), c.rate), c.lefts) << c.fade_ms << " ms at " << c.rate << " Hz";
    }
}

TEST_F(ExternalMusicMixerTest, TheFadeTimeCountsFromTheFirstBufferMixedAfterTheInstall) {
    mixer.install(cue_of(1000, {1000}), 7, dreamcast, 1.0f, 1.0f, 4);
    EXPECT_EQ(mix_lefts(2, 1000), (Values{188, 375}));  // 0.25 and 0.5 of 750, rounded
    EXPECT_EQ(mix_lefts(3, 1000), (Values{563, 750, 750}));
}

TEST_F(ExternalMusicMixerTest, AStopWithFadeZeroReleasesTheCueInsideTheStop) {
    mixer.install(cue_of(1000, {1000}), 7, dreamcast, 1.0f, 1.0f, 0);
    EXPECT_TRUE(mixer.is_playing(dreamcast, 7));
    mixer.stop(0);
    EXPECT_FALSE(mixer.is_playing(dreamcast, 7));
    EXPECT_EQ(mix_lefts(2, 1000), (Values{0, 0}));
}

TEST_F(ExternalMusicMixerTest, AStopWithAFadeReleasesTheCueWhenTheLevelReachesSilence) {
    mixer.install(cue_of(1000, {1000}), 7, dreamcast, 1.0f, 1.0f, 0);
    EXPECT_EQ(mix_lefts(1, 1000), (Values{750}));
    mixer.stop(4);
    EXPECT_FALSE(mixer.is_playing(dreamcast, 7));  // stopping counts as not playing
    // Levels 0.75, 0.5, 0.25, then 0: released in that frame, and the rest gets no music.
    EXPECT_EQ(mix_lefts(6, 1000), (Values{563, 375, 188, 0, 0, 0}));
    EXPECT_EQ(mix_lefts(2, 1000), (Values{0, 0}));
}

TEST_F(ExternalMusicMixerTest, ANewInstallCutsOffAFadingCueAndStartsFromItsFirstFrame) {
    mixer.install(cue_of(1000, {1000, 1000}), 7, dreamcast, 1.0f, 1.0f, 0);
    mixer.stop(100);
    mix_lefts(5, 1000);
    mixer.install(cue_of(1000, {400, 800}), 8, playstation, 1.0f, 1.0f, 0);
    EXPECT_TRUE(mixer.is_playing(playstation, 8));
    EXPECT_EQ(mix_lefts(3, 1000), (Values{300, 600, 300}));
}

TEST_F(ExternalMusicMixerTest, ACueAtTwiceTheOutputRateUsesEverySecondFrame) {
    mixer.install(cue_of(2000, {0, 100, 200, 300, 400, 500}), 7, dreamcast, 1.0f, 1.0f, 0);
    EXPECT_EQ(mix_lefts(5, 1000), (Values{0, 150, 300, 0, 150}));
}

TEST_F(ExternalMusicMixerTest, TheLastFrameInterpolatesTowardsTheFirst) {
    mixer.install(cue_of(1000, {1000, 2000}), 7, dreamcast, 1.0f, 1.0f, 0);
    // Half steps: 1000, 1500, 2000, then halfway from the last frame back to the first.
    EXPECT_EQ(mix_lefts(5, 2000), (Values{750, 1125, 1500, 1125, 750}));
}

TEST_F(ExternalMusicMixerTest, TheGainOfAPlayingCueChangesOnlyForItsSourceAndTrack) {
    mixer.install(cue_of(1000, {1000}), 7, playstation, 1.0f, 1.0f, 0);
    EXPECT_FALSE(mixer.update_gain_if_playing(dreamcast, 7, 2.0f));
    EXPECT_FALSE(mixer.update_gain_if_playing(playstation, 8, 2.0f));
    EXPECT_EQ(mix_lefts(1, 1000), (Values{750}));
    EXPECT_TRUE(mixer.update_gain_if_playing(playstation, 7, 0.5f));
    EXPECT_EQ(mix_lefts(1, 1000), (Values{375}));
    mixer.stop(10);
    EXPECT_FALSE(mixer.update_gain_if_playing(playstation, 7, 2.0f));
}

TEST_F(ExternalMusicMixerTest, AnEmptyCueIsNoCue) {
    mixer.install(DecodedAudio{1000, {}}, 7, dreamcast, 1.0f, 1.0f, 0);
    EXPECT_FALSE(mixer.is_playing(dreamcast, 7));
    mixer.install(DecodedAudio{0, {5, 5}}, 7, dreamcast, 1.0f, 1.0f, 0);  // no rate
    EXPECT_EQ(mix_lefts(2, 1000), (Values{0, 0}));
}

TEST_F(ExternalMusicMixerTest, ANullBufferNoFramesOrNoRateLeaveEverythingAsItWas) {
    mixer.install(cue_of(1000, {1000, 2000}), 7, dreamcast, 1.0f, 1.0f, 4);
    Values untouched = {11, -11};
    mixer.mix(nullptr, 1, 1000);
    mixer.mix(untouched.data(), 0, 1000);
    mixer.mix(untouched.data(), 1, 0);
    EXPECT_EQ(untouched, (Values{11, -11}));
    // The fade has not started and the position has not moved.
    EXPECT_EQ(mix_lefts(2, 1000), (Values{188, 750}));
}

}  // namespace

}  // namespace external_music_mixer_test
