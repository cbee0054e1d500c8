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

// One include of a room's header: the including file (relative to the renderer's folder), its
// line, the header and the rooms of both, as levels from the bottom.
struct RoomInclude {
    std::string file;
    std::size_t line = 0;
    std::string header;
    std::size_t fromLevel = 0;
    std::size_t toLevel = 0;
};

// What one scan of the rooms found: how many code files each room has, and every include of a
// room's header.
struct RoomScan {
    std::map<std::string, std::size_t> files;
    std::vector<RoomInclude> includes;
};

// Scans the rooms under `renderer`, given from the bottom up. A header belongs to the room whose
// include/ulvo/ folder holds it; an include of a header of no room (a library's, or a room's
// own private header) is not listed.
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
                if (owner != levelOfHeader.end()) {
                    scan.includes.push_back(
                        {fs::relative(entry.path(), renderer).string(), number, match[1].str(), level, owner->second});
                }
            }
        }
    }
    return scan;
}

// The includes that run back up, as "<file>:<line> includes <header> of <room>".
std::vector<std::string> upwardIncludes(const RoomScan& scan, const std::vector<std::string>& rooms) {
    std::vector<std::string> upward;
    for (const RoomInclude& found : scan.includes) {
        if (found.toLevel > found.fromLevel) {
            upward.push_back(found.file + ":" + std::to_string(found.line) + " includes " + found.header + " of " +
                             rooms[found.toLevel]);
        }
    }
    std::sort(upward.begin(), upward.end());
    return upward;
}

std::string listed(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += "\n  " + line;
    }
    return text;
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
    const std::vector<std::string> upward = upwardIncludes(scan, rooms);
    EXPECT_TRUE(upward.empty()) << upward.size() << " includes run back up:" << listed(upward);
}

// The display-list State reaches the inspector only through its StateInspector: no file of the
// State (core's state*) includes a header of the inspector's room.
TEST(RendererRooms, TheStateIncludesNoInspectorHeader) {
    const std::vector<std::string> rooms = roomsOf(KORVEL_RENDERER_ROOMS);
    const auto inspector = std::find(rooms.begin(), rooms.end(), "inspector");
    ASSERT_NE(inspector, rooms.end());
    const std::size_t inspectorLevel = static_cast<std::size_t>(inspector - rooms.begin());
    std::size_t stateIncludes = 0;
    std::vector<std::string> inspectorHeaders;
    for (const RoomInclude& found : scanRooms(KORVEL_RENDERER_SOURCE, rooms).includes) {
        if (rooms[found.fromLevel] != "core" || fs::path(found.file).filename().string().rfind("state", 0) != 0) {
            continue;
        }
        stateIncludes++;
        if (found.toLevel == inspectorLevel) {
            inspectorHeaders.push_back(found.file + ":" + std::to_string(found.line) + " includes " + found.header);
        }
    }
    EXPECT_GT(stateIncludes, 0u);
    EXPECT_TRUE(inspectorHeaders.empty()) << listed(inspectorHeaders);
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

    const std::vector<std::string> rooms = {"low", "middle", "top"};
    const RoomScan scan = scanRooms(root, rooms);
    EXPECT_EQ(scan.files.at("low"), 2u);
    EXPECT_EQ(scan.files.at("middle"), 3u);
    EXPECT_EQ(scan.files.at("top"), 1u);
    EXPECT_EQ(scan.includes.size(), 7u);  // every include of a room's header, up or down
    const std::vector<std::string> expected = {"low/src/value.cpp:2 includes ulvo/tool.h of middle",
                                               "middle/src/tool.cpp:4 includes ulvo/top.h of top"};
    EXPECT_EQ(upwardIncludes(scan, rooms), expected);
}

}  // namespace
}  // namespace renderer_rooms_test
