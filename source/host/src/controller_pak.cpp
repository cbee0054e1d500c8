// One controller pak's file: the first-use open under the lock file, the formatted image of a
// missing pak, the whole-image save, and the block reads and writes on the image.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "host/controller_paks.h"

namespace host {
namespace {

constexpr int damaged_file_error = 13;  // the size and identity checks' code
constexpr int32_t logged_commits = 8;

std::filesystem::path companion(const ControllerPak& pak, const char* suffix) {
    std::filesystem::path file = pak.path;
    file += suffix;
    return file;
}

// The code of the platform call that just failed (errno was cleared before it); a failure
// whose call set none still gets a non-zero code.
int failed_call_error() {
    return errno != 0 ? errno : EIO;
}

// Reports a failed step and leaves the pak unavailable; false.
bool controller_pak_fail(ControllerPak& pak, const std::string& step, int code) {
    pak.status = step + " failed (error " + std::to_string(code) + "); existing save preserved";
    std::fprintf(stderr, "[pak] %s: %s\n", pak.path.c_str(), pak.status.c_str());
    pak.ready = false;
    return false;
}

// Writes `image` as the pak's file: the old file copied to .bak once per run (a .bak that is a
// symbolic link is refused), the new image written to .tmp (created anew and held exclusively,
// so that a link planted at that name is removed, never written through) and flushed, then
// moved over the file. A failure leaves the file as it was (a failed move leaves the complete
// .tmp beside it).
bool controller_pak_save(ControllerPak& pak, const PakImage& image) {
    if (!pak.backup_done) {
        errno = 0;
        if (!platform::copy_file_and_flush(pak.path, companion(pak, ".bak"))) {
            return controller_pak_fail(pak, "backup", failed_call_error());
        }
        pak.backup_done = true;
    }
    std::filesystem::path temporary = companion(pak, ".tmp");
    {
        errno = 0;
        std::optional<platform::ExclusiveFile> file = platform::ExclusiveFile::create_new(temporary);
        if (!file) {
            return controller_pak_fail(pak, "temporary save open", failed_call_error());
        }
        errno = 0;
        if (!file->truncate(pak_image_size) || !file->write_at_and_flush(0, image)) {
            return controller_pak_fail(pak, "save write/flush", failed_call_error());
        }
    }
    errno = 0;
    if (!platform::replace_file_atomically(temporary, pak.path)) {
        return controller_pak_fail(pak, "atomic save replacement", failed_call_error());
    }
    return true;
}

// Loads an existing file: exactly 32,768 bytes with at least one valid ID block.
bool load_existing_file(ControllerPak& pak) {
    std::error_code error;
    uintmax_t size = std::filesystem::file_size(pak.path, error);
    if (error) {
        return controller_pak_fail(pak, "save size validation (expected 32768 bytes)", error.value());
    }
    if (size != pak_image_size) {
        return controller_pak_fail(pak, "save size validation (expected 32768 bytes)", damaged_file_error);
    }
    std::vector<uint8_t> content(pak_image_size);
    std::ifstream file(pak.path, std::ios::binary);
    file.read(reinterpret_cast<char*>(content.data()), pak_image_size);
    content.resize(file ? pak_image_size : static_cast<std::size_t>(file.gcount()));
    std::optional<PakImage> image = pak_image_from_file(content);
    if (!image) {
        return controller_pak_fail(pak, "save read/ID validation (will not reformat)", damaged_file_error);
    }
    pak.image = *image;
    return true;
}

bool open_pak(ControllerPak& pak) {
    std::error_code error;
    std::filesystem::create_directories(pak.path.parent_path(), error);
    if (error) {
        return controller_pak_fail(pak, "save directory", error.value());
    }
    errno = 0;
    pak.lock_handle = platform::ExclusiveFile::open(companion(pak, ".lock"), true);
    if (!pak.lock_handle) {
        return controller_pak_fail(pak, "exclusive Pak lock (another game running?)", failed_call_error());
    }
    std::filesystem::file_status found = std::filesystem::status(pak.path, error);
    bool exists = found.type() != std::filesystem::file_type::not_found;
    if (exists && error) {
        return controller_pak_fail(pak, "save lookup", error.value());
    }
    if (exists) {
        if (!load_existing_file(pak)) {
            return false;
        }
    } else {
        pak.backup_done = true;  // nothing to back up
        PakImage formatted = make_formatted_pak_image(pak.port);
        if (!controller_pak_save(pak, formatted)) {
            return false;
        }
        pak.image = formatted;
    }
    pak.ready = true;
    pak.status = "ready (32 KiB, persistent; vibration also available)";
    std::fprintf(stderr, "[pak] %s %s\n", exists ? "loaded" : "created", pak.path.c_str());
    return true;
}

}  // namespace

bool controller_pak_ensure_open(ControllerPak& pak) {
    if (!pak.open_attempted) {
        pak.open_attempted = true;
        open_pak(pak);
    }
    return pak.ready;
}

uint32_t controller_pak_read(ControllerPak& pak, uint32_t block, PakBlock& out) {
    std::lock_guard lock(pak.mutex);
    if (block >= pak_address_blocks) {
        return pak_out_of_range;
    }
    if (!controller_pak_ensure_open(pak)) {
        return pak_not_available;
    }
    out = read_pak_block(pak.image, block);
    return pak_ok;
}

uint32_t controller_pak_write(ControllerPak& pak, uint32_t block, const PakBlock& data, bool force) {
    std::lock_guard lock(pak.mutex);
    if (block >= pak_address_blocks) {
        return pak_out_of_range;
    }
    if (!controller_pak_ensure_open(pak)) {
        return pak_not_available;
    }
    if (!pak_block_write_changes(pak.image, block, data, force)) {
        return pak_ok;
    }
    auto changed = std::make_unique<PakImage>(pak.image);
    std::copy(data.begin(), data.end(), changed->begin() + block * pak_block_size);
    if (!controller_pak_save(pak, *changed)) {
        return pak_not_available;
    }
    pak.image = *changed;
    if (++pak.commit_count <= logged_commits) {
        std::fprintf(stderr, "[pak] port=%u committed block=0x%03X\n", static_cast<unsigned>(pak.port + 1),
                     static_cast<unsigned>(block));
    }
    return pak_ok;
}

uint32_t controller_pak_status(ControllerPak& pak) {
    std::lock_guard lock(pak.mutex);
    return controller_pak_ensure_open(pak) ? pak_ok : pak_not_available;
}

std::string controller_pak_status_text(ControllerPak& pak) {
    std::lock_guard lock(pak.mutex);
    return pak.status;
}

}  // namespace host
