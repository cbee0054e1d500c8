/*
 * Reads, writes and range-checks the user's settings, kept as JSON under a "configuration" member.
 * One list of fields, visitFields, drives both a reader and a writer, so the two can't disagree on
 * keys or forms. Reading fills a new configuration that starts from the defaults and replaces the
 * current one only once it is complete. It checks JSON types but hardly any ranges, so validate
 * has to be called separately before the values are relied on.
 */
#include "ulvo/user_configuration.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <istream>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

namespace Ulvo {
namespace {

using json = nlohmann::json;
using Config = UserConfiguration;

// One entry of an enumeration's list in ulvo.json. The lists are in reading order: the first
// entry is what an unknown string reads as.
template <typename Enum>
struct EnumName {
    Enum value;
    const char* name;
};

// An unknown string reads as D3D12 because that entry comes first, not as Automatic. Reordering a
// list therefore changes what bad input turns into.
constexpr EnumName<Config::GraphicsAPI> graphicsAPINames[] = {
    {Config::GraphicsAPI::D3D12, "D3D12"},
    {Config::GraphicsAPI::Vulkan, "Vulkan"},
    {Config::GraphicsAPI::Metal, "Metal"},
    {Config::GraphicsAPI::Automatic, "Automatic"},
};
constexpr EnumName<Config::Resolution> resolutionNames[] = {
    {Config::Resolution::Original, "Original"},
    {Config::Resolution::WindowIntegerScale, "WindowIntegerScale"},
    {Config::Resolution::Manual, "Manual"},
};
constexpr EnumName<Config::Antialiasing> antialiasingNames[] = {
    {Config::Antialiasing::None, "None"},
    {Config::Antialiasing::MSAA2X, "MSAA2X"},
    {Config::Antialiasing::MSAA4X, "MSAA4X"},
    {Config::Antialiasing::MSAA8X, "MSAA8X"},
};
constexpr EnumName<Config::Filtering> filteringNames[] = {
    {Config::Filtering::Nearest, "Nearest"},
    {Config::Filtering::Linear, "Linear"},
    {Config::Filtering::AntiAliasedPixelScaling, "AntiAliasedPixelScaling"},
};
constexpr EnumName<Config::AspectRatio> aspectRatioNames[] = {
    {Config::AspectRatio::Original, "Original"},
    {Config::AspectRatio::Expand, "Expand"},
    {Config::AspectRatio::Manual, "Manual"},
};
constexpr EnumName<Config::Upscale2D> upscale2DNames[] = {
    {Config::Upscale2D::Original, "Original"},
    {Config::Upscale2D::ScaledOnly, "ScaledOnly"},
    {Config::Upscale2D::All, "All"},
};
constexpr EnumName<Config::TextureFiltering> textureFilteringNames[] = {
    {Config::TextureFiltering::Original, "Original"},
    {Config::TextureFiltering::Nearest, "Nearest"},
    {Config::TextureFiltering::Anisotropic16x, "Anisotropic16x"},
};
constexpr EnumName<Config::RefreshRate> refreshRateNames[] = {
    {Config::RefreshRate::Original, "Original"},
    {Config::RefreshRate::Display, "Display"},
    {Config::RefreshRate::Manual, "Manual"},
};
// Automatic stands last here and in the next list, so a misspelt value reads as Standard or
// Disabled rather than as Automatic.
constexpr EnumName<Config::InternalColorFormat> internalColorFormatNames[] = {
    {Config::InternalColorFormat::Standard, "Standard"},
    {Config::InternalColorFormat::High, "High"},
    {Config::InternalColorFormat::Automatic, "Automatic"},
};
constexpr EnumName<Config::HardwareResolve> hardwareResolveNames[] = {
    {Config::HardwareResolve::Disabled, "Disabled"},
    {Config::HardwareResolve::Enabled, "Enabled"},
    {Config::HardwareResolve::Automatic, "Automatic"},
};

// Every field with its key and its JSON form, for the reader and the writer alike.
template <typename Configuration, typename Visitor>
void visitFields(Configuration& config, Visitor& visitor) {
    // The configuration is const for the writer and mutable for the reader, so each visitor needs
    // the same four methods. A new field must be added here to be stored at all, and in validate
    // if its range matters.
    visitor.enumeration("graphicsAPI", config.graphicsAPI, graphicsAPINames);
    visitor.enumeration("resolution", config.resolution, resolutionNames);
    // This enumeration is stored as its number, not as a name, so any int32 can reach the field
    // until validate clamps it.
    visitor.integer("displayBuffering", config.displayBuffering);
    visitor.enumeration("antialiasing", config.antialiasing, antialiasingNames);
    visitor.number("resolutionMultiplier", config.resolutionMultiplier);
    visitor.integer("downsampleMultiplier", config.downsampleMultiplier);
    visitor.enumeration("filtering", config.filtering, filteringNames);
    visitor.enumeration("aspectRatio", config.aspectRatio, aspectRatioNames);
    visitor.number("aspectTarget", config.aspectTarget);
    // Shares the name list of aspectRatio, so a change to that list affects both fields.
    visitor.enumeration("extAspectRatio", config.extAspectRatio, aspectRatioNames);
    visitor.number("extAspectTarget", config.extAspectTarget);
    visitor.enumeration("upscale2D", config.upscale2D, upscale2DNames);
    visitor.boolean("threePointFiltering", config.threePointFiltering);
    visitor.enumeration("textureFiltering", config.textureFiltering, textureFilteringNames);
    visitor.enumeration("refreshRate", config.refreshRate, refreshRateNames);
    visitor.integer("refreshRateTarget", config.refreshRateTarget);
    visitor.enumeration("internalColorFormat", config.internalColorFormat, internalColorFormatNames);
    visitor.enumeration("hardwareResolve", config.hardwareResolve, hardwareResolveNames);
    visitor.boolean("idleWorkActive", config.idleWorkActive);
    visitor.boolean("developerMode", config.developerMode);
}

// Raises the JSON library's own type error, so the handler in read catches it together with syntax
// errors.
[[noreturn]] void throwWrongType(const char* expected, const json& value) {
    throw json::type_error::create(302, std::string("type must be ") + expected + ", but is " + value.type_name(),
                                   &value);
}

// A JSON number as an int32: integers are clamped to int32's range, floating values too
// before they are truncated toward zero, so that no conversion is out of range.
int32_t toInt32(const json& value) {
    constexpr int32_t lowest = std::numeric_limits<int32_t>::min();
    constexpr int32_t highest = std::numeric_limits<int32_t>::max();
    // Must come before the integer test, which is true for unsigned values as well. Otherwise
    // 18446744073709551615 would be fetched as a signed -1 instead of being held at 2147483647.
    if (value.is_number_unsigned()) {
        return static_cast<int32_t>(std::min<uint64_t>(value.get<uint64_t>(), highest));
    }
    if (value.is_number_integer()) {
        return static_cast<int32_t>(std::clamp<int64_t>(value.get<int64_t>(), lowest, highest));
    }
    if (value.is_number_float()) {
        // A double holds both int32 limits exactly, so the clamped value always fits: 2.9 gives 2,
        // -2.9 gives -2 and 1e12 gives 2147483647.
        return static_cast<int32_t>(std::clamp(value.get<double>(), double(lowest), double(highest)));
    }
    throwWrongType("number", value);
}

// Reads the keys present in the "configuration" object; others keep their values.
class FieldReader {
public:
    // Keeps a reference only, so the JSON document must outlive the reader.
    explicit FieldReader(const json& object) : object_(object) {}

    template <typename Enum, size_t Count>
    void enumeration(const char* key, Enum& field, const EnumName<Enum> (&names)[Count]) {
        if (const json* value = find(key)) {
            auto match = std::find_if(std::begin(names), std::end(names), [&](const EnumName<Enum>& entry) {
                // The match is exact, including case. A value that isn't a string equals no name,
                // so a number or null here reads as the first entry instead of raising an error,
                // unlike in the other field kinds.
                return *value == entry.name;
            });
            field = match != std::end(names) ? match->value : names[0].value;
        }
    }

    // An int32 field, or an enumeration stored as its number.
    template <typename Field>
    void integer(const char* key, Field& field) {
        if (const json* value = find(key)) {
            // The cast doesn't check that an enumeration has such a value. A boolean or string
            // raises an error in toInt32.
            field = static_cast<Field>(toInt32(*value));
        }
    }

    void number(const char* key, double& field) {
        if (const json* value = find(key)) {
            // Integers are accepted too, so 2 reads as 2.0. The range is left to validate.
            if (!value->is_number()) {
                throwWrongType("number", *value);
            }
            field = value->get<double>();
        }
    }

    void boolean(const char* key, bool& field) {
        if (const json* value = find(key)) {
            // Strict: 0, 1 or "true" raise an error, and one such field makes the whole read fall
            // back to defaults.
            if (!value->is_boolean()) {
                throwWrongType("boolean", *value);
            }
            field = value->get<bool>();
        }
    }

private:
    // Null means the key is absent, in which case the callers leave the field alone. A key that is
    // present with a JSON null gives a non-null pointer and is treated as a value.
    const json* find(const char* key) const {
        auto entry = object_.find(key);
        return entry == object_.end() ? nullptr : &*entry;
    }

    const json& object_;
};

// Visitor that collects the fields into a JSON object, which write then moves into the document.
class FieldWriter {
public:
    template <typename Enum, size_t Count>
    void enumeration(const char* key, Enum field, const EnumName<Enum> (&names)[Count]) {
        auto match = std::find_if(std::begin(names), std::end(names), [&](const EnumName<Enum>& entry) {
            return entry.value == field;
        });
        // A value outside the list is written under the first name, so the file holds only names
        // that the reader knows.
        object[key] = match != std::end(names) ? match->name : names[0].name;
    }

    template <typename Field>
    void integer(const char* key, Field field) {
        object[key] = static_cast<int32_t>(field);
    }

    void number(const char* key, double field) {
        object[key] = field;
    }
    void boolean(const char* key, bool field) {
        object[key] = field;
    }

    // Starts as an empty object rather than null, the form that the reader requires.
    json object = json::object();
};

const json& requireObject(const json& value) {
    if (!value.is_object()) {
        throwWrongType("object", value);
    }
    return value;
}

UserConfiguration parseDocument(std::istream& stream) {
    // Parses the whole stream as one document: malformed text, empty input or text after the value
    // raises an error.
    json document = json::parse(stream);
    UserConfiguration config;
    auto member = requireObject(document).find("configuration");
    // A document without this member is valid and gives the defaults, but a member that isn't an
    // object raises an error.
    if (member != document.end()) {
        FieldReader reader(requireObject(*member));
        visitFields(config, reader);
    }
    return config;
}

template <typename Enum>
void clampEnum(Enum& field, int32_t lowest, int32_t highest) {
    // Goes through int32 because the field may hold a number with no enumerator: a
    // displayBuffering of 7, limited to 0 to 1, becomes 1. The limits must follow the enumeration
    // when it gains values.
    field = static_cast<Enum>(std::clamp(static_cast<int32_t>(field), lowest, highest));
}

}  // namespace

// Returns false after a JSON error with every field back at its default, so settings from before
// the call don't survive a failed read.
bool UserConfiguration::read(std::istream& stream) {
    try {
        *this = parseDocument(stream);
        // Tests only for a broken stream; reaching the end of the input is normal here.
        return !stream.bad();
    } catch (const json::exception& error) {
        std::fprintf(stderr, "JSON parsing error: %s\n", error.what());
        *this = UserConfiguration();
        return false;
    }
}

bool UserConfiguration::write(std::ostream& stream) const {
    FieldWriter writer;
    // Writes the values as they are, without validating them first.
    visitFields(*this, writer);
    json document = json::object();
    document["configuration"] = std::move(writer.object);
    // The stream's field width is the indentation; std::map keeps the keys in byte order.
    stream << std::setw(4) << document << std::endl;
    return !stream.bad();
}

// Brings each checked field into its range without reporting what changed. Numbers move to the
// nearest limit: a refreshRateTarget of 5 becomes 10 and one of 5000 becomes 1000.
void UserConfiguration::validate() {
    clampEnum(graphicsAPI, 0, 3);
    clampEnum(resolution, 0, 2);
    clampEnum(displayBuffering, 0, 1);
    clampEnum(antialiasing, 0, 3);
    clampEnum(filtering, 0, 2);
    // Out-of-range values go back to Original instead of to the nearest limit, so 7 doesn't become
    // 2 as clampEnum would make it.
    if (static_cast<int32_t>(textureFiltering) < 0 || static_cast<int32_t>(textureFiltering) > 2) {
        textureFiltering = TextureFiltering::Original;
    }
    clampEnum(aspectRatio, 0, 2);
    clampEnum(extAspectRatio, 0, 2);
    clampEnum(upscale2D, 0, 2);
    clampEnum(refreshRate, 0, 2);
    clampEnum(internalColorFormat, 0, 2);
    clampEnum(hardwareResolve, 0, 2);
    resolutionMultiplier = std::clamp(resolutionMultiplier, 0.0, 32.0);
    downsampleMultiplier = std::clamp(downsampleMultiplier, 1, 32);
    aspectTarget = std::clamp(aspectTarget, MinimumAspectTarget, 100.0);
    extAspectTarget = std::clamp(extAspectTarget, MinimumAspectTarget, 100.0);
    refreshRateTarget = std::clamp(refreshRateTarget, 10, 1000);
    // Comes after the clamp, so a number that the clamp turned into Metal is caught as well.
    // Automatic then resolves to Vulkan in resolveGraphicsAPI.
    if (graphicsAPI == GraphicsAPI::Metal) {
        graphicsAPI = GraphicsAPI::Automatic;
    }
}

// None and values without a case give 1, meaning one sample per pixel, so the result is never
// zero.
uint32_t UserConfiguration::msaaSampleCountOf(Antialiasing antialiasing) {
    switch (antialiasing) {
        case Antialiasing::MSAA2X:
            return 2;
        case Antialiasing::MSAA4X:
            return 4;
        case Antialiasing::MSAA8X:
            return 8;
        default:
            return 1;
    }
}

// Replaces only Automatic; a Metal value passes through unchanged, so validate should run first.
UserConfiguration::GraphicsAPI UserConfiguration::resolveGraphicsAPI(GraphicsAPI api) {
    return api == GraphicsAPI::Automatic ? GraphicsAPI::Vulkan : api;
}

// Automatic counts as supported, since it resolves to Vulkan.
bool UserConfiguration::isGraphicsAPISupported(GraphicsAPI api) {
    return api != GraphicsAPI::Metal;
}

}  // namespace Ulvo
