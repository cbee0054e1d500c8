// The game's audio pool at 0x8016BB10, which every allocation of the audio code comes from (a
// bump allocator in 16-byte steps that never gives memory back), and the byte fill and the
// overlap-safe byte move the audio code uses.
#include <cstdint>
#include <string>

#include "generated/routines.h"
#include "oslib/filter_chain_layout.h"
#include "oslib/synth_calls.h"
#include "osrt/errors.h"
#include "recomp/recomp.h"
#include "sound/audio_manager_layout.h"

using namespace recomp;
using generated::oslib::game_audio_pool;
namespace audio_pool = generated::oslib::audio_pool;

// Lays the pool out over a1 bytes from a0: the bytes are cleared, then the pool starts at a0
// moved up to a multiple of 16 and keeps a1 as its length.
extern "C" void func_800815C0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t start = argument(rdram, ctx, 0);
    uint32_t length = argument(rdram, ctx, 1);
    fill_console(rdram, start, 0, length);
    call_routine(rdram, ctx, func_8008C450, game_audio_pool, start, length);
}

// Allocates a0 bytes (rounded up to 16) from the pool: v0 = the block, 0 when it does not fit.
extern "C" void func_8008160C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t size = argument(rdram, ctx, 0);
    set_result(ctx, generated::oslib::allocate_from_pool(rdram, ctx, game_audio_pool, 1, size));
}

// v0 = the bytes of the pool in use.
extern "C" void func_8008163C(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, load_u32(rdram, game_audio_pool + audio_pool::current) -
                        load_u32(rdram, game_audio_pool + audio_pool::base));
}

// v0 = the pool's address.
extern "C" void func_80081654(uint8_t* /*rdram*/, recomp_context* ctx) {
    set_result(ctx, game_audio_pool);
}

// Stores the byte a1 at a2 bytes from a0 upward; nothing when a2 is 0 or below.
extern "C" void func_80081660(uint8_t* rdram, recomp_context* ctx) {
    uint32_t address = argument(rdram, ctx, 0);
    auto byte = static_cast<uint8_t>(argument(rdram, ctx, 1));
    auto count = static_cast<int32_t>(argument(rdram, ctx, 2));
    for (int32_t i = 0; i < count; ++i) {
        store_u8(rdram, address + static_cast<uint32_t>(i), byte);
    }
}

// Moves a2 bytes from a1 to a0. When the source lies below the destination the bytes are
// copied from the last one down, else from the first one up, so overlapping ranges move whole.
extern "C" void func_8008168C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t destination = argument(rdram, ctx, 0);
    uint32_t source = argument(rdram, ctx, 1);
    auto count = static_cast<int32_t>(argument(rdram, ctx, 2));
    if (source < destination) {
        for (int32_t i = count - 1; i >= 0; --i) {
            store_u8(rdram, destination + static_cast<uint32_t>(i), load_u8(rdram, source + static_cast<uint32_t>(i)));
        }
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        store_u8(rdram, destination + static_cast<uint32_t>(i), load_u8(rdram, source + static_cast<uint32_t>(i)));
    }
}

namespace generated::sound {

uint32_t allocate_for_setup(uint8_t* rdram, recomp_context* ctx, uint32_t size, const char* what) {
    uint32_t block = call_routine(rdram, ctx, func_8008160C, size);
    if (block == 0) {
        osrt::show_error_message("[audio] the audio pool cannot hold the " + std::string(what) + " (" +
                                 std::to_string(size) + " bytes)");
        osrt::quick_exit_with_location(__FILE__, __LINE__, __func__, 1);
    }
    return block;
}

}  // namespace generated::sound
