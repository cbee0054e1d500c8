// The audio task's floor: each command of a frame list as plain SIMD code on 16-bit samples.
// Data memory keeps the signal processor's layout (4-byte words in host order, as console memory
// keeps them), so transfers are copies of whole words; eight samples are read and written a
// vector at a time, their halfwords put in sample order by a shuffle where the order matters
// (decoding, resampling) and left in memory order where every lane is treated alike (mixing).
#include "audio_task_floor.h"

#include <smmintrin.h>

#include <cstring>

#include "recomp/memory.h"

namespace korvel_bench {
namespace {

constexpr uint32_t work_buffers = 0x4F0;
constexpr uint32_t codebook = 0x3F0;
constexpr uint32_t filter_table = 0x0B0;
constexpr uint32_t command_state = 0xFA0;
constexpr uint32_t volume_block = 0xFE0;
constexpr uint32_t first_start_volume = 0xFF0;
// The four mixing outputs lie end to end, 0x170 bytes (184 samples of 2 bytes) apart: 0x9D0,
// 0xB40, 0xCB0 and 0xE20, the last ending at 0xF90, below command_state.
constexpr uint32_t first_dry = 0x9D0, first_wet = 0xCB0, second_dry = 0xB40, second_wet = 0xE20;
constexpr uint32_t second_resample_output = 0x660;
constexpr uint32_t samples_per_chunk = 184;
// 184 / 8 = 23 with no remainder, so loops over whole vectors cover a chunk exactly and need no
// tail.
constexpr uint32_t blocks = samples_per_chunk / 8;
// The list's address shares 0xFF0 with first_start_volume, so it has to be read before a command
// that sets a start volume runs.
constexpr uint32_t task_list = 0xFF0, task_list_size = 0xFF4;

// ---- Memory.

uint8_t* console(uint8_t* rdram, uint32_t physical) {
    // The top byte of the address is dropped, so a command word can be passed in with its command
    // number or flags still in place.
    return recomp::host_address(rdram, recomp::console_memory_base + (physical & 0xFFFFFF));
}

// A transfer of `count` bytes; the console side aligned down to 8 bytes as the DMA engine does.
// Whole words are copied as they lie, a last part word byte by byte.
void copy_words(uint8_t* to, const uint8_t* from, uint32_t count) {
    uint32_t whole = count & ~3u;
    std::memcpy(to, from, whole);
    for (uint32_t i = whole; i < count; ++i) {
        // Byte i of a big-endian word sits at i ^ 3 in host order. With a count of 6, one word is
        // copied whole and bytes 4 and 5 go through offsets 7 and 6. Both pointers must start on a
        // word for this to hold.
        to[i ^ 3] = from[i ^ 3];
    }
}
void load_from_console(uint8_t* rdram, uint8_t* dmem, uint32_t address, uint32_t physical, uint32_t count) {
    copy_words(dmem + address, console(rdram, physical & ~7u), count);
}
void save_to_console(uint8_t* rdram, const uint8_t* dmem, uint32_t address, uint32_t physical, uint32_t count) {
    copy_words(console(rdram, physical & ~7u), dmem + address, count);
}

uint16_t halfword(const uint8_t* dmem, uint32_t address) {
    uint16_t value;
    // The address must be even. Halfword 0 is the high half of its word, which a little-endian
    // host keeps in bytes 2 and 3, hence the ^ 2.
    std::memcpy(&value, dmem + (address ^ 2), sizeof(value));
    return value;
}
void set_halfword(uint8_t* dmem, uint32_t address, uint16_t value) {
    std::memcpy(dmem + (address ^ 2), &value, sizeof(value));
}
uint32_t word(const uint8_t* dmem, uint32_t address) {
    uint32_t value;
    std::memcpy(&value, dmem + address, sizeof(value));
    return value;
}

__m128i load(const uint8_t* dmem, uint32_t address) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(dmem + address));
}
void store(uint8_t* dmem, uint32_t address, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dmem + address), value);
}
// Memory order and sample order differ by the two halfwords of each word.
__m128i swap_halfwords(__m128i v) {
    // The exchange undoes itself, so the same function serves loads and stores.
    return _mm_or_si128(_mm_slli_epi32(v, 16), _mm_srli_epi32(v, 16));
}
__m128i load_samples(const uint8_t* dmem, uint32_t address) {
    return swap_halfwords(load(dmem, address));
}
void store_samples(uint8_t* dmem, uint32_t address, __m128i samples) {
    store(dmem, address, swap_halfwords(samples));
}
// Eight samples from any even address.
__m128i load_samples_at(const uint8_t* dmem, uint32_t address) {
    // Swapping halfwords gives sample order only from a word boundary. An address halfway into a
    // word needs two such loads, joined here: for address 6 they start at 4 and 20, and dropping
    // the first sample leaves bytes 6 to 21.
    if ((address & 2) == 0) {
        return load_samples(dmem, address);
    }
    return _mm_alignr_epi8(load_samples(dmem, address + 14), load_samples(dmem, address - 2), 2);
}

// ---- Arithmetic.

// The rounded high half of 2 x a x b, which only -32768 x -32768 takes past 32767.
__m128i rounded_product(__m128i a, __m128i b) {
    // The instruction wraps -32768 x -32768 to -32768, a result no other pair gives, so flipping
    // the bits of lanes equal to it yields 32767 and leaves the others alone.
    __m128i product = _mm_mulhrs_epi16(a, b);
    return _mm_xor_si128(product, _mm_cmpeq_epi16(product, _mm_set1_epi16(INT16_MIN)));
}

// clamp16((2 x out x 0x7FFF + 2 x in x gain + 0x8000) >> 16): a sample added into an output.
__m128i mix_into(__m128i out, __m128i in, __m128i gain) {
    // Passing the output through at 0x7FFF is not an identity: 20000 mixed with silence becomes
    // (20000 x 32767 + 0x4000) >> 15 = 19999. A mix with zero gain therefore can't be skipped
    // without changing bytes.
    const __m128i pass = _mm_set1_epi16(0x7FFF);
    const __m128i half = _mm_set1_epi32(0x4000);
    // Pairing out with in lets one multiply-add form both products and their sum. Even at the
    // extremes, with the rounding term added, the sum stays within 32 bits.
    __m128i low = _mm_madd_epi16(_mm_unpacklo_epi16(out, in), _mm_unpacklo_epi16(pass, gain));
    __m128i high = _mm_madd_epi16(_mm_unpackhi_epi16(out, in), _mm_unpackhi_epi16(pass, gain));
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(low, half), 15), _mm_srai_epi32(_mm_add_epi32(high, half), 15));
}

// ---- ADPCM.

// The prediction of one half frame as pairs of coefficients, lanes 0..3 and 4..7: the two rows
// against the two samples before the half, and each earlier residual of the half against the
// second row moved down.
struct Predictor {
    // Row pairs are interleaved so that one multiply-add takes the older of the two samples with
    // the first row and the newer with the second.
    __m128i rows[2];
    __m128i earlier[3][2];  // residuals 0 and 1, 2 and 3, 4 and 5
    __m128i seventh;        // the second row moved down 7: with residual 6
};

Predictor predictor_at(const uint8_t* dmem, uint32_t rows) {
    __m128i first = load_samples(dmem, rows);
    __m128i second = load_samples(dmem, rows + 16);
    // moved[j] is the second row delayed by j + 1 samples with zeros shifted in, so residual j
    // adds nothing to itself or to samples before it. Sample 3, for instance, takes residuals 0, 1
    // and 2 with second-row entries 2, 1 and 0.
    __m128i moved[7] = {_mm_slli_si128(second, 2), _mm_slli_si128(second, 4),  _mm_slli_si128(second, 6),
                        _mm_slli_si128(second, 8), _mm_slli_si128(second, 10), _mm_slli_si128(second, 12),
                        _mm_slli_si128(second, 14)};
    Predictor p;
    p.rows[0] = _mm_unpacklo_epi16(first, second);
    p.rows[1] = _mm_unpackhi_epi16(first, second);
    for (int j = 0; j < 3; ++j) {
        p.earlier[j][0] = _mm_unpacklo_epi16(moved[2 * j], moved[2 * j + 1]);
        p.earlier[j][1] = _mm_unpackhi_epi16(moved[2 * j], moved[2 * j + 1]);
    }
    p.seventh = moved[6];
    return p;
}

// Eight samples: clamp16(S >> 11), S the prediction from the two samples before the half (lanes
// 6 and 7 of `before`), the earlier residuals and 2048 x the sample's own residual.
__m128i decode_half(const Predictor& p, __m128i residuals, __m128i before) {
    // Copies lanes 6 and 7 as a pair into each 32-bit lane, to meet the interleaved rows.
    __m128i last_two = _mm_shuffle_epi32(before, 0xFF);
    __m128i sums[2];
    // Even lanes hold residual 6 and odd lanes 2048. Against the pairs in `last`, this gives
    // residual 6 times its coefficient plus the sample's own residual times 2048, which the final
    // shift by 11 brings back to its own size.
    __m128i own = _mm_blend_epi16(_mm_shuffle_epi32(residuals, 0xFF), _mm_set1_epi16(2048), 0xAA);
    const __m128i earlier[3] = {_mm_shuffle_epi32(residuals, 0x00), _mm_shuffle_epi32(residuals, 0x55),
                                _mm_shuffle_epi32(residuals, 0xAA)};
    // The first pass yields samples 0 to 3 and the second 4 to 7. Sums stay 32 bits wide until the
    // closing shift and pack, so clamping happens once a sample.
    for (int half = 0; half < 2; ++half) {
        __m128i last = half == 0 ? _mm_unpacklo_epi16(p.seventh, residuals) : _mm_unpackhi_epi16(p.seventh, residuals);
        __m128i sum = _mm_madd_epi16(p.rows[half], last_two);
        for (int j = 0; j < 3; ++j) {
            sum = _mm_add_epi32(sum, _mm_madd_epi16(p.earlier[j][half], earlier[j]));
        }
        sums[half] = _mm_add_epi32(sum, _mm_madd_epi16(last, own));
    }
    return _mm_packs_epi32(_mm_srai_epi32(sums[0], 11), _mm_srai_epi32(sums[1], 11));
}

// The 16 bytes from any address in address order.
__m128i bytes_at(const uint8_t* dmem, uint32_t address) {
    // Each order reverses the bytes within words and skips the first address & 3 of them. What
    // falls past the loaded 16 bytes becomes zero, so at offset 3 just 13 bytes are real; an ADPCM
    // frame needs 9.
    static const __m128i orders[4] = {
        _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12),
        _mm_setr_epi8(2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, -1),
        _mm_setr_epi8(1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, -1, -1),
        _mm_setr_epi8(0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, -1, -1, -1),
    };
    return _mm_shuffle_epi8(load(dmem, address & ~3u), orders[address & 3]);
}

// One 9-byte frame unpacked: the header has the scale in its high four bits and the predictor
// number in its low four, and eight bytes of codes follow.
struct AdpcmFrame {
    uint8_t header;
    __m128i residuals[2];  // samples 0..7, 8..15
};

// The frame's 16 four-bit codes in the top of 16 bits, shifted right by 12 - scale.
AdpcmFrame read_frame(const uint8_t* dmem, uint32_t address) {
    __m128i bytes = bytes_at(dmem, address);
    AdpcmFrame frame;
    frame.header = static_cast<uint8_t>(_mm_cvtsi128_si32(bytes));
    __m128i data = _mm_cvtepu8_epi16(_mm_srli_si128(bytes, 1));
    // The high code of a byte is the earlier sample. Both codes are moved to the top four bits of
    // a 16-bit lane so that the arithmetic shift below extends their sign.
    __m128i high = _mm_slli_epi16(_mm_and_si128(data, _mm_set1_epi16(0xF0)), 8);
    __m128i low = _mm_slli_epi16(data, 12);
    frame.residuals[0] = _mm_unpacklo_epi16(high, low);
    frame.residuals[1] = _mm_unpackhi_epi16(high, low);
    // Header 0x93 has scale 9, so the shift is 3: code 0xF, at the top as -4096, becomes -512,
    // which is -1 x 2^9. Scales of 12 and above leave the codes unshifted.
    int shift = 12 - (frame.header >> 4);
    if (shift > 0) {
        __m128i count = _mm_cvtsi32_si128(shift);
        frame.residuals[0] = _mm_sra_epi16(frame.residuals[0], count);
        frame.residuals[1] = _mm_sra_epi16(frame.residuals[1], count);
    }
    return frame;
}

// Interprets one command list against console and data memory. Commands hand data to one another
// through fixed places in data memory, so they must run in list order; the loop history address is
// the one value kept in the object.
class FloorTask {
public:
    FloorTask(uint8_t* rdram, uint8_t* dmem) : rdram_(rdram), dmem_(dmem) {}

    void run() {
        // Both words are taken before the first command, because setting the first channel's start
        // volume overwrites the list address in data memory.
        uint32_t list = word(dmem_, task_list) & 0xFFFFFF;
        uint32_t size = word(dmem_, task_list_size);
        const uint8_t* commands = console(rdram_, list);
        // A command is 8 bytes; a shorter remainder at the end of the list is not run.
        for (uint32_t at = 0; at + 8 <= size; at += 8) {
            uint32_t w0, w1;
            std::memcpy(&w0, commands + at, sizeof(w0));
            std::memcpy(&w1, commands + at + 4, sizeof(w1));
            execute(w0, w1);
        }
    }

private:
    void execute(uint32_t w0, uint32_t w1) {
        // The command number is the first word's top byte without its highest bit. Numbers with no
        // case here do nothing.
        switch ((w0 >> 24) & 0x7F) {
            case 1:
                adpcm(w0, w1);
                break;
            case 2:
                clear(w0, w1);
                break;
            case 3:
                envelope_mixer(w0, w1);
                break;
            case 4:
                // The count sits in bits 12 to 23 and the offset into the work buffers in bits 0
                // to 11; the save command below uses the same fields.
                load_from_console(rdram_, dmem_, work_buffers + (w0 & 0xFFF), w1, (w0 >> 12) & 0xFFF);
                break;
            case 5:
                resample(w0, w1);
                break;
            case 6:
                save_to_console(rdram_, dmem_, work_buffers + (w0 & 0xFFF), w1, (w0 >> 12) & 0xFFF);
                break;
            case 9:
                set_volume(w0, w1);
                break;
            case 10:
                move(w0, w1);
                break;
            case 11:
                load_from_console(rdram_, dmem_, codebook, w1, w0 & 0xFFFF);
                break;
            case 12:
                mix(w0, w1);
                break;
            case 13:
                interleave();
                break;
            case 14:
                // Offset 10 is also the low half of the second channel's rate as set_volume writes
                // it, so whichever of the two commands comes later decides the value.
                set_halfword(dmem_, volume_block + 10, static_cast<uint16_t>(w1));
                break;
            case 15:
                loop_history_ = w1;
                break;
            default:
                break;
        }
    }

    static uint32_t blocks_for(uint32_t count) {
        // A count of 0 still gives one block, and a partial block counts as whole: 17 bytes take 2
        // blocks.
        return count <= 16 ? 1 : (count + 15) / 16;
    }

    void clear(uint32_t w0, uint32_t w1) {
        std::memset(dmem_ + work_buffers + (w0 & 0xFFFF), 0, 16 * blocks_for(w1 & 0xFFFF));
    }

    void move(uint32_t w0, uint32_t w1) {
        uint32_t from = work_buffers + (w0 & 0xFFFF), to = work_buffers + (w1 >> 16);
        // Blocks are copied in ascending order, each loaded after the one before was stored. If
        // the destination starts a block or more inside the source, later blocks copy bytes
        // already moved, which a memmove would not do.
        for (uint32_t block = 0; block < blocks_for(w1 & 0xFFFF); ++block) {
            store(dmem_, to + 16 * block, load(dmem_, from + 16 * block));
        }
    }

    void set_volume(uint32_t w0, uint32_t w1) {
        auto value = static_cast<uint16_t>(w0);
        // With both bits set, the command carries the first channel's start volume and the dry and
        // wet gains shared by both channels. Otherwise bit 0x40000 picks the channel whose target
        // and rate are set.
        if ((w0 & 0x60000) == 0x60000) {
            set_halfword(dmem_, first_start_volume, value);
            set_halfword(dmem_, volume_block + 12, static_cast<uint16_t>(w1 >> 16));
            set_halfword(dmem_, volume_block + 14, static_cast<uint16_t>(w1));
            return;
        }
        // A channel takes three halfwords: target, then the high and low halves of its 32-bit
        // rate. The first starts at offset 0, the second at 6, and the gains follow at 12 and 14.
        // ramp_from_block reads the same layout.
        uint32_t channel = (w0 & 0x40000) != 0 ? volume_block + 6 : volume_block;
        set_halfword(dmem_, channel, value);
        set_halfword(dmem_, channel + 2, static_cast<uint16_t>(w1 >> 16));
        set_halfword(dmem_, channel + 4, static_cast<uint16_t>(w1));
    }

    void mix(uint32_t w0, uint32_t w1) {
        uint32_t out = work_buffers + (w1 & 0xFFFF), in = work_buffers + (w1 >> 16);
        // One signed gain serves the whole chunk, and the length is always 184 samples whatever
        // the command holds. As lanes are treated alike, both sides can stay in memory order.
        __m128i gain = _mm_set1_epi16(static_cast<int16_t>(w0));
        for (uint32_t b = 0; b < blocks; ++b) {
            store(dmem_, out + 16 * b, mix_into(load(dmem_, out + 16 * b), load(dmem_, in + 16 * b), gain));
        }
    }

    // Word i of the output holds the pair (first dry i, second dry i).
    void interleave() {
        for (uint32_t i = 0; i < samples_per_chunk; i += 8) {
            __m128i left = load_samples(dmem_, first_dry + 2 * i);
            __m128i right = load_samples(dmem_, second_dry + 2 * i);
            // The left sample goes into the high half of each word, which is the first halfword in
            // console order. The 736 bytes written end at 0x7D0, short of the dry buffers being
            // read.
            store(dmem_, work_buffers + 4 * i, _mm_unpacklo_epi16(right, left));
            store(dmem_, work_buffers + 4 * i + 16, _mm_unpackhi_epi16(right, left));
        }
    }

    void adpcm(uint32_t w0, uint32_t w1) {
        uint32_t flags = w1 >> 28;
        // The first frame may start up to 15 bytes into the work buffers, and frames are 9 bytes
        // long, so their addresses fall on any byte; read_frame copes with that.
        uint32_t frame = work_buffers + ((w1 >> 12) & 0xF);
        uint32_t base = work_buffers + (w1 & 0xFFF);
        int32_t count = static_cast<int32_t>((w1 >> 16) & 0xFFF);
        uint32_t state = w0 & 0xFFFFFF;
        // The 32 bytes before the output are the previous 16 samples: zeros for a fresh start, the
        // loop's history when flag 2 is set, else the voice's saved state. Flag 1 wins over flag
        // 2.
        if (flags & 1) {
            std::memset(dmem_ + base, 0, 32);
        } else {
            load_from_console(rdram_, dmem_, base, (flags & 2) ? loop_history_ : state, 32);
        }
        __m128i before = load_samples(dmem_, base + 16);
        // With a count of 0 nothing is decoded, and the history just placed at base is what gets
        // saved.
        uint32_t last = base;
        // No header gives -1, so the first frame always builds its predictor; later frames rebuild
        // it only when the number changes.
        int predictor_index = -1;
        Predictor predictor;
        // A partial count still decodes a whole frame of 32 bytes: 368 bytes take 12 frames and
        // write 384.
        for (uint32_t out = base + 32; count > 0; out += 32, frame += 9, count -= 32) {
            AdpcmFrame f = read_frame(dmem_, frame);
            if ((f.header & 0xF) != predictor_index) {
                predictor_index = f.header & 0xF;
                predictor = predictor_at(dmem_, codebook + 32 * static_cast<uint32_t>(predictor_index));
            }
            __m128i first = decode_half(predictor, f.residuals[0], before);
            before = decode_half(predictor, f.residuals[1], first);
            store_samples(dmem_, out, first);
            store_samples(dmem_, out + 16, before);
            last = out;
        }
        // The last 16 decoded samples become the next call's history. They go to the state address
        // even when the history came from the loop address.
        save_to_console(rdram_, dmem_, last, state, 32);
    }

    // Output n is the sum of four input samples from position p(n) = fraction + 2n x pitch
    // (16.16, from four samples before the input) times the filter row of its top 6 fraction
    // bits, each product rounded and each addition clamped.
    void resample(uint32_t w0, uint32_t w1) {
        uint32_t state = w0 & 0xFFFFFF;
        // Four samples are kept just before the input, so position 0 is the oldest of them and the
        // filter can reach back across the chunk boundary.
        uint32_t history = work_buffers - 8 + ((w1 >> 2) & 0xFFF);
        uint32_t out = (w1 & 3) != 0 ? second_resample_output : work_buffers;
        // Each output advances the position by 2 x pitch, so 0x8000 plays at ratio 1 and the
        // largest value falls just short of 2.
        uint32_t pitch = (w1 >> 14) & 0xFFFF;
        uint32_t fraction = 0;
        uint16_t before[4] = {};
        // Either top flag starts the voice afresh, with zero history and fraction, instead of
        // loading the saved state.
        if ((w1 & 0xC0000000) == 0) {
            load_from_console(rdram_, dmem_, command_state, state, 16);
            for (uint32_t i = 0; i < 4; ++i) {
                before[i] = halfword(dmem_, command_state + 2 * i);
            }
            fraction = halfword(dmem_, command_state + 8);
        }
        for (uint32_t i = 0; i < 4; ++i) {
            set_halfword(dmem_, history + 2 * i, before[i]);
        }

        uint32_t end = fraction + 2 * samples_per_chunk * pitch;
        uint32_t needed = (end >> 16) + 4;
        // The end position is at most 368, so at most 372 samples are needed; loading by eights
        // fills 376 entries, inside the 416. Working from this copy, the loop can store output
        // without changing samples it has yet to filter.
        alignas(16) int16_t input[416];
        for (uint32_t i = 0; i < needed; i += 8) {
            _mm_store_si128(reinterpret_cast<__m128i*>(input + i), load_samples_at(dmem_, history + 2 * i));
        }
        const uint8_t* taps = dmem_ + filter_table;
        // Eight outputs of 2 x pitch each separate one group from the next.
        const __m128i step = _mm_set1_epi32(static_cast<int32_t>(16 * pitch));
        __m128i positions[2] = {
            _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(fraction)),
                          _mm_mullo_epi32(_mm_setr_epi32(0, 2, 4, 6), _mm_set1_epi32(static_cast<int32_t>(pitch)))),
            _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(fraction)),
                          _mm_mullo_epi32(_mm_setr_epi32(8, 10, 12, 14), _mm_set1_epi32(static_cast<int32_t>(pitch))))};
        for (uint32_t g = 0; g < blocks; ++g) {
            alignas(16) uint32_t whole[8], rows[8];
            for (int h = 0; h < 2; ++h) {
                // The whole part picks the first of four input samples and the top 6 fraction bits
                // an 8-byte filter row. Position 0x1C000 gives sample 1 and row 48, at byte 384.
                _mm_store_si128(reinterpret_cast<__m128i*>(whole + 4 * h), _mm_srli_epi32(positions[h], 16));
                _mm_store_si128(
                    reinterpret_cast<__m128i*>(rows + 4 * h),
                    _mm_slli_epi32(_mm_srli_epi32(_mm_and_si128(positions[h], _mm_set1_epi32(0xFFFF)), 10), 3));
                positions[h] = _mm_add_epi32(positions[h], step);
            }
            __m128i samples[8], lane_taps[8];
            for (int k = 0; k < 8; ++k) {
                samples[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(input + whole[k]));
                lane_taps[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(taps + rows[k]));
            }
            __m128i s[4], t[4];
            transpose(samples, s);
            transpose(lane_taps, t);  // taps 1, 0, 3, 2 (memory order)
            // Clamped additions depend on their grouping, so the pairs must stay as they are.
            // Products 30000, 10000, -20000 and 0 give 32767 - 20000 = 12767 here, but 20000 if
            // the first were added to the third.
            __m128i sum = _mm_adds_epi16(_mm_adds_epi16(rounded_product(s[0], t[1]), rounded_product(s[1], t[0])),
                                         _mm_adds_epi16(rounded_product(s[2], t[3]), rounded_product(s[3], t[2])));
            store_samples(dmem_, out + 16 * g, sum);
        }

        // The four samples at the end position become the next history. At pitch 0x8000 from
        // fraction 0 the end is 184, so these are the chunk's last four input samples.
        for (uint32_t i = 0; i < 4; ++i) {
            set_halfword(dmem_, command_state + 2 * i, halfword(dmem_, history + 2 * ((end >> 16) + i)));
        }
        set_halfword(dmem_, command_state + 8, static_cast<uint16_t>(end));
        // History and fraction fill 10 of the 16 bytes; the other 6 are saved as command_state
        // holds them.
        save_to_console(rdram_, dmem_, command_state, state, 16);
    }

    // Four values of each of eight lanes into four vectors of eight lanes.
    static void transpose(const __m128i (&lanes)[8], __m128i (&values)[4]) {
        // Just the low four lanes of each input carry data; value v of input k ends up in lane k
        // of values[v].
        __m128i a01 = _mm_unpacklo_epi16(lanes[0], lanes[1]), a23 = _mm_unpacklo_epi16(lanes[2], lanes[3]);
        __m128i a45 = _mm_unpacklo_epi16(lanes[4], lanes[5]), a67 = _mm_unpacklo_epi16(lanes[6], lanes[7]);
        __m128i b0 = _mm_unpacklo_epi32(a01, a23), b1 = _mm_unpackhi_epi32(a01, a23);
        __m128i b2 = _mm_unpacklo_epi32(a45, a67), b3 = _mm_unpackhi_epi32(a45, a67);
        values[0] = _mm_unpacklo_epi64(b0, b2);
        values[1] = _mm_unpackhi_epi64(b0, b2);
        values[2] = _mm_unpacklo_epi64(b1, b3);
        values[3] = _mm_unpackhi_epi64(b1, b3);
    }

    // A channel's volume: a 32-bit ramp per lane (sample k of each block of 8, in memory order),
    // its high halves clamped and limited by the target.
    struct Ramp {
        // The halves are kept apart so that eight 32-bit volumes fit two vectors; mixing uses the
        // high one.
        __m128i high;
        __m128i low;
        __m128i rate_high;
        __m128i rate_low;
        __m128i target;
        bool falling;
    };

    static Ramp ramp_from_block(const uint8_t* dmem, uint32_t channel) {
        // The sign of the rate's high half decides which side the target bounds. A rate of zero
        // counts as rising, so a volume above the target is cut down to it at once.
        auto rate_high = static_cast<int16_t>(halfword(dmem, channel + 2));
        return {_mm_setzero_si128(),
                _mm_setzero_si128(),
                _mm_set1_epi16(rate_high),
                _mm_set1_epi16(static_cast<int16_t>(halfword(dmem, channel + 4))),
                _mm_set1_epi16(static_cast<int16_t>(halfword(dmem, channel))),
                rate_high < 0};
    }

    static void limit(Ramp& ramp) {
        ramp.high = ramp.falling ? _mm_max_epi16(ramp.high, ramp.target) : _mm_min_epi16(ramp.high, ramp.target);
    }

    // The 32-bit add: the low halves' carry goes into the clamped sum of the high halves.
    static void step(Ramp& ramp) {
        __m128i low = _mm_add_epi16(ramp.low, ramp.rate_low);
        // An unsigned sum no larger than the old value means a carry: 0xF000 + 0x2000 wraps to
        // 0x1000. Equality also passes this test, but it arises from a zero low rate, so the next
        // line removes it.
        __m128i carry = _mm_srli_epi16(_mm_cmpeq_epi16(_mm_max_epu16(ramp.low, low), ramp.low), 15);
        carry = _mm_andnot_si128(_mm_cmpeq_epi16(low, ramp.low), carry);  // low == old only without a carry
        __m128i wrapped = _mm_add_epi16(ramp.high, ramp.rate_high);
        // Finds lanes where two negative high halves overflow downwards. There the carry must be
        // dropped: -32768 + -1 clamps to -32768, and adding the carry afterwards would wrongly
        // lift it to -32767.
        __m128i below = _mm_srai_epi16(_mm_andnot_si128(wrapped, _mm_and_si128(ramp.high, ramp.rate_high)), 15);
        ramp.high = _mm_adds_epi16(_mm_adds_epi16(ramp.high, ramp.rate_high), _mm_andnot_si128(below, carry));
        ramp.low = low;
    }

    // Lane k starts at volume x 65536 + k x rate / 8, the high half clamped, the low one kept
    // where the high one fits (else 0 below, 0xFFFF above).
    static void start(Ramp& ramp, int16_t volume, int32_t rate) {
        alignas(16) int16_t high[8], low[8];
        for (int lane = 0; lane < 8; ++lane) {
            // Lanes are in memory order, so lane 0 holds sample 1. With volume 0x1000 and rate
            // 0x80000 the high halves begin 0x1001, 0x1000, 0x1003, 0x1002. The rate is thus the
            // change over 8 samples, which step adds once a block.
            int64_t k = lane ^ 1;
            int64_t value = static_cast<int64_t>(volume) * 65536 + ((k * rate) >> 3);
            int64_t whole = value >> 16;
            bool fits = whole >= INT16_MIN && whole <= INT16_MAX;
            high[lane] = static_cast<int16_t>(whole < INT16_MIN ? INT16_MIN : whole > INT16_MAX ? INT16_MAX : whole);
            low[lane] = static_cast<int16_t>(fits ? (value & 0xFFFF) : (value < 0 ? 0 : 0xFFFF));
        }
        ramp.high = _mm_load_si128(reinterpret_cast<const __m128i*>(high));
        ramp.low = _mm_load_si128(reinterpret_cast<const __m128i*>(low));
        limit(ramp);
    }

    void envelope_mixer(uint32_t w0, uint32_t w1) {
        uint32_t state = w1 & 0xFFFFFF;
        bool initialising = (w0 & 0x10000) != 0;
        if (!initialising) {
            // The 80 bytes are 64 of ramps and the 16 of the volume block, so a continuing voice
            // gets back its own targets, rates and gains, replacing whatever set_volume wrote. The
            // ramps must therefore be built after this load.
            load_from_console(rdram_, dmem_, command_state, state, 80);
        }
        Ramp first = ramp_from_block(dmem_, volume_block);
        Ramp second = ramp_from_block(dmem_, volume_block + 6);
        __m128i dry = _mm_set1_epi16(static_cast<int16_t>(halfword(dmem_, volume_block + 12)));
        __m128i wet = _mm_set1_epi16(static_cast<int16_t>(halfword(dmem_, volume_block + 14)));
        if (initialising) {
            auto rate = [&](uint32_t channel) {
                return static_cast<int32_t>((static_cast<uint32_t>(halfword(dmem_, channel + 2)) << 16) |
                                            halfword(dmem_, channel + 4));
            };
            // The first channel's start volume comes from data memory, the second's from the
            // command word itself.
            start(first, static_cast<int16_t>(halfword(dmem_, first_start_volume)), rate(volume_block));
            start(second, static_cast<int16_t>(w0), rate(volume_block + 6));
        } else {
            first.high = load(dmem_, command_state);
            first.low = load(dmem_, command_state + 16);
            second.high = load(dmem_, command_state + 32);
            second.low = load(dmem_, command_state + 48);
        }
        for (uint32_t b = 0; b < blocks; ++b) {
            // The saved state holds the volumes of the last block mixed, so a continuing voice
            // steps before its first block. A new voice uses its start values there, already
            // limited by start.
            if (b > 0 || !initialising) {
                step(first);
                step(second);
                limit(first);
                limit(second);
            }
            uint32_t at = 16 * b;
            __m128i in = load(dmem_, work_buffers + at);
            const struct {
                uint32_t out;
                const Ramp& ramp;
                __m128i gain;
            } outputs[4] = {
                {first_dry, first, dry}, {first_wet, first, wet}, {second_dry, second, dry}, {second_wet, second, wet}};
            for (const auto& o : outputs) {
                // Volume and gain are combined and rounded first, then applied to the input with a
                // second rounding; merging the two products could change the lowest bit.
                __m128i volume = rounded_product(o.ramp.high, o.gain);
                store(dmem_, o.out + at, mix_into(load(dmem_, o.out + at), in, volume));
            }
        }
        store(dmem_, command_state, first.high);
        store(dmem_, command_state + 16, first.low);
        store(dmem_, command_state + 32, second.high);
        store(dmem_, command_state + 48, second.low);
        // Saves the ramps and the volume block together, in the layout the load above expects.
        save_to_console(rdram_, dmem_, command_state, state, 80);
    }

    uint8_t* rdram_;
    uint8_t* dmem_;
    // Holds from one loop command until the next, and starts at 0 for every task.
    uint32_t loop_history_ = 0;
};

}  // namespace

// The task writes over its data memory, including the word naming the list once a start volume is
// set, so the caller has to refill dmem before each run.
void run_audio_task_floor(uint8_t* rdram, uint8_t* dmem) {
    FloorTask(rdram, dmem).run();
}

}  // namespace korvel_bench
