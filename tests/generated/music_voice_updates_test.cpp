// How a music-player channel drives its voice: wave starts, volume and pan, pitch with glides
// and the ratio limit, and the polynomial exponential, seen as the updates queued on the voice's
// physical voice.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "music_player_fixture.h"

namespace music_voice_updates_test {

namespace {

using namespace music_player_test;
using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
namespace constant = generated::sound::player_constant;
namespace type = generated::sound::update_type;

constexpr uint32_t voices = 0x80100000;
constexpr uint32_t voice_config = 0x80100100;
constexpr uint32_t ch = 0x80110000;
constexpr uint32_t voice_number = 2;
// The routines take the voice's number while the setup and the queue need its address, so both
// must name the same entry of the table.
constexpr uint32_t voice = voices + voice_number * generated::sound::synth_voice::size;

void plant(uint8_t* rdram, uint32_t address, double value) {
    test_support::audio_game_data::plant_player_double(rdram, address, value);
}

// A channel on voice 2, reset at 60 ticks a second, with a planted synthesizer.
class VoiceUpdates : public MusicPlayerTest {
protected:
    // The order matters: the synthesizer must exist before the voice is set up on it, and the
    // physical voice's address is read from the voice only after that call. The channel is reset
    // last, with the player's rate and voice table already in place.
    void SetUp() override {
        MusicPlayerTest::SetUp();
        plant_synthesizer(rdram, &ctx, 0x80500000, 4, 64, 0, 22050);
        store_u32(rdram, player::voices, voices);
        store_u32(rdram, player::rate, 60);
        store_u32(rdram, player::tick_microseconds, 16666);
        // Full master volumes leave the channel's own levels to decide the volume, unless a test
        // stores others.
        store_u16(rdram, player::effect_master_volume, 0x7FFF);
        store_u16(rdram, player::music_master_volume, 0x7FFF);
        call(func_80083A50, {voice, voice_config});
        physical = load_u32(rdram, voice + generated::sound::synth_voice::physical);
        call(func_8007F13C, {ch});
    }

    std::vector<Update> sent() const {
        return queued(physical);
    }
    // Empties the queue by clearing its head. Without this, sent() would still return the updates
    // of earlier calls.
    void forget_sent() {
        store_u32(rdram, physical + generated::sound::physical_voice::updates_head, 0);
    }

    // The three byte levels are full at 0x7F, while the interface volume is a 16-bit factor whose
    // unity is 0x80.
    void set_levels(uint8_t level, uint8_t envelope, uint8_t velocity, uint16_t interface_volume) {
        store_u8(rdram, ch + channel::volume_level, level);
        store_u8(rdram, ch + channel::envelope_level, envelope);
        store_u8(rdram, ch + channel::velocity, velocity);
        store_u16(rdram, ch + channel::interface_volume, interface_volume);
    }

    // The volumes sent by one volume-and-pan update, the pan left as it was.
    std::vector<uint32_t> volumes_sent() {
        forget_sent();
        call(func_8007E550, {ch, voice_number});
        std::vector<uint32_t> volumes;
        for (const Update& u : sent()) {
            // The same routine can queue a pan update too, which is left out here.
            if (u.type == type::volume) {
                volumes.push_back(u.data);
            }
        }
        return volumes;
    }

    uint32_t physical = 0;
};

TEST_F(VoiceUpdates, StartingAWaveStopsASoundingVoiceFirst) {
    struct Case {
        uint8_t sounding;
        std::vector<Update> updates;
    };
    // The whole list is compared, so the stop must come before the start as well as be present.
    for (Case c : {Case{0, {{type::start, 0x80123450}}}, Case{1, {{type::stop, 0}, {type::start, 0x80123450}}}}) {
        forget_sent();
        store_u8(rdram, ch + channel::voice_sounding, c.sounding);
        store_u32(rdram, ch + channel::pending_wave, 0x80123450);
        call(func_8007E4D4, {ch, voice_number});
        EXPECT_EQ(sent(), c.updates) << "sounding " << int(c.sounding);
        EXPECT_EQ(load_u8(rdram, ch + channel::voice_sounding), 1u);
        // Starting consumes the pending wave, so the same request is not left for another start.
        EXPECT_EQ(load_u32(rdram, ch + channel::pending_wave), 0u);
    }
}

// The levels' product is divided by 8192, limited to 32767, then multiplied by the master volume
// and divided by 32768, dropping fractions. Full levels give 127 x 127 x 127 x 128 / 8192 = 32005,
// then 32004 after a master of 0x7FFF. An interface volume of 0x100 would give 64011, so it is cut
// to 32767 and ends as 32766.
TEST_F(VoiceUpdates, TheVolumeIsTheLevelsProductLimitedThenScaledByItsMasterVolume) {
    struct Case {
        const char* name;
        uint8_t level, envelope, velocity;
        uint16_t interface_volume;
        uint32_t effect_bank;
        uint16_t effect_master, music_master;
        uint32_t volume;
    };
    for (Case c : {
             Case{"full levels", 0x7F, 0x7F, 0x7F, 0x80, 0, 0x1234, 0x7FFF, 32004},  // u = 32,005
             Case{"an effect channel takes the effect master", 0x7F, 0x7F, 0x7F, 0x80, 0x80200000, 0x4000, 0x7FFF,
                  16002},
             Case{"an interface volume above unity is limited", 0x7F, 0x7F, 0x7F, 0x100, 0, 0, 0x7FFF, 32766},
             Case{"a negative interface volume is limited too", 0x7F, 0x7F, 0x7F, 0xFFFF, 0, 0, 0x7FFF, 32766},
             Case{"half the envelope", 0x7F, 0x40, 0x7F, 0x80, 0, 0, 0x7FFF, 16128},
             Case{"master volume 0", 0x7F, 0x7F, 0x7F, 0x80, 0, 0x7FFF, 0, 0},
         }) {
        set_levels(c.level, c.envelope, c.velocity, c.interface_volume);
        // A zero effect bank selects the music master, any other the effect master. The cases give
        // the two masters different values, so that taking the wrong one changes the result.
        store_u32(rdram, ch + channel::effect_bank, c.effect_bank);
        store_u16(rdram, player::effect_master_volume, c.effect_master);
        store_u16(rdram, player::music_master_volume, c.music_master);
        // No case produces 0xFFFF, so the volume always counts as changed and is sent.
        store_u16(rdram, ch + channel::last_volume, 0xFFFF);
        EXPECT_EQ(volumes_sent(), std::vector<uint32_t>{c.volume}) << c.name;
        EXPECT_EQ(load_u16(rdram, ch + channel::last_volume), c.volume) << c.name;
    }
}

TEST_F(VoiceUpdates, AVolumeIsSentOnlyWhenItChangesAndFallsLinearlyDuringAFade) {
    set_levels(0x7F, 0x7F, 0x7F, 0x80);
    EXPECT_EQ(volumes_sent(), std::vector<uint32_t>{32004});
    // Read before the next volumes_sent() call, which clears the queue and with it the way to this
    // update.
    uint32_t ramp = recomp::load_u32(rdram, load_u32(rdram, physical + generated::sound::physical_voice::updates_head) +
                                                generated::sound::param_update::ramp);
    // 16,666 us x 22,050 Hz is 367 whole samples, and 22 steps of 16 make 352.
    EXPECT_EQ(ramp, 352u) << "one tick of 16,666 us at 22,050 Hz, in whole 16-sample steps";
    EXPECT_EQ(volumes_sent(), std::vector<uint32_t>{}) << "unchanged";

    store_u32(rdram, ch + channel::fade_length, 10);
    std::vector<uint32_t> fade;
    // The counter is signed so that the loop can end after 0. Each step sends 32004 x countdown /
    // 10 without its fraction: 9 gives 28803, 5 gives 16002 and 0 gives silence.
    for (int32_t countdown = 9; countdown >= 0; --countdown) {
        store_u32(rdram, ch + channel::stop_countdown, static_cast<uint32_t>(countdown));
        for (uint32_t volume : volumes_sent()) {
            fade.push_back(volume);
        }
    }
    EXPECT_EQ(fade, (std::vector<uint32_t>{28803, 25603, 22402, 19202, 16002, 12801, 9601, 6400, 3200, 0}));
}

TEST_F(VoiceUpdates, ThePanIsTheNotePanScaledByTheInterfacePanSentWhenItChanges) {
    // With all levels at 0 the computed volume is 0. It matches the last volume stored in the
    // loop, so the pan is the only update queued.
    set_levels(0, 0, 0, 0);
    struct Case {
        uint16_t interface_pan;
        uint8_t note_pan;
        uint32_t pan;
    };
    // The pan is interface pan x note pan / 128, of which the low 7 bits are kept. 0x40 x 0x7F
    // gives 63.5, sent as 0x3F; 0x100 x 0x40 gives 0x80, which wraps to 0.
    for (Case c : {Case{0x80, 0x40, 0x40}, Case{0, 0x40, 0}, Case{0x40, 0x7F, 0x3F}, Case{0x100, 0x40, 0},
                   Case{0xFF80, 0x40, 0x40}}) {
        store_u16(rdram, ch + channel::interface_pan, c.interface_pan);
        store_u8(rdram, ch + channel::note_pan, c.note_pan);
        // A 7-bit pan can never equal 0xFF, so the first call has to send it.
        store_u8(rdram, ch + channel::last_pan, 0xFF);
        store_u16(rdram, ch + channel::last_volume, 0);
        forget_sent();
        call(func_8007E550, {ch, voice_number});
        EXPECT_EQ(sent(), (std::vector<Update>{{type::pan, c.pan}})) << "interface pan " << c.interface_pan;
        forget_sent();
        call(func_8007E550, {ch, voice_number});
        EXPECT_EQ(sent(), std::vector<Update>{}) << "unchanged, interface pan " << c.interface_pan;
    }
}

// The exponential with planted polynomials: a case where forming the powers in double precision
// would give another result (x = 1 + 2^-12: x^2 loses its last bit in single precision).
class Exponential : public VoiceUpdates {
protected:
    // The bit that x^2 loses in single precision is worth 2^-24, and this coefficient scales it to
    // a whole 1 in the result.
    static constexpr double big = 16777216.0;  // 2^24
    static constexpr float x = 1.0f + 1.0f / 4096.0f;

    // The coefficients are not stored in order of power: x is at offset 0 and x^2 at 8, but the
    // constant is at 32, with x^5 at 40 and x^6 at 48.
    void plant_terms(uint32_t terms, double constant, double first, double second) {
        plant(rdram, terms, first);
        plant(rdram, terms + 8, second);
        plant(rdram, terms + 32, constant);
    }
    float exponential(float argument) {
        call_with(func_8007ED7C, argument);
        return f0();
    }
};

TEST_F(Exponential, ZeroIsOneAndEachSignFollowsItsPolynomialWithSinglePrecisionPowers) {
    plant_terms(constant::positive_terms, 1.0, -big, big);  // 1 - 2^24 x + 2^24 x^2
    plant_terms(constant::negative_terms, 1.0, -big, big);
    // x^2 in single precision is 1 + 2^-11, so the polynomial is 1 + 2^13 - 2^12 = 4097 (with x^2
    // in double precision it would be 4098).
    EXPECT_EQ(exponential(x), 4097.0f);
    EXPECT_EQ(exponential(-x), static_cast<float>(1.0 / 4097.0)) << "d0 over the polynomial of |x|";
    EXPECT_EQ(exponential(0.0f), 1.0f);

    // Each side reads its own coefficients, the higher powers among them.
    for (uint32_t k = 0; k < 7; ++k) {
        // Clears all seven coefficients on both sides, since the large ones planted above would
        // swamp the small sums that follow.
        plant(rdram, constant::positive_terms + 8 * k, 0.0);
        plant(rdram, constant::negative_terms + 8 * k, 0.0);
    }
    plant(rdram, constant::positive_terms + 32, 2.0);  // c0
    plant(rdram, constant::positive_terms + 48, 1.0);  // c6
    // A constant other than 1 shows that the numerator for a negative argument is d0 itself; in
    // the first part d0 was 1, which could not tell them apart.
    plant(rdram, constant::negative_terms + 32, 3.0);  // d0
    plant(rdram, constant::negative_terms + 40, 1.0);  // d5
    EXPECT_EQ(exponential(2.0f), 66.0f) << "2 + 2^6";
    EXPECT_EQ(exponential(-2.0f), static_cast<float>(3.0 / 35.0)) << "3 / (3 + 2^5)";
    // The constant is now 2, so evaluating the polynomial at 0 would give 2. Getting 1 shows that
    // zero is handled apart.
    EXPECT_EQ(exponential(0.0f), 1.0f) << "0 is not evaluated";
}

// Pitch updates with a linear exponential (1 + x / 2) and a pitch scale of 1/100.
class PitchUpdates : public VoiceUpdates {
protected:
    // Only the positive side's polynomial is planted, so the pitches in these tests stay above
    // zero. The limit of 1.5 is met exactly at pitch 100: 1 + (100 x 0.01) / 2.
    void SetUp() override {
        VoiceUpdates::SetUp();
        plant(rdram, constant::positive_terms + 32, 1.0);
        plant(rdram, constant::positive_terms, 0.5);
        plant(rdram, constant::pitch_scale, 0.01);
        plant(rdram, constant::ratio_limit, 1.5);
        store_u8(rdram, ch + channel::velocity, 0x7F);
    }
    std::vector<Update> update_pitch(float offset) {
        forget_sent();
        call_with(func_8007E6A4, ch, voice_number, offset);
        return sent();
    }
    // Repeats the routine's rounding: the scaled pitch is narrowed to single precision before the
    // polynomial, and the sum is narrowed again. Pitch 60 becomes 0.6 and then 1.3, returned as
    // raw bits because that is what an update carries.
    static uint32_t ratio_for(float pitch) {
        float exponent = static_cast<float>(static_cast<double>(pitch) * 0.01);
        return bits(static_cast<float>(1.0 + 0.5 * static_cast<double>(exponent)));
    }
};

TEST_F(PitchUpdates, ThePitchIsTheSequenceOffsetPlusTheOffsetPlusTheNoteSentWhenItChanges) {
    store_f32(rdram, ch + channel::target_pitch, 60.0f);
    store_f32(rdram, ch + channel::pitch_sequence_offset, 1.5f);
    EXPECT_EQ(update_pitch(0.25f), (std::vector<Update>{{type::pitch, ratio_for(61.75f)}}));
    EXPECT_EQ(load_f32(rdram, ch + channel::last_pitch), 61.75f);
    EXPECT_EQ(update_pitch(0.25f), std::vector<Update>{}) << "unchanged";
    // The offset of -1.5 cancels the sequence offset, leaving the note's own 60.
    EXPECT_EQ(update_pitch(-1.5f), (std::vector<Update>{{type::pitch, ratio_for(60.0f)}}));
    // A ratio within the limit must not touch the velocity.
    EXPECT_EQ(load_u8(rdram, ch + channel::velocity), 0x7Fu);
}

TEST_F(PitchUpdates, ARatioAboveTheLimitIsSentAsTwoWithTheNoteSilenced) {
    store_f32(rdram, ch + channel::target_pitch, 120.0f);  // 1 + 1.2 / 2 = 1.6
    EXPECT_EQ(update_pitch(0.0f), (std::vector<Update>{{type::pitch, bits(2.0f)}}));
    // Velocity is a factor of the volume product, so at 0 the channel's next volume update comes
    // out silent.
    EXPECT_EQ(load_u8(rdram, ch + channel::velocity), 0u);
    store_f32(rdram, ch + channel::target_pitch, 100.0f);  // 1.5: not above the limit
    // The velocity was zeroed by the step above and has to be restored, or the last check could
    // not show that it is kept.
    store_u8(rdram, ch + channel::velocity, 0x7F);
    EXPECT_EQ(update_pitch(0.0f), (std::vector<Update>{{type::pitch, ratio_for(100.0f)}}));
    EXPECT_EQ(load_u8(rdram, ch + channel::velocity), 0x7Fu);
}

TEST_F(PitchUpdates, AGlideMovesLinearlyFromItsStartToTheTargetOverItsTicks) {
    store_f32(rdram, ch + channel::target_pitch, 60.0f);
    store_f32(rdram, ch + channel::glide_start, 50.0f);
    store_u8(rdram, ch + channel::glide_time, 4);
    std::vector<float> glide;
    std::vector<float> sent_pitches;
    // Runs two ticks past the glide's end to show that the pitch holds at the target. Before that
    // it is 50 + 10 x elapsed / 4, so one tick gives 52.5.
    for (uint16_t elapsed = 0; elapsed <= 6; ++elapsed) {
        store_u16(rdram, ch + channel::note_ticks, elapsed);
        update_pitch(0.0f);
        glide.push_back(load_f32(rdram, ch + channel::glide_pitch));
        sent_pitches.push_back(load_f32(rdram, ch + channel::last_pitch));
    }
    EXPECT_EQ(glide, (std::vector<float>{50.0f, 52.5f, 55.0f, 57.5f, 60.0f, 60.0f, 60.0f}));
    // No offsets are added here, so the pitch sent is the glide position itself.
    EXPECT_EQ(sent_pitches, glide);

    store_u8(rdram, ch + channel::glide_time, 0);
    // A marker value far from both pitches: it would show up as the last pitch if the glide
    // position were still used, and would be lost if the routine wrote to it.
    store_f32(rdram, ch + channel::glide_pitch, 1.0f);
    store_f32(rdram, ch + channel::target_pitch, 62.0f);
    update_pitch(0.0f);
    EXPECT_EQ(load_f32(rdram, ch + channel::last_pitch), 62.0f) << "without a glide the target itself";
    EXPECT_EQ(load_f32(rdram, ch + channel::glide_pitch), 1.0f) << "the glide position is left alone";
}

}  // namespace

}  // namespace music_voice_updates_test
