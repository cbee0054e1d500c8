// AUDIO_MIX on the vector unit: out = clamp16((2 x out x C50[5] + 0x8000 + 2 x in x gain) >> 16)
// for 184 samples, 8 at a time. As on the processor, each block's operands are loaded before the
// previous block's result is stored (which shows when the buffers overlap).
#include "audio_microcode/signal_commands.h"

namespace generated::audio_microcode {
namespace {

constexpr uint32_t blocks = frame_samples / 8;

// Vector registers: C50 (V31), the gain in V30[0], the output and input blocks (V29, V28) and
// the result (V27).
constexpr int c50 = 31, gain = 30, out = 29, in = 28, result = 27;
constexpr int output_scale = 8 + 5;  // C50[5]
constexpr int gain_element = 8 + 0;

}  // namespace

void mix(RspVectorState& v, uint32_t w0, uint32_t w1) {
    lqv(v, c50, 0, constants_c50, 0);
    set_vector_element(v.registers[gain], 0, static_cast<uint16_t>(w0));
    uint32_t output = work_buffer(w1 & 0xFFFF);
    uint32_t input = work_buffer(w1 >> 16);

    lqv(v, out, 0, output, 0);
    lqv(v, in, 0, input, 0);
    for (uint32_t b = 0; b < blocks; ++b) {
        vmulf(v, result, out, c50, output_scale);
        vmacf(v, result, in, gain, gain_element);
        if (b + 1 < blocks) {
            lqv(v, out, 0, output + 16 * (b + 1), 0);
            lqv(v, in, 0, input + 16 * (b + 1), 0);
        }
        sqv(v, result, 0, output + 16 * b, 0);
    }
}

}  // namespace generated::audio_microcode
