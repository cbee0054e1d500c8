#pragma once
// Controller-pak files: one 32 KiB image per port in the saves folder, as
// controller-pak-<n>.mpk (n = 1..4). A pak is opened on first use under an exclusive .lock
// file, created freshly formatted when missing, never reformatted when damaged, and rewritten
// whole and atomically (.tmp written and flushed, moved over the .mpk) for every block that
// changes, with one .bak copy per run. Every failure is reported as the pak's status text and
// one "[pak]" line, and leaves the pak unavailable for the rest of the run with the existing
// file untouched.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "host/controller_pak_image.h"
#include "platform/files.h"
#include "recomp/context.h"

namespace host {

inline constexpr int controller_pak_count = 4;

// Result codes of the block functions.
inline constexpr uint32_t pak_ok = 0;
inline constexpr uint32_t pak_no_controller = 1;
inline constexpr uint32_t pak_not_available = 4;
inline constexpr uint32_t pak_out_of_range = 5;  // port above 3, or block 2,048 or more
inline constexpr uint32_t pak_rumble_capable = 11;

// One port's pak. `mutex` guards every field below it and every file operation of the pak.
struct ControllerPak {
    ControllerPak(std::filesystem::path file, int32_t port_index) : path(std::move(file)), port(port_index) {}

    const std::filesystem::path path;  // the .mpk file
    const int32_t port;                // 0..3
    std::mutex mutex;
    bool open_attempted = false;  // the first-use open has run; its result is kept in `ready`
    bool ready = false;           // the image is loaded or created and valid
    bool backup_done = false;     // a .bak copy was made in this run, or the file was created in it
    PakImage image{};
    std::optional<platform::ExclusiveFile> lock_handle;  // the open .lock file
    std::string status = "not opened yet";
    int32_t commit_count = 0;  // block writes saved in this run
};

// The first-use open; later calls return its kept result. The caller holds the pak's mutex.
bool controller_pak_ensure_open(ControllerPak& pak);
// Reads `block`: 0 with its 32 bytes in `out`, 5 for block 2,048 or more, 4 when the pak does
// not open.
uint32_t controller_pak_read(ControllerPak& pak, uint32_t block, PakBlock& out);
// Writes `block`: 0 (saved, or nothing to change), 5 for block 2,048 or more, 4 when the pak
// does not open or the save failed (the image then keeps its old contents).
uint32_t controller_pak_write(ControllerPak& pak, uint32_t block, const PakBlock& data, bool force);
// 0 when the pak is ready (opening it if needed), else 4.
uint32_t controller_pak_status(ControllerPak& pak);
std::string controller_pak_status_text(ControllerPak& pak);

// The program's four paks (controller_pak_services.cpp).

// Prepares the pak of each of the four ports in `saves_dir`, replacing earlier ones; touches
// no file. Called by the start-up before the runtime starts.
void init_controller_paks(const std::filesystem::path& saves_dir);
// Port 0's status text, or "not initialized" before init_controller_paks.
std::string controller_pak_status_line();

// Called by recompiled game code through its controller-pak hooks, with the registers of the
// calling routine; each sets v0. Reads and writes use the port's pak only when the port has a
// controller (get_connected_device_info).
// a1 port, a2 block (low 16 bits), a3 address of a 32-byte buffer that receives the block.
void controller_pak_read_block(uint8_t* rdram, recomp_context* ctx);
// As the read, with a3 the 32 bytes to write; forced when the fifth argument word is 1.
void controller_pak_write_block(uint8_t* rdram, recomp_context* ctx);
// a1 port: 5, 1 or 4 as the block functions, else the pak's status.
void controller_pak_probe(uint8_t* rdram, recomp_context* ctx);
// Register 30 (a signed byte) port: 11 when the port's pad can vibrate, else 1 (5 above port
// 3). It stands in for the pak probe of the rumble service and never touches a pak file.
void controller_pak_rumble_probe(uint8_t* rdram, recomp_context* ctx);

}  // namespace host
