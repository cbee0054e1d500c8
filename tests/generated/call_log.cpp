#include "call_log.h"

#include <algorithm>
#include <cstdio>

#include "recomp/calls.h"
#include "recomp/memory.h"

namespace generated_test {

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%X", value);
    return text;
}

CallLog::CallLog(std::initializer_list<LoggedRoutine> routines) {
    for (const LoggedRoutine& routine : routines) {
        stand_in(routine);
    }
}

void CallLog::stand_in(const std::vector<LoggedRoutine>& routines) {
    for (const LoggedRoutine& routine : routines) {
        stand_in(routine);
    }
}

void CallLog::stand_in(const LoggedRoutine& routine) {
    // Without a signature the count becomes one 'w' per word: arguments = 3 gives "www".
    std::string signature = routine.signature != nullptr ? routine.signature : std::string(routine.arguments, 'w');
    stand_ins_.stand_in_taking(routine.address, signature, routine.result);
    logged_.push_back({routine.address, Logged{}});
    uint32_t address = routine.address;
    stand_ins_.on_call(address, [this, address](uint8_t* rdram, recomp_context* ctx) {
        log_call(address, rdram, ctx);
    });
}

void CallLog::on_call(uint32_t address, std::function<void(uint8_t* rdram, recomp_context* ctx)> action) {
    auto found = std::find_if(logged_.begin(), logged_.end(), [address](const auto& entry) {
        return entry.first == address;
    });
    found->second.action = std::move(action);
}

void CallLog::watch_halfword(const uint8_t* rdram, uint32_t address, const std::string& label) {
    watched_.push_back({rdram, address, label, recomp::load_u16(rdram, address)});
}

void CallLog::watch(std::function<void(std::vector<std::string>& lines)> observer) {
    observers_.push_back(std::move(observer));
}

void CallLog::clear() {
    // Flushing first lets the observers take in what has changed so far; their lines are then
    // dropped with the rest instead of turning up at the next read.
    log_changes();
    lines_.clear();
    for (Watched& word : watched_) {
        word.last = recomp::load_u16(word.rdram, word.address);
    }
}

void CallLog::log_changes() const {
    for (Watched& word : watched_) {
        uint16_t value = recomp::load_u16(word.rdram, word.address);
        if (value != word.last) {
            // Storing the value logs a change once. A halfword that changes and changes back
            // between two flushes leaves no line.
            word.last = value;
            lines_.push_back(word.label + " " + hex(value));
        }
    }
    for (const auto& observer : observers_) {
        observer(lines_);
    }
}

void CallLog::log_call(uint32_t address, uint8_t* rdram, recomp_context* ctx) {
    log_changes();
    auto found = std::find_if(logged_.begin(), logged_.end(), [address](const auto& entry) {
        return entry.first == address;
    });
    std::string line = hex(address) + "(";
    const std::vector<uint32_t> words = stand_ins_.calls().back().arguments;
    for (std::size_t n = 0; n < words.size(); ++n) {
        line += (n == 0 ? "" : ",") + hex(words[n]);
    }
    lines_.push_back(line + ")");
    auto action = found->second.action;  // the action may add stand-ins
    if (action) {
        action(rdram, ctx);
    }
}

std::vector<std::string> CallLog::calls_to(uint32_t address) const {
    std::vector<std::string> matching;
    // The bracket ends the address: "80(" does not match a line that begins "8002DBD8(".
    std::string prefix = hex(address) + "(";
    for (const std::string& line : lines_) {
        if (line.rfind(prefix, 0) == 0) {
            matching.push_back(line);
        }
    }
    return matching;
}

}  // namespace generated_test
