// A physical voice's pull of one chunk: the resampler asks the ADPCM decoder for as many source
// samples as the voice's pitch needs, and the decoder loads the compressed frames through the
// voice's DMA routine, decodes them (again and again for a loop shorter than the request) and
// pads a sound that ends inside the chunk with silence instead of reading past its data.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/filter_chain_layout.h"
#include "recomp/recomp.h"
#include "sound/audio_command_list.h"
#include "sound/audio_commands.h"
#include "sound/synth_layout.h"

using namespace recomp;
using namespace generated::sound;
namespace oslib = generated::oslib;
namespace pv = generated::sound::physical_voice;

namespace {

constexpr uint32_t frame_samples = 16;
using oslib::sample_table::adpcm_frame_bytes;
constexpr uint32_t loop_forever = 0xFFFFFFFF;

// Decode flags: the second bit restores the decoder state saved at the loop start.
constexpr uint32_t decode_from_loop_state = 2;

// The pitch the game writes for a ratio above its limit: 1.99996.
constexpr uint32_t highest_pitch_bits = 0x3FFFFEB0;

uint32_t append(uint8_t* rdram, uint32_t list, uint32_t w0, uint32_t w1) {
    return audio_command_list::append_voice(rdram, list, w0, w1);
}

uint32_t field(const uint8_t* rdram, uint32_t voice, uint32_t offset) {
    return load_u32(rdram, voice + offset);
}

int32_t at_least_zero(int32_t value) {
    return value > 0 ? value : 0;
}
int32_t frames_for(int32_t samples) {
    return (samples + 15) / 16;
}

// The offset the first decoded samples start at: past the leftover of the last frame, or past
// a whole frame when there is none.
uint32_t after_first_frame(int32_t leftover) {
    return leftover != 0 ? 2 * static_cast<uint32_t>(leftover) : 2 * frame_samples;
}

void advance_offset(uint8_t* rdram, uint32_t offset_address, uint32_t bytes) {
    store_u16(rdram, offset_address, static_cast<uint16_t>(load_u16(rdram, offset_address) + bytes));
}

// The one-decode routine, its stack arguments after the four register ones.
uint32_t decode(uint8_t* rdram, recomp_context* ctx, uint32_t list, uint32_t voice, int32_t samples, int32_t bytes,
                uint32_t out, uint32_t flags) {
    StackFrame frame(rdram, ctx, call_frame_size(3));
    return frame.call(func_80082C64, list, voice, static_cast<uint32_t>(samples), static_cast<uint32_t>(bytes), out, 0u,
                      flags);
}

struct Pull {
    uint32_t voice;
    uint32_t offset_address;  // a halfword
    int32_t samples;
    int32_t head;  // samples completing the leftover frame
    int32_t frames;
    int32_t bytes;
};

// The decode of a looping sound whose loop end falls inside the request: up to the loop end,
// then the loop again (from its saved state) until the request is met, each pass moved into
// place after the one before.
uint32_t decode_looping(uint8_t* rdram, recomp_context* ctx, Pull pull, int32_t to_loop_end, int32_t left,
                        uint32_t list) {
    uint32_t voice = pull.voice;
    int32_t leftover = load_s32(rdram, voice + pv::leftover);
    list = decode(rdram, ctx, list, voice, left, pull.bytes, load_u16(rdram, pull.offset_address),
                  field(rdram, voice, pv::first_decode));
    advance_offset(rdram, pull.offset_address, after_first_frame(leftover));
    uint32_t loop_start = field(rdram, voice, pv::loop_start);
    uint32_t loop_end = field(rdram, voice, pv::loop_end);
    uint32_t wave = field(rdram, voice, pv::wave);
    store_u32(rdram, voice + pv::leftover, loop_start & 15);
    store_u32(rdram, voice + pv::sample_position, loop_start);
    store_u32(rdram, voice + pv::read_address,
              load_u32(rdram, wave + oslib::sample_table::data) + adpcm_frame_bytes * (loop_start / 16 + 1));

    int32_t m = to_loop_end;
    int32_t n = pull.samples;
    int32_t frames = pull.frames;
    uint32_t placed = load_u16(rdram, pull.offset_address);
    while (m < n) {
        uint32_t previous = placed;
        placed += 2 * static_cast<uint32_t>(m);
        uint32_t decoded_at = (32 * static_cast<uint32_t>(frames) + previous + 0x30) & ~31u;
        uint32_t count = field(rdram, voice, pv::loop_count);
        if (count != loop_forever && count != 0) {
            store_u32(rdram, voice + pv::loop_count, count - 1);
        }
        n -= m;
        uint32_t loop_length = loop_end - loop_start;
        m = static_cast<uint32_t>(n) < loop_length ? n : static_cast<int32_t>(loop_length);
        int32_t pass_left = at_least_zero(m + load_s32(rdram, voice + pv::leftover) - 16);
        frames = frames_for(pass_left);
        list = decode(rdram, ctx, list, voice, pass_left, static_cast<int32_t>(adpcm_frame_bytes) * frames, decoded_at,
                      field(rdram, voice, pv::first_decode) | decode_from_loop_state);
        uint32_t from = 2 * field(rdram, voice, pv::leftover) + decoded_at;
        list = append(rdram, list, audio_command::move | (from & audio_command::address_mask),
                      placed << 16 | (2 * static_cast<uint32_t>(m) & 0xFFFF));
    }
    store_u32(rdram, voice + pv::sample_position, field(rdram, voice, pv::sample_position) + static_cast<uint32_t>(n));
    store_u32(rdram, voice + pv::leftover, (static_cast<uint32_t>(n) + field(rdram, voice, pv::leftover)) & 15);
    store_u32(rdram, voice + pv::read_address,
              field(rdram, voice, pv::read_address) + adpcm_frame_bytes * static_cast<uint32_t>(frames));
    return list;
}

// The decode of a sound without a loop end inside the request: the frames its data still holds,
// and silence for the rest.
uint32_t decode_straight(uint8_t* rdram, recomp_context* ctx, Pull pull, uint32_t list) {
    uint32_t voice = pull.voice;
    uint32_t wave = field(rdram, voice, pv::wave);
    uint32_t data_end =
        load_u32(rdram, wave + oslib::sample_table::data) + load_u32(rdram, wave + oslib::sample_table::length);
    int32_t leftover = load_s32(rdram, voice + pv::leftover);
    int32_t over = at_least_zero(
        static_cast<int32_t>(field(rdram, voice, pv::read_address) + static_cast<uint32_t>(pull.bytes) - data_end));
    int32_t zero = over / static_cast<int32_t>(adpcm_frame_bytes) * 16;
    if (zero > pull.head + 16 * pull.frames) {
        zero = pull.head + 16 * pull.frames;
    }
    bool decoded = zero - (zero & 15) < pull.samples;
    if (decoded) {
        list = decode(rdram, ctx, list, voice, 16 * pull.frames - zero, pull.bytes - over,
                      load_u16(rdram, pull.offset_address), field(rdram, voice, pv::first_decode));
        advance_offset(rdram, pull.offset_address, after_first_frame(leftover));
        store_u32(rdram, voice + pv::sample_position,
                  field(rdram, voice, pv::sample_position) + static_cast<uint32_t>(pull.samples));
        store_u32(rdram, voice + pv::leftover, static_cast<uint32_t>(pull.samples + leftover) & 15);
        store_u32(rdram, voice + pv::read_address,
                  field(rdram, voice, pv::read_address) + adpcm_frame_bytes * static_cast<uint32_t>(pull.frames));
    } else {
        store_u32(rdram, voice + pv::leftover, 0);
        store_u32(rdram, voice + pv::read_address,
                  field(rdram, voice, pv::read_address) + static_cast<uint32_t>(pull.bytes));
    }
    if (zero != 0) {
        store_u32(rdram, voice + pv::leftover, 0);
        int32_t skipped = decoded ? 2 * (pull.head - zero + 16 * pull.frames) : 0;
        uint32_t at = static_cast<uint32_t>(skipped) + load_u16(rdram, pull.offset_address);
        list = append(rdram, list, audio_command::clear | (at & audio_command::address_mask),
                      2 * static_cast<uint32_t>(zero));
    }
    return list;
}

// The resampler's local input offset: where the decoder leaves its samples.
namespace resampler_frame {
constexpr uint32_t input_offset = 0x10;
constexpr uint32_t size = input_offset + 8;
}  // namespace resampler_frame

}  // namespace

// The resampler of the physical voice a0, written at the list a2 for the output offset whose
// address is a1 (a halfword): one chunk of the voice's source decoded and resampled at its pitch
// (limited to 1.99996 and quantised to 1/32768), or, with the unity-pitch flag, decoded and moved
// into place. v0 = the new end.
extern "C" void func_80082DB0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t voice = argument(rdram, ctx, 0);
    uint32_t output_offset = argument(rdram, ctx, 1);
    uint32_t list = argument(rdram, ctx, 2);
    StackFrame frame(rdram, ctx, resampler_frame::size);
    uint32_t input_offset = frame.address(resampler_frame::input_offset);
    store_u16(rdram, input_offset, audio_buffer::work_b);

    if (field(rdram, voice, pv::unity_pitch) != 0) {
        list = call_routine(rdram, ctx, func_80082690, voice, input_offset, static_cast<uint32_t>(chunk_samples), list);
        uint32_t from = load_u16(rdram, input_offset);
        uint32_t to = load_u16(rdram, output_offset);
        set_result(ctx, append(rdram, list, audio_command::move | (from & audio_command::address_mask),
                               to << 16 | audio_buffer::mono_bytes));
        return;
    }
    if (cvt_d_s(load_f32(rdram, voice + pv::pitch)) > load_f64(rdram, synth_constant::pitch_limit)) {
        store_u32(rdram, voice + pv::pitch, highest_pitch_bits);
    }
    float quantised = cvt_s_w(trunc_w_s(load_f32(rdram, voice + pv::pitch) * 32768.0f)) * (1.0f / 32768.0f);
    store_f32(rdram, voice + pv::pitch, quantised);
    float wanted = quantised * cvt_s_w(chunk_samples) + load_f32(rdram, voice + pv::resampler_carry);
    int32_t count = trunc_w_s(wanted);
    store_f32(rdram, voice + pv::resampler_carry, wanted - cvt_s_w(count));
    list = call_routine(rdram, ctx, func_80082690, voice, input_offset, static_cast<uint32_t>(count), list);

    uint32_t state = call_routine(rdram, ctx, func_80088F50, field(rdram, voice, pv::resampler_state));
    // The compiler's unsigned conversion; the ratio stays far below its threshold.
    uint32_t pitch = static_cast<uint32_t>(trunc_w_s(32768.0f * quantised)) & 0xFFFF;
    uint32_t w1 =
        field(rdram, voice, pv::first_resample) << 30 | pitch << 14 | (load_u16(rdram, input_offset) & 0xFFF) << 2;
    list = append(rdram, list, audio_command::resample | (state & audio_command::address_mask), w1);
    store_u32(rdram, voice + pv::first_resample, 0);
    set_result(ctx, list);
}

// The ADPCM decoder of the physical voice a0: a2 samples for the offset whose address is a1 (a
// halfword the decode advances), written at the list a3 after the voice's codebook is loaded.
// Nothing is written for 0 samples. v0 = the new end.
extern "C" void func_80082690(uint8_t* rdram, recomp_context* ctx) {
    Pull pull{};
    pull.voice = argument(rdram, ctx, 0);
    pull.offset_address = argument(rdram, ctx, 1);
    pull.samples = static_cast<int32_t>(argument(rdram, ctx, 2));
    uint32_t list = argument(rdram, ctx, 3);
    if (pull.samples == 0) {
        set_result(ctx, list);
        return;
    }
    uint32_t voice = pull.voice;
    uint32_t book = load_u32(rdram, field(rdram, voice, pv::wave) + oslib::sample_table::book);
    list = append(rdram, list,
                  audio_command::load_book | (field(rdram, voice, pv::codebook_size) & audio_command::address_mask),
                  (book + oslib::adpcm_book::coefficients) & audio_command::segment_mask);

    int32_t leftover = load_s32(rdram, voice + pv::leftover);
    pull.head = leftover != 0 ? 16 - leftover : 0;
    uint32_t position = field(rdram, voice, pv::sample_position);
    uint32_t loop_end = field(rdram, voice, pv::loop_end);
    bool looping =
        loop_end < static_cast<uint32_t>(pull.samples) + position && field(rdram, voice, pv::loop_count) != 0;
    int32_t m = looping ? static_cast<int32_t>(loop_end - position) : pull.samples;
    int32_t left = at_least_zero(m - pull.head);
    pull.frames = frames_for(left);
    pull.bytes = static_cast<int32_t>(adpcm_frame_bytes) * pull.frames;
    list = looping ? decode_looping(rdram, ctx, pull, m, left, list) : decode_straight(rdram, ctx, pull, list);
    set_result(ctx, list);
}

// One decode: a0 list, a1 physical voice, a2 samples, a3 bytes of compressed data, sp+0x10 the
// output offset (its low halfword), sp+0x14 the input offset, sp+0x18 the decode flags. The bytes
// (if any) are fetched through the voice's DMA routine and loaded 8-byte aligned, always 8 bytes
// more than the aligned count; a set-loop command precedes a decode from the loop state.
// v0 = the new end.
extern "C" void func_80082C64(uint8_t* rdram, recomp_context* ctx) {
    uint32_t list = argument(rdram, ctx, 0);
    uint32_t voice = argument(rdram, ctx, 1);
    uint32_t samples = argument(rdram, ctx, 2);
    int32_t bytes = static_cast<int32_t>(argument(rdram, ctx, 3));
    uint32_t out = argument(rdram, ctx, 4) & 0xFFFF;
    uint32_t in = argument(rdram, ctx, 5);
    uint32_t flags = argument(rdram, ctx, 6);
    uint32_t alignment = 0;
    if (bytes >= 1) {
        uint32_t fetched =
            call_indirect(rdram, ctx, field(rdram, voice, pv::dma_routine), field(rdram, voice, pv::read_address),
                          static_cast<uint32_t>(bytes), field(rdram, voice, pv::dma_state));
        alignment = fetched & 7;
        uint32_t aligned = ((static_cast<uint32_t>(bytes) + alignment) & ~7u) + 8;
        list = append(rdram, list, audio_command::load | (aligned & 0xFFF) << 12 | (in & 0xFFF), fetched - alignment);
    }
    if ((flags & decode_from_loop_state) != 0) {
        list = append(rdram, list, audio_command::set_loop,
                      field(rdram, voice, pv::loop_state) & audio_command::segment_mask);
    }
    uint32_t w1 = flags << 28 | (2 * samples & 0xFFF) << 16 | alignment << 12 | (out & 0xFFF);
    list = append(rdram, list,
                  audio_command::adpcm | (field(rdram, voice, pv::decoder_state) & audio_command::address_mask), w1);
    store_u32(rdram, voice + pv::first_decode, 0);
    set_result(ctx, list);
}
