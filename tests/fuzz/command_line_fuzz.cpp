// Fuzz target for the program's command-line parser (libFuzzer entry point). The input is the
// argument list, arguments separated by zero bytes. Any list must parse without a crash; a
// refusal is one of the parser's messages, ending in a line break; help is asked for by
// "--help" only; and the settings of an accepted command line, written back as the one
// canonical command line, parse to the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_entry.h"
#include "host/command_line.h"

namespace {

using Action = host::CommandLineOutcome::Action;

std::vector<std::string> split_arguments(const uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments;
    if (size == 0) {
        return arguments;
    }
    arguments.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.emplace_back();
        } else {
            arguments.back() += static_cast<char>(data[i]);
        }
    }
    return arguments;
}

// The command line that asks for exactly `settings`.
std::vector<std::string> canonical_arguments(const host::CommandLine& settings) {
    std::vector<std::string> arguments;
    if (settings.rom_given) {
        arguments.insert(arguments.end(), {"--rom", settings.rom_path.string()});
    }
    if (settings.seconds != 0) {
        arguments.insert(arguments.end(), {"--seconds", std::to_string(settings.seconds)});
    }
    if (settings.headless) {
        arguments.emplace_back("--headless");
    }
    for (const auto& disc : settings.enhancement_discs) {
        arguments.insert(arguments.end(), {"--enhancement-disc", disc.string()});
    }
    if (settings.music_source_given) {
        arguments.emplace_back(settings.music_source == 1 ? "--dreamcast-music" : "--playstation-music");
    }
    if (settings.playstation_cinematics_given) {
        arguments.emplace_back(settings.playstation_cinematics ? "--playstation-cinematics"
                                                               : "--no-playstation-cinematics");
    }
    if (!settings.ffmpeg_path.empty()) {
        arguments.insert(arguments.end(), {"--ffmpeg", settings.ffmpeg_path.string()});
    }
    return arguments;
}

bool same_settings(const host::CommandLine& a, const host::CommandLine& b) {
    return a.rom_path == b.rom_path && a.rom_given == b.rom_given && a.seconds == b.seconds &&
           a.headless == b.headless && a.enhancement_discs == b.enhancement_discs && a.music_source == b.music_source &&
           a.music_source_given == b.music_source_given && a.playstation_cinematics == b.playstation_cinematics &&
           a.playstation_cinematics_given == b.playstation_cinematics_given && a.ffmpeg_path == b.ffmpeg_path;
}

bool mentions_help(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--help") {
            return true;
        }
    }
    return false;
}

}  // namespace

KORVEL_FUZZ_TARGET(fuzz_command_line) {
    std::vector<std::string> arguments = split_arguments(data, size);
    host::CommandLineOutcome outcome = host::parse_command_line(arguments);
    switch (outcome.action) {
        case Action::help:
            if (!mentions_help(arguments)) {
                std::abort();
            }
            break;
        case Action::refuse: {
            const std::string& message = outcome.error_message;
            bool known = message.starts_with("Unknown or incomplete argument: ") ||
                         message == "Invalid --seconds value (expected 1..300).\n";
            if (!known || message.back() != '\n') {
                std::abort();
            }
            break;
        }
        case Action::run: {
            const host::CommandLine& settings = outcome.settings;
            if (settings.seconds < 0 || settings.seconds > 300 ||
                (settings.music_source_given && settings.music_source != 1 && settings.music_source != 2)) {
                std::abort();
            }
            host::CommandLineOutcome again = host::parse_command_line(canonical_arguments(settings));
            if (again.action != Action::run || !same_settings(again.settings, settings)) {
                std::abort();
            }
            break;
        }
    }
    return 0;
}
