#pragma once
// The instance and device extensions the backend asks for, and the check of a driver's
// offer against them.
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vantle {

using ExtensionSet = std::unordered_set<std::string>;

// The surface extensions of this platform's windows (X11 through Xlib).
extern const ExtensionSet RequiredInstanceExtensions;
extern const ExtensionSet OptionalInstanceExtensions;
extern const ExtensionSet RequiredDeviceExtensions;
extern const ExtensionSet OptionalDeviceExtensions;

struct ExtensionCheck {
    std::vector<std::string> missing;  // required names not offered, sorted
    ExtensionSet foundOptional;        // optional names offered

    bool complete() const {
        return missing.empty();
    }
    bool hasOptional(std::string_view name) const {
        return foundOptional.contains(std::string(name));
    }
};

ExtensionCheck checkExtensions(const ExtensionSet& required, const ExtensionSet& optional,
                               std::span<const std::string> offered);

// Prints "Missing required extension: <name>.\n" for each missing name, then `conclusion`.
void reportMissingExtensions(const ExtensionCheck& check, const char* conclusion);

// The names to enable: the required ones, then the optional ones that were found. The
// pointers refer into the two sets.
std::vector<const char*> enabledExtensionNames(const ExtensionSet& required, const ExtensionCheck& check);

}  // namespace vantle
