/*
 * Implements the functions that mods call by name to read their config values, version, file paths
 * and dependency state, and to change the save file. Each takes its arguments from the guest
 * registers through argument and answers through set_result, set_result_f64 or guest memory. Text
 * goes in through read_guest_string and out through return_guest_string, which allocates a block
 * that the mod receives the address of. register_config_exports has to run before mods can find
 * these functions by name.
 */
#include "recomp/mods/mod_exports.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>
#include <type_traits>
#include <variant>

#include "recomp/calls.h"
#include "recomp/game.h"
#include "recomp/memory.h"
#include "recomp/mod_bridge.h"
#include "recomp/overlays.h"
#include "recomp/patch_heap.h"
#include "recomp/saves.h"

namespace recomp::mods {
namespace {

// A Number truncated toward zero to a signed word; values beyond the word's range give its
// nearest end and NaN gives 0, where a plain conversion would be undefined.
int32_t truncate_to_word(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // The bounds are the first whole numbers that do not fit, so 2147483647.9 still passes and
    // truncates to 2147483647.
    if (value >= 2147483648.0) {
        return std::numeric_limits<int32_t>::max();
    }
    // -2147483648.5 is above this bound and truncates to -2147483648, which fits.
    if (value <= -2147483649.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// Picks the conversion by the type the variant holds at run time, so asking for a word never
// fails. A double of -1.5 becomes -1 and is returned as 0xFFFFFFFF.
uint32_t config_value_as_word(const config::ConfigValue& value) {
    return std::visit(
        [](const auto& held) -> uint32_t {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, uint32_t>) {
                return held;
            } else if constexpr (std::is_same_v<Held, double>) {
                return static_cast<uint32_t>(truncate_to_word(held));
            } else if constexpr (std::is_same_v<Held, bool>) {
                return held ? 1 : 0;
            } else {
                return 0;  // a String, or no value
            }
        },
        value);
}

// The counterpart of config_value_as_word: a uint32_t converts exactly, as a double holds every
// 32-bit integer, and a String or no value gives 0.0.
double config_value_as_double(const config::ConfigValue& value) {
    return std::visit(
        [](const auto& held) -> double {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, uint32_t> || std::is_same_v<Held, double>) {
                return static_cast<double>(held);
            } else if constexpr (std::is_same_v<Held, bool>) {
                return held ? 1.0 : 0.0;
            } else {
                return 0.0;
            }
        },
        value);
}

std::string option_id_argument(const uint8_t* rdram, const recomp_context* ctx) {
    return read_guest_string(rdram, argument(rdram, ctx, 0));
}

// The path made absolute against the current folder, in UTF-8; a path that cannot be made
// absolute (an empty one: a mod registered from memory has no path) is returned as it is.
std::string absolute_utf8(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    std::u8string text = (error ? path : absolute).u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

std::string read_guest_string(const uint8_t* rdram, uint32_t address) {
    std::string text;
    // The byte is loaded in the loop condition, so a zero byte ends the loop without being
    // appended. There is no length limit: the text must be NUL-terminated.
    for (uint32_t at = address; uint8_t byte = load_u8(rdram, at); ++at) {
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

// Copies the text into a new guest block and returns its guest address as the call's result. The
// block belongs to the mod from then on.
void return_guest_string(uint8_t* rdram, recomp_context* ctx, std::string_view text) {
    auto length = static_cast<uint32_t>(text.size());
    // Rounds length + 1, the text and its NUL, up to a multiple of 16: length 15 takes 16 bytes
    // and length 16 takes 32. An empty text still takes 16, so a result of 0 means that the
    // allocation failed.
    auto* block = static_cast<uint8_t*>(recomp_alloc(rdram, (length + 16) & ~uint32_t{15}));
    if (block == nullptr) {
        set_result(ctx, 0);
        return;
    }
    // The host pointer becomes a guest address by its offset from rdram: offset 0x1000 gives
    // 0x80001000.
    auto address = static_cast<uint32_t>(0x80000000u + static_cast<uint64_t>(block - rdram));
    copy_to_console(rdram, address, text.data(), length);
    store_u8(rdram, address + length, 0);
    set_result(ctx, address);
}

void recomp_get_config_u32(uint8_t* rdram, recomp_context* ctx, std::size_t mod_index) {
    set_result(ctx, config_value_as_word(get_mod_config_value(mod_index, option_id_argument(rdram, ctx))));
}

void recomp_get_config_double(uint8_t* rdram, recomp_context* ctx, std::size_t mod_index) {
    set_result_f64(ctx, config_value_as_double(get_mod_config_value(mod_index, option_id_argument(rdram, ctx))));
}

// An option that holds no string gives 0 rather than an empty string, so a mod can tell the two
// apart.
void recomp_get_config_string(uint8_t* rdram, recomp_context* ctx, std::size_t mod_index) {
    config::ConfigValue value = get_mod_config_value(mod_index, option_id_argument(rdram, ctx));
    if (const auto* text = std::get_if<std::string>(&value)) {
        return_guest_string(rdram, ctx, *text);
    } else {
        set_result(ctx, 0);
    }
}

void recomp_free_config_string(uint8_t* rdram, recomp_context* ctx) {
    recomp_free_export(rdram, ctx);
}

void recomp_get_mod_version(uint8_t* rdram, recomp_context* ctx, std::size_t mod_index) {
    // All three addresses are read before the first store, so a store that lands on an argument
    // cannot change where the later ones go.
    const uint32_t major_address = argument(rdram, ctx, 0);
    const uint32_t minor_address = argument(rdram, ctx, 1);
    const uint32_t patch_address = argument(rdram, ctx, 2);
    Version version = get_mod_version(mod_index);
    store_u32(rdram, major_address, static_cast<uint32_t>(version.major));
    store_u32(rdram, minor_address, static_cast<uint32_t>(version.minor));
    store_u32(rdram, patch_address, static_cast<uint32_t>(version.patch));
}

// A name the save checks refuse is reported by them and leaves the current save file.
void recomp_change_save_file(uint8_t* rdram, recomp_context* ctx, std::size_t mod_index) {
    std::string name = read_guest_string(rdram, argument(rdram, ctx, 0));
    change_save_file(get_mod_id(mod_index), name);
}

void recomp_get_save_file_path(uint8_t* rdram, recomp_context* ctx) {
    return_guest_string(rdram, ctx, absolute_utf8(get_save_file_path()));
}

void recomp_get_mod_folder_path(uint8_t* rdram, recomp_context* ctx) {
    return_guest_string(rdram, ctx, absolute_utf8(get_mods_directory()));
}

void recomp_get_mod_file_path(uint8_t* rdram, recomp_context* ctx, std::size_t mod_index) {
    return_guest_string(rdram, ctx, absolute_utf8(get_mod_path(mod_index)));
}

void recomp_is_dependency_met(uint8_t* rdram, recomp_context* ctx, std::size_t mod_index) {
    std::string dependency_id = read_guest_string(rdram, argument(rdram, ctx, 0));
    set_result(ctx, static_cast<uint32_t>(is_dependency_met(mod_index, dependency_id)));
}

// Functions that take a mod_index go through the registration that supplies one; the others answer
// the same for every mod. The two signatures differ, so moving a function between the kinds means
// changing both its parameters and its call here.
void register_config_exports() {
    overlays::register_base_export_with_mod_index("recomp_get_config_u32", recomp_get_config_u32);
    overlays::register_base_export_with_mod_index("recomp_get_config_double", recomp_get_config_double);
    overlays::register_base_export_with_mod_index("recomp_get_config_string", recomp_get_config_string);
    overlays::register_base_export("recomp_free_config_string", recomp_free_config_string);
    overlays::register_base_export_with_mod_index("recomp_get_mod_version", recomp_get_mod_version);
    overlays::register_base_export_with_mod_index("recomp_change_save_file", recomp_change_save_file);
    overlays::register_base_export("recomp_get_save_file_path", recomp_get_save_file_path);
    overlays::register_base_export("recomp_get_mod_folder_path", recomp_get_mod_folder_path);
    overlays::register_base_export_with_mod_index("recomp_get_mod_file_path", recomp_get_mod_file_path);
    overlays::register_base_export_with_mod_index("recomp_is_dependency_met", recomp_is_dependency_met);
}

}  // namespace recomp::mods
