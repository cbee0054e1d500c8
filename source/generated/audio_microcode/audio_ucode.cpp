// The game's audio microcode, translated from the signal processor's program: the task start,
// the command loop over the audio command list in 320-byte chunks, the dispatch through the
// halfword table in the microcode data, and the commands that move data and set the volume
// block. The loop runs on jump targets (the program's entry addresses, 0x1000 plus the table's
// low 12 bits), so the table decides where each opcode goes, as on the console. The commands
// that compute on samples (ADPCM decoding, resampling, the envelope mixer, mixing) are in
// signal_commands.h.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "audio_microcode/rsp_data_memory.h"
#include "audio_microcode/rsp_vector_ops.h"
#include "audio_microcode/signal_commands.h"
#include "generated/audio_microcode.h"
#include "recomp/rsp.h"

using namespace generated::audio_microcode;

namespace {

// The path the unhandled-jump report names.
constexpr const char* translated_source = "source/generated/audio_microcode/audio_ucode";

// Exit reasons.
constexpr int32_t unhandled_jump = 3;

// ---- Data memory as the microcode uses it.
constexpr uint32_t dispatch_table = 0x000;  // halfword 2n: entry of opcode n (microcode data)
constexpr uint32_t command_buffer = 0x2B0;
constexpr uint32_t chunk_size = 320;
constexpr uint32_t first_channel_dry = 0x9D0;
constexpr uint32_t second_channel_dry = 0xB40;
constexpr uint32_t task_list = 0xFF0;       // the task record's data pointer: the command list
constexpr uint32_t task_list_size = 0xFF4;  // its data size: the list's length in bytes

// The volume block (big-endian halfwords).
namespace volume {
constexpr uint32_t first_target = 0xFE0;
constexpr uint32_t first_rate = 0xFE2;  // high half, then the low half at 0xFE4
constexpr uint32_t second_target = 0xFE6;
constexpr uint32_t second_rate = 0xFE8;  // high half, then the low half at 0xFEA
constexpr uint32_t second_rate_low = 0xFEA;
constexpr uint32_t dry_gain = 0xFEC;
constexpr uint32_t wet_gain = 0xFEE;
constexpr uint32_t first_start = 0xFF0;  // read only by an initialising envelope-mixer command
}  // namespace volume

constexpr uint32_t setvol_volume_group = 0x40000;
constexpr uint32_t setvol_first_channel = 0x20000;

// ---- Entry addresses of the program.
namespace entry {
constexpr uint32_t dispatch = 0x10B8;      // step 3: dispatch the command at P
constexpr uint32_t next_command = 0x10EC;  // step 5, without counting the command
constexpr uint32_t dispatch_after_fetch = 0x1104;
constexpr uint32_t reset_pointer = 0x1144;  // P = the command buffer, then dispatch
constexpr uint32_t clear = 0x119C;
constexpr uint32_t load = 0x11C8;
constexpr uint32_t load_end = 0x11F4;
constexpr uint32_t save = 0x1208;
constexpr uint32_t save_end = 0x1234;
constexpr uint32_t load_book = 0x1248;
constexpr uint32_t load_book_end = 0x1264;
constexpr uint32_t set_volume = 0x127C;
constexpr uint32_t set_rate2_low = 0x12B0;
constexpr uint32_t interleave = 0x12D4;
constexpr uint32_t move = 0x1348;
constexpr uint32_t set_loop = 0x1384;
constexpr uint32_t adpcm = 0x139C;
constexpr uint32_t adpcm_end = 0x1640;
constexpr uint32_t adpcm_other_end = 0x17D4;
constexpr uint32_t resample = 0x17EC;
constexpr uint32_t resample_end = 0x1A4C;
constexpr uint32_t envelope_mixer = 0x1A64;
constexpr uint32_t envelope_mixer_resume = 0x1A98;  // its second half, after a state is loaded
constexpr uint32_t envelope_mixer_end = 0x1C6C;
constexpr uint32_t mix = 0x1C84;
constexpr uint32_t program_base = 0x1000;
constexpr uint32_t task_end = 0;  // not a program address: the task is finished
constexpr uint32_t offset_mask = 0xFFF;
}  // namespace entry

// The scalar registers this translation keeps the command loop in (their numbers are the
// register dump's).
namespace reg {
constexpr int entry = 1;            // the jump target just read
constexpr int list = 21;            // L: console address of the rest of the command list
constexpr int remaining = 22;       // R: bytes of the list still to dispatch (signed)
constexpr int chunk = 23;           // K: bytes of the current chunk still to dispatch (signed)
constexpr int word0 = 24;           // w0 of the current command
constexpr int word1 = 25;           // w1
constexpr int pointer = 26;         // P: the current command in the command buffer
constexpr int envelope_state = 20;  // the envelope mixer's state address, for its second entry
}  // namespace reg

// The three commands whose counts become whole 16-byte blocks: at least one, and one more for
// every further 16 bytes.
uint32_t blocks_for(uint32_t count) {
    return count <= 16 ? 1 : (count + 15) / 16;
}

class AudioTask {
public:
    explicit AudioTask(uint8_t* rdram) : rdram_(rdram) {}

    int32_t run();

private:
    // Step 2: the next chunk of the list into the command buffer.
    void fetch_chunk();
    // Step 3: reads the command at P and returns the entry its opcode's table slot names.
    uint32_t dispatch();
    // The end of every command: counts it against the chunk, goes on at step 5 and returns the
    // entry the next dispatch reads (or the end of the task).
    uint32_t count_command();
    // Step 5: the next command, the next chunk, or the end of the task; returns as count_command.
    uint32_t next_command();

    uint32_t clear();
    uint32_t load();
    uint32_t save();
    uint32_t load_book();
    uint32_t set_volume();
    uint32_t set_rate2_low();
    uint32_t interleave();
    uint32_t move();
    uint32_t set_loop();
    uint32_t decode_adpcm();
    uint32_t resample();
    uint32_t envelope_mixer();
    uint32_t envelope_mixer_resume();
    uint32_t mix();

    void report_unhandled_jump(uint32_t target, int line);

    uint32_t& r(int index) {
        return registers_[index];
    }
    int32_t signed_r(int index) const {
        return static_cast<int32_t>(registers_[index]);
    }
    uint32_t w0() const {
        return registers_[reg::word0];
    }
    uint32_t w1() const {
        return registers_[reg::word1];
    }

    uint8_t* rdram_;
    std::array<uint32_t, 32> registers_{};
    // Zero at the start of every task; carried from command to command.
    RspVectorState vectors_{};
    int dispatch_line_ = 0;
};

int32_t AudioTask::run() {
    r(reg::list) = dmem_load_u32(task_list);
    r(reg::remaining) = dmem_load_u32(task_list_size);
    fetch_chunk();
    uint32_t target = entry::reset_pointer;
    for (;;) {
        switch (target) {
            case entry::reset_pointer:
                r(reg::pointer) = command_buffer;
                target = entry::dispatch_after_fetch;
                break;
            case entry::dispatch:
            case entry::dispatch_after_fetch:
                target = dispatch();
                break;
            case entry::next_command:
                target = next_command();
                break;
            case entry::task_end:
                return recomp::rsp_exit_normal;
            case entry::load_end:
            case entry::save_end:
            case entry::load_book_end:
            case entry::adpcm_end:
            case entry::adpcm_other_end:
            case entry::resample_end:
            case entry::envelope_mixer_end:
                target = count_command();
                break;
            case entry::clear:
                target = clear();
                break;
            case entry::load:
                target = load();
                break;
            case entry::save:
                target = save();
                break;
            case entry::load_book:
                target = load_book();
                break;
            case entry::set_volume:
                target = set_volume();
                break;
            case entry::set_rate2_low:
                target = set_rate2_low();
                break;
            case entry::interleave:
                target = interleave();
                break;
            case entry::move:
                target = move();
                break;
            case entry::set_loop:
                target = set_loop();
                break;
            case entry::adpcm:
                target = decode_adpcm();
                break;
            case entry::resample:
                target = resample();
                break;
            case entry::envelope_mixer:
                target = envelope_mixer();
                break;
            case entry::envelope_mixer_resume:
                target = envelope_mixer_resume();
                break;
            case entry::mix:
                target = mix();
                break;
            default:
                report_unhandled_jump(target, dispatch_line_);
                return unhandled_jump;
        }
    }
}

void AudioTask::fetch_chunk() {
    int32_t remaining = signed_r(reg::remaining);
    uint32_t size = remaining <= static_cast<int32_t>(chunk_size) ? static_cast<uint32_t>(remaining) : chunk_size;
    dma_rdram_to_dmem(rdram_, command_buffer, r(reg::list), size - 1);
    r(reg::chunk) = size;
    r(reg::pointer) = command_buffer;
}

uint32_t AudioTask::dispatch() {
    uint32_t pointer = r(reg::pointer);
    if ((pointer & 3) == 0) {  // as the loop keeps it: the words lie whole in host order
        const uint8_t* dmem = recomp::rsp_dmem();
        std::memcpy(&r(reg::word0), dmem + (pointer & 0xFFF), 4);
        std::memcpy(&r(reg::word1), dmem + ((pointer + 4) & 0xFFF), 4);
    } else {
        r(reg::word0) = dmem_load_u32(pointer);
        r(reg::word1) = dmem_load_u32(pointer + 4);
    }
    r(reg::list) += 8;
    r(reg::remaining) -= 8;
    uint32_t opcode = (w0() >> 24) & 0x7F;
    r(reg::entry) = entry::program_base | (dmem_load_u16(dispatch_table + 2 * opcode) & entry::offset_mask);
    dispatch_line_ = __LINE__;  // the jump
    return r(reg::entry);
}

uint32_t AudioTask::count_command() {
    r(reg::chunk) -= 8;
    return next_command();
}

// Step 5 goes straight on to the dispatch (step 3) here rather than through the loop's switch,
// so the switch sees one entry per command: the one its table slot names.
uint32_t AudioTask::next_command() {
    r(reg::pointer) += 8;
    if (signed_r(reg::chunk) > 0) {
        return dispatch();
    }
    if (signed_r(reg::remaining) <= 0) {
        return entry::task_end;
    }
    fetch_chunk();  // the command pointer back at the buffer's start (0x1144), then the dispatch
    return dispatch();
}

// ---- The data-movement and volume commands.

// AUDIO_CLEAR: zeroes 16-byte blocks from the buffer at w0's low half for w1's low half bytes.
uint32_t AudioTask::clear() {
    uint8_t* dmem = recomp::rsp_dmem();
    uint32_t buffer = work_buffer(w0() & 0xFFFF);
    uint32_t blocks = blocks_for(w1() & 0xFFFF);
    for (uint32_t block = 0; block < blocks; ++block) {
        write_dmem_bytes(dmem, buffer + 16 * block, _mm_setzero_si128(), 16);
    }
    return count_command();
}

// AUDIO_LOAD: (w0 >> 12) & 0xFFF bytes from console address w1 into the buffer at w0's low 12
// bits; a count of 0 moves nothing.
uint32_t AudioTask::load() {
    uint32_t count = (w0() >> 12) & 0xFFF;
    if (count != 0) {
        dma_rdram_to_dmem(rdram_, work_buffer(w0() & 0xFFF), w1() & 0xFFFFFF, count - 1);
    }
    return count_command();  // continues at 0x11F4, which counts the command
}

// AUDIO_SAVE: the same fields, from the buffer to console memory.
uint32_t AudioTask::save() {
    uint32_t count = (w0() >> 12) & 0xFFF;
    if (count != 0) {
        dma_dmem_to_rdram(rdram_, work_buffer(w0() & 0xFFF), w1() & 0xFFFFFF, count - 1);
    }
    return count_command();  // continues at 0x1234, which counts the command
}

// AUDIO_LOADBOOK: w0's low half bytes of ADPCM codebook from console address w1 (the DMA's
// length argument count - 1 wraps to "nothing" for a count of 0).
uint32_t AudioTask::load_book() {
    dma_rdram_to_dmem(rdram_, codebook, w1() & 0xFFFFFF, (w0() & 0xFFFF) - 1);
    return count_command();  // continues at 0x1264, which counts the command
}

// AUDIO_SETVOL: by flags 0x04 (volume group) and 0x02 (first channel) of w0's third byte, the
// first channel's starting volume with the dry and wet gains (both), the second channel's target
// and rate (volume group only), or the first channel's target and rate (volume group clear,
// whatever the first-channel flag says).
uint32_t AudioTask::set_volume() {
    uint16_t value = static_cast<uint16_t>(w0());
    bool volume_group = (w0() & setvol_volume_group) != 0;
    bool first_channel = (w0() & setvol_first_channel) != 0;
    if (volume_group && first_channel) {
        dmem_store_u16(volume::first_start, value);
        dmem_store_u16(volume::dry_gain, static_cast<uint16_t>(w1() >> 16));
        dmem_store_u16(volume::wet_gain, static_cast<uint16_t>(w1()));
    } else if (volume_group) {
        dmem_store_u16(volume::second_target, value);
        dmem_store_u32(volume::second_rate, w1());
    } else {
        dmem_store_u16(volume::first_target, value);
        dmem_store_u32(volume::first_rate, w1());
    }
    return count_command();
}

// AUDIO_SETRATE2LO: the low half of the second channel's rate.
uint32_t AudioTask::set_rate2_low() {
    dmem_store_u16(volume::second_rate_low, static_cast<uint16_t>(w1()));
    return count_command();
}

// AUDIO_INTERLEAVE: the two dry outputs, one frame, as stereo pairs into the first work buffer.
// Eight samples of each channel at a time, paired by an unpack of their halfwords.
uint32_t AudioTask::interleave() {
    uint8_t* dmem = recomp::rsp_dmem();
    for (uint32_t i = 0; i < frame_samples; i += 8) {
        __m128i first = read_dmem_bytes(dmem, first_channel_dry + 2 * i);
        __m128i second = read_dmem_bytes(dmem, second_channel_dry + 2 * i);
        write_dmem_bytes(dmem, work_buffer(4 * i), _mm_unpacklo_epi16(first, second), 16);
        write_dmem_bytes(dmem, work_buffer(4 * i + 16), _mm_unpackhi_epi16(first, second), 16);
    }
    return count_command();
}

// AUDIO_MOVE: 16-byte blocks from the buffer at w0's low half to the one at w1's high half, in
// ascending order, each block read whole before it is written.
uint32_t AudioTask::move() {
    uint32_t source = work_buffer(w0() & 0xFFFF);
    uint32_t destination = work_buffer(w1() >> 16);
    uint32_t blocks = blocks_for(w1() & 0xFFFF);
    uint8_t* dmem = recomp::rsp_dmem();
    for (uint32_t block = 0; block < blocks; ++block) {
        write_dmem_bytes(dmem, destination + 16 * block, read_dmem_bytes(dmem, source + 16 * block), 16);
    }
    return count_command();
}

// AUDIO_SETLOOP: the ADPCM decoder's loop-history address.
uint32_t AudioTask::set_loop() {
    dmem_store_u32(loop_history_pointer, w1() & 0xFFFFFF);
    return count_command();
}

// ---- The signal-processing commands: each ends at its continuation, MIX counts itself.

uint32_t AudioTask::decode_adpcm() {
    generated::audio_microcode::decode_adpcm(rdram_, vectors_, w0(), w1());
    return count_command();  // continues at 0x1640, which counts the command
}

uint32_t AudioTask::resample() {
    generated::audio_microcode::resample(rdram_, vectors_, w0(), w1());
    return count_command();  // continues at 0x1A4C, which counts the command
}

uint32_t AudioTask::envelope_mixer() {
    generated::audio_microcode::envelope_mixer(rdram_, vectors_, w0(), w1(), r(reg::envelope_state));
    return count_command();  // continues at 0x1C6C, which counts the command
}

// Reached straight from the table, the second entry works with the state address and constant
// registers that the last envelope-mixer command left.
uint32_t AudioTask::envelope_mixer_resume() {
    generated::audio_microcode::envelope_mixer_resume(rdram_, vectors_, w0(), r(reg::envelope_state));
    return count_command();  // continues at 0x1C6C, which counts the command
}

uint32_t AudioTask::mix() {
    generated::audio_microcode::mix(vectors_, w0(), w1());
    return count_command();
}

void AudioTask::report_unhandled_jump(uint32_t target, int line) {
    std::printf("Unhandled jump target 0x%04X in microcode korvel_audio_ucode, coming from [%s:%d]\n", target,
                translated_source, line);
    const auto& x = registers_;
    std::printf(
        "Register dump: r0  = %08X r1  = %08X r2  = %08X r3  = %08X r4  = %08X r5  = %08X r6  = %08X r7  = %08X\n"
        "               r8  = %08X r9  = %08X r10 = %08X r11 = %08X r12 = %08X r13 = %08X r14 = %08X r15 = %08X\n"
        "               r16 = %08X r17 = %08X r18 = %08X r19 = %08X r20 = %08X r21 = %08X r22 = %08X r23 = %08X\n"
        "               r24 = %08X r25 = %08X r26 = %08X r27 = %08X r28 = %08X r29 = %08X r30 = %08X r31 = %08X\n",
        x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8], x[9], x[10], x[11], x[12], x[13], x[14], x[15], x[16],
        x[17], x[18], x[19], x[20], x[21], x[22], x[23], x[24], x[25], x[26], x[27], x[28], x[29], x[30], x[31]);
    std::fflush(stdout);
}

}  // namespace

extern "C" int32_t korvel_audio_ucode(uint8_t* rdram, uint32_t /*ucode_address*/) {
    // The vector state lives in the task: zero at its start, gone at its end.
    AudioTask task(rdram);
    return task.run();
}
