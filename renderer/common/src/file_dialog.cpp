/*
 * Shows file dialogs through an interface that hides the platform. The public calls differ only in
 * the Kind they hand to run, which keeps the open flag set for as long as the virtual show runs.
 * DesktopFileDialog implements show by translating the kind and the filters into the platform's
 * types.
 */
#include "ulvo/file_dialog.h"

#include "platform/file_dialog.h"

namespace Ulvo {
namespace {

class DesktopFileDialog final : public FileDialog {
protected:
    std::filesystem::path show(Kind kind, const std::vector<FileFilter>& filters) override {
        std::vector<platform::FileDialogFilter> desktopFilters;
        for (const FileFilter& filter : filters) {
            desktopFilters.push_back({filter.description, filter.extensions});
        }
        return platform::run_file_dialog(desktopKind(kind), desktopFilters);
    }

private:
    static platform::FileDialogKind desktopKind(Kind kind) {
        switch (kind) {
            case Kind::Save:
                return platform::FileDialogKind::save_file;
            case Kind::Directory:
                return platform::FileDialogKind::choose_folder;
            case Kind::Open:
                break;
        }
        // Open leaves the switch to end up here, so a value outside the enumeration also gets a
        // defined result.
        return platform::FileDialogKind::open_file;
    }
};

// Clears the open flag however the dialog ends.
class OpenFlag {
public:
    explicit OpenFlag(std::atomic<bool>& flag) : flag_(flag) {
        flag_.exchange(true);
    }
    ~OpenFlag() {
        flag_.exchange(false);
    }
    OpenFlag(const OpenFlag&) = delete;
    OpenFlag& operator=(const OpenFlag&) = delete;

private:
    std::atomic<bool>& flag_;
};

}  // namespace

std::filesystem::path FileDialog::getOpenFilename(const std::vector<FileFilter>& filters) {
    return run(Kind::Open, filters);
}

std::filesystem::path FileDialog::getSaveFilename(const std::vector<FileFilter>& filters) {
    return run(Kind::Save, filters);
}

std::filesystem::path FileDialog::getDirectoryPath() {
    return run(Kind::Directory, {});
}

std::filesystem::path FileDialog::run(Kind kind, const std::vector<FileFilter>& filters) {
    // The guard needs a name: an unnamed temporary would be destroyed at the end of this
    // statement, clearing the flag before show starts.
    OpenFlag flag(open_);
    return show(kind, filters);
}

std::unique_ptr<FileDialog> createDesktopFileDialog() {
    return std::make_unique<DesktopFileDialog>();
}

}  // namespace Ulvo
