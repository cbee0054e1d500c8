#include "support/audio_task_lists.h"

#include <iterator>

#include "audio_microcode/rsp_data_memory.h"
#include "recomp/memory.h"

namespace test_support::audio_lists {

namespace audio = generated::audio_microcode;

void place_list(uint8_t* rdram, const std::vector<Command>& commands, uint32_t size_in_bytes) {
    for (std::size_t i = 0; i < commands.size(); ++i) {
        recomp::store_u32(rdram, list_address + 8 * static_cast<uint32_t>(i), commands[i].w0);
        recomp::store_u32(rdram, list_address + 8 * static_cast<uint32_t>(i) + 4, commands[i].w1);
    }
    audio::dmem_store_u32(0xFF0, list_address);
    audio::dmem_store_u32(0xFF4,
                          size_in_bytes == UINT32_MAX ? 8 * static_cast<uint32_t>(commands.size()) : size_in_bytes);
}

void set_entry(uint32_t opcode, uint16_t entry) {
    audio::dmem_store_u16(2 * opcode, entry);
}

namespace {

constexpr uint32_t work_buffers = 0x4F0;

// The handlers' ends (0x10EC, which does not count its command, would dispatch the stale bytes
// after the list).
constexpr uint16_t handler_ends[] = {0x11F4, 0x1234, 0x1264, 0x1640, 0x17D4, 0x1A4C, 0x1C6C};
// The data-movement and volume handlers: all but SETLOOP, which writes into the table.
constexpr uint16_t data_move_handlers[] = {0x119C, 0x11C8, 0x1208, 0x1248, 0x127C, 0x12B0, 0x12D4, 0x1348};
// The signal-processing entries, with the envelope mixer's second one.
constexpr uint16_t signal_entries[] = {0x139C, 0x17EC, 0x1A64, 0x1A98, 0x1C84};

}  // namespace

void DataMoveLists::plant_random_table() {
    for (uint32_t opcode = 0; opcode < 128; ++opcode) {
        entries_[opcode] = below(4) != 0 ? data_move_handlers[below(std::size(data_move_handlers))]
                                         : handler_ends[below(std::size(handler_ends))];
        set_entry(opcode, entries_[opcode]);
    }
}

// A command with random fields, those that place a data-memory write chosen to end below 4 KiB.
Command DataMoveLists::random_command() {
    uint32_t opcode = below(256);  // the top bit is ignored
    uint32_t w0 = (opcode << 24) | below(1u << 24);
    uint32_t w1 = static_cast<uint32_t>(random_());
    constexpr uint32_t room = 0x1000 - work_buffers;
    switch (entries_[opcode & 0x7F]) {
        case 0x119C: {  // CLEAR
            uint32_t count = below(room - 32);
            uint32_t offset = below(room - 16 * ((count + 15) / 16 + 1));
            return {(w0 & 0xFFFF0000) | offset, (w1 & 0xFFFF0000) | count};
        }
        case 0x11C8: {  // LOAD
            uint32_t count = below(room);
            return {(w0 & 0xFF000000) | (count << 12) | below(room - count), w1};
        }
        case 0x1208:  // SAVE: into the upper 8 MiB, away from the list still to be fetched
            return {w0, w1 | 0x800000};
        case 0x1248:  // LOADBOOK
            return {(w0 & 0xFFFF0000) | below(0x1000 - 0x3F0), w1};
        case 0x1348: {  // MOVE
            uint32_t count = below(room - 32);
            uint32_t destination = below(room - 16 * ((count + 15) / 16 + 1));
            return {w0, (destination << 16) | count};
        }
        default:
            return {w0, w1};
    }
}

RandomList DataMoveLists::next() {
    plant_random_table();
    for (uint32_t i = 0; i < 320; ++i) {  // a list cut inside a command leaves zeros after it
        audio::dmem_store_u8(command_buffer + i, 0);
    }
    RandomList list{std::vector<Command>(1 + below(48)), 0};
    for (Command& c : list.commands) {
        c = random_command();
    }
    uint32_t whole = 8 * static_cast<uint32_t>(list.commands.size());
    list.size_in_bytes = below(8) == 0 ? below(whole + 1) : whole;
    return list;
}

RandomList SignalCommandLists::next() {
    for (uint32_t i = 0; i < 0xF80; ++i) {
        audio::dmem_store_u8(i, static_cast<uint8_t>(random_()));
    }
    for (uint32_t opcode = 0; opcode < 128; ++opcode) {
        set_entry(opcode, signal_entries[below(std::size(signal_entries))]);
    }
    RandomList list{std::vector<Command>(1 + below(6)), 0};
    for (Command& c : list.commands) {
        c.w0 = static_cast<uint32_t>(random_()) | 0x800000;
        c.w1 = static_cast<uint32_t>(random_()) | 0x800000;
    }
    list.size_in_bytes = 8 * static_cast<uint32_t>(list.commands.size());
    return list;
}

namespace {

constexpr uint32_t frames_per_chunk = 12;     // 192 decoded samples, enough for pitches up to 1
constexpr uint32_t sample_data = 0x80210000;  // per voice: 3 chunks of compressed frames
constexpr uint32_t codebooks = 0x80240000;    // per voice: 64 bytes (two predictors)
constexpr uint32_t compressed_bytes = 9 * frames_per_chunk + 9;

uint32_t physical(uint32_t address) {
    return address & 0xFFFFFF;
}

// One voice's operands in one chunk.
struct VoiceOperands {
    bool initialising;  // the first chunk of the voice's sound
    uint32_t pitch;     // 16 bits, as are the volumes and targets
    uint32_t first_start, second_start;
    uint32_t gains;  // dry in the high half, wet in the low one
    uint32_t first_target, second_target;
    uint32_t first_rate, second_rate;
};

template <typename Operands>
std::vector<Command> frame_shaped_list(uint32_t voices, Operands operands_of) {
    std::vector<Command> list;
    for (uint32_t chunk = 0; chunk < frame_chunks; ++chunk) {
        list.push_back({0x020004E0, 0x2E0});  // CLEAR the dry buses
        list.push_back({0x020007C0, 0x2E0});  // CLEAR the wet buses
        for (uint32_t voice = 0; voice < voices; ++voice) {
            VoiceOperands o = operands_of(chunk);
            uint32_t init = o.initialising ? 1u : 0u;
            uint32_t state = physical(frame_states + frame_state_stride * voice);
            uint32_t samples = physical(sample_data + voice * frame_chunks * 128 + chunk * 128);
            list.push_back({0x0B000040, physical(codebooks + 64 * voice)});    // LOADBOOK
            list.push_back({0x04000000 | (compressed_bytes << 12), samples});  // LOAD to o(0)
            list.push_back({0x01000000 | state, (init << 28) | ((32 * frames_per_chunk) << 16) | 0x170});
            list.push_back({0x05000000 | (state + 32), (init << 30) | (o.pitch << 14) | (0x190 << 2)});
            list.push_back({0x09060000 | o.first_start, o.gains});                     // first start volume, gains
            list.push_back({0x09040000 | o.second_target, o.second_rate});             // second target and rate
            list.push_back({0x09000000 | o.first_target, o.first_rate});               // first target and rate
            list.push_back({0x03000000 | (init << 16) | o.second_start, state + 48});  // ENVMIX
        }
        list.push_back({0x0C007FFF, 0x07C004E0});  // MIX the wet buses into the dry ones
        list.push_back({0x0C007FFF, 0x09300650});
        list.push_back({0x0D000000, 0});                                       // INTERLEAVE
        list.push_back({0x062E0000, physical(frame_output + 0x2E0 * chunk)});  // SAVE
    }
    return list;
}

}  // namespace

std::vector<Command> frame_list() {
    std::mt19937 random(552);
    return frame_shaped_list(frame_voices, [&](uint32_t chunk) {
        uint32_t pitch = 0x6000 + static_cast<uint32_t>(random() % 0x2000);
        return VoiceOperands{chunk == 0, pitch, 0x3000, 0x2800, 0x50002000, 0x7000, 0x6000, 0x8000, 0x4000};
    });
}

std::vector<Command> random_frame_list(uint8_t* rdram, std::mt19937& random) {
    for (uint32_t i = 0; i < frame_voices * frame_chunks * 128; ++i) {
        recomp::store_u8(rdram, sample_data + i, static_cast<uint8_t>(random()));
    }
    for (uint32_t i = 0; i < 64 * frame_voices; ++i) {
        recomp::store_u8(rdram, codebooks + i, static_cast<uint8_t>(random()));
    }
    for (uint32_t i = 0; i < frame_state_stride * frame_voices; ++i) {
        recomp::store_u8(rdram, frame_states + i, static_cast<uint8_t>(random()));
    }
    auto half = [&] {
        return static_cast<uint16_t>(random());
    };
    uint32_t voices = 1 + static_cast<uint32_t>(random() % frame_voices);
    return frame_shaped_list(voices, [&](uint32_t) {
        return VoiceOperands{random() % 2 == 0,
                             half(),
                             half(),
                             half(),
                             static_cast<uint32_t>(random()),
                             half(),
                             half(),
                             static_cast<uint32_t>(random()),
                             static_cast<uint32_t>(random())};
    });
}

void plant_frame_sounds(uint8_t* rdram) {
    std::mt19937 random(40);
    for (uint32_t i = 0; i < frame_voices * frame_chunks * 128; ++i) {
        recomp::store_u8(rdram, sample_data + i, static_cast<uint8_t>(random()));
    }
    for (uint32_t voice = 0; voice < frame_voices; ++voice) {
        for (uint32_t chunk = 0; chunk < frame_chunks; ++chunk) {
            for (uint32_t f = 0; f <= frames_per_chunk; ++f) {  // scales 8..11, predictors 0 and 1
                uint32_t scale = 8 + random() % 4;
                uint32_t predictor = random() % 2;
                recomp::store_u8(rdram, sample_data + voice * frame_chunks * 128 + chunk * 128 + 9 * f,
                                 static_cast<uint8_t>((scale << 4) | predictor));
            }
        }
        for (uint32_t i = 0; i < 64; i += 2) {  // small prediction coefficients (1.11)
            recomp::store_u16(rdram, codebooks + 64 * voice + i, static_cast<uint16_t>(random() % 0x800));
        }
    }
}

}  // namespace test_support::audio_lists
