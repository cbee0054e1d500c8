#pragma once
// A scripted controller for the test host's headless runs, which read no pads: a small text
// file of steps, each a condition and what controller 1 does once it holds.
//
//   # a comment; blank lines are skipped
//   page 4 press START      when the front end shows page 4, press Start
//   frames 30 press A B     30 game frames after the previous step, press A and B together
//   frames 10 stick 0 100 60   10 game frames later, push the stick fully forward (x and y
//                              in percent of a full push, -100 to 100) and hold it 60 frames
//   frames 600 end          600 game frames later, end the run (status 0)
//
// Conditions are read in the game's own counters (the front end's current page and the frame
// counter every frame end advances), never in wall time, so a loaded machine does not move
// where a press lands. A press holds its buttons for two game frames and releases them for two
// more before the next step starts waiting, so the game sees each press as newly pressed; a
// stick step holds the stick its own number of frames and centres it for two.
// Buttons: A B Z START L R DUP DDOWN DLEFT DRIGHT CUP CDOWN CLEFT CRIGHT.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_host {

struct ScriptStep {
    enum class Wait {
        page,
        frames
    };
    Wait wait = Wait::frames;
    uint32_t value = 0;    // the page number, or the frames after the previous step
    bool end = false;      // ends the run instead of pressing
    uint16_t buttons = 0;  // the console's controller word
    float stick_x = 0.0f;  // -1 (left) to 1 (right)
    float stick_y = 0.0f;  // -1 (back) to 1 (forward)
    uint32_t hold_frames = 2;
    int line = 0;  // in the script, for messages
};

// The steps of `text`; nullopt on a line that is not a step, with `error` naming the line.
std::optional<std::vector<ScriptStep>> parse_controller_script(std::string_view text, std::string& error);

// What the scripted controller gives each time the game reads controller 1.
struct ScriptReading {
    uint16_t buttons = 0;
    float stick_x = 0.0f;
    float stick_y = 0.0f;
    bool end = false;           // the run ends now
    bool step_started = false;  // a step's condition held at this reading
};

class ScriptedController {
public:
    explicit ScriptedController(std::vector<ScriptStep> steps) : steps_(std::move(steps)) {}

    // The reading for the game's state now: its frame counter and the front end's page.
    ScriptReading read(uint32_t frame, uint32_t page);

    std::size_t step_count() const {
        return steps_.size();
    }
    std::size_t current_step() const {
        return next_;
    }  // steps before it are done

private:
    enum class Phase {
        waiting,
        holding,
        releasing
    };
    static constexpr uint32_t release_frames = 2;

    bool condition_holds(const ScriptStep& step, uint32_t frame, uint32_t page);

    std::vector<ScriptStep> steps_;
    std::size_t next_ = 0;
    Phase phase_ = Phase::waiting;
    bool waiting_started_ = false;
    uint32_t phase_start_frame_ = 0;
};

}  // namespace test_host
