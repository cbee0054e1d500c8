// The layer check (cmake/check_layers.cmake): dependencies run one way between the runtime's
// folders. It runs on the graph the build wrote for this tree, and on small trees of the test's
// own that break the rule in each way it names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temporary_folder.h"
#include "test_paths.h"

namespace runtime_layers_test {

namespace {

namespace fs = std::filesystem;

test_support::ChildOutcome check_layers(const fs::path& graph) {
    return test_support::run_executable(KORVEL_CMAKE_COMMAND,
                                        {"-DGRAPH=" + graph.string(), "-P", KORVEL_LAYER_CHECK_SCRIPT});
}

TEST(RuntimeLayers, NoLibraryOfTheRuntimeLinksOrIncludesAFolderAboveIt) {
    test_support::ChildOutcome outcome = check_layers(KORVEL_RUNTIME_LAYER_GRAPH);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::app) << text;
}

// Two layers, low/ below high/, and above/ outside both, each a library with a header;
// build/ is the build tree, where above/ also has a header the build made. high.cpp includes
// its own header and low's, a system header and a header that is nowhere, all allowed.
class LayerTree {
public:
    LayerTree() {
        write_file(root() / "low/include/low/low.h", "#pragma once\n");
        write_file(root() / "low/src/low.cpp", "#include \"low/low.h\"\n");
        write_file(root() / "high/include/high/high.h", "#pragma once\n#include \"low/low.h\"\n");
        write_file(root() / "high/src/high.cpp",
                   "#include \"high/high.h\"\n  #  include <low/low.h>\n#include <vector>\n#include \"not_here.h\"\n");
        write_file(root() / "above/include/above/above.h", "#pragma once\n");
        write_file(root() / "build/above/include/above/made.h", "#pragma once\n");
        std::string r = root().string();
        write_file(graph(), "set(source_dir [[" + r + "]])\nset(binary_dir [[" + r + "/build]])\n" +
                                "set(layers low high)\n"
                                "set(folder_of_low_lib low)\nset(folder_of_high_lib high)\n"
                                "set(folder_of_above_lib above)\n"
                                "set(libraries low_lib high_lib)\n"
                                "set(links_of_low_lib pthread)\n"
                                "set(links_of_high_lib low_lib fmt::fmt)\n"
                                "set(includes_of_low_lib [[" +
                                r +
                                "/low/include]])\n"
                                "set(includes_of_high_lib [[" +
                                r + "/high/include;" + r + "/low/include]])\n");
    }

    fs::path root() const {
        return folder_.path();
    }
    fs::path graph() const {
        return folder_.path() / "graph.cmake";
    }

private:
    test_support::TemporaryFolder folder_;
};

// The lines of the check's report that name a fault (CMake indents them by four spaces).
std::vector<std::string> reported_faults(const std::string& err) {
    std::vector<std::string> faults;
    for (const std::string& line : test_support::lines_of(err)) {
        if (line.rfind("    ", 0) == 0) {
            faults.push_back(line.substr(4));
        }
    }
    return faults;
}

TEST(RuntimeLayers, TheCheckNamesEachLinkAndIncludeThatRunsUpOrOut) {
    struct Edit {
        const char* file;  // in the tree
        std::string text;  // appended to it; "@" stands for the tree's folder
    };
    struct Case {
        const char* what;
        std::vector<Edit> edits;
        std::vector<std::string> faults;
    };
    const Case cases[] = {
        {"a tree whose arrows all run down", {}, {}},
        {"a link up",
         {{"graph.cmake", "list(APPEND links_of_low_lib high_lib)\n"}},
         {"low: low_lib links high_lib, made in high"}},
        {"a link out of the layers",
         {{"graph.cmake", "list(APPEND links_of_high_lib above_lib)\n"}},
         {"high: high_lib links above_lib, made in above"}},
        {"an include of a header the library's include folders do not hold",
         {{"low/src/low.cpp", "#include \"high/high.h\"\n"}},
         {}},
        {"an include up through an include folder the library was given",
         {{"graph.cmake", "list(APPEND includes_of_low_lib @/high/include)\n"},
          {"low/src/low.cpp", "#include <high/high.h>\n"}},
         {"low/src/low.cpp: includes high/high.h, which is high/include/high/high.h"}},
        {"an include up by a relative path, in a header",
         {{"low/include/low/low.h", "#include \"../../../high/include/high/high.h\"\n"}},
         {"low/include/low/low.h: includes ../../../high/include/high/high.h, which is high/include/high/high.h"}},
        {"an include of a header the build made outside the layers",
         {{"graph.cmake", "list(APPEND includes_of_high_lib @/build/above/include)\n"},
          {"high/src/high.cpp", "#include \"above/made.h\"\n"}},
         {"high/src/high.cpp: includes above/made.h, which is build/above/include/above/made.h"}},
    };
    for (const Case& c : cases) {
        LayerTree tree;
        for (const Edit& edit : c.edits) {
            std::string text = edit.text;
            for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
                text.replace(at, 1, tree.root().string());
            }
            write_file(tree.root() / edit.file, text);
        }
        test_support::ChildOutcome outcome = check_layers(tree.graph());
        EXPECT_EQ(outcome.exit_status == 0, c.faults.empty()) << c.what << "\n" << outcome.err;
        EXPECT_EQ(reported_faults(outcome.err), c.faults) << c.what << "\n" << outcome.err;
        if (!c.faults.empty()) {
            EXPECT_NE(outcome.err.find("Dependencies must run down the layers (low <- high)"), std::string::npos)
                << outcome.err;
        }
    }
}

}  // namespace

}  // namespace runtime_layers_test
