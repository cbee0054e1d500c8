#pragma once
// The program's version and mods' versions and requirements, and their text form:
// decimal major "." minor "." patch (each 0-65535), optionally followed by a suffix that
// starts with "+" or "-" and runs to the end of the text.
#include <cstdint>
#include <string>
#include <string_view>

namespace recomp {

struct Version {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
    std::string suffix;  // empty, or text starting with "+" or "-"
};

// Parses the text form into `out`; false (and `out` unchanged) when the text is not a version.
bool parse_version(std::string_view text, Version& out);

// The text form: major.minor.patch followed by the suffix.
std::string version_to_string(const Version& version);

}  // namespace recomp
