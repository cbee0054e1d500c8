#pragma once
// A file dialog for tests of code that asks the user for files: it answers each dialog with
// the next scripted path (an empty path is a cancel; an empty script cancels every dialog) and
// records what was asked, with whether the dialog counted as open meanwhile.
#include <deque>
#include <filesystem>
#include <vector>

#include "ulvo/file_dialog.h"

namespace test_support {

class ScriptedFileDialog final : public Ulvo::FileDialog {
public:
    struct Request {
        Kind kind;
        std::vector<Ulvo::FileFilter> filters;
        bool openMeanwhile;
    };

    std::deque<std::filesystem::path> answers;
    std::vector<Request> requests;

protected:
    std::filesystem::path show(Kind kind, const std::vector<Ulvo::FileFilter>& filters) override {
        requests.push_back({kind, filters, isOpen()});
        if (answers.empty()) {
            return {};
        }
        std::filesystem::path answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

}  // namespace test_support
