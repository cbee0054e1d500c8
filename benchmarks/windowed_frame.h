#pragma once
#include <string>

namespace korvel_bench {

// The frames per second a window shows on the X display in DISPLAY, on the machine's Vulkan
// driver (lavapipe: on the CPU): the test host running its scene in its 1280 x 720 window,
// beside a window of the same size that only clears and presents (this program's
// --clear-and-present run), each in a child of its own, one after the other. The floor runs
// twice: paced as the test host is, which is handed one screen update per VI tick and so never
// shows more frames a second than the VI Thread ticks, and unpaced. Each figure is the median
// of ten one-second rates its renderer measured once running (the test host's after its eighth
// display list, whose first full sync waited for the raster pipelines). Beside the frame times,
// the processor time each child spent per frame over the same seconds (all its threads, the
// software driver's among them; not the X server's): on a loaded machine the frame times follow
// the share of the cores each child is given, the processor time far less.
void measure_windowed_frames(const std::string& test_host, const std::string& cartridge);

// The floor's run: a 1280 x 720 window whose frames are cleared and presented the way the
// renderer's present thread draws one (a worker of its own, the same swap chain, vertical
// sync, a fence wait before each present), printing the rate every second; ends after
// `seconds`. `paced`: each frame first waits for the next VI tick. Returns the exit status.
int run_clear_and_present(int seconds, bool paced);

}  // namespace korvel_bench
