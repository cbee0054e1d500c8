# Makes the project's game-data cartridge, its variant that fails loudly, and the header with
# their digests, run by the build:
#   cmake -DTOOL=<make_game_data_cartridge> -DIMAGE=<image> -DVARIANT=<variant image> -DHEADER=<header>
#         -P game_data_digests.cmake
# Each XXH3-64 is the one the tool prints for the image it wrote, each SHA-1 the image file's:
# both are taken from the image itself, never typed in.
function(make_image image xxh3_variable sha1_variable)
  execute_process(COMMAND "${TOOL}" ${ARGN} "${image}" OUTPUT_VARIABLE xxh3 RESULT_VARIABLE status
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT xxh3 MATCHES "^[0-9A-F]+$")
    message(FATAL_ERROR "make_game_data_cartridge ${ARGN} failed (${status}): ${xxh3}")
  endif()
  file(SHA1 "${image}" sha1)
  string(TOUPPER "${sha1}" sha1)
  set(${xxh3_variable} "${xxh3}" PARENT_SCOPE)
  set(${sha1_variable} "${sha1}" PARENT_SCOPE)
endfunction()

make_image("${IMAGE}" xxh3 sha1)
make_image("${VARIANT}" variant_xxh3 variant_sha1 --missing-routine)
file(WRITE "${HEADER}.new"
"#pragma once
// Written by the build from the game-data cartridges it made (cmake/game_data_digests.cmake).
#include <cstdint>

namespace test_support::game_data {

// The images' paths, in game_data_path.cpp: a header holding them would differ in every checkout.
extern const char built_image_path[];
extern const char built_variant_image_path[];
// The digests of the test-host edition of the image: its XXH3-64, which validation expects, and
// its SHA-1.
inline constexpr uint64_t built_image_xxh3 = 0x${xxh3}ULL;
inline constexpr const char* built_image_sha1 = \"${sha1}\";

// The variant whose player's unit takes a behaviour routine no routine has
// (missing_routine_description), with its own digests.
inline constexpr uint64_t built_variant_image_xxh3 = 0x${variant_xxh3}ULL;
inline constexpr const char* built_variant_image_sha1 = \"${variant_sha1}\";

}  // namespace test_support::game_data
")
# Rewritten only when it changes, so that what includes it is not rebuilt for nothing.
file(COPY_FILE "${HEADER}.new" "${HEADER}" ONLY_IF_DIFFERENT)
file(REMOVE "${HEADER}.new")
