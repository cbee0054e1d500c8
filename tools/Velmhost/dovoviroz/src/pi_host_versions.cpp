// The console library's cartridge calls, passed to cartridge DMA.
#include "recomp/calls.h"
#include "recomp/host_versions.h"
#include "recomp/memory.h"
#include "recomp/pi.h"

namespace recomp {
namespace {

// Fields of the cartridge handle record.
constexpr uint32_t handle_type_byte = 0x04;
constexpr uint32_t handle_latency_byte = 0x09;
constexpr uint32_t handle_base_address = 0x0C;
constexpr uint32_t cartridge_base_address = 0xB0000000;

// Fields of the I/O message record of a handle transfer.
constexpr uint32_t message_queue = 0x04;
constexpr uint32_t message_console_address = 0x08;
constexpr uint32_t message_device_address = 0x0C;
constexpr uint32_t message_size = 0x10;

}  // namespace

// Every call rewrites these three fields of the same record and returns its address; the record's
// other fields are left as they are.
void init_cart_handle_recomp(uint8_t* rdram, recomp_context* ctx) {
    store_u8(rdram, cart_handle_address + handle_type_byte, 0);
    store_u8(rdram, cart_handle_address + handle_latency_byte, 0);
    store_u32(rdram, cart_handle_address + handle_base_address, cartridge_base_address);
    set_result(ctx, cart_handle_address);
}

// Keeps the low 28 bits of the device address and sets the cartridge base, so this call cannot
// reach save memory. The result is 0 even when do_dma refuses the transfer.
void start_pi_dma_recomp(uint8_t* rdram, recomp_context* ctx) {
    uint32_t direction = argument(rdram, ctx, 2);
    uint32_t device_address = argument(rdram, ctx, 3);
    uint32_t console_address = argument(rdram, ctx, 4);
    uint32_t size = argument(rdram, ctx, 5);
    uint32_t queue = argument(rdram, ctx, 6);
    do_dma(rdram, queue, sign_extend(console_address), (device_address & 0x0FFFFFFF) | cartridge_physical_base, size,
           direction);
    set_result(ctx, 0);
}

void start_epi_dma_recomp(uint8_t* rdram, recomp_context* ctx) {
    uint32_t handle = argument(rdram, ctx, 0);
    uint32_t message = argument(rdram, ctx, 1);
    uint32_t direction = argument(rdram, ctx, 2);
    // Base and device address are joined by OR, not added, so their bits must not overlap.
    // 0xB0000000 with 0x1000 gives 0xB0001000, and the mask makes it physical 0x10001000. The
    // handle's base thus decides which region do_dma picks.
    uint32_t physical =
        (load_u32(rdram, handle + handle_base_address) | load_u32(rdram, message + message_device_address)) &
        0x1FFFFFFF;
    do_dma(rdram, load_u32(rdram, message + message_queue),
           sign_extend(load_u32(rdram, message + message_console_address)), physical,
           load_u32(rdram, message + message_size), direction);
    set_result(ctx, 0);
}

}  // namespace recomp
