#pragma once
// The test host's report of the frames its window shows, for the windowed-frame benchmark: a
// renderer port that forwards everything to the product's and, on the first screen update
// after each second, prints the presentation rate the renderer measured (its performance HUD's
// figure) as "[test-host] presentation rate <frames per second> fps".
#include <memory>

#include "host/renderer_bridge.h"

namespace test_host {

std::unique_ptr<host::UlvoApplicationPort> reporting_presentation_rate(
    std::unique_ptr<host::UlvoApplicationPort> application);

}  // namespace test_host
