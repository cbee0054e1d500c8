// The music player's request ring: posts until it is full, the release and reverb requests, and
// each request's execution on the audio thread's side.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "music_player_fixture.h"
#include "support/child_process.h"
#include "synth_fixture.h"

namespace player_requests_test {

namespace {

using namespace music_player_test;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u32;
using recomp::store_u8;
namespace request = generated::sound::player_request;

constexpr uint32_t ring = 0x80310000;
constexpr uint32_t posted = 0x80318000;  // a request as a caller builds it
constexpr uint32_t channel_array = 0x80200000;
// Six channels, so that the handle under test can sit on the first and on a middle one, with
// another handle on the last.
constexpr uint32_t channel_total = 6;

// Equal read and write indices mean an empty ring. The length counts entries, not bytes, and a
// length of 0 gives the state before the ring exists.
void plant_ring(uint8_t* rdram, int32_t length) {
    store_u32(rdram, player::ring_entries, ring);
    store_u32(rdram, player::ring_length, static_cast<uint32_t>(length));
    store_u32(rdram, player::ring_read, 0);
    store_u32(rdram, player::ring_write, 0);
}

class RequestRing : public MusicPlayerTest {
protected:
    void SetUp() override {
        MusicPlayerTest::SetUp();
        plant_ring(rdram, 64);
    }

    // Returns 1 when the request was stored and 0 when the ring was full. The same words at posted
    // are reused for each call, which works because the post copies the request into its entry.
    uint32_t post(uint8_t code, uint32_t argument) {
        store_u8(rdram, posted + request::code, code);
        store_u32(rdram, posted + request::argument, argument);
        return call(func_8007DC04, {posted});
    }
    uint32_t entry(int32_t index) const {
        return ring + static_cast<uint32_t>(index) * request::size;
    }
};

// One entry stays free so that a full ring differs from an empty one. With the write index at 63
// and the read index at 0, the next index (63 + 1) mod 64 equals the read index and the post is
// refused.
TEST_F(RequestRing, ARingOf64EntriesHolds63Requests) {
    for (uint32_t i = 0; i < 63; ++i) {
        ASSERT_EQ(post(static_cast<uint8_t>(i), 0x1000 + i), 1u) << i;
    }
    EXPECT_EQ(post(0xEE, 0xDEAD), 0u);
    EXPECT_EQ(load_u32(rdram, player::ring_write), 63u);
    EXPECT_EQ(load_u8(rdram, entry(63) + request::code), 0);  // the full ring stored nothing
    for (int32_t i : {0, 1, 62}) {
        EXPECT_EQ(load_u8(rdram, entry(i) + request::code), i);
        EXPECT_EQ(load_u32(rdram, entry(i) + request::argument), 0x1000u + static_cast<uint32_t>(i));
    }
    // Once the reader has moved on, the write index wraps to the start.
    store_u32(rdram, player::ring_read, 2);
    // This request goes into entry 63 and the write index becomes 0. The next fills entry 0 and
    // moves it to 1, and the third is refused because 2 is the read index.
    EXPECT_EQ(post(7, 0x77), 1u);
    EXPECT_EQ(load_u32(rdram, player::ring_write), 0u);
    EXPECT_EQ(post(8, 0x88), 1u);
    EXPECT_EQ(post(9, 0x99), 0u);
    EXPECT_EQ(load_u32(rdram, entry(0) + request::argument), 0x88u);
}

TEST_F(RequestRing, TheReleaseAndReverbRequestsPostTheirCodes) {
    store_u32(rdram, player::reverb_preset, 2);
    EXPECT_EQ(call(func_8007D8B8, {0x45}), 1u);
    EXPECT_EQ(call(func_8007D8E0, {5}), 1u);
    EXPECT_EQ(load_u32(rdram, player::reverb_preset), 5u);
    EXPECT_EQ(load_u8(rdram, entry(0) + request::code), 1);
    EXPECT_EQ(load_u32(rdram, entry(0) + request::argument), 0x45u);
    EXPECT_EQ(load_u8(rdram, entry(1) + request::code), 2);
    EXPECT_EQ(load_u32(rdram, entry(1) + request::argument), 5u);

    // Two posts left the write index at 2, so a read index of 3 makes the ring full. The preset
    // word is written whatever the post returns, so it can name a preset that was never queued.
    store_u32(rdram, player::ring_read, 3);  // full: the preset is still recorded
    EXPECT_EQ(call(func_8007D8E0, {6}), 0u);
    EXPECT_EQ(call(func_8007D8B8, {0x46}), 0u);
    EXPECT_EQ(load_u32(rdram, player::reverb_preset), 6u);
}

// The held flag is bit 0. The cases run in order on the same channels: hold turns channel 0 from 2
// into 3, release brings it back to 2 with bit 1 intact, and codes 3 and 0xFF change nothing.
// Channel 5 has another handle and stays 0 throughout.
TEST_F(RequestRing, HoldAndReleaseChangeOnlyTheHeldFlagOfTheHandlesChannels) {
    store_u32(rdram, player::rate, 60);
    store_u32(rdram, player::channel_count, channel_total);
    store_u32(rdram, player::channels, channel_array);
    auto flags = [&](uint32_t c) {
        return load_u32(rdram, channel_array + c * channel::size + channel::flags);
    };
    auto set = [&](uint32_t c, uint32_t handle, uint32_t f) {
        store_u32(rdram, channel_array + c * channel::size + channel::handle, handle);
        store_u32(rdram, channel_array + c * channel::size + channel::flags, f);
    };
    set(0, 5, 2);
    set(4, 5, 0);
    set(5, 6, 0);
    struct Case {
        uint8_t code;
        uint32_t flags0, flags4, flags5;
    };
    for (Case c : {Case{0, 3, 1, 0}, Case{1, 2, 0, 0}, Case{3, 2, 0, 0}, Case{0xFF, 2, 0, 0}}) {
        store_u8(rdram, posted + request::code, c.code);
        store_u32(rdram, posted + request::argument, 5);
        call(func_8007DB84, {posted});
        EXPECT_EQ(flags(0), c.flags0) << int(c.code);
        EXPECT_EQ(flags(4), c.flags4) << int(c.code);
        EXPECT_EQ(flags(5), c.flags5) << int(c.code);
    }
}

TEST_F(RequestRing, APostBeforeTheRingExistsEndsAtTheDivisionsBreak) {
    plant_ring(rdram, 0);
    // The post divides by the ring's length, and a length of 0 ends the whole process with status
    // 1, so the call has to run in a child for the test to survive and read its output.
    test_support::ChildOutcome outcome = test_support::run_in_child([&] {
        call(func_8007D8E0, {2});
    });
    EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal;
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.out, "Encountered break at original vram 0x8007DC30\n");
}

// The reverb request selects the synthesizer's preset when it executes.
using ReverbRequest = synth_test::SynthTest;

TEST_F(ReverbRequest, SelectsTheSynthesizersPresetAndIgnoresOneBeyondTheList) {
    build();
    // The effect's length field serves as the witness, since it changes with the preset selected.
    uint32_t effect = reverb_effect();
    namespace unit = generated::oslib::effect_unit;
    constexpr uint32_t posted_request = 0x80318000;
    auto execute = [&](uint8_t code, uint32_t preset) {
        store_u8(rdram, posted_request + request::code, code);
        store_u32(rdram, posted_request + request::argument, preset);
        call(func_8007DB84, {posted_request});
    };
    execute(2, 7);  // beyond the two presets: nothing changes
    EXPECT_EQ(field(effect, unit::length), synth_test::startup_length);
    execute(2, 1);
    EXPECT_EQ(field(effect, unit::length), synth_test::largest_length);
    // Preset 0 is within the list, so only the unknown code can be the reason that nothing
    // changes.
    execute(3, 0);  // not a request
    EXPECT_EQ(field(effect, unit::length), synth_test::largest_length);
}

}  // namespace

}  // namespace player_requests_test
