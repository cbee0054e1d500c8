// The renderer's rooms (renderer/<room>/) stand in an order, from the bottom up, that the build
// writes down (renderer/CMakeLists.txt): a file may include the headers of its own room and of the
// rooms below it, never a header of a room above. A scan of every #include "ulvo/<header>" of
// every file of every room finds none that runs back up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/temporary_folder.h"
#include "test_paths.h"

namespace renderer_rooms_test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> roomsOf(const std::string& list) {
    std::vector<std::string> rooms;
    std::istringstream words(list);
    for (std::string room; words >> room;) {
        rooms.push_back(room);
    }
    return rooms;
}

bool isCode(const fs::path& path) {
    const std::string extension = path.extension().string();
    return extension == ".h" || extension == ".hpp" || extension == ".cpp" || extension == ".inl";
}

// What one scan of the rooms found: how many code files each room has, and each include that
// runs back up, as "<file>:<line> includes <header> of <room>".
struct RoomScan {
    std::map<std::string, std::size_t> files;
    std::vector<std::string> upwardIncludes;
};

// Scans the rooms under `renderer`, given from the bottom up. A header belongs to the room whose
// include/ulvo/ folder holds it; an include of a header of no room (a library's, or a room's
// own private header) is not counted.
RoomScan scanRooms(const fs::path& renderer, const std::vector<std::string>& rooms) {
    std::map<std::string, std::size_t> levelOfHeader;
    for (std::size_t level = 0; level < rooms.size(); level++) {
        const fs::path headers = renderer / rooms[level] / "include" / "ulvo";
        if (fs::is_directory(headers)) {
            for (const fs::directory_entry& entry : fs::directory_iterator(headers)) {
                levelOfHeader["ulvo/" + entry.path().filename().string()] = level;
            }
        }
    }
    const std::regex include(R"(^\s*#\s*include\s*[<"](ulvo/[^>"]+)[>"])");
    RoomScan scan;
    for (std::size_t level = 0; level < rooms.size(); level++) {
        const fs::path room = renderer / rooms[level];
        scan.files[rooms[level]] = 0;
        if (!fs::is_directory(room)) {
            continue;
        }
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(room)) {
            if (!entry.is_regular_file() || !isCode(entry.path())) {
                continue;
            }
            scan.files[rooms[level]]++;
            std::ifstream file(entry.path());
            std::string line;
            for (std::size_t number = 1; std::getline(file, line); number++) {
                std::smatch match;
                if (!std::regex_search(line, match, include)) {
                    continue;
                }
                const auto owner = levelOfHeader.find(match[1].str());
                if (owner != levelOfHeader.end() && owner->second > level) {
                    scan.upwardIncludes.push_back(fs::relative(entry.path(), renderer).string() + ":" +
                                                  std::to_string(number) + " includes " + match[1].str() + " of " +
                                                  rooms[owner->second]);
                }
            }
        }
    }
    return scan;
}

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(RendererRooms, NoIncludeRunsBackUp) {
    const std::vector<std::string> rooms = roomsOf(KORVEL_RENDERER_ROOMS);
    ASSERT_GE(rooms.size(), 2u);
    const RoomScan scan = scanRooms(KORVEL_RENDERER_SOURCE, rooms);
    for (const std::string& room : rooms) {
        EXPECT_GT(scan.files.at(room), 0u) << "renderer/" << room << " has no code";
    }
    std::string upward;
    for (const std::string& found : scan.upwardIncludes) {
        upward += "\n  " + found;
    }
    EXPECT_TRUE(scan.upwardIncludes.empty()) << scan.upwardIncludes.size() << " includes run back up:" << upward;
}

// The scan itself, on a small tree of three rooms: an include of a lower room's or its own
// room's header passes; one of a higher room's header is found with its place; a header no room
// holds (a library's, a room's private one) is not counted, whichever room includes it.
TEST(RendererRooms, TheScanFindsAnIncludeOfAHigherRoomWhereverItIs) {
    test_support::TemporaryFolder folder;
    const fs::path root = folder.path();
    write(root / "low/include/ulvo/value.h", "#pragma once\n#include <vector>\n");
    write(root / "middle/include/ulvo/tool.h", "#pragma once\n#include \"ulvo/value.h\"\n");
    write(root / "middle/src/tool.cpp",
          "#include \"ulvo/tool.h\"\n#include \"private_part.h\"\n\n  #  include <ulvo/top.h>\n");
    write(root / "middle/src/private_part.h", "#pragma once\n#include \"ulvo/value.h\"\n");
    write(root / "top/include/ulvo/top.h", "#pragma once\n#include \"ulvo/tool.h\"\n#include \"ulvo/nowhere.h\"\n");
    write(root / "low/src/value.cpp", "#include \"ulvo/value.h\"\n#include \"ulvo/tool.h\"\n");
    write(root / "low/src/notes.txt", "#include \"ulvo/top.h\"\n");

    const RoomScan scan = scanRooms(root, {"low", "middle", "top"});
    EXPECT_EQ(scan.files.at("low"), 2u);
    EXPECT_EQ(scan.files.at("middle"), 3u);
    EXPECT_EQ(scan.files.at("top"), 1u);
    std::vector<std::string> found = scan.upwardIncludes;
    std::sort(found.begin(), found.end());
    const std::vector<std::string> expected = {"low/src/value.cpp:2 includes ulvo/tool.h of middle",
                                               "middle/src/tool.cpp:4 includes ulvo/top.h of top"};
    EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace renderer_rooms_test
