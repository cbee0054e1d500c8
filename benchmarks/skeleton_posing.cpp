// One unit's clip advanced and its 21-part skeleton posed each frame, as the unit update does
// (the clip selected, then advanced with the pose option), beside its floor: the same 21
// quaternion-to-matrix conversions and parent products on host floats.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

#include "generated/routines.h"
#include "recomp/arithmetic.h"
#include "recomp/calls.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"

namespace korvel_bench {
namespace {

// Times translated console routines against plain host arithmetic on matching made-up motion.
// PosingSetup first writes the sine table, constants, clip record, keys and part tree into console
// memory, so none of that is timed. key_rotation and parent_of feed both benchmarks: the console
// side gets the rotations packed as 16-bit fixed point, the floor as floats. Each console
// iteration writes the time, selects the clip, then poses; the floor blends two keys, converts
// each part and multiplies it by its parent in rising part order.
constexpr uint32_t parts = 21;
constexpr uint32_t keys = 3;
constexpr uint32_t sine_table = 0x800A8660;
constexpr uint32_t anim_clip_table = 0x801CD7F4;
constexpr uint32_t skeleton_words = 0x801CC50C;  // parents; the part offsets' word at +0x14
constexpr uint32_t clip_record = 0x80300000;
constexpr uint32_t header = 0x80300100;
constexpr uint32_t root_track = 0x80300200;
// The blocks are laid out by hand and must not overlap: 3 keys of 168 bytes (21 parts of 8) end at
// 0x803005F8, below window. Raising parts or keys means checking these gaps again.
constexpr uint32_t rotation_keys = 0x80300400;
constexpr uint32_t window = 0x80300800;
constexpr uint32_t parents = 0x80300900;
constexpr uint32_t offsets = 0x80300A00;
constexpr uint32_t model = 0x80301000;
constexpr uint32_t time_word = 0x80301100;
constexpr uint32_t root = 0x80301110;
constexpr uint32_t angles = 0x80301120;
constexpr uint32_t stack_top = 0x807FFF00;

using HostMatrix = std::array<float, 16>;
using Quaternion = std::array<float, 4>;

// A binary tree: parts 1 and 2 hang from 0, part 20 from 9. A parent's index is always below its
// child's, which the floor's single pass relies on. The root is handled first because 0 - 1 would
// wrap in unsigned arithmetic.
int32_t parent_of(uint32_t part) {
    return part == 0 ? -1 : static_cast<int32_t>((part - 1) / 2);
}

// A unit quaternion in x, y, z, w order, turning about x, hence the half angles. Angles run from
// 0.3 rad (key 0, part 0) to 2.1 rad (key 2, part 20).
Quaternion key_rotation(uint32_t key, uint32_t part) {
    float angle = 0.3f + 0.4f * static_cast<float>(key) + 0.05f * static_cast<float>(part);
    return {std::sin(angle / 2), 0.0f, 0.0f, std::cos(angle / 2)};
}

struct PosingSetup {
    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    // Initialised from memory, so it must stay declared after it.
    uint8_t* rdram = memory->base();
    recomp_context ctx{};

    PosingSetup() {
        using namespace recomp;
        reset_context(&ctx);
        // The MIPS stack pointer; the 32-bit address is sign-extended to fill the 64-bit register.
        ctx.r29 = sign_extend(stack_top);
        // 257 entries, the last closing the full turn; entry 64 is 1.
        for (uint32_t i = 0; i <= 256; ++i) {
            store_f32(rdram, sine_table + 4 * i, static_cast<float>(std::sin(2.0 * std::numbers::pi * i / 256.0)));
        }
        // The posing constants: time scale, hold margin, last-key offset, root and skeleton
        // scales, the corner; the slerp's and the rotation matrix's one, threshold and unit.
        store_f32(rdram, 0x80097A04, 4.0f);
        store_f32(rdram, 0x80097A10, 1.0f);
        store_f32(rdram, 0x80097A40, 1.0f);
        store_f64(rdram, 0x80097A60, 1.0);
        store_f64(rdram, 0x80097A80, 1.0);
        store_f32(rdram, 0x80097A88, 1.0f);
        store_f64(rdram, 0x80099008, 1.0);
        store_f32(rdram, 0x80099010, 1.0f);
        store_f32(rdram, 0x80099028, 1.0f / 16384.0f);
        store_f64(rdram, 0x80099030, 1.0);
        store_f64(rdram, 0x80099038, 1e-3);
        // A clip of three keys over 30 key-time units, a tree of 21 parts.
        const uint32_t words[6] = {header, root_track, rotation_keys, window, window, 0};
        for (uint32_t w = 0; w < 6; ++w) {
            store_u32(rdram, clip_record + 4 * w, words[w]);
        }
        store_u32(rdram, anim_clip_table, clip_record);
        store_u32(rdram, skeleton_words, parents);
        store_u32(rdram, skeleton_words + 0x14, offsets);
        store_u32(rdram, header, keys);
        store_u32(rdram, header + 4, 30);
        for (uint32_t k = 0; k < keys; ++k) {
            // Key times are 0, 10 and 20, leaving 10 units after the last key before the clip's
            // 30.
            store_u32(rdram, header + 0x10 + 4 * k, 10 * k);
            store_f32(rdram, root_track + 12 * k, static_cast<float>(k));
            for (uint32_t p = 0; p < parts; ++p) {
                Quaternion q = key_rotation(k, p);
                for (uint32_t c = 0; c < 4; ++c) {
                    // Scaled by 16384, the inverse of the 1/16384 stored above: cos 0.15 = 0.98877
                    // becomes 16200. A component of 1 gives 16384, which still fits a signed
                    // 16-bit value.
                    store_u16(rdram, rotation_keys + 168 * k + 8 * p + 2 * c,
                              static_cast<uint16_t>(static_cast<int16_t>(std::lround(q[c] * 16384.0f))));
                }
            }
        }
        for (uint32_t p = 0; p < parts; ++p) {
            // The root's -1 is stored as 0xFFFFFFFF.
            store_u32(rdram, parents + 4 * p, static_cast<uint32_t>(parent_of(p)));
            store_f32(rdram, offsets + 12 * p + 4, 1.0f);
        }
        store_u16(rdram, model + 0x0A, 2);  // rate
        store_u32(rdram, model + 0x0C, 1);  // forward
    }
};

void BM_SkeletonPose(benchmark::State& state) {
    PosingSetup s;
    recomp::StackFrame frame(s.rdram, &s.ctx, 0x20);
    uint32_t time = 0;
    for (auto _ : state) {
        recomp::store_u32(s.rdram, time_word, time);
        recomp::call_routine(s.rdram, &s.ctx, func_80023560, 0u);
        frame.call(func_80024ADC, 0u, model, 2u, time_word, root, angles, 0x0400u);
        // Runs 0 to 59 and restarts, so the work is averaged over 60 different times.
        time = time < 59 ? time + 1 : 0;
    }
    benchmark::DoNotOptimize(recomp::load_f32(s.rdram, 0x8014E678));
}

// Row by row, for a unit quaternion: a 0.3 rad turn about x gives 1 - 2x² = cos 0.3 = 0.955 at
// index 5. The fourth row is the translation (0, 1, 0), matching the part offsets in PosingSetup.
HostMatrix quaternion_matrix(const Quaternion& q) {
    auto [x, y, z, w] = q;
    return {1 - 2 * (y * y + z * z),
            2 * (x * y - w * z),
            2 * (x * z + w * y),
            0,
            2 * (x * y + w * z),
            1 - 2 * (x * x + z * z),
            2 * (y * z - w * x),
            0,
            2 * (x * z - w * y),
            2 * (y * z + w * x),
            1 - 2 * (x * x + y * y),
            0,
            0,
            1,
            0,
            1};
}

void BM_SkeletonPoseFloor(benchmark::State& state) {
    std::array<std::array<Quaternion, parts>, keys> rotations{};
    for (uint32_t k = 0; k < keys; ++k) {
        for (uint32_t p = 0; p < parts; ++p) {
            rotations[k][p] = key_rotation(k, p);
        }
    }
    std::array<HostMatrix, parts> pose{};
    float t = 0.0f;
    for (auto _ : state) {
        for (uint32_t p = 0; p < parts; ++p) {
            Quaternion q{};
            for (uint32_t c = 0; c < 4; ++c) {
                // A linear blend of keys 0 and 1 only. Its length dips between them, to cos 0.1 =
                // 0.995 at t = 0.5, which leaves the amount of arithmetic unchanged.
                q[c] = rotations[0][p][c] * (1 - t) + rotations[1][p][c] * t;
            }
            HostMatrix local = quaternion_matrix(q);
            // The root has no parent to multiply by; going on would index pose with -1 cast to
            // unsigned.
            if (p == 0) {
                pose[0] = local;
                continue;
            }
            const HostMatrix& parent = pose[static_cast<uint32_t>(parent_of(p))];
            for (unsigned i = 0; i < 4; ++i) {
                for (unsigned j = 0; j < 4; ++j) {
                    // Row i of local times column j of parent, so the fourth row carries the
                    // part's offset through the parent's rotation and adds the parent's position.
                    // Writing in place works because parent is a different, already finished
                    // element.
                    pose[p][4 * i + j] = ((local[4 * i] * parent[j] + local[4 * i + 1] * parent[4 + j]) +
                                          local[4 * i + 2] * parent[8 + j]) +
                                         local[4 * i + 3] * parent[12 + j];
                }
            }
        }
        // Makes the compiler treat the matrices as used, so the loop's work is not removed.
        benchmark::DoNotOptimize(pose);
        t = t < 0.95f ? t + 0.05f : 0.0f;
    }
}

}  // namespace

BENCHMARK(BM_SkeletonPose);
BENCHMARK(BM_SkeletonPoseFloor);

}  // namespace korvel_bench
