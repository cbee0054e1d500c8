// Fuzz target for the reader of ulvo.json (libFuzzer entry point): any bytes must read
// without a crash, undefined behaviour or an exception, and a document that reads, once
// validated, must stay in range and survive a write and a second read unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz_entry.h"
#include "ulvo/user_configuration.h"

namespace {

bool inRange(const Ulvo::UserConfiguration& config) {
    return config.resolutionMultiplier >= 0.0 && config.resolutionMultiplier <= 32.0 &&
           config.downsampleMultiplier >= 1 && config.downsampleMultiplier <= 32 && config.refreshRateTarget >= 10 &&
           config.refreshRateTarget <= 1000 && config.aspectTarget <= 100.0 && config.extAspectTarget <= 100.0 &&
           config.graphicsAPI != Ulvo::UserConfiguration::GraphicsAPI::Metal;
}

}  // namespace

KORVEL_FUZZ_TARGET(fuzz_user_configuration) {
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    Ulvo::UserConfiguration config;
    if (!config.read(input)) {
        if (!(config == Ulvo::UserConfiguration())) {
            std::abort();  // a failed read must leave the defaults
        }
        return 0;
    }
    config.validate();
    if (!inRange(config)) {
        std::abort();
    }
    std::ostringstream written;
    if (!config.write(written)) {
        std::abort();
    }
    std::istringstream again(written.str());
    Ulvo::UserConfiguration reread;
    if (!reread.read(again) || !(reread == config)) {
        std::abort();
    }
    return 0;
}
