/*
 * Computes the ADPCM, resampling, envelope and mixing results in scalar integer arithmetic, taking
 * the constants from a DataMemoryImage on each call. State is handed on by the caller: resample
 * returns the ResampleState for the next call, and start_envelopes makes the EnvelopeState that
 * mix_envelopes takes and returns. Sums are formed in wide integers and then clamped, wrapped or
 * cut at fixed points, so moving one of those points changes the result bits. Only resample writes
 * to the image it is given; the other models read it.
 */
#include "support/audio_command_model.h"

#include <algorithm>

#include "recomp/rsp.h"

namespace test_support::audio_model {
namespace {

constexpr uint32_t masks_address = 0x020;
constexpr uint32_t multipliers_address = 0x028;
constexpr uint32_t c30 = 0x030, c40 = 0x040, c50 = 0x050, c60 = 0x060, ca0 = 0x0A0;
constexpr uint32_t codebook = 0x3F0;
constexpr uint32_t filter_table = 0x0B0;
// Eight bytes below 0x4F0, so four history halfwords end exactly where an input at offset 0
// begins.
constexpr uint32_t history_before_input = 0x4E8;

uint16_t u16(int16_t value) {
    return static_cast<uint16_t>(value);
}

// A 16.16 value with its integer part (clamped) and fraction, as the microcode keeps positions
// and ramps: the fraction is the low 16 bits while the integer part fits, else 0 or 0xFFFF.
uint16_t low_half_unless_saturated(int64_t value) {
    // The shift floors, so -1 has integer part -1 and fraction 0xFFFF. The addresses and outputs
    // below use the same rule on plain integers: 0x12345 gives 0x2345.
    int64_t upper = value >> 16;
    if (upper >= -32768 && upper <= 32767) {
        return static_cast<uint16_t>(value);
    }
    return value < 0 ? 0 : 0xFFFF;
}

// The rounded product of two 1.15 values.
int16_t fraction_product(int16_t a, int16_t b) {
    // The clamp matters for one pair only: -32768 x -32768 rounds to 32768, which becomes 32767.
    return clamp16((2 * int64_t{a} * b + 0x8000) >> 16);
}

// out x C50[5] plus in x gain, both as 1.15 products, rounded once.
int16_t scaled_sum(int16_t out, int16_t scale, int16_t in, int16_t gain) {
    // Both products share one rounding term, so rounding them apart would differ in the last bit.
    // With a scale of 0x7FFF and no gain, out stays as it is up to 16384, while 32767 becomes
    // 32766.
    return clamp16((2 * int64_t{out} * scale + 0x8000 + 2 * int64_t{in} * gain) >> 16);
}

}  // namespace

DataMemoryImage DataMemoryImage::of_rsp_dmem() {
    DataMemoryImage image;
    for (uint32_t a = 0; a < image.bytes_.size(); ++a) {
        // The runtime's array holds the bytes of each 32-bit word in reverse, so address 0 is at
        // index 3. The image is a copy and does not follow later changes.
        image.bytes_[a] = recomp::rsp_dmem()[a ^ 3];
    }
    return image;
}

int16_t DataMemoryImage::halfword(uint32_t address) const {
    // Each byte wraps by itself: a halfword at 0xFFF takes its low byte from address 0.
    return static_cast<int16_t>((byte(address) << 8) | byte(address + 1));
}

void DataMemoryImage::set_halfword(uint32_t address, int16_t value) {
    set_byte(address, static_cast<uint8_t>(u16(value) >> 8));
    set_byte(address + 1, static_cast<uint8_t>(value));
}

Lanes DataMemoryImage::lanes(uint32_t address) const {
    Lanes lanes;
    for (uint32_t k = 0; k < 8; ++k) {
        lanes[k] = halfword(address + 2 * k);
    }
    return lanes;
}

Frame DataMemoryImage::frame(uint32_t address) const {
    Frame frame;
    for (uint32_t i = 0; i < frame.size(); ++i) {
        frame[i] = halfword(address + 2 * i);
    }
    return frame;
}

int16_t clamp16(int64_t value) {
    return static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767));
}

// ---- ADPCM

std::vector<int16_t> decode_adpcm(const DataMemoryImage& dmem, uint32_t input, int16_t previous6, int16_t previous7,
                                  int frames) {
    Lanes masks = dmem.lanes(masks_address);  // elements 0..3
    Lanes multipliers = dmem.lanes(multipliers_address);
    int16_t output_scale = dmem.halfword(c50 + 2);
    int16_t residual_weight = dmem.halfword(c50 + 6);
    std::vector<int16_t> out;
    for (int f = 0; f < frames; ++f) {
        // A frame is one header byte and eight bytes of codes, giving 16 samples.
        uint32_t header_address = input + 9 * static_cast<uint32_t>(f);
        uint8_t header = dmem.byte(header_address);
        // The cap keeps the right shift by 12 - scale from going negative.
        int scale = std::min(header >> 4, 12);
        uint32_t predictor = header & 0xF;
        // A predictor takes 32 bytes, eight coefficients for each of the two previous samples.
        Lanes book1 = dmem.lanes(codebook + 32 * predictor);
        Lanes book2 = dmem.lanes(codebook + 32 * predictor + 16);
        std::array<int32_t, 16> residual;
        for (int j = 0; j < 16; ++j) {
            uint16_t data = u16(dmem.halfword(header_address + 1 + 2 * static_cast<uint32_t>(j / 4)));
            uint16_t code = data & u16(masks[j % 4]);
            // The cast to 16 bits gives the code its sign. With mask 0x0F00 and multiplier 16,
            // data 0x1A34 gives 0x0A00, then 0xA000 = -24576; at scale 8 the shift by 4 leaves
            // -1536, which is -6 x 256.
            int16_t moved = static_cast<int16_t>(code * multipliers[j % 4]);
            residual[j] = moved >> (12 - scale);
        }
        for (int half = 0; half < 2; ++half) {
            for (int k = 0; k < 8; ++k) {
                int64_t sum = int64_t{book1[k]} * previous6 + int64_t{book2[k]} * previous7 +
                              int64_t{residual_weight} * residual[8 * half + k];
                // Earlier samples of the half act through their residuals, not their decoded
                // values, because previous6 and previous7 stay fixed until the half is done.
                for (int j = 0; j < k; ++j)
                    sum += int64_t{book2[k - 1 - j]} * residual[8 * half + j];
                // The sum wraps to 32 bits before it is scaled, and only the scaled value is
                // clamped. With a zero codebook, weight 2048 and output scale 32, a residual comes
                // out unchanged, as 2048 x 32 = 65536.
                int32_t wrapped = static_cast<int32_t>(static_cast<uint32_t>(sum));
                out.push_back(clamp16((int64_t{wrapped} * output_scale) >> 16));
            }
            // The last two clamped samples feed the next half, across frame borders too.
            previous6 = out[out.size() - 2];
            previous7 = out[out.size() - 1];
        }
    }
    return out;
}

// ---- RESAMPLE

namespace {

struct Position {
    int16_t integer;
    uint16_t fraction;
};

// The position of a lane from its 16.16 accumulator sum (before C40 x C50[0] is added).
Position position_of(int64_t sum, uint16_t c40_lane, int16_t c50_0) {
    // The integer part is taken before the bias is added, so a carry out of the fraction never
    // reaches it: sum 0x1FFFF with a bias of 1 gives integer 1 and fraction 0.
    return {clamp16(sum >> 16), low_half_unless_saturated(sum + int64_t{c40_lane} * c50_0)};
}

}  // namespace

ResampleOutcome resample(DataMemoryImage& dmem, uint32_t input_offset, uint16_t pitch, const ResampleState& state) {
    Lanes c30_lanes = dmem.lanes(c30);
    Lanes c40_lanes = dmem.lanes(c40);
    Lanes c50_lanes = dmem.lanes(c50);
    std::array<Lanes, 4> weights;  // C60, C70, C80, C90
    for (uint32_t g = 0; g < 4; ++g) {
        weights[g] = dmem.lanes(c60 + 16 * g);
    }

    uint16_t history = static_cast<uint16_t>(history_before_input + input_offset);
    for (uint32_t i = 0; i < 4; ++i) {
        // The history must be in place before the groups run, since the first four-sample windows
        // start in it and reach on into the input.
        dmem.set_halfword(history + 2 * i, state.history[i]);
    }

    std::array<Position, 8> lanes;
    for (int k = 0; k < 8; ++k) {
        // Clamped after each subtraction. With C30 = 2, 4, .. 16 and C40 all ones, the steps are
        // 0, 2, .. 14, so neighbouring outputs lie 2 x pitch apart and pitch 0x8000 advances one
        // input sample per output.
        int16_t first_step = clamp16(clamp16(int32_t{c30_lanes[k]} - c40_lanes[k]) - c40_lanes[k]);
        int64_t sum = int64_t{c40_lanes[k]} * state.fraction + int64_t{first_step} * pitch;
        lanes[k] = position_of(sum, u16(c40_lanes[k]), c50_lanes[0]);
    }
    // Both address lambdas capture lanes by reference, so they follow the positions as each group
    // updates them.
    auto input_address = [&](int k) {
        return low_half_unless_saturated(int64_t{u16(c40_lanes[k])} * static_cast<int16_t>(history) +
                                         int64_t{u16(lanes[k].integer)} * c50_lanes[2]);
    };
    auto filter_address = [&](int k) {
        // The top six bits of the fraction choose the row: 0x8000 gives row 32, at 0x1B0 when
        // C50[4] is 8.
        uint16_t row = static_cast<uint16_t>((uint32_t{lanes[k].fraction} * 0x40) >> 16);
        return low_half_unless_saturated(int64_t{row} * c50_lanes[4] + int64_t{u16(c40_lanes[k])} * filter_table);
    };

    ResampleOutcome outcome;
    for (int group = 0; group < frame_samples / 8; ++group) {
        std::array<int16_t, 8> sums;
        for (int k = 0; k < 8; ++k) {
            uint16_t samples = input_address(k);
            uint16_t taps = filter_address(k);
            std::array<int16_t, 4> products;
            for (uint32_t i = 0; i < 4; ++i) {
                products[i] = fraction_product(dmem.halfword(samples + 2 * i), dmem.halfword(taps + 2 * i));
            }
            // The order of the clamps shows in the result: products 30000, 10000, -20000 and 0
            // give 32767 - 20000 = 12767, not 20000.
            sums[k] = clamp16(int32_t{clamp16(products[0] + products[1])} + clamp16(products[2] + products[3]));
        }
        for (int k = 0; k < 8; ++k) {
            // Outputs 0 to 3 draw on sums 0 to 3 and outputs 4 to 7 on sums 4 to 7.
            int half = k & 4;
            int64_t weighted = 0;
            for (int g = 0; g < 4; ++g)
                weighted += int64_t{u16(weights[g][k])} * sums[g + half];
            outcome.output[8 * group + k] = static_cast<int16_t>(low_half_unless_saturated(weighted));
        }
        Position last = lanes[7];
        for (int k = 0; k < 8; ++k) {
            // Every lane counts from lane 7 of the group just done. With the steps above, lane 7
            // stood 14 pitches in and the next lane 0 stands at 16.
            int64_t sum = int64_t{c40_lanes[k]} * last.fraction + (int64_t{c40_lanes[k]} * last.integer) * 65536 +
                          int64_t{c30_lanes[k]} * pitch;
            lanes[k] = position_of(sum, u16(c40_lanes[k]), c50_lanes[0]);
        }
    }
    // The loop has already moved the lanes past the last group, so lane 0 is where the next frame
    // begins. Its four samples become the history and its integer part is dropped, because the
    // next call counts from that history.
    uint16_t next = input_address(0);
    for (uint32_t i = 0; i < 4; ++i) {
        outcome.next.history[i] = dmem.halfword(next + 2 * i);
    }
    outcome.next.fraction = lanes[0].fraction;
    return outcome;
}

// ---- ENVMIX

namespace {

// The rate is a signed 16.16 change per block of eight samples; the target is compared with the
// high halves only.
struct RampRule {
    int32_t rate;
    int16_t target;
};

void limit(Ramp& ramp, const RampRule& rule) {
    for (int16_t& high : ramp.high) {
        // A zero rate counts as rising, so a level above the target drops to it at once. The low
        // halves keep their value.
        high = rule.rate < 0 ? std::max(high, rule.target) : std::min(high, rule.target);
    }
}

void step(Ramp& ramp, const RampRule& rule) {
    uint16_t rate_low = static_cast<uint16_t>(rule.rate);
    int32_t rate_high = rule.rate >> 16;
    for (int k = 0; k < 8; ++k) {
        // A negative rate works through the carry: for -1, low 5 + 0xFFFF leaves 4 and carries 1,
        // which cancels the -1 in the high half.
        uint32_t low = uint32_t{ramp.low[k]} + rate_low;
        ramp.low[k] = static_cast<uint16_t>(low);
        ramp.high[k] = clamp16(int32_t{ramp.high[k]} + rate_high + static_cast<int32_t>(low >> 16));
    }
}

Ramp start_ramp(const DataMemoryImage& dmem, int16_t volume, const RampRule& rule) {
    Lanes c40_lanes = dmem.lanes(c40);
    Lanes ca0_lanes = dmem.lanes(ca0);
    Ramp ramp;
    for (int k = 0; k < 8; ++k) {
        // For volume 0x3000, rate 0x8000 and a CA0 lane of 0x8000, the offset is 0x4000, so the
        // lane starts at high 0x3000, low 0x4000.
        int64_t lane = int64_t{volume} * c40_lanes[k] * 65536 + ((int64_t{u16(ca0_lanes[k])} * rule.rate) >> 16);
        ramp.high[k] = clamp16(lane >> 16);
        ramp.low[k] = low_half_unless_saturated(lane);
    }
    limit(ramp, rule);
    return ramp;
}

void add_block(const Ramp& ramp, const VolumeBlock& volume, int16_t scale, const Frame& input, int block, Frame& dry,
               Frame& wet) {
    for (int k = 0; k < 8; ++k) {
        int i = 8 * block + k;
        // Adds into dry and wet in place, so the buses must hold their earlier content on entry.
        dry[i] = scaled_sum(dry[i], scale, input[i], fraction_product(ramp.high[k], volume.dry_gain));
        wet[i] = scaled_sum(wet[i], scale, input[i], fraction_product(ramp.high[k], volume.wet_gain));
    }
}

}  // namespace

EnvelopeState start_envelopes(const DataMemoryImage& dmem, const VolumeBlock& volume, int16_t first_volume,
                              int16_t second_volume) {
    // These ramps are already those of the first block, so the state belongs with initialising =
    // true; otherwise mix_envelopes steps them before they are used.
    return {start_ramp(dmem, first_volume, {volume.first_rate, volume.first_target}),
            start_ramp(dmem, second_volume, {volume.second_rate, volume.second_target}), volume};
}

EnvelopeState mix_envelopes(const DataMemoryImage& dmem, const Frame& input, EnvelopeOutputs& outputs,
                            const EnvelopeState& state, bool initialising) {
    int16_t scale = dmem.halfword(c50 + 10);
    RampRule first_rule{state.volume.first_rate, state.volume.first_target};
    RampRule second_rule{state.volume.second_rate, state.volume.second_target};
    EnvelopeState now = state;
    for (int block = 0; block < frame_samples / 8; ++block) {
        // The returned ramps are the ones last used, which is why a continuing call steps before
        // its first block. Limiting after the step keeps an overshoot out of the gains.
        if (block > 0 || !initialising) {
            step(now.first, first_rule);
            step(now.second, second_rule);
            limit(now.first, first_rule);
            limit(now.second, second_rule);
        }
        add_block(now.first, now.volume, scale, input, block, outputs.first_dry, outputs.first_wet);
        add_block(now.second, now.volume, scale, input, block, outputs.second_dry, outputs.second_wet);
    }
    return now;
}

// ---- MIX

Frame mix(const DataMemoryImage& dmem, const Frame& out, const Frame& in, int16_t gain) {
    // The same C50 element scales the existing output here and in mix_envelopes.
    int16_t scale = dmem.halfword(c50 + 10);
    Frame result;
    for (int i = 0; i < frame_samples; ++i) {
        result[i] = scaled_sum(out[i], scale, in[i], gain);
    }
    return result;
}

}  // namespace test_support::audio_model
