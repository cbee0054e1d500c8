// AUDIO_MIX on the vector unit: out = clamp16((2 x out x C50[5] + 0x8000 + 2 x in x gain) >> 16)
// for 184 samples, 8 at a time. As on the processor, each block's operands are loaded before the
// previous block's result is stored (which shows when the buffers overlap).
#include "audio_microcode/rsp_vector_ops.h"
#include "audio_microcode/signal_commands.h"
#include "recomp/rsp.h"

namespace generated::audio_microcode {
namespace {

constexpr uint32_t blocks = frame_samples / 8;

// Vector registers: C50 (V31), the gain in V30[0], the output and input blocks (V29, V28) and
// the result (V27).
constexpr int c50_register = 31, gain_register = 30, out_register = 29, in_register = 28, result_register = 27;
constexpr int output_scale = 8 + 5;  // C50[5]
constexpr int gain_element = 8 + 0;

}  // namespace

void mix(RspVectorState& v, uint32_t w0, uint32_t w1) {
    uint8_t* dmem = recomp::rsp_dmem();
    Accumulator acc = accumulator_of(v);
    uint32_t output = work_buffer(w1 & 0xFFFF);
    uint32_t input = work_buffer(w1 >> 16);

    RspVector c50 = lqv(v.registers[c50_register], dmem, constants_c50);
    RspVector gain = with_element(v.registers[gain_register], 0, static_cast<uint16_t>(w0));
    RspVector out = lqv(v.registers[out_register], dmem, output);
    RspVector in = lqv(v.registers[in_register], dmem, input);
    RspVector result = v.registers[result_register];
    for (uint32_t b = 0; b < blocks; ++b) {
        result = vmulf(acc, out, select(c50, output_scale));
        result = vmacf(acc, in, select(gain, gain_element));
        if (b + 1 < blocks) {
            out = lqv(out, dmem, output + 16 * (b + 1));
            in = lqv(in, dmem, input + 16 * (b + 1));
        }
        sqv(result, dmem, output + 16 * b);
    }

    v.registers[c50_register] = c50;
    v.registers[gain_register] = gain;
    v.registers[out_register] = out;
    v.registers[in_register] = in;
    v.registers[result_register] = result;
    keep_accumulator(v, acc);
}

}  // namespace generated::audio_microcode
