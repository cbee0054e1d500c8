// The frame pump and the video set-up: pump steps fed with scheduler messages placed on the
// main thread's queue beforehand, and the set-up over a game heap with synthetic video modes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "call_log.h"
#include "game_runtime.h"
#include "generated/routines.h"
#include "music_player_watch.h"
#include "osrt/threads.h"
#include "rumble_fixture.h"
#include "support/child_process.h"
#include "support/console_fixture.h"

namespace frame_pump_test {

namespace {

using namespace generated_test;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u64;

constexpr uint32_t main_client_queue = 0x800B9FF0;
constexpr uint32_t pending_frames = 0x800A57D0;
constexpr uint32_t last_frame_retrace = 0x80163C20;
constexpr uint32_t retraces_since_frame = 0x80163C28;
constexpr uint32_t frame_interval = 0x80163C2A;
constexpr uint32_t retrace_count = 0x80163C30;
constexpr uint32_t pre_nmi_seen = 0x80163C50;
constexpr uint32_t black_frames_remaining = 0x800AF5E0;
constexpr uint32_t frame_skip_request = 0x80163CEC;

// Client message records, told apart by their first halfword.
constexpr uint32_t retrace = 0x80100000;
constexpr uint32_t frame_done = 0x80100020;
constexpr uint32_t reset_warning = 0x80100040;
constexpr uint32_t unknown = 0x80100060;

constexpr uint32_t frame_routine = test_routine_base;
int frames_run = 0;
void count_frame(uint8_t*, recomp_context*) {
    ++frames_run;
}

class FramePump : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        osrt::set_is_game_thread(true);  // message calls deliver directly; queues are filled first
        install_function_map({{frame_routine, count_frame}});
        make_queue(rdram, &ctx, main_client_queue, 40);
        store_u16(rdram, retrace, 1);
        store_u16(rdram, frame_done, 2);
        store_u16(rdram, reset_warning, 4);
        store_u16(rdram, unknown, 3);
        frames_run = 0;
    }
    void TearDown() override {
        osrt::set_is_game_thread(false);
    }

    // One pump step on `message`; v0.
    uint32_t step(uint32_t message, uint32_t routine = frame_routine) {
        send(rdram, &ctx, main_client_queue, message);
        return call(func_8002DA20, {routine});
    }
    int16_t pending() {
        return recomp::load_s16(rdram, pending_frames);
    }
    uint32_t queued() {
        return load_u32(rdram, main_client_queue + 0x08);
    }
};

TEST_F(FramePump, IntervalZeroAdmitsEveryRetraceWhileFewerThanTwoFramesArePending) {
    EXPECT_EQ(step(retrace), 1u);
    EXPECT_EQ(step(retrace), 1u);
    EXPECT_EQ(pending(), 2);
    EXPECT_EQ(frames_run, 2);

    // Refused, yet the last-frame retrace moves to this retrace.
    EXPECT_EQ(step(retrace), 0u);
    EXPECT_EQ(frames_run, 2);
    EXPECT_EQ(load_u64(rdram, retrace_count), 3u);
    EXPECT_EQ(load_u64(rdram, last_frame_retrace), 3u);

    EXPECT_EQ(step(frame_done), 0u);
    EXPECT_EQ(pending(), 1);
    EXPECT_EQ(step(retrace), 1u);
    EXPECT_EQ(pending(), 2);
    EXPECT_EQ(frames_run, 3);
}

TEST_F(FramePump, AFrameWaitsForTheIntervalCountedFromTheLastFrameRetrace) {
    store_u16(rdram, frame_interval, 3);
    std::string admitted;
    for (int n = 0; n < 7; ++n) {
        uint32_t v0 = step(retrace);
        admitted += std::to_string(v0);
        if (v0 != 0) {
            step(frame_done);
        }
    }
    EXPECT_EQ(admitted, "0010010");
    EXPECT_EQ(load_u16(rdram, retraces_since_frame), 1u);
    EXPECT_EQ(load_u64(rdram, last_frame_retrace), 6u);
}

TEST_F(FramePump, RoutineZeroAdmitsWithoutCounting) {
    EXPECT_EQ(step(retrace, 0), 1u);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(frames_run, 0);
    store_u16(rdram, pending_frames, 2);
    EXPECT_EQ(step(retrace, 0), 0u);
}

TEST_F(FramePump, TheRetracesSinceTheLastFrameAreASixteenBitDifference) {
    store_u16(rdram, frame_interval, 2);
    struct Case {
        uint64_t last;
        uint64_t count_before;
        uint16_t since;
        uint32_t admitted;
    };
    const Case cases[] = {
        {0x10, 0x10 + 0xFFFE, 0xFFFF, 1},     // 65,535 retraces
        {0x10, 0x10 + 0xFFFF, 0x0000, 0},     // 65,536 retraces wrap to 0
        {0x10, 0x10 + 0x10000, 0x0001, 0},    // 65,537 to 1
        {0xFFFFFFFE, 0xFFFFFFFF, 0x0002, 1},  // the 64-bit count carries into its high word
    };
    for (const Case& c : cases) {
        store_u64(rdram, last_frame_retrace, c.last);
        store_u64(rdram, retrace_count, c.count_before);
        store_u16(rdram, pending_frames, 0);
        EXPECT_EQ(step(retrace), c.admitted) << std::hex << c.count_before;
        EXPECT_EQ(load_u16(rdram, retraces_since_frame), c.since) << std::hex << c.count_before;
        EXPECT_EQ(load_u64(rdram, retrace_count), c.count_before + 1);
        EXPECT_EQ(load_u64(rdram, last_frame_retrace), c.admitted != 0 ? c.count_before + 1 : c.last);
    }
}

TEST_F(FramePump, AMessageOfAnUnknownTypeGivesZeroAndChangesNothing) {
    store_u16(rdram, pending_frames, 1);
    store_u64(rdram, retrace_count, 0x1234);
    store_u64(rdram, last_frame_retrace, 0x1230);
    std::vector<uint32_t> before;
    for (uint32_t address = 0x80163C20; address < 0x80163C60; address += 4) {
        before.push_back(load_u32(rdram, address));
    }
    ctx.r2 = 0x55;
    EXPECT_EQ(step(unknown), 0u);
    EXPECT_EQ(pending(), 1);
    std::vector<uint32_t> after;
    for (uint32_t address = 0x80163C20; address < 0x80163C60; address += 4) {
        after.push_back(load_u32(rdram, address));
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(frames_run, 0);
    EXPECT_EQ(queued(), 0u);
}

TEST_F(FramePump, TheResetWarningStopsSoundMusicAndRumbleAndAdmitsNoFurtherFrame) {
    CallLog log;
    RumbleScene rumble;
    rumble.arrange(rdram, &ctx);
    store_u32(rdram, 0x8007CAB4, 60);
    store_u32(rdram, 0x80142148, 1);  // a song plays, and an effect
    store_u32(rdram, 0x80142144, 0x66);
    generated_test::plant_watched_music_player(log, rdram, &ctx);
    generated_test::keep_playing(rdram, 4, 0x66);
    ASSERT_EQ(call(func_8007D1E0, {1, 0x80, 0x40, 0, 0xFFFFFFFF}), 1u);
    log.clear();
    store_u32(rdram, black_frames_remaining, 1);
    ASSERT_EQ(step(retrace), 1u);  // one frame in flight
    ctx.r2 = 0x55;
    EXPECT_EQ(step(reset_warning), 0u);
    // The watch lists what one pass of the player changed in channel order: the song, then the effect.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"stop 66 fade C", "stop 1 fade C"}));
    EXPECT_EQ(load_u32(rdram, 0x80142148), 2u);  // the song fades out over 200 ms, to silence
    EXPECT_EQ(load_u16(rdram, 0x8014214C), 0u);
    EXPECT_EQ(RumbleScene::observe(rdram),
              (std::vector<std::string>{"rumble effects stopped", "rumble ports reset", "rumble service asked"}));
    EXPECT_EQ(load_u16(rdram, pre_nmi_seen), 1u);
    EXPECT_EQ(pending(), 3);
    EXPECT_EQ(load_u32(rdram, black_frames_remaining), 0u);

    // The frame in flight reports done; no further frame is admitted.
    EXPECT_EQ(step(frame_done), 0u);
    EXPECT_EQ(pending(), 2);
    EXPECT_EQ(step(retrace), 0u);
    EXPECT_EQ(frames_run, 1);
    store_u32(rdram, 0x8007CAB4, 50);
    generated_test::end_planted_sounds(rdram);
    ASSERT_EQ(call(func_8007D1E0, {1, 0x80, 0x40, 0, 0xFFFFFFFF}), 2u);
    log.clear();
    rumble.arrange(rdram, &ctx);
    step(reset_warning);
    EXPECT_EQ(generated_test::effect_lines(log.lines()), std::vector<std::string>{});
    EXPECT_EQ(log.lines().front(), "stop 2 fade A");
}

TEST_F(FramePump, TheWaitsPumpUntilTheirFramesAreDone) {
    // Waiting for all frames: retraces admit nothing (no routine), done messages count down.
    store_u16(rdram, pending_frames, 2);
    for (uint32_t message : {retrace, frame_done, retrace, frame_done, retrace}) {
        send(rdram, &ctx, main_client_queue, message);
    }
    call(func_8002D984);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(queued(), 1u);  // the last retrace stays for the next step
    EXPECT_EQ(frames_run, 0);
    call(func_8002DA20, {0});

    // Every frame but the current one.
    store_u16(rdram, pending_frames, 2);
    send(rdram, &ctx, main_client_queue, frame_done);
    call(func_8002D9C0);
    EXPECT_EQ(pending(), 1);
    EXPECT_EQ(queued(), 0u);

    // All frames, then black: the next two frames stay blanked.
    store_u16(rdram, pending_frames, 0);
    EXPECT_EQ(call(func_8002D954, {}), 2u);
    EXPECT_EQ(load_u32(rdram, black_frames_remaining), 2u);

    // Giving up the current frame: it no longer counts, and the frame end is asked to skip it.
    store_u16(rdram, pending_frames, 1);
    EXPECT_EQ(call(func_8002F418, {}), 1u);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(load_u16(rdram, frame_skip_request), 1u);
}

TEST_F(FramePump, TheScreenRectangleIsFourHalfwords) {
    call(func_8002D9FC, {0, 0x10, 320, 0x1F0});
    EXPECT_EQ(load_u32(rdram, 0x80163C48), 0x00000010u);
    EXPECT_EQ(load_u32(rdram, 0x80163C4C), 0x014001F0u);
}

// --- video set-up -------------------------------------------------------------------------------

constexpr uint32_t vi_mode_pairs = 0x800A57D4;
constexpr uint32_t vi_modes = 0x800B4420;
constexpr uint32_t custom_mode = 0x80163BC0;
constexpr uint32_t game_heap = 0x80141E48;
constexpr uint32_t heap_start = 0x80200000;
constexpr uint32_t heap_end = 0x80600000;

class VideoSetUp : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        store_u32(rdram, 0x80000300, 1);  // NTSC
        // NTSC's pairs: modes 10 and 11 with flag 4, 12 and 13 otherwise.
        for (uint32_t i = 0; i < 4; ++i) {
            store_u32(rdram, vi_mode_pairs + 16 + 4 * i, 10 + i);
        }
        // Low-resolution modes: x scale 0x200, origin 640; high-resolution: 0x400 and 1280.
        for (uint32_t index = 10; index < 14; ++index) {
            uint32_t mode = vi_modes + 80 * index;
            for (uint32_t word = 0; word < 80; word += 4) {
                store_u32(rdram, mode + word, index << 16 | word);
            }
            bool high = index % 2 == 1;
            store_u32(rdram, mode + 0x20, high ? 0x400 : 0x200);
            store_u32(rdram, mode + 0x28, high ? 1280 : 640);
        }
        call(func_80077C74, {game_heap, heap_start, heap_end, 0});
        store_u64(rdram, retrace_count, 77);
        store_u16(rdram, pending_frames, 2);
        store_u16(rdram, pre_nmi_seen, 1);
        recomp::store_u8(rdram, 0x80163D60, 1);
    }

    // The set-up for width × height.
    void set_up(uint32_t width, uint32_t height, uint32_t flags, uint32_t main = 8000, uint32_t alternate = 1000) {
        call(func_800286F0, {width, height, flags, main, alternate});
    }
    uint32_t mode_word(uint32_t offset) {
        return load_u32(rdram, custom_mode + offset);
    }
};

TEST_F(VideoSetUp, TheHeightChoosesTheModeAndTheWidthFitsItsScaleAndOrigin) {
    struct Case {
        uint32_t width;
        uint32_t height;
        uint32_t flags;
        uint32_t mode;  // the mode copied
        uint32_t x_scale;
        uint32_t origin;
    };
    const Case cases[] = {
        {320, 240, 0, 12, 0x200, 640},                                   // width 320 keeps scale and origin
        {320, 360, 0, 12, 0x200, 640},                                   // 360 lines are still low resolution
        {640, 361, 0, 13, 0x400, 1280},                                  // 361 lines take the high-resolution mode
        {480, 240, 0, 12, 0x300, 960},   {320, 240, 4, 10, 0x200, 640},  // flag 4: the other pair
        {640, 480, 12, 11, 0x400, 1280},
    };
    for (const Case& c : cases) {
        set_up(c.width, c.height, c.flags);
        std::string name =
            std::to_string(c.width) + "x" + std::to_string(c.height) + " flags " + std::to_string(c.flags);
        EXPECT_EQ(mode_word(0x00), c.mode << 16) << name;
        EXPECT_EQ(mode_word(0x24), c.mode << 16 | 0x24) << name;
        EXPECT_EQ(mode_word(0x08), c.width) << name;
        EXPECT_EQ(mode_word(0x20), c.x_scale) << name;
        EXPECT_EQ(mode_word(0x28), c.origin) << name;
        EXPECT_EQ(load_u32(rdram, 0x8015FBF8), c.width) << name;
        EXPECT_EQ(load_u32(rdram, 0x8015FCCC), c.height) << name;
    }
}

// The scale and origin are fitted with unsigned arithmetic, as the game does: a width below 320,
// or a high-resolution value below the low-resolution one, wraps to a huge value where signed
// arithmetic would give a small one (160 wide: 0x100 and 320; high origin 500: 570).
TEST_F(VideoSetUp, TheFitIsUnsignedBelow320AndWhenTheHighValueIsTheSmaller) {
    set_up(160, 240, 0);
    EXPECT_EQ(mode_word(0x20), 0xCCCDCCu);
    EXPECT_EQ(mode_word(0x28), 13422092u);

    store_u32(rdram, vi_modes + 80 * 13 + 0x28, 500);    // high-resolution origin below the low one
    store_u32(rdram, vi_modes + 80 * 13 + 0x20, 0x100);  // and its scale too
    set_up(480, 240, 0);
    EXPECT_EQ(mode_word(0x28), 13422342u);
    EXPECT_EQ(mode_word(0x20), 13422156u);
}

TEST_F(VideoSetUp, AllocatesTheBuffersAndStartsThePumpAfresh) {
    recomp::store_u16(rdram, 0x80164164, 3);  // scene lights of the previous screen
    set_up(320, 240, 12, 8000, 1000);
    // The full-screen viewport: 320 x 240 at (0, 0) in quarter pixels.
    std::vector<uint16_t> viewport;
    for (uint32_t n = 0; n < 8; ++n) {
        viewport.push_back(recomp::load_u16(rdram, 0x80163D68 + 2 * n));
    }
    EXPECT_EQ(viewport, (std::vector<uint16_t>{640, 480, 511, 0, 640, 480, 511, 0}));

    uint32_t frame_buffer_size = 320 * 240 * 2;
    uint32_t list_size = 9000 * 8;
    std::vector<std::pair<uint32_t, uint32_t>> buffers = {
        {load_u32(rdram, 0x80163CC0), frame_buffer_size},
        {load_u32(rdram, 0x80163CC4), frame_buffer_size},
        {load_u32(rdram, 0x80163C38), list_size},
        {load_u32(rdram, 0x80163C3C), list_size},
        {load_u32(rdram, 0x80163CE8), frame_buffer_size},
        // The light tables: the dynamic lights and the pool of light blocks.
        {load_u32(rdram, 0x801640B0), 0x180},
        {load_u32(rdram, 0x80164160), 0x4653},
    };
    EXPECT_EQ(load_u16(rdram, 0x80164164), 0xFFFFu) << "lighting off until a screen sets its lights";
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        auto [start, size] = buffers[i];
        EXPECT_GE(start, heap_start) << i;
        EXPECT_LE(start + size, heap_end) << i;
        EXPECT_EQ(start % (i < 5 ? 64 : 8), 0u) << i;
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_TRUE(start + size <= buffers[j].first || buffers[j].first + buffers[j].second <= start) << i << j;
        }
    }
    EXPECT_LT(buffers[4].first, buffers[0].first);  // the extra buffer from the low end
    EXPECT_EQ(load_u32(rdram, 0x80163C40), buffers[2].first + 8000 * 8);
    EXPECT_EQ(load_u32(rdram, 0x80163C44), buffers[3].first + 8000 * 8);
    EXPECT_EQ(load_u16(rdram, 0x80163C52), 1000u);
    EXPECT_EQ(load_u16(rdram, 0x80163D30), 1u);
    EXPECT_EQ(load_u16(rdram, 0x80163CB0), 1u);
    EXPECT_EQ(load_u16(rdram, 0x80163D10), 0u);
    EXPECT_EQ(load_u16(rdram, 0x80163C60), 1u);
    EXPECT_EQ(recomp::load_u8(rdram, 0x80163D60), 0u);
    EXPECT_EQ(load_u16(rdram, pre_nmi_seen), 0u);
    EXPECT_EQ(recomp::load_s16(rdram, pending_frames), 0);
    EXPECT_EQ(load_u64(rdram, last_frame_retrace), 77u);

    // Without flags 4 and 8: no extra buffer.
    store_u32(rdram, 0x80163CE8, 0);
    call(func_80077C74, {game_heap, heap_start, heap_end, 0});
    set_up(320, 240, 0);
    EXPECT_EQ(load_u32(rdram, 0x80163CE8), 0u);
    EXPECT_EQ(load_u16(rdram, 0x80163D30), 0u);
    EXPECT_EQ(load_u16(rdram, 0x80163CB0), 0u);
}

}  // namespace

// --- frames under the runtime ---------------------------------------------------------------------

// The main thread of a small game: the RCP scheduler with the main thread as its client, the
// video set-up, then pump steps with a frame routine that hands each frame's graphics task to
// the scheduler as the frame end does. The runtime's VI Thread gives the retraces and its Gfx
// Thread draws the tasks with a renderer that records them.
namespace paced {

constexpr uint32_t scheduler = 0x80166DF0;
constexpr uint32_t main_thread = 0x80600000;
constexpr uint32_t main_stack_top = 0x80608000;
constexpr uint32_t main_entry = test_routine_base + 0x10;
constexpr uint32_t frame_entry = test_routine_base + 0x14;
constexpr uint32_t tasks = 0x80310000;  // two task records, used in turn
constexpr uint32_t frame_count = 8;
constexpr uint16_t interval = 2;

struct Frame {
    uint64_t retrace;
    int16_t pending;
};
std::vector<Frame> frames;

void trace(const std::string& line) {
    game_runtime()->trace(line);
}

// What the frame end does with a frame: its task, kind 3, last of its frame and swapping the
// frame buffer, completion reported to the main thread with a record of type 2.
void frame_routine(uint8_t* rdram, recomp_context* ctx) {
    frames.push_back({load_u64(rdram, retrace_count), recomp::load_s16(rdram, pending_frames)});
    uint32_t index = static_cast<uint32_t>(frames.size() % 2);
    uint32_t task = tasks + 0x100 * index;
    recomp::fill_console(rdram, task, 0, 0x78);
    store_u32(rdram, task + 0x08, 0x63);
    store_u32(rdram, task + 0x0C, load_u32(rdram, 0x80163CC0 + 4 * index));
    store_u32(rdram, task + 0x10, 1);
    store_u32(rdram, task + 0x40, 0x80380000 + static_cast<uint32_t>(frames.size()));
    store_u32(rdram, task + 0x50, main_client_queue);
    store_u32(rdram, task + 0x54, frame_done);
    recomp::call_routine(rdram, ctx, func_80088860, load_u32(rdram, 0x80166DEC), task, 1);
}

void main_thread_entry(uint8_t* rdram, recomp_context* ctx) {
    start_idle_thread(rdram, ctx);
    make_queue(rdram, ctx, main_client_queue, 40);
    store_u16(rdram, frame_done, 2);
    store_u32(rdram, 0x80000300, 1);
    uint32_t mode = vi_modes + 80 * 2;
    recomp::fill_console(rdram, mode, 0, 80);
    store_u32(rdram, mode + 0x08, 320);
    store_u32(rdram, mode + 0x1C, 0x006C02EC);
    for (uint32_t i = 0; i < 4; ++i) {
        store_u32(rdram, vi_mode_pairs + 16 + 4 * i, 2);
    }
    {
        recomp::StackFrame frame(rdram, ctx, 0x18);
        frame.set_stack_argument(4, 1);
        recomp::call_routine(rdram, ctx, func_8005C3A0, scheduler, 0x801669F0, 13, 2);
    }
    recomp::call_routine(rdram, ctx, func_8005C4E4, scheduler, 0x801669F0, main_client_queue);
    store_u32(rdram, 0x80166DEC, recomp::call_routine(rdram, ctx, func_8005C5C4, scheduler));

    recomp::call_routine(rdram, ctx, func_80077C74, game_heap, heap_start, heap_end, 0);
    {
        recomp::StackFrame frame(rdram, ctx, 0x18);
        frame.set_stack_argument(4, 10);
        recomp::call_routine(rdram, ctx, func_800286F0, 320, 240, 0, 100);
    }
    store_u16(rdram, frame_interval, interval);
    uint32_t steps = 0;
    while (frames.size() < frame_count) {
        recomp::call_routine(rdram, ctx, func_8002DA20, frame_entry);
        ++steps;
    }
    recomp::call_routine(rdram, ctx, func_8002D984);  // every frame drawn

    bool paced = true;
    bool at_most_two = true;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        paced = paced && (i == 0 || frames[i].retrace - frames[i - 1].retrace >= interval);
        at_most_two = at_most_two && frames[i].pending >= 1 && frames[i].pending <= 2;
    }
    trace("frames " + std::to_string(frames.size()) + ", " + std::to_string(interval) + " retraces apart " +
          std::to_string(paced) + ", one or two in flight " + std::to_string(at_most_two) + ", pending at the end " +
          std::to_string(recomp::load_s16(rdram, pending_frames)) + ", more steps than frames " +
          std::to_string(steps > frame_count));
    game_runtime()->finish_and_wait(rdram, ctx);
}

}  // namespace paced

TEST(FramePumpUnderTheRuntime, FramesFollowTheRetracesAndEachIsDrawnOnce) {
    auto outcome = test_support::run_in_child([] {
        GameRuntime& runtime = *new GameRuntime(
            {.routines = {{paced::main_entry, paced::main_thread_entry}, {paced::frame_entry, paced::frame_routine}}});
        runtime.start_runtime_threads();
        runtime.boot(paced::main_thread, paced::main_entry, 10, paced::main_stack_top);
        bool finished = runtime.wait_finished();
        std::printf("%s%s", runtime.trace_text().c_str(), finished ? "" : "did not finish\n");
        std::vector<uint32_t> lists = runtime.drawn_display_lists();
        std::string drawn;
        for (uint32_t list : lists) {
            drawn += " " + std::to_string(list - 0x80380000);
        }
        // The video set-up ran once: its light tables stand where its buffers begin.
        std::printf("drawn%s\nlight tables %s\n", drawn.c_str(),
                    recomp::load_u32(runtime.rdram, 0x801640B0) != 0 ? "set up" : "missing");
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "frames 8, 2 retraces apart 1, one or two in flight 1, pending at the end 0, more steps than frames 1\n"
              "drawn 1 2 3 4 5 6 7 8\n"
              "light tables set up\n");
}

}  // namespace frame_pump_test
