#pragma once
// The fixture of the translated audio microcode's tests. Data memory is written directly, as the
// runtime's task runner would have left it: the project's dispatch table (halfword 2n = the
// entry of opcode n's handler, support/audio_microcode_data.h), the task record's list address
// and size; the command lists lie in console memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "audio_microcode/rsp_data_memory.h"
#include "generated/audio_game_data.h"
#include "generated/audio_microcode.h"
#include "recomp/memory.h"
#include "recomp/rsp.h"
#include "support/audio_microcode_data.h"
#include "support/audio_task_lists.h"
#include "support/console_fixture.h"

namespace audio_microcode_tests {

// The opcodes the game's synthesizer writes.
enum Opcode : uint32_t {
    adpcm = 1,
    clear = 2,
    envelope_mixer = 3,
    load = 4,
    resample = 5,
    save = 6,
    set_volume = 9,
    move = 10,
    load_book = 11,
    mix = 12,
    interleave = 13,
    set_rate2_low = 14,
    set_loop = 15,
};

using Handler = test_support::audio_microcode_data::HandlerEntry;
inline constexpr const auto& handlers = test_support::audio_microcode_data::handler_entries;

using Command = test_support::audio_lists::Command;

inline Command command(Opcode opcode, uint32_t w0_fields, uint32_t w1) {
    return {(opcode << 24) | w0_fields, w1};
}

inline constexpr uint32_t work_buffers = 0x4F0;
inline constexpr uint32_t command_buffer = test_support::audio_lists::command_buffer;
inline constexpr uint32_t volume_block = 0xFE0;
inline constexpr uint32_t list_address = test_support::audio_lists::list_address;

class AudioMicrocode : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        std::memset(recomp::rsp_dmem(), 0, recomp::rsp_dmem_size);
        for (Handler handler : handlers) {
            set_entry(handler.opcode, handler.entry);
        }
    }

    static void set_entry(uint32_t opcode, uint16_t entry) {
        test_support::audio_lists::set_entry(opcode, entry);
    }

    // Writes the list to console memory, names it in the task record's words and runs the task.
    int32_t run(const std::vector<Command>& commands, uint32_t size_in_bytes = UINT32_MAX) {
        prepare(commands, size_in_bytes);
        return korvel_audio_ucode(rdram, generated::audio::microcode_text);
    }

    void prepare(const std::vector<Command>& commands, uint32_t size_in_bytes = UINT32_MAX) {
        test_support::audio_lists::place_list(rdram, commands, size_in_bytes);
    }

    static void fill_dmem(uint32_t address, uint32_t count, uint8_t value) {
        for (uint32_t i = 0; i < count; ++i) {
            generated::audio_microcode::dmem_store_u8(address + i, value);
        }
    }

    static std::vector<uint8_t> dmem_bytes() {
        return std::vector<uint8_t>(recomp::rsp_dmem(), recomp::rsp_dmem() + recomp::rsp_dmem_size);
    }
};

}  // namespace audio_microcode_tests
