#include "ulvo/presentation_rate.h"

#include <algorithm>
#include <limits>

namespace Ulvo {

std::optional<uint32_t> PresentationRateMeter::recordPresent(platform::TimePoint now) {
    if (!started_) {
        started_ = true;
        start_ = now;
        frames_ = 0;
        return std::nullopt;
    }
    frames_ += 1;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_);
    if (elapsed < interval) {
        return std::nullopt;
    }
    // Thousandths of frames per second: frames × 1000 × 10^9 / nanoseconds, in 128 bits so a
    // long interval of many frames cannot overflow.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(frames_) * 1'000'000'000'000ull;
    const unsigned __int128 rate = scaled / static_cast<uint64_t>(elapsed.count());
    start_ = now;
    frames_ = 0;
    return static_cast<uint32_t>(std::min<unsigned __int128>(rate, std::numeric_limits<uint32_t>::max()));
}

}  // namespace Ulvo
