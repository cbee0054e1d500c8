#pragma once
// An in-memory stand-in for the file operations of the game OS library's controller-pak file
// system (label, file state, find, allocate, delete, read/write, free space), for tests of the
// save service until those routines are built: each port's slot holds a pak or nothing, files
// live in memory, every data transfer is recorded, and a test can make the next call of a
// stood-in routine answer a chosen result code. It also records whether each call held the
// serial interface.
//
// The mount and the re-validation are the built routines: they see each slot through the pak
// hook stand-in `hooks` as a blank pak whose identity tells paks apart (an empty slot as a port
// without a controller), and a mount is recorded among the calls when it probes the port.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "recomp/context.h"
#include "support/pak_hook_stand_in.h"
#include "support/routine_stand_ins.h"

namespace generated_test {

struct FakePakFile {
    uint16_t company = 0;
    uint32_t game = 0;
    std::array<uint8_t, 16> name{};  // pak codes
    std::array<uint8_t, 4> extension{};
    std::vector<uint8_t> data;  // the file's size in bytes
};

struct FakePak {
    int identity = 1;                       // tells paks apart: a different one in a mounted slot is a new pak
    std::map<uint32_t, FakePakFile> files;  // by file number 0..15
    uint32_t data_pages = 123;

    uint32_t free_bytes() const;
};

// One call of the read/write routine.
struct PakTransfer {
    uint32_t port;
    uint32_t file_number;
    bool write;
    uint32_t offset;
    std::vector<uint8_t> bytes;  // written, or read

    bool operator==(const PakTransfer&) const = default;
};
// For test messages: "write file 3 at 32 (32 bytes)".
void PrintTo(const PakTransfer& transfer, std::ostream* out);

class FakePakFileSystem {
public:
    // Stands in for the file system's routines through `stand_ins`.
    explicit FakePakFileSystem(test_support::RoutineStandIns& stand_ins);

    // The pak in each port's slot.
    std::array<std::optional<FakePak>, 4> slots;

    // The raw pak hooks the built mount and re-validation reach the slots through.
    test_support::PakHookStandIn hooks;

    // The next call of the stood-in routine at `address` answers `code` and does nothing else.
    void answer_next(uint32_t address, uint32_t code);

    // Calls of the file system so far (routine addresses, in order), the transfers among them,
    // and whether every call held the serial interface.
    std::vector<uint32_t> calls;
    std::vector<PakTransfer> transfers;
    bool every_call_held_the_serial_interface = true;

    // The file system's routines.
    static constexpr uint32_t allocate = 0x8008E800;
    static constexpr uint32_t remove = 0x8008FD90;
    static constexpr uint32_t read_write = 0x80090230;
    static constexpr uint32_t file_state = 0x80090660;
    static constexpr uint32_t find = 0x800907F0;
    static constexpr uint32_t label = 0x80090980;
    static constexpr uint32_t free_space = 0x80090CF0;
    static constexpr uint32_t mount = 0x80090E00;  // built: recorded by its probe

private:
    using Operation = uint32_t (FakePakFileSystem::*)(uint8_t* rdram, recomp_context* ctx);
    void stand_in(test_support::RoutineStandIns& stand_ins, uint32_t address, unsigned stack_words,
                  Operation operation);

    uint32_t do_label(uint8_t* rdram, recomp_context* ctx);
    uint32_t do_file_state(uint8_t* rdram, recomp_context* ctx);
    uint32_t do_find(uint8_t* rdram, recomp_context* ctx);
    uint32_t do_allocate(uint8_t* rdram, recomp_context* ctx);
    uint32_t do_remove(uint8_t* rdram, recomp_context* ctx);
    uint32_t do_read_write(uint8_t* rdram, recomp_context* ctx);
    uint32_t do_free_space(uint8_t* rdram, recomp_context* ctx);

    // Shows the pak in `port`'s slot to the hooks: the image of its identity, or no controller.
    void show_slot(uint32_t port);
    // Whether the record at `record` holds the identity of the pak now in its port's slot.
    bool holds_slot_identity(const uint8_t* rdram, uint32_t record) const;
    void note_call(const uint8_t* rdram, uint32_t address);
    // The mounted pak of the port whose record a0 is; null when the port has none mounted or
    // the slot now holds another pak.
    FakePak* mounted_pak(const uint8_t* rdram, const recomp_context* ctx);
    std::optional<uint32_t> find_file(const uint8_t* rdram, const FakePak& pak, uint32_t company, uint32_t game,
                                      uint32_t name, uint32_t extension) const;

    std::array<int, 4> shown_identity_{};  // the identity of the image in the hooks, 0 = none
    std::map<uint32_t, std::vector<uint32_t>> forced_;
};

// The ASCII text of 16 pak codes as the game's conversion table (below) writes them.
std::array<uint8_t, 16> pak_name(const std::string& text);

// Writes a conversion table of pak codes (52 characters) at the game's address.
void write_pak_character_table(uint8_t* rdram);
// The table: entry i is the ASCII character of pak code i + 15.
extern const char pak_character_table[53];

}  // namespace generated_test
