#pragma once
// The file dialogs of the inspector windows: a file to open, a file name to save under, a
// folder. Each call blocks until the user has chosen and returns an empty path when the user
// cancelled or no dialog can be shown (no display, no dialog tool). While a dialog is open
// isOpen() is true, so that the window's event routing leaves the inspector alone.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Ulvo {

// Files a dialog offers: `extensions` without dots, separated by commas ("png,jpg"); the
// texture-pack filter is {"UVZ Files", "uvz"}.
struct FileFilter {
    std::string description;
    std::string extensions;

    bool operator==(const FileFilter&) const = default;
};

class FileDialog {
public:
    enum class Kind {
        Open,
        Save,
        Directory
    };

    virtual ~FileDialog() = default;

    std::filesystem::path getOpenFilename(const std::vector<FileFilter>& filters);
    std::filesystem::path getSaveFilename(const std::vector<FileFilter>& filters);
    std::filesystem::path getDirectoryPath();

    // Any thread.
    bool isOpen() const {
        return open_.load();
    }

protected:
    // Shows one dialog and returns the choice, or an empty path.
    virtual std::filesystem::path show(Kind kind, const std::vector<FileFilter>& filters) = 0;

private:
    std::filesystem::path run(Kind kind, const std::vector<FileFilter>& filters);

    std::atomic<bool> open_{false};
};

// The desktop's own dialogs (through the platform layer).
std::unique_ptr<FileDialog> createDesktopFileDialog();

}  // namespace Ulvo
