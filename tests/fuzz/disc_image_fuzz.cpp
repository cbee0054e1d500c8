// Fuzz target for the disc image reader (libFuzzer entry point). The input is the start of a disc
// image (the seeds: the leading sectors of the project's test discs, up to their last file); it
// is written at the front of a sparse image file of the smallest size the reader accepts, which
// is then opened and indexed, and each file found is read whole and as raw sectors. Any bytes
// must give an indexed image or an error without a crash, undefined behaviour or an unbounded
// run, and what an indexed image says must hold. An indexed image then goes through the disc
// scan's step, which opens it again and recognises (or not) the game's editions in it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "disc_image.h"
#include "enhancement_media.h"
#include "fuzz_entry.h"
#include "scratch_folder.h"

namespace {

namespace disc = host::disc_media;

constexpr uint64_t image_size = disc::limits::smallest_image;
constexpr uint64_t read_limit = 1u << 20;
constexpr std::size_t files_read = 64;

void write_image(const std::filesystem::path& path, const uint8_t* data, std::size_t size) {
    {
        std::ofstream stream(path, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(data),
                     static_cast<std::streamsize>(std::min<uint64_t>(size, image_size)));
        if (!stream) {
            std::abort();
        }
    }
    std::filesystem::resize_file(path, image_size);
}

void check_indexed(const disc::DiscImage& image) {
    if (image.files.empty() || image.files.size() > disc::limits::files || image.image_size != image_size) {
        std::abort();
    }
    for (const disc::DiscEntry& entry : image.files) {
        if (entry.path.empty() || entry.path[0] != '/' || entry.head.size() != std::min<std::size_t>(entry.size, 24) ||
            image.find_file(entry.path) == nullptr) {
            std::abort();
        }
    }
}

void read_files(const disc::DiscImage& image) {
    std::vector<uint8_t> bytes;
    std::string error;
    for (std::size_t i = 0; i < image.files.size() && i < files_read; ++i) {
        const disc::DiscEntry& entry = image.files[i];
        if (image.read_file(entry, read_limit, bytes, error) &&
            (bytes.size() != entry.size || !std::equal(entry.head.begin(), entry.head.end(), bytes.begin()))) {
            std::abort();
        }
        if (image.read_raw_extent(entry, read_limit, bytes, error) && bytes.size() % image.layout.sector_size != 0) {
            std::abort();
        }
    }
}

// A recognised image is kept only with something ready, and then with its path in the status.
void examine_as_candidate(const std::filesystem::path& path) {
    host::disc_media::DiscScan scan;
    host::disc_media::examine_disc_candidate(scan, path);
    const host::EnhancementDiscStatus& status = scan.status;
    if (scan.images_opened != 1 || (scan.dreamcast_image && scan.playstation_image) ||
        scan.dreamcast_image.has_value() != status.dreamcast_music ||
        scan.playstation_image.has_value() != (status.playstation_music || status.playstation_cinematics) ||
        (scan.dreamcast_image && status.dreamcast_image != scan.dreamcast_image->image_path)) {
        std::abort();
    }
}

}  // namespace

KORVEL_FUZZ_TARGET(fuzz_disc_image) {
    std::filesystem::path path = fuzz_support::scratch_folder() / "disc.img";
    write_image(path, data, size);
    std::string error;
    std::optional<disc::DiscImage> image = disc::open_disc_image(path, error);
    if (!image) {
        if (error.empty()) {
            std::abort();
        }
        return 0;
    }
    check_indexed(*image);
    read_files(*image);
    examine_as_candidate(path);
    return 0;
}
