#pragma once
// Stand-ins for routines that are not built yet which write every call into one log as text,
// "8002DBD8(0,B0,1,BC,3F800000)": the address, then the arguments the routine takes as words (a0..a3
// and stack words; a float as its bits) in hexadecimal. Tests add their own lines (hooks, markers) to the same log, so
// one expected list shows the exact order of everything a routine did.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/routine_stand_ins.h"

namespace generated_test {

struct LoggedRoutine {
    uint32_t address;
    unsigned arguments = 0;  // how many 32-bit words to log; past the fourth they are stack words
    uint32_t result = 0;
    // For a routine taking floats, doubles or 64-bit integers: its arguments as
    // test_support::argument_words reads them ("ff": two floats); `arguments` is then not used.
    const char* signature = nullptr;
};

class CallLog {
public:
    CallLog() = default;
    CallLog(std::initializer_list<LoggedRoutine> routines);

    void stand_in(const LoggedRoutine& routine);
    void stand_in(const std::vector<LoggedRoutine>& routines);
    // Also runs `action` when the routine is called, after its line is logged.
    void on_call(uint32_t address, std::function<void(uint8_t* rdram, recomp_context* ctx)> action);

    // From now on a change of the halfword at `address` is logged as "<label> <value>" (value in
    // hexadecimal) before the next line, and when the lines are read: the effect of a built
    // routine that the log cannot stand in for, in its place among the calls.
    void watch_halfword(const uint8_t* rdram, uint32_t address, const std::string& label);
    // The same for any state: `observer` adds a line for each change it sees since it was last
    // called (the log calls it whenever it would log a watched word's change; on clear its lines
    // are dropped).
    void watch(std::function<void(std::vector<std::string>& lines)> observer);

    void note(const std::string& line) {
        log_changes();
        lines_.push_back(line);
    }
    const std::vector<std::string>& lines() const {
        log_changes();
        return lines_;
    }
    // Forgets the lines; the watched words are taken as they are now.
    void clear();
    // The lines for routine `address` only.
    std::vector<std::string> calls_to(uint32_t address) const;

private:
    struct Logged {
        std::function<void(uint8_t*, recomp_context*)> action;
    };
    void log_call(uint32_t address, uint8_t* rdram, recomp_context* ctx);
    void log_changes() const;  // a watched word's change is logged whenever the lines are read

    struct Watched {
        const uint8_t* rdram;
        uint32_t address;
        std::string label;
        uint16_t last;
    };
    mutable std::vector<Watched> watched_;
    std::vector<std::function<void(std::vector<std::string>&)>> observers_;

    test_support::RoutineStandIns stand_ins_;
    std::vector<std::pair<uint32_t, Logged>> logged_;
    mutable std::vector<std::string> lines_;
};

std::string hex(uint32_t value);

}  // namespace generated_test
