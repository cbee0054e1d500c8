#pragma once
// The exit statuses the start-up itself produces.
namespace host {

enum ExitStatus : int {
    exit_ok = 0,               // "--help", or the start-up completed
    exit_bad_argument = 2,     // unknown option, missing or refused value
    exit_runtime_folder = 3,   // the runtime folder cannot be created
    exit_registration = 4,     // the runtime refused the game's registration
    exit_no_cartridge = 5,     // no candidate dump was accepted
};

}  // namespace host
