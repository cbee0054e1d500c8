#pragma once
// The running game's save memory and save file, process-wide. The save memory is a buffer of
// the size of the game's save type, read and written by cartridge DMA and kept on disk by the
// save thread (recomp/save_store.h) in <config>/saves/<game id>.bin, or in
// <config>/saves/<subfolder>/<name>.bin after change_save_file.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace recomp {

enum class SaveType : int32_t;  // recomp/game.h

// Bytes of save memory of a save type: 0, 512, 2048, 32768, 131072 or 131072.
uint32_t save_memory_size(SaveType type);
// Whether cartridge DMA may reach the save region with this save type (sram and any).
bool save_region_dma_allowed(SaveType type);

// The save type of the started game, set by init_save_thread; none before.
SaveType running_save_type();

// At game start: takes the chosen game's save type, sizes the save memory for it, loads
// <config>/saves/<chosen game id>.bin (or its backup) and starts the save thread. Raises
// std::runtime_error when no registered game is chosen. When the saves folder cannot be made
// (a file in its place, no permission) the process ends with status 3 after one line naming
// the folder and the system's reason.
void init_save_thread(uint8_t* rdram);

// For mod code: switches to <config>/saves/<subfolder>/<name>.bin (no subfolder level when it
// is empty) after the writes made so far have gone to the current file, and loads it. The
// subfolder (a mod id) and the name come from mods, so each must be at most
// max_save_name_length characters of letters, digits, '_', '-' and '.', must not start with
// '.' nor contain ".."; the name must not be empty. Anything else is refused with a line on
// standard error and false, and the current file stays; so is a subfolder that cannot be
// created.
inline constexpr std::size_t max_save_name_length = 64;
bool change_save_file(const std::string& subfolder, const std::string& name);

// A copy of the current save file's path.
std::filesystem::path get_save_file_path();

// At the runtime's shutdown: stops the save thread, which first writes what is pending, and
// joins it. Nothing when no save thread was started.
void stop_save_thread();

// For every normal end of the process (window closed, timed run over): asks the save thread
// to write what is pending at once and waits for it at most `timeout`. True when every save
// write made so far is on disk.
bool flush_pending_saves(std::chrono::milliseconds timeout);

// Cartridge DMA into and out of the save memory at `offset`. False, with nothing copied, when
// the range passes the end of the save memory. A write is counted for the save thread.
bool read_save_memory(uint8_t* rdram, uint32_t console_address, uint32_t offset, uint32_t size);
bool write_save_memory(uint8_t* rdram, uint32_t console_address, uint32_t offset, uint32_t size);

}  // namespace recomp
