#pragma once
// The audio resampler's input read a group of lanes at a time from a reversed copy of it.
#include <cstdint>

#include "audio_microcode/rsp_vector_ops.h"
#include "audio_microcode/signal_commands.h"

namespace generated::audio_microcode {

// A range of data memory, wrapping at 4 KiB.
struct DmemRange {
    uint32_t address;
    uint32_t bytes;
};

// The resampler's input as its groups read it, when nothing the command writes while it filters
// (the output blocks and the address scratch) lies in it: the bytes from the history address in
// reverse order, so that the 8 bytes from any address in it are one 8-byte load in the byte order
// of a register half (register byte i at host byte 15 - i). A group whose lanes read outside it
// gathers from data memory.
class InputWindow {
public:
    InputWindow(const uint8_t* dmem, uint32_t history, uint16_t pitch, const DmemRange (&written)[2])
        : history_(history), bytes_(bytes_for(pitch)) {
        if (bytes_ > max_bytes || overlaps({history, bytes_}, written[0]) || overlaps({history, bytes_}, written[1])) {
            bytes_ = 0;
            return;
        }
        const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        for (uint32_t block = 0; block < bytes_; block += 16) {
            __m128i bytes = _mm_shuffle_epi8(read_dmem_bytes(dmem, history + block), reverse);
            _mm_store_si128(reinterpret_cast<__m128i*>(reversed_ + bytes_ - 16 - block), bytes);
        }
    }

    // The bytes it holds from the history address on: 0 when a write of the command meets them.
    uint32_t bytes() const {
        return bytes_;
    }

    // The group's sample registers (lane k's 8 bytes in the upper half of register k, lane k + 4's
    // in its lower half), or false when a lane reads outside the window.
    RSP_INLINE bool gather(RspVector input, RspVector (&samples)[4]) const {
        // Each lane's bytes from the history address; the window holds them while that is at
        // most bytes_ - 8.
        __m128i offsets =
            _mm_and_si128(_mm_sub_epi16(input, _mm_set1_epi16(static_cast<int16_t>(history_))), _mm_set1_epi16(0xFFF));
        __m128i last = _mm_set1_epi16(static_cast<int16_t>(bytes_ - 8));
        if (bytes_ == 0 || _mm_movemask_epi8(_mm_cmpgt_epi16(offsets, last)) != 0) {
            return false;
        }
        alignas(16) uint16_t at[8];  // where each lane's bytes start in the reversed copy
        _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_sub_epi16(last, offsets));
        auto half = [&](int lane) {  // host lane 7 - k holds element k
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(reversed_ + at[7 - lane]));
        };
        for (int k = 0; k < 4; ++k) {
            samples[k] = _mm_unpacklo_epi64(half(k + 4), half(k));
        }
        return true;
    }

private:
    static constexpr uint32_t max_bytes = 0x400;

    // The bytes the usual constants read: 184 outputs stepping 2 x pitch / 65536 samples each
    // from a fraction below 1, four samples a lane, rounded up to whole blocks.
    static uint32_t bytes_for(uint16_t pitch) {
        uint32_t samples = ((0xFFFFu + 2 * frame_samples * static_cast<uint32_t>(pitch)) >> 16) + 4;
        return (2 * samples + 15) & ~15u;
    }

    static bool overlaps(DmemRange a, DmemRange b) {
        return ((b.address - a.address) & 0xFFF) < a.bytes || ((a.address - b.address) & 0xFFF) < b.bytes;
    }

    uint32_t history_;
    uint32_t bytes_;
    alignas(16) uint8_t reversed_[max_bytes];
};

}  // namespace generated::audio_microcode
