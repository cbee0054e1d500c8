// A frame of ordnance in flight: 64 objects each taking one ballistic flight step over a world
// cell of 160 floor triangles (no unit, record or structure to meet, the ground far below
// them), beside the segment queries alone that the step makes against the cell (the spatial
// tree's answer and the object-versus-world query, 160 triangles each). The ground height
// query, not built yet, is answered by a flat ground at height 0.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

#include "floor_cell.h"
#include "generated/routines.h"
#include "recomp/arithmetic.h"
#include "recomp/calls.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"
#include "recomp/routines.h"

namespace korvel_bench {
namespace {

constexpr uint32_t stack_top = 0x807FFF00;
constexpr uint32_t table = 0x80340000;
constexpr uint32_t list = 0x80300000;
constexpr uint32_t vertices = 0x80310000;
constexpr uint32_t objects = 0x80400000;  // 0x100 bytes each
constexpr uint32_t descriptor = 0x80380000;
constexpr uint32_t result_word = 0x80380100;
constexpr uint32_t contact = 0x80380200;
constexpr uint32_t scratch = 0x80380210;
constexpr uint32_t surface = 0x80380220;

constexpr uint32_t cell_table_word = 0x8010149C;
constexpr uint32_t ordnance_types = 0x800AA994;
constexpr uint32_t sine_table = 0x800A8660;
constexpr uint32_t ground_query = 0x80054444;

constexpr uint32_t object_count = 64;
constexpr uint32_t type = 3;
constexpr float flight_height = 5.0f;

// OrdnanceObject fields.
constexpr uint32_t previous_clock = 0x0C, clock = 0x10, position = 0x18, previous_position = 0x24, heading = 0x58,
                   speed = 0x5C, type_field = 0x70, flags = 0x78;
constexpr uint32_t updated = 0x40;

// The ground under every point: height 0, the surface vector up.
class FlatGround final : public recomp::PendingRoutineStandIn {
public:
    bool run(uint32_t address, uint8_t* rdram, recomp_context* ctx) override {
        if (address != ground_query) {
            return false;
        }
        uint32_t normal = static_cast<uint32_t>(ctx->r6);
        recomp::store_f32(rdram, normal, 0.0f);
        recomp::store_f32(rdram, normal + 4, 1.0f);
        recomp::store_f32(rdram, normal + 8, 0.0f);
        ctx->f0.fl = 0.0f;
        return true;
    }
};

struct FlightSetup {
    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    uint8_t* rdram = memory->base();
    recomp_context ctx{};
    FlatGround ground;
    recomp::PendingRoutineStandIn* previous_stand_in = nullptr;

    FlightSetup() {
        using namespace recomp;
        reset_context(&ctx);
        ctx.r29 = sign_extend(stack_top);
        previous_stand_in = install_pending_stand_in(&ground);
        for (uint32_t i = 0; i <= 256; ++i) {
            store_f32(rdram, sine_table + 4 * i, static_cast<float>(std::sin(2.0 * std::numbers::pi * i / 256.0)));
        }
        store_f64(rdram, 0x800990D8, 1.0 / 256.0);  // the sine's and cosine's step scales
        store_f64(rdram, 0x800990E0, 1.0 / 256.0);
        for (uint32_t limit : {0x80096340u, 0x80096344u, 0x80096354u}) {
            store_f32(rdram, limit, 1.0e7f);  // the cell queries' width limits
        }
        store_f32(rdram, 0x80096348, 1.0f);  // their reference axis
        store_f64(rdram, 0x80096358, 0.5);   // and order threshold
        const float keys[4] = {1e9f, -1e9f, 1e9f, -1e9f};
        for (uint32_t k = 0; k < 4; ++k) {
            store_f32(rdram, 0x80096360 + 4 * k, keys[k]);
        }
        store_f32(rdram, 0x8009638C, 2.0f);     // the nearest hit's parameter limit
        store_f32(rdram, 0x80099078, 1.0f);     // the normalisation's unit length
        store_f64(rdram, 0x800995F0, -1000.0);  // the flight's terminal speed test
        store_f32(rdram, 0x800995F8, -1000.0f);
        store_f32(rdram, 0x800995FC, 1.0e9f);  // its range
        write_floor_cell(rdram, list, vertices, table);
        store_u32(rdram, cell_table_word, table);
        store_u32(rdram, ordnance_types + 4 * type, descriptor);
        for (uint32_t i = 0; i < object_count; ++i) {
            uint32_t o = object(i);
            store_u32(rdram, o + type_field, type);
            store_u32(rdram, o + flags, updated);
            store_u16(rdram, o + heading, static_cast<uint16_t>(1024 * i));
            store_f32(rdram, o + speed, 0.5f);
        }
        place_objects();
    }
    ~FlightSetup() {
        recomp::install_pending_stand_in(previous_stand_in);
    }

    static uint32_t object(uint32_t i) {
        return objects + 0x100 * i;
    }
    static float start_x(uint32_t i) {
        return static_cast<float>(i % 8) * 8.0f - 28.0f;
    }
    static float start_z(uint32_t i) {
        return static_cast<float>(i / 8) * 8.0f - 28.0f;
    }

    // Every object back at its start above the floor, so each frame flies the same steps.
    void place_objects() {
        for (uint32_t i = 0; i < object_count; ++i) {
            uint32_t p = object(i) + position;
            recomp::store_f32(rdram, p, start_x(i));
            recomp::store_f32(rdram, p + 4, flight_height);
            recomp::store_f32(rdram, p + 8, start_z(i));
        }
    }
};

void BM_OrdnanceFlightFrame(benchmark::State& state) {
    FlightSetup s;
    for (auto _ : state) {
        s.place_objects();
        for (uint32_t i = 0; i < object_count; ++i) {
            uint32_t o = FlightSetup::object(i);
            uint32_t now = recomp::load_u32(s.rdram, o + clock);
            recomp::store_u32(s.rdram, o + previous_clock, now);
            recomp::store_u32(s.rdram, o + clock, now + 1);
            recomp::store_u32(s.rdram, result_word, 0);
            recomp::call_routine(s.rdram, &s.ctx, func_8004A0AC, o, result_word);
        }
        if (recomp::load_u32(s.rdram, result_word) != 0) {
            state.SkipWithError("an object ended its flight");
            break;
        }
    }
}

// The same 64 steps' segment queries alone: the tree's answer and the object-versus-world
// query over the cell.
void BM_OrdnanceFlightFrameSegmentQueries(benchmark::State& state) {
    FlightSetup s;
    for (auto _ : state) {
        s.place_objects();
        uint32_t hits = 0;
        for (uint32_t i = 0; i < object_count; ++i) {
            uint32_t o = FlightSetup::object(i);
            recomp::copy_within_console(s.rdram, o + previous_position, o + position, 12);
            recomp::store_f32(s.rdram, o + position, FlightSetup::start_x(i) + 0.25f);
            uint32_t chain =
                recomp::call_routine(s.rdram, &s.ctx, func_8004FD04, table, o + previous_position, o + position);
            recomp::StackFrame frame(s.rdram, &s.ctx, recomp::call_frame_size(4));
            hits += frame.call(func_8000BE24, o + previous_position, o + position, table, chain, contact, scratch,
                               surface, 0u) != 0;
        }
        if (hits != 0) {
            state.SkipWithError("a segment met the floor");
            break;
        }
    }
}

}  // namespace

BENCHMARK(BM_OrdnanceFlightFrame);
BENCHMARK(BM_OrdnanceFlightFrameSegmentQueries);

}  // namespace korvel_bench
