/*
 * Turns a script's text into a list of ScriptStep values and plays that list back as controller
 * readings. Parsing goes line by line: a comment is cut off, the rest is split into words, and the
 * words fill one step; the first bad line ends the parse. Playback is a state machine that takes
 * each step through waiting, holding and releasing, and only then moves to the next. Its timing
 * rests on differences between frame numbers, not on how often read is called, so the caller must
 * pass a counter that moves forward.
 */
#include "controller_script.h"

#include <array>
#include <charconv>
#include <utility>

namespace test_host {
namespace {

struct ButtonName {
    std::string_view name;
    uint16_t bit;
};

// Each name has a bit of its own, so the buttons of one step can be combined with OR. Lookup
// compares exactly, which makes the names case-sensitive.
constexpr std::array<ButtonName, 14> button_names{{{"A", 0x8000},
                                                   {"B", 0x4000},
                                                   {"Z", 0x2000},
                                                   {"START", 0x1000},
                                                   {"DUP", 0x0800},
                                                   {"DDOWN", 0x0400},
                                                   {"DLEFT", 0x0200},
                                                   {"DRIGHT", 0x0100},
                                                   {"L", 0x0020},
                                                   {"R", 0x0010},
                                                   {"CUP", 0x0008},
                                                   {"CDOWN", 0x0004},
                                                   {"CLEFT", 0x0002},
                                                   {"CRIGHT", 0x0001}}};

// The words are views into the caller's text and copy nothing, so they are valid only while that
// text lives. Counting \r as a blank lets lines with Windows endings parse like the others.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t start = line.find_first_not_of(" \t\r", at);
        if (start == std::string_view::npos) {
            break;
        }
        std::size_t stop = line.find_first_of(" \t\r", start);
        if (stop == std::string_view::npos) {
            stop = line.size();
        }
        words.push_back(line.substr(start, stop - start));
        at = stop;
    }
    return words;
}

// Takes decimal digits only: from_chars accepts no leading blank or plus sign, and no minus sign
// for an unsigned type. A value above 4294967295 comes back as an error.
std::optional<uint32_t> number_of(std::string_view word) {
    uint32_t value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // from_chars stops at the first character it can't use and still reports success, so "12ab"
    // would pass as 12 without the check on end.
    if (error != std::errc{} || end != word.data() + word.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<int32_t> signed_number_of(std::string_view word) {
    int32_t value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc{} || end != word.data() + word.size()) {
        return std::nullopt;
    }
    return value;
}

// "<x> <y> <frames>" of a stick step: the push in percent on each axis and how long it is held.
std::string read_stick(const std::vector<std::string_view>& words, ScriptStep& step) {
    if (words.size() != 6) {
        return "expected '<page|frames> <number> stick <x> <y> <frames>'";
    }
    // Pointers to the two fields let one loop read both axes: words[3] goes to stick_x and
    // words[4] to stick_y. An input of -50 is stored as -0.5.
    float* axes[] = {&step.stick_x, &step.stick_y};
    for (std::size_t axis = 0; axis < 2; ++axis) {
        std::optional<int32_t> percent = signed_number_of(words[3 + axis]);
        if (!percent || *percent < -100 || *percent > 100) {
            return "'" + std::string(words[3 + axis]) + "' is not a push from -100 to 100";
        }
        *axes[axis] = static_cast<float>(*percent) / 100.0f;
    }
    std::optional<uint32_t> frames = number_of(words[5]);
    if (!frames || *frames == 0) {
        return "'" + std::string(words[5]) + "' is not a number of frames from 1 on";
    }
    // Replaces the default of 2, which press steps keep.
    step.hold_frames = *frames;
    return "";
}

std::optional<uint16_t> button_of(std::string_view word) {
    for (const ButtonName& button : button_names) {
        if (button.name == word) {
            return button.bit;
        }
    }
    return std::nullopt;
}

// One step from the words of a line; an empty string, or what is wrong with it.
std::string read_step(const std::vector<std::string_view>& words, ScriptStep& step) {
    // Three words is the shortest step, as in "frames 600 end", so words[0] to words[2] exist from
    // here on.
    if (words.size() < 3) {
        return "expected '<page|frames> <number> press <buttons>', '<page|frames> <number> stick <x> <y> <frames>' "
               "or '<page|frames> <number> end'";
    }
    if (words[0] == "page") {
        step.wait = ScriptStep::Wait::page;
    } else if (words[0] == "frames") {
        step.wait = ScriptStep::Wait::frames;
    } else {
        return "unknown condition '" + std::string(words[0]) + "'";
    }
    std::optional<uint32_t> value = number_of(words[1]);
    if (!value) {
        return "'" + std::string(words[1]) + "' is not a number";
    }
    step.value = *value;
    if (words[2] == "end") {
        step.end = true;
        return words.size() == 3 ? "" : "nothing may follow 'end'";
    }
    if (words[2] == "stick") {
        return read_stick(words, step);
    }
    if (words[2] != "press") {
        return "unknown action '" + std::string(words[2]) + "'";
    }
    if (words.size() == 3) {
        return "'press' names no button";
    }
    for (std::size_t i = 3; i < words.size(); ++i) {
        std::optional<uint16_t> bit = button_of(words[i]);
        if (!bit) {
            return "unknown button '" + std::string(words[i]) + "'";
        }
        // "A B" gives 0x8000 | 0x4000 = 0xC000; naming a button twice changes nothing.
        step.buttons |= *bit;
    }
    return "";
}

}  // namespace

// A text with no steps gives an empty list, not nullopt. error is written only when a line is
// refused, and the steps read before that line are dropped.
std::optional<std::vector<ScriptStep>> parse_controller_script(std::string_view text, std::string& error) {
    std::vector<ScriptStep> steps;
    int line_number = 0;
    while (!text.empty()) {
        std::size_t stop = text.find('\n');
        std::string_view line = text.substr(0, stop);
        // The last line may lack a newline. stop is then npos, and npos + 1 wraps to 0, which
        // would hand back the same text for ever, so the rest is emptied explicitly.
        text = stop == std::string_view::npos ? std::string_view{} : text.substr(stop + 1);
        // Counted before blank lines are skipped, so the number matches the line in the script
        // file.
        ++line_number;
        // Without a '#' find returns npos, and substr then keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::vector<std::string_view> words = words_of(line);
        if (words.empty()) {
            continue;
        }
        ScriptStep step;
        step.line = line_number;
        if (std::string problem = read_step(words, step); !problem.empty()) {
            error = "line " + std::to_string(line_number) + ": " + problem;
            return std::nullopt;
        }
        steps.push_back(step);
    }
    return steps;
}

bool ScriptedController::condition_holds(const ScriptStep& step, uint32_t frame, uint32_t page) {
    if (step.wait == ScriptStep::Wait::page) {
        return page == step.value;
    }
    // The first check of a frames step fixes the frame it counts from. Later checks must leave it
    // alone, or the difference below would stay at 0.
    if (!waiting_started_) {
        waiting_started_ = true;
        phase_start_frame_ = frame;
    }
    // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFFF to 1 is 2 frames.
    return frame - phase_start_frame_ >= step.value;
}

ScriptReading ScriptedController::read(uint32_t frame, uint32_t page) {
    // Goes round again only when a release has run out, so that the next step's condition is
    // tested in the same reading.
    while (next_ < steps_.size()) {
        const ScriptStep& step = steps_[next_];
        switch (phase_) {
            case Phase::waiting:
                if (!condition_holds(step, frame, page)) {
                    return {};
                }
                if (step.end) {
                    // next_ and phase_ stay unchanged, so a later read tests this end step again.
                    return {.end = true, .step_started = true};
                }
                phase_ = Phase::holding;
                // From here the shared start frame measures the hold. A press begun at frame 100
                // is held on 100 and 101, and a read at 102 starts the release.
                phase_start_frame_ = frame;
                return {step.buttons, step.stick_x, step.stick_y, false, true};
            case Phase::holding:
                if (frame - phase_start_frame_ < step.hold_frames) {
                    return {step.buttons, step.stick_x, step.stick_y, false, false};
                }
                phase_ = Phase::releasing;
                phase_start_frame_ = frame;
                return {};
            case Phase::releasing:
                if (frame - phase_start_frame_ < release_frames) {
                    return {};
                }
                ++next_;
                phase_ = Phase::waiting;
                // Makes a following frames step take its own start frame instead of the one left
                // by this release.
                waiting_started_ = false;
                break;  // the next step may hold at once
        }
    }
    return {};
}

}  // namespace test_host
