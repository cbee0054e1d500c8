# Makes the project's game-data cartridge and the header with its digests, run by the build:
#   cmake -DTOOL=<make_game_data_cartridge> -DIMAGE=<image> -DHEADER=<header> -P game_data_digests.cmake
# The XXH3-64 is the one the tool prints for the image it wrote, the SHA-1 the image file's: both
# are taken from the image itself, never typed in.
execute_process(COMMAND "${TOOL}" "${IMAGE}" OUTPUT_VARIABLE xxh3 RESULT_VARIABLE status
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR NOT xxh3 MATCHES "^[0-9A-F]+$")
  message(FATAL_ERROR "make_game_data_cartridge failed (${status}): ${xxh3}")
endif()
file(SHA1 "${IMAGE}" sha1)
string(TOUPPER "${sha1}" sha1)
file(WRITE "${HEADER}.new"
"#pragma once
// Written by the build from the game-data cartridge it made (cmake/game_data_digests.cmake).
#include <cstdint>

namespace test_support::game_data {

// The image's path, in game_data_path.cpp: a header holding it would differ in every checkout.
extern const char built_image_path[];
// The digests of the test-host edition of the image: its XXH3-64, which validation expects, and
// its SHA-1.
inline constexpr uint64_t built_image_xxh3 = 0x${xxh3}ULL;
inline constexpr const char* built_image_sha1 = \"${sha1}\";

}  // namespace test_support::game_data
")
# Rewritten only when it changes, so that what includes it is not rebuilt for nothing.
file(COPY_FILE "${HEADER}.new" "${HEADER}" ONLY_IF_DIFFERENT)
file(REMOVE "${HEADER}.new")
