// The program's four controller paks and the host functions through which recompiled game
// code reads, writes and probes them.
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "host/controller_paks.h"
#include "host/input.h"
#include "recomp/recomp.h"

namespace host {
namespace {

constexpr int32_t logged_rumble_probes = 16;
constexpr uint32_t vibrating_pad = 1;  // the device info's accessory code
constexpr uint32_t force_write = 1;

// Filled by the start-up before the runtime starts, read by the game's threads afterwards.
std::array<std::unique_ptr<ControllerPak>, controller_pak_count> paks;
// Atomic because game threads may probe at the same time.
std::atomic<int32_t> rumble_probes_logged{0};

// File names count from 1: port 0 uses controller-pak-1.mpk.
std::filesystem::path pak_file(const std::filesystem::path& saves_dir, int port) {
    return saves_dir / ("controller-pak-" + std::to_string(port + 1) + ".mpk");
}

// The port's pak when the port may use one; otherwise the code that refuses it.
struct PortPak {
    ControllerPak* pak = nullptr;
    uint32_t refusal = pak_ok;
};
// The range check comes first because the port indexes `paks`; a negative argument arrives as a
// huge unsigned value and is refused there too. The controller is checked before the pak, so an
// empty port answers pak_no_controller even when its pak exists.
PortPak port_pak(uint32_t port) {
    if (port >= static_cast<uint32_t>(controller_pak_count)) {
        return {nullptr, pak_out_of_range};
    }
    if (get_connected_device_info(static_cast<int>(port)).device == 0) {
        return {nullptr, pak_no_controller};
    }
    ControllerPak* pak = paks[port].get();
    return pak != nullptr ? PortPak{pak, pak_ok} : PortPak{nullptr, pak_not_available};
}

// Only the low 16 bits count: 0x10005 means block 5.
uint32_t block_argument(const uint8_t* rdram, const recomp_context* ctx) {
    return recomp::argument(rdram, ctx, 2) & 0xFFFF;
}

}  // namespace

// Opens no pak file; that waits for the first status, read or write on the port.
void init_controller_paks(const std::filesystem::path& saves_dir) {
    for (int port = 0; port < controller_pak_count; ++port) {
        paks[port] = std::make_unique<ControllerPak>(pak_file(saves_dir, port), port);
    }
}

// Reports port 0's pak only, and does not open it.
std::string controller_pak_status_line() {
    return paks[0] != nullptr ? controller_pak_status_text(*paks[0]) : std::string("not initialized");
}

// The status call opens the pak on first use, so an unavailable pak is reported before the block
// number is looked at. Console memory is written only after a successful read; on any other code
// the game's buffer keeps its contents.
void controller_pak_read_block(uint8_t* rdram, recomp_context* ctx) {
    PortPak port = port_pak(recomp::argument(rdram, ctx, 1));
    uint32_t buffer = recomp::argument(rdram, ctx, 3);
    uint32_t code = port.pak != nullptr ? controller_pak_status(*port.pak) : port.refusal;
    if (code == pak_ok) {
        PakBlock block{};
        code = controller_pak_read(*port.pak, block_argument(rdram, ctx), block);
        if (code == pak_ok) {
            recomp::copy_to_console(rdram, buffer, block.data(), pak_block_size);
        }
    }
    recomp::set_result(ctx, code);
}

// Data is fetched from console memory only once the pak is known to be ready. Force needs the
// argument to be exactly 1; any other value leaves the identity blocks protected, and a write to
// them returns pak_ok with nothing stored.
void controller_pak_write_block(uint8_t* rdram, recomp_context* ctx) {
    PortPak port = port_pak(recomp::argument(rdram, ctx, 1));
    uint32_t code = port.pak != nullptr ? controller_pak_status(*port.pak) : port.refusal;
    if (code == pak_ok) {
        PakBlock block{};
        recomp::copy_from_console(block.data(), rdram, recomp::argument(rdram, ctx, 3), pak_block_size);
        bool force = recomp::argument(rdram, ctx, 4) == force_write;
        code = controller_pak_write(*port.pak, block_argument(rdram, ctx), block, force);
    }
    recomp::set_result(ctx, code);
}

// Not a passive query: the first probe of a port can create or load its pak file.
void controller_pak_probe(uint8_t* rdram, recomp_context* ctx) {
    PortPak port = port_pak(recomp::argument(rdram, ctx, 1));
    recomp::set_result(ctx, port.pak != nullptr ? controller_pak_status(*port.pak) : port.refusal);
}

// Answers from the connected device's info alone and never opens a pak. A controller without the
// vibrating accessory gets the same code as an empty port.
void controller_pak_rumble_probe(uint8_t* /*rdram*/, recomp_context* ctx) {
    // The low byte is taken as signed, so 0xFF becomes -1 and passes the upper-bound test below.
    auto port = static_cast<int8_t>(ctx->r30);
    if (port > 3) {
        recomp::set_result(ctx, pak_out_of_range);
        return;
    }
    osrt::ConnectedDeviceInfo info = get_connected_device_info(port);
    uint32_t code = info.device != 0 && info.accessory == vibrating_pad ? pak_rumble_capable : pak_no_controller;
    // The sign is tested first, so negative ports do not use up the 16 logged probes.
    if (port >= 0 && rumble_probes_logged.fetch_add(1) < logged_rumble_probes) {
        std::fprintf(stderr, "[pak] rumble-only probe port=%d result=%d\n", port + 1, static_cast<int>(code));
    }
    recomp::set_result(ctx, code);
}

}  // namespace host
