/*
 * Carries out cartridge DMA as an immediate copy between console memory and either the cartridge
 * image or the save memory, chosen by physical address. Each transfer is checked against the
 * console window and the size of its source or target, and is refused whole with a warning if it
 * does not fit. do_dma then posts a completion message, even after a refusal, while
 * load_rom_to_ram copies without one.
 */
#include "recomp/pi.h"

#include <cstddef>
#include <cstdio>
#include <optional>
#include <span>
#include <stdexcept>

#include "osrt/errors.h"
#include "osrt/message_queues.h"
#include "osrt/threads.h"
#include "recomp/cartridge.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"
#include "recomp/saves.h"

namespace recomp {
namespace {

constexpr const char* pi_source_path = "tools/Velmhost/dovoviroz/src/pi";
// Location numbers handed to the exit report; as constants they do not follow edits to this code.
constexpr int save_read_check_line = 307;
constexpr int save_write_check_line = 324;

// Cartridge reads into this console range of at least this size are traced.
constexpr uint32_t traced_range_start = 0x80100000;
constexpr uint32_t traced_range_end = 0x80210000;
constexpr uint32_t traced_minimum_size = 0x1000;

const char* direction_text(uint32_t direction) {
    return direction == dma_direction_read ? "read" : "write";
}

// The 32-bit console address of a transfer whose console side lies inside the writable
// window; nothing (and a warning) when it does not.
std::optional<uint32_t> console_side(uint64_t console_address, uint32_t size, uint32_t direction) {
    // The address must be sign-extended to 64 bits: 0xFFFFFFFF80001000 plus 0x80000000 wraps to
    // offset 0x1000. A zero-extended 0x80001000 gives 0x100001000 and is refused.
    uint64_t offset = console_address + 0x80000000ull;
    // The size is compared with the room left rather than added to the offset, so a huge size
    // cannot overflow the test.
    if (offset > console_writable_size || size > console_writable_size - offset) {
        std::fprintf(stderr,
                     "[WARN] PI DMA %s refused: console memory outside the writable window, ram address "
                     "0x%016llX size 0x%X\n",
                     direction_text(direction), static_cast<unsigned long long>(console_address), size);
        return std::nullopt;
    }
    return static_cast<uint32_t>(console_address);
}

void copy_from_cartridge(uint8_t* rdram, uint64_t console_address, uint32_t physical, uint32_t size) {
    std::optional<uint32_t> address = console_side(console_address, size, dma_direction_read);
    if (!address) {
        return;
    }
    std::span<const uint8_t> image = get_rom_span();
    std::size_t offset = physical - cartridge_physical_base;
    if (offset > image.size() || size > image.size() - offset) {
        std::fprintf(stderr,
                     "[WARN] PI DMA read refused: past the end of the cartridge image, phys address 0x%08X size "
                     "0x%X\n",
                     physical, size);
        return;
    }
    // Only the start address is tested, so a read that begins below the range and runs into it is
    // not traced.
    if (*address >= traced_range_start && *address < traced_range_end && size >= traced_minimum_size) {
        std::fprintf(stderr, "[pi] ROM DMA phys=0x%08X ram=0x%08X size=0x%zX\n", physical, *address,
                     static_cast<std::size_t>(size));
    }
    copy_to_console(rdram, *address, image.data() + offset, size);
}

// The save memory is reachable only with the save types that have a save region.
void check_save_region_allowed(int line) {
    if (!save_region_dma_allowed(running_save_type())) {
        osrt::show_error_message("Attempted to use SRAM saving with other save type");
        osrt::quick_exit_with_location(pi_source_path, line, "do_dma", 1);
    }
}

void transfer_save_memory(uint8_t* rdram, uint64_t console_address, uint32_t physical, uint32_t size,
                          uint32_t direction) {
    bool reading = direction == dma_direction_read;
    // Comes before the range checks, so a game with another save type ends here even when the
    // transfer itself would be refused.
    check_save_region_allowed(reading ? save_read_check_line : save_write_check_line);
    std::optional<uint32_t> address = console_side(console_address, size, direction);
    if (!address) {
        return;
    }
    uint32_t offset = physical - save_physical_base;
    bool done =
        reading ? read_save_memory(rdram, *address, offset, size) : write_save_memory(rdram, *address, offset, size);
    if (!done) {
        std::fprintf(stderr,
                     "[WARN] PI DMA %s refused: past the end of the save memory, phys address 0x%08X size 0x%X\n",
                     direction_text(direction), physical, size);
    }
}

// A game thread sends to the queue directly; another host thread hands the message over as an
// external one, marked as coming from the cartridge.
void send_completion(uint8_t* rdram, uint32_t queue) {
    if (osrt::is_game_thread()) {
        osrt::send_message(rdram, queue, 0, 0);
    } else {
        osrt::post_external_message(queue, 0, false, osrt::MessageKind::cartridge);
    }
}

}  // namespace

void do_dma(uint8_t* rdram, uint32_t queue, uint64_t console_address, uint32_t physical, uint32_t size,
            uint32_t direction) {
    // The regions are tested from the highest base down, so the save branch sees only addresses
    // below the cartridge.
    if (physical >= cartridge_physical_base) {
        if (direction != dma_direction_read) {
            // The exception leaves before send_completion, so the queue receives no message for a
            // cartridge write.
            throw std::runtime_error("ROM DMA write unimplemented");
        }
        copy_from_cartridge(rdram, console_address, physical, size);
    } else if (physical >= save_physical_base) {
        transfer_save_memory(rdram, console_address, physical, size, direction);
    } else if (direction == dma_direction_read) {
        std::fprintf(stderr, "[WARN] PI DMA read from unknown region, phys address 0x%08X\n", physical);
    } else {
        std::fprintf(stderr, "[WARN] PI DMA write to unknown region, phys address 0x%08X\n", physical);
    }
    // Sent after the copy, so a thread woken by the message finds the data in place. Refused
    // transfers and unknown regions reach this line too, which keeps a waiting thread from
    // blocking forever.
    send_completion(rdram, queue);
}

void load_rom_to_ram(uint8_t* rdram, uint64_t console_address, uint32_t physical, uint32_t size) {
    // A size of 0 returns before any address check, so it gives no warning. The physical address
    // must be a cartridge one, as no region is chosen here.
    if (size != 0) {
        copy_from_cartridge(rdram, console_address, physical, size);
    }
}

}  // namespace recomp
