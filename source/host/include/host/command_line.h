#pragma once
// The program's command line: its settings, the usage line and the parser.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace host {

struct CommandLine {
    std::filesystem::path rom_path;  // the explicit cartridge dump ("--rom")
    bool rom_given = false;
    int32_t seconds = 0;  // 0: no timed run
    bool headless = false;
    std::vector<std::filesystem::path> enhancement_discs;  // in command-line order
    int32_t music_source = 0;                              // 1 Dreamcast, 2 PlayStation
    bool music_source_given = false;
    bool playstation_cinematics = false;
    bool playstation_cinematics_given = false;
    std::filesystem::path ffmpeg_path;
};

inline constexpr const char* usage_line =
    "Usage: KorvelDunmereRecompiled [--rom PATH] [--seconds N] [--headless] [--enhancement-disc PATH] "
    "[--dreamcast-music|--playstation-music] [--playstation-cinematics|--no-playstation-cinematics] "
    "[--ffmpeg PATH]\n";

// What the parser decided: run with the settings, print the usage (status 0), or refuse the
// command line with a message for standard error (status 2).
struct CommandLineOutcome {
    enum class Action {
        run,
        help,
        refuse
    };
    Action action = Action::run;
    CommandLine settings;
    std::string error_message;  // whole line, for Action::refuse
};

// Parses the arguments after the program name, left to right; stops at the first error or
// at "--help".
CommandLineOutcome parse_command_line(std::span<const std::string> arguments);

}  // namespace host
