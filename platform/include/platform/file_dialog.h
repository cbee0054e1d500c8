#pragma once
// The desktop's file dialogs: choosing a file to open, a file name to save under, or a
// folder. They are shown by the desktop's dialog tool "zenity", started directly (no shell,
// so no character of a filter has a meaning beyond its text) and waited for.
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

enum class FileDialogKind {
    open_file,
    save_file,
    choose_folder
};

// Files the dialog offers: `extensions` without dots, separated by commas ("png,jpg").
struct FileDialogFilter {
    std::string description;
    std::string extensions;
};

// Shows the dialog and blocks until the user has chosen; the chosen path, or an empty path
// when the user cancelled, when there is no display, or when the dialog tool cannot be
// started (that case also prints one "[platform] ..." line on standard error).
std::filesystem::path run_file_dialog(FileDialogKind kind, const std::vector<FileDialogFilter>& filters);

}  // namespace platform
