#include "pak_slots.h"

#include <algorithm>
#include <cstring>

#include "osrt/message_queues.h"
#include "recomp/memory.h"

namespace generated_test {
namespace {

constexpr uint32_t si_access_queue = 0x8016B538;
constexpr uint32_t page_bytes = 256;
constexpr uint32_t blocks_per_page = 8;
constexpr uint32_t first_data_page = 5;  // of a one-bank pak
constexpr uint32_t pages_per_bank = 128;
constexpr uint32_t directory_block = 24;
constexpr uint32_t directory_entries = 16;
constexpr uint16_t filler_company = 0x0102;
constexpr uint32_t filler_game = 0x46494C4C;

// Lists the free pages of bank 0 in ascending order, so add_file fills the lowest ones first.
std::vector<uint16_t> free_pages(const test_support::PakImage& image) {
    std::vector<uint16_t> pages;
    for (uint32_t page = first_data_page; page < pages_per_bank; ++page) {
        if (test_support::pak_page_entry(image, 0, page) == test_support::pak_free_page) {
            pages.push_back(static_cast<uint16_t>(page));
        }
    }
    return pages;
}

bool empty_entry(const test_support::PakDirectoryEntry& entry) {
    return entry.company_code == 0 && entry.game_code == 0;
}

}  // namespace

const char pak_character_table[53] = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!\"#'*+,-./:=?@&";

void write_pak_character_table(uint8_t* rdram) {
    // 52 leaves out the terminating zero of the 53-byte array.
    recomp::copy_to_console(rdram, 0x8009BBEC, pak_character_table, 52);
}

std::array<uint8_t, 16> pak_name(const std::string& text) {
    std::array<uint8_t, 16> codes{};
    // Text past 16 characters is cut; shorter text leaves the remaining codes 0.
    for (std::size_t i = 0; i < text.size() && i < codes.size(); ++i) {
        // 'A' is at index 11 of the table and so becomes code 26. Each character of the text must
        // be in the table, because the result of strchr is used unchecked.
        codes[i] = static_cast<uint8_t>(std::strchr(pak_character_table, text[i]) - pak_character_table + 15);
    }
    return codes;
}

void PrintTo(const PakTransfer& transfer, std::ostream* out) {
    *out << (transfer.write ? "write" : "read") << " file " << transfer.file_number << " at " << transfer.offset << " ("
         << transfer.bytes.size() << " bytes)";
}

PakSlots::PakSlots() {
    // Both callbacks capture this, so they stay tied to the object they were installed by; do not
    // copy or move a PakSlots.
    hooks.before_each = [this](const uint8_t* rdram, test_support::PakHook hook, uint32_t port) {
        // The queue holds a message while the interface is free, so a valid count of 0 means that
        // someone has taken it.
        bool held = recomp::load_u32(rdram, si_access_queue + osrt::queue_record::valid_count) == 0;
        // One call without the interface keeps the flag false for good; forget_calls does not
        // reset it.
        every_call_held_the_serial_interface = every_call_held_the_serial_interface && held;
        // A failed device check is the answer of the probe itself here: the mount passes the
        // probe's error on as its own result.
        if (hook == test_support::PakHook::probe && port < unusable_.size() && unusable_[port]) {
            hooks.answer_next(test_support::PakHook::probe, 11);
        }
    };
    hooks.after_each = [this](const test_support::PakHookCall& call) {
        if (call.hook != test_support::PakHook::read) {
            return;
        }
        auto found = after_reads_.find({call.port, call.block});
        if (found != after_reads_.end()) {
            // The action is moved out and its entry erased before it runs, so it may register a
            // new action for the same block without that one being erased.
            std::function<void()> action = std::move(found->second);
            after_reads_.erase(found);
            action();
        }
    };
    for (uint32_t port = 0; port < 4; ++port) {
        remove(port);
    }
}

void PakSlots::insert(uint32_t port, SlotPak pak) {
    test_support::PakImage image = test_support::blank_pak_image(pak.serial);
    if (pak.kind == PakKind::identity_lost) {
        test_support::PakBlock damaged;
        // All identity copies get the same damaged bytes, so no intact copy is left to repair the
        // others from.
        damaged.fill(0x5A);
        for (uint32_t block : test_support::pak_identity_blocks) {
            test_support::set_pak_block(image, block, damaged);
        }
    }
    hooks.paks.at(port) = image;
    hooks.controllers.at(port) = true;
    // An unusable device still gets a blank image; only this flag makes its probe fail.
    unusable_.at(port) = pak.kind == PakKind::device_unusable;
}

void PakSlots::remove(uint32_t port) {
    hooks.paks.at(port).reset();
    hooks.controllers.at(port) = false;
    unusable_.at(port) = false;
}

void PakSlots::set_slots(const std::array<std::optional<SlotPak>, 4>& slots) {
    for (uint32_t port = 0; port < 4; ++port) {
        if (slots[port]) {
            insert(port, *slots[port]);
        } else {
            remove(port);
        }
    }
}

void PakSlots::change_identity(uint32_t port, uint8_t serial) {
    // Block 1 of a fresh blank image supplies the new identity. Only the identity blocks are
    // replaced, so the directory and file pages stay.
    test_support::PakBlock identity = test_support::pak_block(test_support::blank_pak_image(serial), 1);
    for (uint32_t block : test_support::pak_identity_blocks) {
        test_support::set_pak_block(image(port), block, identity);
    }
}

void PakSlots::add_file(uint32_t port, uint32_t number, const PakFile& file) {
    test_support::PakImage& pak = image(port);
    std::vector<uint16_t> pages = free_pages(pak);
    // Rounds up to whole pages: 257 bytes take 2 pages, 0 bytes take none. The caller must leave
    // at least that many pages free.
    pages.resize((file.data.size() + page_bytes - 1) / page_bytes);
    test_support::PakDirectoryEntry entry;
    entry.game_code = file.game;
    entry.company_code = file.company;
    entry.status = 0x02;
    entry.name = file.name;
    entry.extension = file.extension;
    test_support::add_pak_file(pak, number, entry, pages);
    for (std::size_t offset = 0; offset < file.data.size(); ++offset) {
        // Byte 300 lands at offset 44 of the second page in the list.
        pak[pages[offset / page_bytes] * page_bytes + offset % page_bytes] = file.data[offset];
    }
}

std::map<uint32_t, PakFile> PakSlots::files(uint32_t port) const {
    std::map<uint32_t, PakFile> files;
    const test_support::PakImage& pak = image(port);
    for (uint32_t number = 0; number < directory_entries; ++number) {
        test_support::PakDirectoryEntry entry = test_support::pak_directory_entry(pak, number);
        // An entry counts as empty only when both codes are 0.
        if (empty_entry(entry)) {
            continue;
        }
        PakFile file{entry.company_code, entry.game_code, entry.name, entry.extension, {}};
        for (uint16_t page : test_support::pak_chain(pak, entry.start_page)) {
            auto start = pak.begin() + page * page_bytes;
            // Whole pages are returned, so a file added with 300 bytes reads back as 512.
            file.data.insert(file.data.end(), start, start + page_bytes);
        }
        files[number] = file;
    }
    return files;
}

void PakSlots::write_file_data(uint32_t port, uint32_t number, const std::vector<uint8_t>& bytes) {
    test_support::PakImage& pak = image(port);
    std::vector<uint16_t> pages =
        test_support::pak_chain(pak, test_support::pak_directory_entry(pak, number).start_page);
    for (std::size_t offset = 0; offset < bytes.size(); ++offset) {
        // The file is never lengthened: at() throws once the bytes run past the last page of its
        // chain.
        pak.at(pages.at(offset / page_bytes) * page_bytes + offset % page_bytes) = bytes[offset];
    }
}

void PakSlots::remove_file(uint32_t port, uint32_t number) {
    test_support::PakImage& pak = image(port);
    // The chain starts from the directory entry, so the pages must be freed before the entry is
    // cleared.
    for (uint16_t page : test_support::pak_chain(pak, test_support::pak_directory_entry(pak, number).start_page)) {
        test_support::link_pak_page(pak, 0, page, test_support::pak_free_page);
    }
    test_support::set_pak_directory_entry(pak, number, {});
}

void PakSlots::leave_free_pages(uint32_t port, uint32_t pages) {
    test_support::PakImage& pak = image(port);
    uint32_t number = directory_entries;
    // Stops just above the last empty entry: with 15 used and 14 empty, number ends at 15 and the
    // filler goes into 14. At least one entry must be empty.
    while (number > 0 && !empty_entry(test_support::pak_directory_entry(pak, number - 1))) {
        --number;
    }
    PakFile filler{filler_company, filler_game, pak_name("FILLER"), {}, {}};
    // With 123 free pages and 3 to leave, the filler takes 120 pages, or 30720 bytes. The
    // subtraction is unsigned, so pages must not exceed the free count.
    filler.data.resize((free_pages(pak).size() - pages) * page_bytes);
    add_file(port, number - 1, filler);
}

std::size_t PakSlots::mounts() const {
    return static_cast<std::size_t>(std::count_if(hooks.calls.begin(), hooks.calls.end(), [](const auto& call) {
        return call.hook == test_support::PakHook::probe;
    }));
}

std::vector<PakTransfer> PakSlots::transfers() const {
    std::vector<PakTransfer> transfers;
    for (const test_support::PakHookCall& call : hooks.calls) {
        bool data_block =
            call.block >= first_data_page * blocks_per_page && call.block < pages_per_bank * blocks_per_page;
        // Probes, failed calls, blocks outside 40 to 1023 and ports that have no pak now give no
        // transfer.
        if (call.hook == test_support::PakHook::probe || call.result != 0 || !data_block || !hooks.paks.at(call.port)) {
            continue;
        }
        uint32_t page = call.block / blocks_per_page;
        for (const auto& [number, file] : files(call.port)) {
            test_support::PakDirectoryEntry entry = test_support::pak_directory_entry(image(call.port), number);
            std::vector<uint16_t> chain = test_support::pak_chain(image(call.port), entry.start_page);
            auto position = std::find(chain.begin(), chain.end(), page);
            if (position != chain.end()) {
                // Block 51 is block 3 of page 6; if that page is second in the chain, the offset
                // is 256 + 3 * 32 = 352.
                uint32_t offset = static_cast<uint32_t>(position - chain.begin()) * page_bytes +
                                  call.block % blocks_per_page * test_support::pak_block_bytes;
                transfers.push_back({call.port, number, call.hook == test_support::PakHook::write, offset,
                                     std::vector<uint8_t>(call.bytes.begin(), call.bytes.end())});
            }
        }
    }
    return transfers;
}

std::size_t PakSlots::directory_reads(uint32_t port, uint32_t number) const {
    // Each directory entry has a block of its own: entry 3 is block 32 - 5 = 27.
    return hooks.reads_of(port, directory_block + number);
}

void PakSlots::after_read_of(uint32_t port, uint32_t block, std::function<void()> action) {
    // A second action for the same port and block replaces one that has not run yet.
    after_reads_[{port, block}] = std::move(action);
}

}  // namespace generated_test
