#pragma once
// Scalar reference models of the audio microcode's signal-processing commands, written from
// their closed forms (whole 32- and 64-bit sums, floors and clamps) rather than from the vector
// operations the microcode runs. The tests compare the microcode with them bit for bit.
//
// Each model reads the microcode data (masks, multipliers, constant vectors, filter table,
// codebook) from a snapshot of data memory at the addresses the microcode reads them, so a test
// chooses them all.
#include <array>
#include <cstdint>
#include <vector>

namespace test_support::audio_model {

inline constexpr int frame_samples = 184;
using Frame = std::array<int16_t, frame_samples>;
using Lanes = std::array<int16_t, 8>;

// Data memory in address order (byte A at index A & 0xFFF); halfwords big-endian, every access
// wrapping at 4 KiB.
class DataMemoryImage {
public:
    static DataMemoryImage of_rsp_dmem();

    uint8_t byte(uint32_t address) const {
        return bytes_[address & 0xFFF];
    }
    void set_byte(uint32_t address, uint8_t value) {
        bytes_[address & 0xFFF] = value;
    }
    int16_t halfword(uint32_t address) const;
    void set_halfword(uint32_t address, int16_t value);
    Lanes lanes(uint32_t address) const;  // 8 halfwords
    Frame frame(uint32_t address) const;  // 184 halfwords

private:
    std::array<uint8_t, 0x1000> bytes_{};
};

int16_t clamp16(int64_t value);

// ---- ADPCM. Frame f's header at input + 9f: scale = header >> 4 (12 to 15 act as 12),
// predictor = header & 0xF; 16 codes of 4 bits follow. Sample j's residual r_j is the low 16
// bits of (d AND m) x k (d the data halfword j / 4, m and k mask and multiplier j mod 4) shifted
// right by 12 - scale; out_k = clamp16((S_k x c1) >> 16) with the 32-bit wrapping sum
// S_k = book1[k] x prev6 + book2[k] x prev7 + sum_{j<k} book2[k-1-j] x r_j + c3 x r_k over each
// half frame, prev6 and prev7 the two samples before the half.
std::vector<int16_t> decode_adpcm(const DataMemoryImage& dmem, uint32_t input, int16_t previous6, int16_t previous7,
                                  int frames);

// ---- RESAMPLE. Lane k of every group of 8 outputs sits at a 16.16 input position: for the
// first group P_k . F_k from C40[k] x F + (C30 - 2 C40)[k] x pitch, for the next ones from
// C40[k] x (P7 . F7 of the group before) + C30[k] x pitch, the integer part clamped to 16 bits
// and C40[k] x C50[0] added below it for the fraction. Its input address is
// C40[k] x (history address) + P_k x C50[2], its filter row (F_k x 0x40 >> 16) x C50[4] + C40[k]
// x 0xB0; its sum is ((p0 + p1) + (p2 + p3)) of the four rounded products sample x tap, every
// addition clamped; the outputs are C60..C90 weights of the four sums of each half.
struct ResampleState {
    std::array<int16_t, 4> history{};  // the four input samples before the position
    uint16_t fraction = 0;
};
struct ResampleOutcome {
    Frame output{};
    ResampleState next;
};
// `dmem` gets the history written before the input; the output is returned, not stored.
ResampleOutcome resample(DataMemoryImage& dmem, uint32_t input_offset, uint16_t pitch, const ResampleState& state);

// ---- ENVMIX. A ramp is one 32-bit value per lane (high halves signed, low halves unsigned).
struct Ramp {
    Lanes high{};
    std::array<uint16_t, 8> low{};
};
// The volume block at 0xFE0.
struct VolumeBlock {
    int16_t first_target = 0;
    int32_t first_rate = 0;
    int16_t second_target = 0;
    int32_t second_rate = 0;
    int16_t dry_gain = 0;
    int16_t wet_gain = 0;
};
struct EnvelopeState {
    Ramp first;
    Ramp second;
    VolumeBlock volume;
};
struct EnvelopeOutputs {
    Frame first_dry{}, first_wet{}, second_dry{}, second_wet{};
};
// An initialising command: lane k starts at volume x C40[k] x 65536 + CA0[k] x rate / 65536
// (floor), its high half clamp16 of that >> 16 and its low half the low 16 bits (0 or 0xFFFF
// when the high half does not fit), then limited by the target. A continuing one steps the
// state's ramps once. Every next block steps them by the rate (the low halves' carry into the
// clamped high halves) and limits the high halves: a negative rate never below the target,
// otherwise never above. Sample k of each block takes lane k's gains vmulf(high, dry) and
// vmulf(high, wet) into out = clamp16((2 x out x C50[5] + 0x8000 + 2 x in x gain) >> 16).
// Returns the state after the last block (its ramps those used for it).
EnvelopeState start_envelopes(const DataMemoryImage& dmem, const VolumeBlock& volume, int16_t first_volume,
                              int16_t second_volume);
EnvelopeState mix_envelopes(const DataMemoryImage& dmem, const Frame& input, EnvelopeOutputs& outputs,
                            const EnvelopeState& state, bool initialising);

// ---- MIX: out = clamp16((2 x out x C50[5] + 0x8000 + 2 x in x gain) >> 16) per sample.
Frame mix(const DataMemoryImage& dmem, const Frame& out, const Frame& in, int16_t gain);

}  // namespace test_support::audio_model
