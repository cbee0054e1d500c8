/*
 * Stands in for a console's controller pak file system, keeping the paks and their files in host
 * memory so that tests can fill and inspect them. Each stood-in routine logs its call, then gives
 * either a result code queued by the test or the answer of its `do_` operation on the slots.
 * Mounting is not stood in: the hooks present the slots as controllers and pak images, and a probe
 * is logged as the mount. Apart from the label check, the operations need a record in console
 * memory that is marked mounted and still carries the identity of the pak in its slot.
 */
#include "fake_pak_file_system.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "osrt/message_queues.h"
#include "recomp/recomp.h"
#include "support/pak_images.h"

namespace generated_test {
namespace {

using recomp::argument;
using recomp::store_u32;

constexpr uint32_t pak_records = 0x8014244C;
constexpr uint32_t pak_record_size = 104;
constexpr uint32_t record_status = 0;
constexpr uint32_t record_identity = 12;
constexpr uint32_t mounted = 0x1;
constexpr uint32_t si_access_queue = 0x8016B538;
constexpr uint32_t page_size = 256;
constexpr uint32_t max_files = 16;

constexpr uint32_t ok = 0;
constexpr uint32_t no_pak = 1;
constexpr uint32_t new_pak = 2;
constexpr uint32_t not_found = 5;
constexpr uint32_t no_space = 7;
constexpr uint32_t no_entry = 8;

// The records lie 104 bytes apart, one per port, so 0x801424B4 is port 1. An address below the
// first record wraps to a very large port, which a check against the slot count rejects.
uint32_t port_of_record(uint32_t record) { return (record - pak_records) / pak_record_size; }

std::vector<uint8_t> console_bytes(const uint8_t* rdram, uint32_t address, uint32_t length) {
    std::vector<uint8_t> bytes(length);
    recomp::copy_from_console(bytes.data(), rdram, address, length);
    return bytes;
}

// A null address gives all zeros, so a null name or extension matches a file stored with zeros
// there.
template <std::size_t n>
std::array<uint8_t, n> console_array(const uint8_t* rdram, uint32_t address) {
    std::array<uint8_t, n> bytes{};
    if (address != 0) {
        recomp::copy_from_console(bytes.data(), rdram, address, n);
    }
    return bytes;
}

}  // namespace

const char pak_character_table[53] = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!\"#'*+,-./:=?@&";

// Copies the 52 characters without the string's terminator.
void write_pak_character_table(uint8_t* rdram) { recomp::copy_to_console(rdram, 0x8009BBEC, pak_character_table, 52); }

// A character's code is its table index plus 15: the space is 15, "0" is 16 and "A" is 26. Text
// past 16 characters is cut and a shorter name is padded with zeros. Each character used must be
// in the table, as the search result goes straight into the subtraction.
std::array<uint8_t, 16> pak_name(const std::string& text) {
    std::array<uint8_t, 16> codes{};
    for (std::size_t i = 0; i < text.size() && i < codes.size(); ++i) {
        codes[i] = static_cast<uint8_t>(std::strchr(pak_character_table, text[i]) - pak_character_table + 15);
    }
    return codes;
}

void PrintTo(const PakTransfer& transfer, std::ostream* out) {
    *out << (transfer.write ? "write" : "read") << " file " << transfer.file_number << " at " << transfer.offset << " ("
         << transfer.bytes.size() << " bytes)";
}

// Derived from the files on each call, so allocating or removing a file needs no separate count
// kept in step. A 512-byte file takes two pages off `data_pages`.
uint32_t FakePak::free_bytes() const {
    uint32_t used = 0;
    for (const auto& [number, file] : files) {
        used += static_cast<uint32_t>(file.data.size()) / page_size;
    }
    return (data_pages - used) * page_size;
}

FakePakFileSystem::FakePakFileSystem(test_support::RoutineStandIns& stand_ins) {
    hooks.before_each = [this](const uint8_t* rdram, test_support::PakHook hook, uint32_t port) {
        show_slot(port);
        if (hook == test_support::PakHook::probe) {
            note_call(rdram, mount);
        }
    };
    // The numbers are the argument words passed on the stack beyond the four in registers: find
    // takes six arguments, hence 2, and allocate seven, hence 3.
    stand_in(stand_ins, label, 0, &FakePakFileSystem::do_label);
    stand_in(stand_ins, file_state, 0, &FakePakFileSystem::do_file_state);
    stand_in(stand_ins, find, 2, &FakePakFileSystem::do_find);
    stand_in(stand_ins, allocate, 3, &FakePakFileSystem::do_allocate);
    stand_in(stand_ins, remove, 1, &FakePakFileSystem::do_remove);
    stand_in(stand_ins, read_write, 2, &FakePakFileSystem::do_read_write);
    stand_in(stand_ins, free_space, 0, &FakePakFileSystem::do_free_space);
}

void FakePakFileSystem::stand_in(test_support::RoutineStandIns& stand_ins, uint32_t address, unsigned stack_words,
                                 Operation operation) {
    stand_ins.stand_in_for(address, 0, stack_words);
    stand_ins.on_call(address, [this, address, operation](uint8_t* rdram, recomp_context* ctx) {
        note_call(rdram, address);
        // Queued codes are used up in the order they were added, one per call. A forced answer
        // skips the operation, so the slots and the caller's output words stay as they were,
        // though the call is still logged.
        std::vector<uint32_t>& forced = forced_[address];
        if (!forced.empty()) {
            recomp::set_result(ctx, forced.front());
            forced.erase(forced.begin());
            return;
        }
        recomp::set_result(ctx, (this->*operation)(rdram, ctx));
    });
}

void FakePakFileSystem::answer_next(uint32_t address, uint32_t code) {
    // No handler is registered for the mount, so nothing would ever take a code queued for it.
    if (address == mount) {
        ADD_FAILURE() << "the mount is built: make its probe answer through the hooks";
    }
    forced_[address].push_back(code);
}

void FakePakFileSystem::note_call(const uint8_t* rdram, uint32_t address) {
    calls.push_back(address);
    // An empty access queue means its message has been taken, so the serial interface is held. The
    // flag latches: one call made without it leaves the flag false.
    bool held = recomp::load_u32(rdram, si_access_queue + osrt::queue_record::valid_count) == 0;
    every_call_held_the_serial_interface = every_call_held_the_serial_interface && held;
}

void FakePakFileSystem::show_slot(uint32_t port) {
    if (port >= slots.size()) {
        return;
    }
    hooks.controllers[port] = slots[port].has_value();
    if (!slots[port]) {
        hooks.paks[port].reset();
        // Forgetting the identity makes the same pak get a fresh blank image when it is put back.
        // Zero therefore means that nothing is shown.
        shown_identity_[port] = 0;
    } else if (shown_identity_[port] != slots[port]->identity) {
        // The image is rebuilt only when the identity changes, so anything written to it survives
        // from one hook to the next.
        hooks.paks[port] = test_support::blank_pak_image(static_cast<uint8_t>(slots[port]->identity));
        shown_identity_[port] = slots[port]->identity;
    }
}

bool FakePakFileSystem::holds_slot_identity(const uint8_t* rdram, uint32_t record) const {
    uint32_t port = port_of_record(record);
    if (port >= slots.size() || !slots[port]) {
        return false;
    }
    // Compares with block 1 of a blank image made from the slot's identity. A record filled from
    // pak 1 stops matching once pak 2 is in the slot, which is how a swap is noticed.
    test_support::PakBlock slot_identity =
        test_support::pak_block(test_support::blank_pak_image(static_cast<uint8_t>(slots[port]->identity)), 1);
    return console_array<32>(rdram, record + record_identity) == slot_identity;
}

FakePak* FakePakFileSystem::mounted_pak(const uint8_t* rdram, const recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    // The identity check also proves that the port is in range and the slot occupied, which the
    // dereference below relies on. Callers answer `new_pak` for a null result, even if the slot is
    // empty.
    if ((recomp::load_u32(rdram, record + record_status) & mounted) == 0 || !holds_slot_identity(rdram, record)) {
        return nullptr;
    }
    return &*slots[port_of_record(record)];
}

std::optional<uint32_t> FakePakFileSystem::find_file(const uint8_t* rdram, const FakePak& pak, uint32_t company,
                                                     uint32_t game, uint32_t name, uint32_t extension) const {
    std::array<uint8_t, 16> wanted_name = console_array<16>(rdram, name);
    std::array<uint8_t, 4> wanted_extension = console_array<4>(rdram, extension);
    for (const auto& [number, file] : pak.files) {
        // The company arrives in a 32-bit argument but is stored in 16 bits, so the upper half is
        // ignored.
        if (file.company == (company & 0xFFFF) && file.game == game && file.name == wanted_name &&
            file.extension == wanted_extension) {
            return number;
        }
    }
    return std::nullopt;
}

uint32_t FakePakFileSystem::do_label(uint8_t* rdram, recomp_context* ctx) {
    uint32_t port = port_of_record(argument(rdram, ctx, 0));
    // Unlike the other operations, this one tells an empty slot from a swapped pak and does not
    // look at the mounted bit.
    if (!slots[port]) {
        return no_pak;
    }
    if (!holds_slot_identity(rdram, argument(rdram, ctx, 0))) {
        return new_pak;
    }
    recomp::fill_console(rdram, argument(rdram, ctx, 1), 0, 32);
    store_u32(rdram, argument(rdram, ctx, 2), 0);
    return ok;
}

uint32_t FakePakFileSystem::do_file_state(uint8_t* rdram, recomp_context* ctx) {
    FakePak* pak = mounted_pak(rdram, ctx);
    if (pak == nullptr) {
        return new_pak;
    }
    auto found = pak->files.find(argument(rdram, ctx, 1));
    if (found == pak->files.end()) {
        return not_found;
    }
    const FakePakFile& file = found->second;
    uint32_t state = argument(rdram, ctx, 2);
    // The state fills 32 bytes, the last halfword at 0x1E being zero.
    store_u32(rdram, state + 0x00, static_cast<uint32_t>(file.data.size()));
    store_u32(rdram, state + 0x04, file.game);
    recomp::store_u16(rdram, state + 0x08, file.company);
    recomp::copy_to_console(rdram, state + 0x0A, file.extension.data(), 4);
    recomp::copy_to_console(rdram, state + 0x0E, file.name.data(), 16);
    recomp::store_u16(rdram, state + 0x1E, 0);
    return ok;
}

uint32_t FakePakFileSystem::do_find(uint8_t* rdram, recomp_context* ctx) {
    FakePak* pak = mounted_pak(rdram, ctx);
    if (pak == nullptr) {
        return new_pak;
    }
    std::optional<uint32_t> number = find_file(rdram, *pak, argument(rdram, ctx, 1), argument(rdram, ctx, 2),
                                               argument(rdram, ctx, 3), argument(rdram, ctx, 4));
    // A failed search still writes 0xFFFFFFFF as the file number, whereas an unmounted pak leaves
    // the output untouched.
    store_u32(rdram, argument(rdram, ctx, 5), number.value_or(0xFFFFFFFF));
    return number ? ok : not_found;
}

uint32_t FakePakFileSystem::do_allocate(uint8_t* rdram, recomp_context* ctx) {
    FakePak* pak = mounted_pak(rdram, ctx);
    if (pak == nullptr) {
        return new_pak;
    }
    uint32_t size = argument(rdram, ctx, 5);
    // Space is checked before entries, so a pak short of both answers `no_space`.
    if (size > pak->free_bytes()) {
        return no_space;
    }
    // Takes the lowest free number: with files 0, 1 and 3 present the new one is 2, and a removed
    // file's number is used again.
    uint32_t number = 0;
    while (number < max_files && pak->files.count(number) != 0) {
        ++number;
    }
    if (number == max_files) {
        return no_entry;
    }
    FakePakFile file;
    file.company = static_cast<uint16_t>(argument(rdram, ctx, 1));
    file.game = argument(rdram, ctx, 2);
    file.name = console_array<16>(rdram, argument(rdram, ctx, 3));
    file.extension = console_array<4>(rdram, argument(rdram, ctx, 4));
    file.data.assign(size, 0);
    pak->files[number] = file;
    store_u32(rdram, argument(rdram, ctx, 6), number);
    return ok;
}

uint32_t FakePakFileSystem::do_remove(uint8_t* rdram, recomp_context* ctx) {
    FakePak* pak = mounted_pak(rdram, ctx);
    if (pak == nullptr) {
        return new_pak;
    }
    std::optional<uint32_t> number = find_file(rdram, *pak, argument(rdram, ctx, 1), argument(rdram, ctx, 2),
                                               argument(rdram, ctx, 3), argument(rdram, ctx, 4));
    if (!number) {
        return not_found;
    }
    pak->files.erase(*number);
    return ok;
}

uint32_t FakePakFileSystem::do_read_write(uint8_t* rdram, recomp_context* ctx) {
    FakePak* pak = mounted_pak(rdram, ctx);
    if (pak == nullptr) {
        return new_pak;
    }
    uint32_t number = argument(rdram, ctx, 1);
    bool write = argument(rdram, ctx, 2) == 1;
    uint32_t offset = argument(rdram, ctx, 3);
    uint32_t count = argument(rdram, ctx, 4);
    uint32_t buffer = argument(rdram, ctx, 5);
    auto found = pak->files.find(number);
    // Transfers are in whole 32-byte blocks inside the file. In a 512-byte file, 32 bytes at 480
    // pass but 64 do not. Refusals share the missing file's code and are not logged as transfers.
    if (found == pak->files.end() || offset % 32 != 0 || count % 32 != 0 || count == 0 ||
        offset + count > found->second.data.size()) {
        return not_found;
    }
    std::vector<uint8_t>& data = found->second.data;
    if (write) {
        std::vector<uint8_t> bytes = console_bytes(rdram, buffer, count);
        std::copy(bytes.begin(), bytes.end(), data.begin() + offset);
    } else {
        recomp::copy_to_console(rdram, buffer, data.data() + offset, count);
    }
    // Recorded after the copy, so for a write the bytes are the new contents and for a read those
    // handed to the caller.
    transfers.push_back({port_of_record(argument(rdram, ctx, 0)), number, write, offset,
                         std::vector<uint8_t>(data.begin() + offset, data.begin() + offset + count)});
    return ok;
}

uint32_t FakePakFileSystem::do_free_space(uint8_t* rdram, recomp_context* ctx) {
    FakePak* pak = mounted_pak(rdram, ctx);
    if (pak == nullptr) {
        return new_pak;
    }
    store_u32(rdram, argument(rdram, ctx, 1), pak->free_bytes());
    return ok;
}

}  // namespace generated_test
