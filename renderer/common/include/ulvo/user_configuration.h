#pragma once
// The renderer's settings. UserConfiguration is persistent (ulvo.json in the renderer's data
// folder, read and written here); EmulatorConfiguration and EnhancementConfiguration start at
// their defaults on every run and are changed only by the host or the inspector.
//
// Enumerations are 32-bit signed values that may hold numbers outside their lists until
// validate() clamps them; their values and their strings in ulvo.json never change, so that
// old files keep reading the same.
#include <cstdint>
#include <iosfwd>

namespace Ulvo {

struct UserConfiguration {
    enum class GraphicsAPI : int32_t {
        D3D12 = 0,
        Vulkan = 1,
        Metal = 2,
        Automatic = 3
    };
    enum class Resolution : int32_t {
        Original = 0,
        WindowIntegerScale = 1,
        Manual = 2
    };
    // The swap chain's texture count: Double 2, Triple 3.
    enum class DisplayBuffering : int32_t {
        Double = 0,
        Triple = 1
    };
    enum class Antialiasing : int32_t {
        None = 0,
        MSAA2X = 1,
        MSAA4X = 2,
        MSAA8X = 3
    };
    enum class Filtering : int32_t {
        Nearest = 0,
        Linear = 1,
        AntiAliasedPixelScaling = 2
    };
    enum class AspectRatio : int32_t {
        Original = 0,
        Expand = 1,
        Manual = 2
    };
    enum class Upscale2D : int32_t {
        Original = 0,
        ScaledOnly = 1,
        All = 2
    };
    enum class TextureFiltering : int32_t {
        Nearest = 0,
        Original = 1,
        Anisotropic16x = 2
    };
    enum class RefreshRate : int32_t {
        Original = 0,
        Display = 1,
        Manual = 2
    };
    enum class InternalColorFormat : int32_t {
        Standard = 0,
        High = 1,
        Automatic = 2
    };
    enum class HardwareResolve : int32_t {
        Disabled = 0,
        Enabled = 1,
        Automatic = 2
    };

    // 16/9 and 0.1 in single precision, widened: the values older files hold.
    static constexpr double DefaultAspectTarget = static_cast<double>(16.0f / 9.0f);
    static constexpr double MinimumAspectTarget = static_cast<double>(0.1f);

    GraphicsAPI graphicsAPI = GraphicsAPI::Automatic;
    Resolution resolution = Resolution::WindowIntegerScale;
    DisplayBuffering displayBuffering = DisplayBuffering::Double;
    Antialiasing antialiasing = Antialiasing::None;
    double resolutionMultiplier = 2.0;  // used when resolution is Manual
    int32_t downsampleMultiplier = 1;
    Filtering filtering = Filtering::AntiAliasedPixelScaling;
    AspectRatio aspectRatio = AspectRatio::Original;
    double aspectTarget = DefaultAspectTarget;  // used when aspectRatio is Manual
    AspectRatio extAspectRatio = AspectRatio::Original;
    double extAspectTarget = DefaultAspectTarget;  // used when extAspectRatio is Manual
    Upscale2D upscale2D = Upscale2D::ScaledOnly;
    bool threePointFiltering = true;
    TextureFiltering textureFiltering = TextureFiltering::Original;  // set by the host
    RefreshRate refreshRate = RefreshRate::Original;
    int32_t refreshRateTarget = 60;  // used when refreshRate is Manual
    InternalColorFormat internalColorFormat = InternalColorFormat::Automatic;
    HardwareResolve hardwareResolve = HardwareResolve::Automatic;
    bool idleWorkActive = true;  // the workload queue's idle thread keeps the GPU busy
    bool developerMode = false;  // the inspector, the F1 to F4 keys and the window's event routing

    bool operator==(const UserConfiguration&) const = default;

    // Replaces every field from the ulvo.json document in `stream`. A missing "configuration"
    // member or key keeps the default; an enumeration string that is not in its list (or a
    // value of another JSON type) reads as the list's first entry. A document that does not
    // parse, or a number or boolean field holding another JSON type, prints
    // "JSON parsing error: <text>" to standard error, resets every field to its default and
    // returns false. Otherwise returns whether the stream is not bad. Does not validate.
    bool read(std::istream& stream);
    // Writes the ulvo.json document; true when the stream is not bad afterwards.
    bool write(std::ostream& stream) const;
    // Clamps every field to its range; Metal becomes Automatic.
    void validate();

    // The MSAA sample count of the antialiasing setting: 2, 4 or 8, else 1.
    uint32_t msaaSampleCount() const {
        return msaaSampleCountOf(antialiasing);
    }
    static uint32_t msaaSampleCountOf(Antialiasing antialiasing);

    // The API actually tried for a configured one: Automatic is Vulkan on this platform
    // (Direct3D 12 runs only over a translation layer here, without a shader compiler).
    static GraphicsAPI resolveGraphicsAPI(GraphicsAPI api);
    // False only for Metal.
    static bool isGraphicsAPISupported(GraphicsAPI api);
};

struct EmulatorConfiguration {
    bool ditherNoise = true;
    bool ditherNoiseNegative = false;
    bool framebufferRenderToRAM = true;
    bool framebufferCopyWithGPU = true;

    bool operator==(const EmulatorConfiguration&) const = default;
};

struct EnhancementConfiguration {
    enum class PresentationMode : int32_t {
        Console = 0,
        SkipBuffering = 1,
        PresentEarly = 2
    };

    bool reinterpretationFixULS = true;
    PresentationMode presentationMode = PresentationMode::SkipBuffering;
    bool removeBlackBorders = true;
    bool fixRectLR = true;
    bool forceBranch = false;
    bool fixBilerpMismatch = true;
    bool framebufferFastPath = true;
    bool scaleLOD = false;

    bool operator==(const EnhancementConfiguration&) const = default;
};

}  // namespace Ulvo
