// The renderer's settings: defaults, the ulvo.json document read and written through streams,
// the ranges of validate, and the API and sample-count helpers.
#include "ulvo/user_configuration.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace user_configuration_test {

namespace {

using Ulvo::UserConfiguration;
using Config = UserConfiguration;

// Reads `text` into a configuration that starts from `start`; returns read's result and
// what it printed on standard error.
struct ReadOutcome {
    bool result = false;
    Config config;
    // Everything printed during the read, including the closing newline that the error tests look
    // for.
    std::string err;
};

// The configuration is taken by value, so the caller's copy stays as it was. Passing one with
// changed fields shows whether read resets what the document leaves out.
ReadOutcome readText(const std::string& text, Config start = Config()) {
    std::istringstream stream(text);
    ReadOutcome outcome;
    outcome.config = start;
    ::testing::internal::CaptureStderr();
    // The read has to stay between the start and the end of the capture: googletest allows one
    // stderr capture at a time, and text printed outside it would be missing from err.
    outcome.result = outcome.config.read(stream);
    outcome.err = ::testing::internal::GetCapturedStderr();
    return outcome;
}

// The argument is raw JSON, one or more comma-separated members without the braces, and is not
// escaped or checked, so broken members can be passed on purpose.
std::string configurationWith(const std::string& members) {
    return "{\"configuration\": {" + members + "}}";
}

// EXPECT is used because the ASSERT macros return without a value and cannot be used in a function
// that returns a string.
std::string writtenText(const Config& config) {
    std::ostringstream stream;
    EXPECT_TRUE(config.write(stream));
    return stream.str();
}

// A configuration with every field away from its default.
Config everyFieldChanged() {
    // A new setting must be given a non-default value here too, or the reset and round-trip tests
    // cannot notice that it is skipped. Each value must also lie inside validate's range, because
    // one test expects validate to leave this configuration unchanged.
    Config config;
    // Metal would not do here, since validate replaces it with Automatic.
    config.graphicsAPI = Config::GraphicsAPI::Vulkan;
    config.resolution = Config::Resolution::Manual;
    config.displayBuffering = Config::DisplayBuffering::Triple;
    config.antialiasing = Config::Antialiasing::MSAA4X;
    config.resolutionMultiplier = 3.25;
    config.downsampleMultiplier = 4;
    config.filtering = Config::Filtering::Linear;
    config.aspectRatio = Config::AspectRatio::Manual;
    // This value needs all 17 significant digits, so a writer that rounds to fewer would fail the
    // round trip.
    config.aspectTarget = 2.3333333333333335;
    config.extAspectRatio = Config::AspectRatio::Expand;
    config.extAspectTarget = 0.5;
    config.upscale2D = Config::Upscale2D::All;
    config.threePointFiltering = false;
    config.textureFiltering = Config::TextureFiltering::Anisotropic16x;
    config.refreshRate = Config::RefreshRate::Manual;
    config.refreshRateTarget = 144;
    config.internalColorFormat = Config::InternalColorFormat::High;
    config.hardwareResolve = Config::HardwareResolve::Disabled;
    config.idleWorkActive = false;
    config.developerMode = true;
    return config;
}

TEST(UserConfigurationDefaults, AreTheDocumentedValuesWithSinglePrecisionAspects) {
    Config config;
    EXPECT_EQ(config.graphicsAPI, Config::GraphicsAPI::Automatic);
    EXPECT_EQ(config.resolution, Config::Resolution::WindowIntegerScale);
    EXPECT_EQ(config.displayBuffering, Config::DisplayBuffering::Double);
    EXPECT_EQ(config.antialiasing, Config::Antialiasing::None);
    EXPECT_EQ(config.resolutionMultiplier, 2.0);
    EXPECT_EQ(config.downsampleMultiplier, 1);
    EXPECT_EQ(config.filtering, Config::Filtering::AntiAliasedPixelScaling);
    EXPECT_EQ(config.aspectRatio, Config::AspectRatio::Original);
    // This is 16/9 rounded to single precision and widened to double. A default computed in double
    // would be 1.7777777777777777 and fail this exact comparison.
    EXPECT_EQ(config.aspectTarget, 1.7777777910232544);
    EXPECT_EQ(config.extAspectRatio, Config::AspectRatio::Original);
    EXPECT_EQ(config.extAspectTarget, 1.7777777910232544);
    EXPECT_EQ(config.upscale2D, Config::Upscale2D::ScaledOnly);
    EXPECT_TRUE(config.threePointFiltering);
    EXPECT_EQ(config.textureFiltering, Config::TextureFiltering::Original);
    EXPECT_EQ(config.refreshRate, Config::RefreshRate::Original);
    EXPECT_EQ(config.refreshRateTarget, 60);
    EXPECT_EQ(config.internalColorFormat, Config::InternalColorFormat::Automatic);
    EXPECT_EQ(config.hardwareResolve, Config::HardwareResolve::Automatic);
    EXPECT_TRUE(config.idleWorkActive);
    EXPECT_FALSE(config.developerMode);

    // These two structures are checked for their defaults only; the document written below has no
    // keys for them.
    Ulvo::EmulatorConfiguration emulator;
    EXPECT_TRUE(emulator.ditherNoise);
    EXPECT_FALSE(emulator.ditherNoiseNegative);
    EXPECT_TRUE(emulator.framebufferRenderToRAM);
    EXPECT_TRUE(emulator.framebufferCopyWithGPU);

    Ulvo::EnhancementConfiguration enhancement;
    EXPECT_TRUE(enhancement.reinterpretationFixULS);
    EXPECT_EQ(enhancement.presentationMode, Ulvo::EnhancementConfiguration::PresentationMode::SkipBuffering);
    EXPECT_TRUE(enhancement.removeBlackBorders);
    EXPECT_TRUE(enhancement.fixRectLR);
    EXPECT_FALSE(enhancement.forceBranch);
    EXPECT_TRUE(enhancement.fixBilerpMismatch);
    EXPECT_TRUE(enhancement.framebufferFastPath);
    EXPECT_FALSE(enhancement.scaleLOD);
}

// Enumerations are read by name, except displayBuffering, which is read as a number. An unknown
// name is not an error: the read still returns true and prints nothing.
TEST(UserConfigurationRead, ValuesAreConvertedAsTheirFieldsExpect) {
    struct Case {
        const char* members;
        // A predicate lets cases on fields of different types share one table.
        std::function<bool(const Config&)> holds;
    };
    const Case cases[] = {
        {R"("graphicsAPI": "Metal")",
         [](const Config& c) {
             return c.graphicsAPI == Config::GraphicsAPI::Metal;
         }},
        {R"("graphicsAPI": "Vulkan")",
         [](const Config& c) {
             return c.graphicsAPI == Config::GraphicsAPI::Vulkan;
         }},
        // Strings not in the list, and values of other types, read as the list's first entry.
        {R"("graphicsAPI": "OpenGL")",
         [](const Config& c) {
             return c.graphicsAPI == Config::GraphicsAPI::D3D12;
         }},
        {R"("graphicsAPI": 1)",
         [](const Config& c) {
             // A number is not taken as an enumerator's index, so 1 gives the first entry and not
             // the second.
             return c.graphicsAPI == Config::GraphicsAPI::D3D12;
         }},
        {R"("graphicsAPI": "vulkan")",
         [](const Config& c) {
             // Names are matched with their case, so lower-case "vulkan" counts as unknown.
             return c.graphicsAPI == Config::GraphicsAPI::D3D12;
         }},
        {R"("antialiasing": "MSAA16X")",
         [](const Config& c) {
             return c.antialiasing == Config::Antialiasing::None;
         }},
        {R"("textureFiltering": 0)",
         [](const Config& c) {
             return c.textureFiltering == Config::TextureFiltering::Original;
         }},
        {R"("textureFiltering": "Nearest")",
         [](const Config& c) {
             // Together with the case before it, this pins Original as the enumerator with value
             // 0.
             return static_cast<int32_t>(c.textureFiltering) == 0;
         }},
        {R"("resolution": null)",
         [](const Config& c) {
             return c.resolution == Config::Resolution::Original;
         }},
        {R"("extAspectRatio": "Manual")",
         [](const Config& c) {
             return c.extAspectRatio == Config::AspectRatio::Manual;
         }},
        {R"("displayBuffering": 1)",
         [](const Config& c) {
             // The number is the enumerator's value: 1 is Triple, which leaves 0 for Double, as
             // the default document below shows.
             return c.displayBuffering == Config::DisplayBuffering::Triple;
         }},
        // An integer for a floating field, a floating value for an integer field (toward zero).
        {R"("resolutionMultiplier": 3)",
         [](const Config& c) {
             return c.resolutionMultiplier == 3.0;
         }},
        {R"("downsampleMultiplier": 2.9)",
         [](const Config& c) {
             return c.downsampleMultiplier == 2;
         }},
        {R"("refreshRateTarget": -7.9)",
         [](const Config& c) {
             // Truncation toward zero gives -7, where rounding down would give -8. The value is
             // outside the allowed rates, but read keeps it, since ranges are left to validate.
             return c.refreshRateTarget == -7;
         }},
        // Values no int32 holds are clamped to int32's range before they are converted.
        {R"("downsampleMultiplier": 1e300)",
         [](const Config& c) {
             // The clamp has to come before the conversion, because in C++ converting a double
             // that does not fit in an int32 is undefined behaviour.
             return c.downsampleMultiplier == std::numeric_limits<int32_t>::max();
         }},
        {R"("refreshRateTarget": -1e300)",
         [](const Config& c) {
             return c.refreshRateTarget == std::numeric_limits<int32_t>::min();
         }},
        {R"("downsampleMultiplier": 18446744073709551615)",
         [](const Config& c) {
             // This is 2^64 - 1, the largest unsigned 64-bit integer. Taken as a signed number it
             // would become -1 and end at the wrong limit.
             return c.downsampleMultiplier == std::numeric_limits<int32_t>::max();
         }},
        {R"("refreshRateTarget": 4294967356)",
         [](const Config& c) {
             // This is 2^32 + 60. Keeping only the low 32 bits would leave 60, which looks like an
             // ordinary refresh rate, so the case tells clamping from truncation.
             return c.refreshRateTarget == std::numeric_limits<int32_t>::max();
         }},
        {R"("displayBuffering": -9223372036854775808)",
         [](const Config& c) {
             // The lowest signed 64-bit integer goes to the lowest int32, and the enumeration
             // holds that unlisted value until validate brings it into range.
             return static_cast<int32_t>(c.displayBuffering) == std::numeric_limits<int32_t>::min();
         }},
        {R"("developerMode": true, "idleWorkActive": false)",
         [](const Config& c) {
             return c.developerMode && !c.idleWorkActive;
         }},
        // Keys that are not fields are ignored.
        {R"("unknownKey": [1, 2, 3])",
         [](const Config& c) {
             // The value of an unknown key may have any shape, here an array, without disturbing
             // the fields.
             return c == Config();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        ReadOutcome outcome = readText(configurationWith(c.members));
        EXPECT_TRUE(outcome.result);
        // An empty stderr shows that fallbacks and clamped numbers are silent; only a failed read
        // reports something.
        EXPECT_EQ(outcome.err, "");
        EXPECT_TRUE(c.holds(outcome.config));
    }
}

// An empty object, an object with unrelated keys and an empty configuration member are all
// successful reads, unlike empty text, which is a parse error.
TEST(UserConfigurationRead, MissingKeysAndAMissingConfigurationMemberGiveDefaults) {
    // Reading starts from the defaults, not from what the configuration held before.
    for (const char* text : {"{}", R"({"other": 1})", R"({"configuration": {}})"}) {
        SCOPED_TRACE(text);
        // Starting from changed fields is what gives the test its force: from a default
        // configuration, a read that did nothing would pass as well.
        ReadOutcome outcome = readText(text, everyFieldChanged());
        EXPECT_TRUE(outcome.result);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.config, Config());
    }
    // 75 differs from both the default 60 and the 144 held before, so the result can only come
    // from the document, while the other fields must be back at their defaults.
    ReadOutcome partial = readText(configurationWith(R"("refreshRateTarget": 75)"), everyFieldChanged());
    Config expected;
    expected.refreshRateTarget = 75;
    EXPECT_EQ(partial.config, expected);
}

// Numeric and boolean fields are strict, so a value of another type fails the whole read, whereas
// enumerations read by name fall back quietly. The cases also cover a wrong type for the document
// or its configuration member, and text that does not parse. 1e400 is refused while parsing
// because no double holds it, unlike 1e300 above, which parses and is then clamped.
TEST(UserConfigurationRead, BadDocumentsAndWrongTypesReportAndRestoreTheDefaults) {
    struct Case {
        std::string text;
        const char* errorText;  // part of the reported error
    };
    const Case cases[] = {
        {configurationWith(R"("displayBuffering": "Triple")"), "type must be number, but is string"},
        {configurationWith(R"("downsampleMultiplier": true)"), "type must be number, but is boolean"},
        {configurationWith(R"("resolutionMultiplier": "2.0")"), "type must be number, but is string"},
        {configurationWith(R"("aspectTarget": null)"), "type must be number, but is null"},
        {configurationWith(R"("developerMode": 1)"), "type must be boolean, but is number"},
        {configurationWith(R"("threePointFiltering": "true")"), "type must be boolean, but is string"},
        {R"({"configuration": 5})", "type must be object, but is number"},
        {R"({"configuration": []})", "type must be object, but is array"},
        {"[]", "type must be object, but is array"},
        {"null", "type must be object, but is null"},
        {"", "parse error"},
        {"{", "parse error"},
        {R"({"configuration": {}} trailing)", "parse error"},
        {R"({"configuration": {"resolutionMultiplier": 1e400}})", "number overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ReadOutcome outcome = readText(c.text, everyFieldChanged());
        EXPECT_FALSE(outcome.result);
        // A failure part-way must leave neither the old values nor the fields already read, so the
        // whole record is compared with the defaults.
        EXPECT_EQ(outcome.config, Config());
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // message begins with the prefix.
        EXPECT_EQ(outcome.err.rfind("JSON parsing error: ", 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(c.errorText), std::string::npos) << outcome.err;
        // The first newline must also be the last character, which allows exactly one line. Empty
        // output would satisfy this comparison too, as both sides become npos, but the prefix
        // check above rules it out.
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line";
    }
}

// Each case puts one value out of range into a default configuration, calls validate and tests the
// result. Numbers and most enumerations move to the nearest limit; the exceptions are Metal and
// textureFiltering.
TEST(UserConfigurationValidate, ClampsEveryFieldToItsRange) {
    struct Case {
        const char* name;
        // Applied to a fresh default configuration before validate runs; holds is asked
        // afterwards.
        std::function<void(Config&)> set;
        std::function<bool(const Config&)> holds;
    };
    // The fields have different enumeration types, so they are brought to one integer type before
    // being put in a single list.
    auto asInt = [](auto value) {
        return static_cast<int32_t>(value);
    };
    const Case cases[] = {
        {"resolutionMultiplier 50",
         [](Config& c) {
             c.resolutionMultiplier = 50;
         },
         [](const Config& c) {
             return c.resolutionMultiplier == 32.0;
         }},
        {"resolutionMultiplier -1",
         [](Config& c) {
             c.resolutionMultiplier = -1;
         },
         [](const Config& c) {
             // The lower limit is 0 itself, unlike downsampleMultiplier, which cannot go below 1.
             return c.resolutionMultiplier == 0.0;
         }},
        {"downsampleMultiplier 0",
         [](Config& c) {
             c.downsampleMultiplier = 0;
         },
         [](const Config& c) {
             return c.downsampleMultiplier == 1;
         }},
        {"downsampleMultiplier 33",
         [](Config& c) {
             c.downsampleMultiplier = 33;
         },
         [](const Config& c) {
             return c.downsampleMultiplier == 32;
         }},
        {"refreshRateTarget 5",
         [](Config& c) {
             c.refreshRateTarget = 5;
         },
         [](const Config& c) {
             return c.refreshRateTarget == 10;
         }},
        {"refreshRateTarget 5000",
         [](Config& c) {
             c.refreshRateTarget = 5000;
         },
         [](const Config& c) {
             return c.refreshRateTarget == 1000;
         }},
        {"aspectTarget 0.05",
         [](Config& c) {
             c.aspectTarget = 0.05;
         },
         [](const Config& c) {
             // The lower bound is 0.1 in single precision widened to double, slightly above the
             // double 0.1. An exact comparison with 0.1 would fail here.
             return c.aspectTarget == 0.10000000149011612;
         }},
        {"aspectTarget 0.1 is below the single-precision bound",
         [](Config& c) {
             c.aspectTarget = 0.1;
         },
         [](const Config& c) {
             // The double 0.1 is about 1.5e-9 below the bound, so even this value is raised.
             return c.aspectTarget == 0.10000000149011612;
         }},
        {"extAspectTarget 250",
         [](Config& c) {
             c.extAspectTarget = 250;
         },
         [](const Config& c) {
             return c.extAspectTarget == 100.0;
         }},
        {"graphicsAPI Metal",
         [](Config& c) {
             c.graphicsAPI = Config::GraphicsAPI::Metal;
         },
         [](const Config& c) {
             // Metal is a listed value, so clamping alone would keep it. It is replaced because
             // isGraphicsAPISupported refuses it, as the helpers test at the end shows.
             return c.graphicsAPI == Config::GraphicsAPI::Automatic;
         }},
        {"graphicsAPI 9",
         [](Config& c) {
             c.graphicsAPI = Config::GraphicsAPI(9);
         },
         [](const Config& c) {
             // Automatic is the highest enumerator, so this is the upper limit of the clamp and
             // not a special fallback.
             return c.graphicsAPI == Config::GraphicsAPI::Automatic;
         }},
        {"graphicsAPI -1",
         [](Config& c) {
             c.graphicsAPI = Config::GraphicsAPI(-1);
         },
         [](const Config& c) {
             // Below the range the result is the first entry, D3D12, and not Automatic.
             return c.graphicsAPI == Config::GraphicsAPI::D3D12;
         }},
        {"displayBuffering 7",
         [](Config& c) {
             c.displayBuffering = Config::DisplayBuffering(7);
         },
         [](const Config& c) {
             return c.displayBuffering == Config::DisplayBuffering::Triple;
         }},
        {"displayBuffering -3",
         [](Config& c) {
             c.displayBuffering = Config::DisplayBuffering(-3);
         },
         [](const Config& c) {
             return c.displayBuffering == Config::DisplayBuffering::Double;
         }},
        {"antialiasing 4",
         [](Config& c) {
             c.antialiasing = Config::Antialiasing(4);
         },
         [](const Config& c) {
             // Four is one past the last entry, MSAA8X, whose value is 3.
             return c.antialiasing == Config::Antialiasing::MSAA8X;
         }},
        // textureFiltering alone falls back to Original instead of being clamped.
        {"textureFiltering 3",
         [](Config& c) {
             c.textureFiltering = Config::TextureFiltering(3);
         },
         [](const Config& c) {
             // Clamping 3 would give the last entry, so getting Original proves the fallback.
             return c.textureFiltering == Config::TextureFiltering::Original;
         }},
        {"textureFiltering -1",
         [](Config& c) {
             c.textureFiltering = Config::TextureFiltering(-1);
         },
         [](const Config& c) {
             return c.textureFiltering == Config::TextureFiltering::Original;
         }},
        {"the 0..2 enumerations above",
         [](Config& c) {
             // Three is the first value above these enumerations' range, so a limit set one too
             // high in validate would let it through.
             c.resolution = Config::Resolution(3);
             c.filtering = Config::Filtering(3);
             c.aspectRatio = Config::AspectRatio(3);
             c.extAspectRatio = Config::AspectRatio(3);
             c.upscale2D = Config::Upscale2D(3);
             c.refreshRate = Config::RefreshRate(3);
             c.internalColorFormat = Config::InternalColorFormat(3);
             c.hardwareResolve = Config::HardwareResolve(3);
         },
         [&](const Config& c) {
             // A single field that is not at the limit fails the case; the trace names the case
             // but not the field.
             for (int32_t value :
                  {asInt(c.resolution), asInt(c.filtering), asInt(c.aspectRatio), asInt(c.extAspectRatio),
                   asInt(c.upscale2D), asInt(c.refreshRate), asInt(c.internalColorFormat), asInt(c.hardwareResolve)}) {
                 if (value != 2) {
                     return false;
                 }
             }
             return true;
         }},
        {"the 0..2 enumerations below",
         [](Config& c) {
             // Negative values need their own check, because they pass a test of the upper limit
             // alone.
             c.resolution = Config::Resolution(-5);
             c.filtering = Config::Filtering(-5);
             c.aspectRatio = Config::AspectRatio(-5);
             c.extAspectRatio = Config::AspectRatio(-5);
             c.upscale2D = Config::Upscale2D(-5);
             c.refreshRate = Config::RefreshRate(-5);
             c.internalColorFormat = Config::InternalColorFormat(-5);
             c.hardwareResolve = Config::HardwareResolve(-5);
         },
         [&](const Config& c) {
             for (int32_t value :
                  {asInt(c.resolution), asInt(c.filtering), asInt(c.aspectRatio), asInt(c.extAspectRatio),
                   asInt(c.upscale2D), asInt(c.refreshRate), asInt(c.internalColorFormat), asInt(c.hardwareResolve)}) {
                 if (value != 0) {
                     return false;
                 }
             }
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new configuration for each case keeps one case's changes from reaching the next.
        Config config;
        c.set(config);
        config.validate();
        EXPECT_TRUE(c.holds(config));
    }

    // Values already in range must come through unchanged, which catches a validate that resets a
    // field instead of clamping it.
    Config inRange = everyFieldChanged();
    inRange.validate();
    EXPECT_EQ(inRange, everyFieldChanged());
}

// Reading and validating are separate steps: read keeps Metal and the out-of-range numbers, and
// only the call to validate puts them right.
TEST(UserConfigurationRead, ReadThenValidateGivesTheDocumentedResults) {
    ReadOutcome metal = readText(configurationWith(R"("graphicsAPI": "Metal")"));
    metal.config.validate();
    EXPECT_EQ(metal.config.graphicsAPI, Config::GraphicsAPI::Automatic);

    // The two 1e300 values are limited twice: read brings them to 2147483647, the largest int32,
    // and validate then lowers them to 32 and 1000.
    ReadOutcome huge = readText(configurationWith(R"("downsampleMultiplier": 1e300, "refreshRateTarget": 1e300,
                                                     "resolutionMultiplier": 50, "aspectTarget": 0.05)"));
    huge.config.validate();
    EXPECT_EQ(huge.config.downsampleMultiplier, 32);
    EXPECT_EQ(huge.config.refreshRateTarget, 1000);
    EXPECT_EQ(huge.config.resolutionMultiplier, 32.0);
    EXPECT_EQ(huge.config.aspectTarget, 0.10000000149011612);
}

TEST(UserConfigurationWrite, TheDefaultDocumentIsSortedIndentedAndEndsWithOneNewline) {
    // The whole text is compared, so a change of key order, indentation or number format fails
    // here. Floating fields keep a decimal point, as in 2.0, integer fields have none, and
    // displayBuffering is the only enumeration written as a number.
    EXPECT_EQ(writtenText(Config()),
              "{\n"
              "    \"configuration\": {\n"
              "        \"antialiasing\": \"None\",\n"
              "        \"aspectRatio\": \"Original\",\n"
              "        \"aspectTarget\": 1.7777777910232544,\n"
              "        \"developerMode\": false,\n"
              "        \"displayBuffering\": 0,\n"
              "        \"downsampleMultiplier\": 1,\n"
              "        \"extAspectRatio\": \"Original\",\n"
              "        \"extAspectTarget\": 1.7777777910232544,\n"
              "        \"filtering\": \"AntiAliasedPixelScaling\",\n"
              "        \"graphicsAPI\": \"Automatic\",\n"
              "        \"hardwareResolve\": \"Automatic\",\n"
              "        \"idleWorkActive\": true,\n"
              "        \"internalColorFormat\": \"Automatic\",\n"
              "        \"refreshRate\": \"Original\",\n"
              "        \"refreshRateTarget\": 60,\n"
              "        \"resolution\": \"WindowIntegerScale\",\n"
              "        \"resolutionMultiplier\": 2.0,\n"
              "        \"textureFiltering\": \"Original\",\n"
              "        \"threePointFiltering\": true,\n"
              "        \"upscale2D\": \"ScaledOnly\"\n"
              "    }\n"
              "}\n");
}

// The default record alone would prove little, because readText starts from defaults. The changed
// record shows that each field is both written and read back, with its doubles equal to the last
// bit.
TEST(UserConfigurationWrite, WritingThenReadingGivesTheSameRecord) {
    for (const Config& original : {Config(), everyFieldChanged()}) {
        std::string text = writtenText(original);
        ReadOutcome outcome = readText(text);
        EXPECT_TRUE(outcome.result);
        EXPECT_EQ(outcome.config, original) << text;
    }
}

// Named enumerations outside their list have no name to write, so the first entry's name is used,
// the same fallback as in reading. displayBuffering is written as its plain number, so 5 stays 5.
// Nothing is validated on the way out.
TEST(UserConfigurationWrite, ValuesOutsideTheListsAreWrittenAsTheFirstEntry) {
    Config config;
    config.graphicsAPI = Config::GraphicsAPI(7);
    config.textureFiltering = Config::TextureFiltering(-4);
    config.displayBuffering = Config::DisplayBuffering(5);
    std::string text = writtenText(config);
    EXPECT_NE(text.find("\"graphicsAPI\": \"D3D12\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"textureFiltering\": \"Original\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"displayBuffering\": 5"), std::string::npos) << text;
}

TEST(UserConfigurationWrite, ABadStreamIsReported) {
    std::ostringstream stream;
    // With badbit set beforehand, every insertion into the stream fails, which stands for a file
    // that cannot be written.
    stream.setstate(std::ios::badbit);
    EXPECT_FALSE(Config().write(stream));
}

TEST(UserConfigurationHelpers, SampleCountsAndGraphicsAPIs) {
    // An unlisted value such as 9 counts as one sample, the same as None, so the result is never
    // zero.
    const std::pair<Config::Antialiasing, uint32_t> counts[] = {
        {Config::Antialiasing::None, 1},   {Config::Antialiasing::MSAA2X, 2}, {Config::Antialiasing::MSAA4X, 4},
        {Config::Antialiasing::MSAA8X, 8}, {Config::Antialiasing(9), 1},
    };
    for (auto [antialiasing, count] : counts) {
        EXPECT_EQ(Config::msaaSampleCountOf(antialiasing), count);
        Config config;
        config.antialiasing = antialiasing;
        // The member must agree with the static helper for the same setting.
        EXPECT_EQ(config.msaaSampleCount(), count);
    }

    using API = Config::GraphicsAPI;
    // Only Automatic is translated. An explicit choice comes back as it is, even the unsupported
    // Metal, so replacing that one is left to validate.
    EXPECT_EQ(Config::resolveGraphicsAPI(API::Automatic), API::Vulkan);
    for (API api : {API::D3D12, API::Vulkan, API::Metal}) {
        EXPECT_EQ(Config::resolveGraphicsAPI(api), api);
    }
    EXPECT_TRUE(Config::isGraphicsAPISupported(API::D3D12));
    EXPECT_TRUE(Config::isGraphicsAPISupported(API::Vulkan));
    // Automatic counts as supported, which lets validate keep it as the default and use it in
    // place of Metal.
    EXPECT_TRUE(Config::isGraphicsAPISupported(API::Automatic));
    EXPECT_FALSE(Config::isGraphicsAPISupported(API::Metal));
}

}  // namespace

}  // namespace user_configuration_test
