#pragma once
// Controller paks in the four ports for tests of the save service and the save flow over the
// real pak file system: each port holds a one-bank pak image (blank as the host formats one,
// with damaged identity copies, or one whose probe reports a failed device check) or nothing (a
// port without a controller), seen by the file system through the raw-hook stand-in. Files are
// laid into and read back from the images; the hook log gives the mounts, the data blocks read
// and written per file, and whether every call held the serial interface.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/pak_hook_stand_in.h"
#include "support/pak_images.h"

namespace generated_test {

// A file as the pak holds it: its codes, name and extension (pak codes), and the bytes of its
// pages.
struct PakFile {
    uint16_t company = 0;
    uint32_t game = 0;
    std::array<uint8_t, 16> name{};
    std::array<uint8_t, 4> extension{};
    std::vector<uint8_t> data;
};

enum class PakKind {
    blank,
    identity_lost,    // every identity copy fails its checksums: the mount answers 10
    device_unusable,  // the probe reports a failed device check (11)
};
struct SlotPak {
    PakKind kind = PakKind::blank;
    uint8_t serial = 1;  // tells paks apart
};

// One data block of a file read or written.
struct PakTransfer {
    uint32_t port;
    uint32_t file_number;
    bool write;
    uint32_t offset;
    std::vector<uint8_t> bytes;  // 32

    bool operator==(const PakTransfer&) const = default;
};
// For test messages: "write file 3 at 32 (32 bytes)".
void PrintTo(const PakTransfer& transfer, std::ostream* out);

class PakSlots {
public:
    PakSlots();

    test_support::PakHookStandIn hooks;

    void insert(uint32_t port, SlotPak pak = {});
    // Leaves the port without a controller.
    void remove(uint32_t port);
    void set_slots(const std::array<std::optional<SlotPak>, 4>& slots);
    // Another pak with the same content: a new identity.
    void change_identity(uint32_t port, uint8_t serial);
    test_support::PakImage& image(uint32_t port) {
        return *hooks.paks.at(port);
    }
    const test_support::PakImage& image(uint32_t port) const {
        return *hooks.paks.at(port);
    }

    // Writes `file` as directory entry `number`, written (status 0x02), in the first free pages
    // (as many as its data fill).
    void add_file(uint32_t port, uint32_t number, const PakFile& file);
    // The files on the pak, by directory entry.
    std::map<uint32_t, PakFile> files(uint32_t port) const;
    // Overwrites the data of file `number` from its start with `bytes`.
    void write_file_data(uint32_t port, uint32_t number, const std::vector<uint8_t>& bytes);
    // Clears entry `number` and frees its pages.
    void remove_file(uint32_t port, uint32_t number);
    // A file of another company in the last empty entry takes every free page but `pages`.
    void leave_free_pages(uint32_t port, uint32_t pages);

    // Mounts so far (probes of a port).
    std::size_t mounts() const;
    // The data blocks of files read and written since the last `forget_calls`, by the files the
    // pages belong to now.
    std::vector<PakTransfer> transfers() const;
    void forget_calls() {
        hooks.calls.clear();
    }
    // Reads of directory entry `number` of `port` since the last `forget_calls`.
    std::size_t directory_reads(uint32_t port, uint32_t number) const;
    // Runs `action` once, right after the next read of `block` of `port`.
    void after_read_of(uint32_t port, uint32_t block, std::function<void()> action);

    bool every_call_held_the_serial_interface = true;

private:
    std::array<bool, 4> unusable_{};
    std::map<std::pair<uint32_t, uint32_t>, std::function<void()>> after_reads_;
};

// The ASCII text of 16 pak codes as the game's conversion table (below) writes them.
std::array<uint8_t, 16> pak_name(const std::string& text);

// Writes a conversion table of pak codes (52 characters) at the game's address.
void write_pak_character_table(uint8_t* rdram);
// The table: entry i is the ASCII character of pak code i + 15.
extern const char pak_character_table[53];

}  // namespace generated_test
