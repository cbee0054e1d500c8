#include "recomp/version.h"

#include <charconv>
#include <optional>

namespace recomp {
namespace {

// A decimal number of at least one digit that fits 16 bits, read from the start of `text`;
// `used` is set to the number of digits read.
std::optional<uint16_t> parse_part(std::string_view text, std::size_t& used) {
    uint16_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error != std::errc{}) {
        return std::nullopt;  // no digit, or more than 65535
    }
    used = static_cast<std::size_t>(end - text.data());
    return value;
}

// A part that must run exactly to the end of `text`.
std::optional<uint16_t> parse_whole_part(std::string_view text) {
    std::size_t used = 0;
    std::optional<uint16_t> value = parse_part(text, used);
    if (!value || used != text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

bool parse_version(std::string_view text, Version& out) {
    std::size_t first_dot = text.find('.');
    if (first_dot == std::string_view::npos) {
        return false;
    }
    std::size_t second_dot = text.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos) {
        return false;
    }
    // from_chars accepts no sign, so "-1.2.3" and "+1.2.3" fail here.
    std::optional<uint16_t> major = parse_whole_part(text.substr(0, first_dot));
    std::optional<uint16_t> minor = parse_whole_part(text.substr(first_dot + 1, second_dot - first_dot - 1));
    std::string_view rest = text.substr(second_dot + 1);
    std::size_t patch_digits = 0;
    std::optional<uint16_t> patch = parse_part(rest, patch_digits);
    if (!major || !minor || !patch) {
        return false;
    }
    std::string_view suffix = rest.substr(patch_digits);
    if (!suffix.empty() && suffix.front() != '+' && suffix.front() != '-') {
        return false;
    }
    out = Version{*major, *minor, *patch, std::string(suffix)};
    return true;
}

std::string version_to_string(const Version& version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch) +
           version.suffix;
}

}  // namespace recomp
