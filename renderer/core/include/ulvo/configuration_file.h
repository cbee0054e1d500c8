#pragma once
// ulvo.json in the renderer's data folder: reading it into the user configuration and writing
// the configuration back, through the safe file writer (the previous file is kept as
// ulvo.json.bak, which reading falls back to when ulvo.json cannot be opened).
#include "ulvo/application_paths.h"
#include "ulvo/user_configuration.h"

namespace Ulvo {

// Reads and validates `config` from the file. False, leaving `config` unchanged, when
// useConfigurationFile is off, the data folder is empty or the file cannot be opened; else
// UserConfiguration::read's result (a file that does not read leaves the defaults).
bool loadConfiguration(const ApplicationPaths& paths, bool useConfigurationFile, UserConfiguration& config);

// Writes `config` to the file, creating the data folder when it is missing. False, without
// throwing, when useConfigurationFile is off, the data folder is empty or cannot be created,
// or the file cannot be written.
bool saveConfiguration(const ApplicationPaths& paths, bool useConfigurationFile, const UserConfiguration& config);

}  // namespace Ulvo
