#pragma once
// The controller-pak save service over the pak file system and pak images: registered as the
// game registers it, the serial interface's token in its queue, the game's codes and payload
// size set as the save flow sets them, a blank pak in port 0, and completion routines in the
// function map that log their arguments.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game_runtime.h"
#include "generated/entry.h"
#include "generated/routines.h"
#include "osrt/message_queues.h"
#include "osrt/threads.h"
#include "pak_slots.h"
#include "recomp/recomp.h"
#include "support/console_fixture.h"
#include "support/routine_stand_ins.h"

namespace generated_test {

inline constexpr uint32_t save_service = 0x80142200;
inline constexpr uint32_t service_flags = save_service + 0x004;
inline constexpr uint32_t cached_port = save_service + 0x240;
inline constexpr uint32_t cached_status = save_service + 0x244;
inline constexpr uint32_t last_code = save_service + 0x248;
inline constexpr uint32_t directory_cache = save_service + 0x404;
inline constexpr uint32_t pak_changed = 0x8014781C;
inline constexpr uint32_t cache_valid = 0x200;

inline constexpr uint16_t test_company = 0x3459;
inline constexpr uint32_t test_game = 0x4E4B4445;
inline constexpr uint32_t payload_size = 262;

// One call of a completion routine.
struct Completion {
    uint32_t index;
    uint32_t buffer;
    uint32_t bytes;
    uint32_t success;
    bool operator==(const Completion&) const = default;
};

class SaveServiceTest : public test_support::ConsoleTest {
protected:
    static constexpr uint32_t logging_completion = test_routine_base;
    static constexpr uint32_t codes = 0x80300000;
    static constexpr uint32_t text = 0x80300100;
    static constexpr uint32_t entry = 0x80300200;
    static constexpr uint32_t words = 0x80300300;
    static constexpr uint32_t data = 0x80310000;

    static std::vector<Completion>& completions() {
        static std::vector<Completion> logged;
        return logged;
    }
    static void log_completion(uint8_t* rdram, recomp_context* ctx) {
        completions().push_back({recomp::argument(rdram, ctx, 0), recomp::argument(rdram, ctx, 1),
                                 recomp::argument(rdram, ctx, 2), recomp::argument(rdram, ctx, 3)});
    }

    void SetUp() override {
        ConsoleTest::SetUp();
        osrt::set_is_game_thread(true);
        generated::init_game_data(rdram, &ctx);
        completions().clear();
        install_function_map({{logging_completion, log_completion}});
        // The serial interface's token in its one-message queue.
        call(func_80087670, {0x8016B538, 0x8016B51C, 1});
        call(func_80088860, {0x8016B538, 0, 0});
        for (uint32_t port = 0; port < 4; ++port) {
            set_accessory(port, true);
        }
        call(func_80004180);
        write_pak_character_table(rdram);
        recomp::store_u16(rdram, codes, test_company);
        recomp::store_u32(rdram, codes + 4, test_game);
        call(func_800049C4, {codes, codes + 4});
        call(func_80004A60, {payload_size});
        paks.insert(0);
    }
    void TearDown() override {
        osrt::set_is_game_thread(false);
    }

    // The controller status record of `port`: a controller that takes accessories, with one
    // inserted or not.
    void set_accessory(uint32_t port, bool inserted) {
        recomp::store_u16(rdram, 0x8016B520 + 4 * port, 0x0005);
        recomp::store_u8(rdram, 0x8016B520 + 4 * port + 2, inserted ? 1 : 0);
    }

    uint32_t place_text(const std::string& value, uint32_t address = text) {
        recomp::copy_to_console(rdram, address, value.c_str(), static_cast<uint32_t>(value.size() + 1));
        return address;
    }
    std::string text_at(uint32_t address) const {
        std::string value;
        for (uint8_t c; (c = recomp::load_u8(rdram, address)) != 0; ++address) {
            value += static_cast<char>(c);
        }
        return value;
    }
    std::vector<uint8_t> bytes_at(uint32_t address, uint32_t length) const {
        std::vector<uint8_t> bytes(length);
        recomp::copy_from_console(bytes.data(), rdram, address, length);
        return bytes;
    }

    // A file of the game (its codes) on the pak in `port`, written, with `data` in its first
    // bytes and zeros up to `size`.
    void add_game_file(uint32_t port, uint32_t number, const std::string& name, uint32_t size,
                       std::array<uint8_t, 4> extension = {}, std::vector<uint8_t> data = {}) {
        data.resize(size, 0);
        paks.add_file(port, number, PakFile{test_company, test_game, pak_name(name), extension, data});
        forget_cached_table();
    }
    std::map<uint32_t, PakFile> files(uint32_t port = 0) const {
        return paks.files(port);
    }
    // The paks in the ports, each controller reporting an accessory where there is one.
    void set_slots(const std::array<std::optional<SlotPak>, 4>& slots) {
        paks.set_slots(slots);
        for (uint32_t port = 0; port < 4; ++port) {
            set_accessory(port, slots[port].has_value());
        }
        forget_cached_table();
    }
    // The pak image changed behind the file system's back: its page-table cache no longer
    // holds it.
    void forget_cached_table() {
        recomp::store_u32(rdram, 0x800B55D0, 0xFFFFFFFF);
    }

    uint32_t status(uint32_t port) {
        return call(func_800045C4, {port});
    }
    uint32_t flags() const {
        return recomp::load_u32(rdram, service_flags);
    }
    uint32_t driver(std::initializer_list<uint32_t> arguments) {
        return call(func_800064FC, arguments);
    }

    test_support::RoutineStandIns stand_ins;
    PakSlots paks;
};

}  // namespace generated_test
