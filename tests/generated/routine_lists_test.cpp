// The build step that turns the subsystems' routine lists into the routine declarations and
// the routine table, run on small lists of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temporary_folder.h"
#include "test_paths.h"

namespace routine_lists_test {

namespace {

namespace fs = std::filesystem;

class RoutineLists : public testing::Test {
protected:
    fs::path write_list(const std::string& name, const std::string& text) {
        fs::path path = folder_.path() / name;
        std::ofstream(path) << text;
        lists_.push_back(path);
        return path;
    }

    test_support::ChildOutcome generate() {
        std::string joined;
        for (const fs::path& list : lists_) {
            joined += (joined.empty() ? "" : ";") + list.string();
        }
        return test_support::run_executable(KORVEL_CMAKE_COMMAND,
                                            {"-DROUTINE_LISTS=" + joined, "-DDECLARATIONS=" + declarations().string(),
                                             "-DTABLE=" + table().string(), "-P", KORVEL_ROUTINE_TABLE_SCRIPT});
    }

    fs::path declarations() const { return folder_.path() / "routine_declarations.h"; }
    fs::path table() const { return folder_.path() / "routine_table.cpp"; }

    static std::string read(const fs::path& path) {
        std::ostringstream text;
        text << std::ifstream(path).rdbuf();
        return text.str();
    }

private:
    test_support::TemporaryFolder folder_;
    std::vector<fs::path> lists_;
};

TEST_F(RoutineLists, EveryLineFormBecomesItsDeclarationBodyAndTableRow) {
    write_list("system.list",
               "// a comment line\n"
               "BUILT(80000400, 0x98)\n"
               "PENDING(80022BA4, 0)  // a0 marker\n"
               "ENTERED_AT(80022BA4, 80022BB0)\n");
    write_list("oslib.list", "HOST(80087440, noop_recomp)\nPENDING(80001000, 0)\n");
    test_support::ChildOutcome outcome = generate();
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;

    std::string declared = read(declarations());
    std::size_t first = declared.find("void func_80000400(");
    std::size_t second = declared.find("void func_80001000(");
    std::size_t third = declared.find("void func_80022BA4(");
    std::size_t fourth = declared.find("void func_80087440(");
    ASSERT_NE(fourth, std::string::npos) << declared;
    EXPECT_TRUE(first < second && second < third && third < fourth) << "declarations in address order";

    std::string rows = read(table());
    EXPECT_NE(rows.find("{0x80000400, 0x98, func_80000400, true}"), std::string::npos) << rows;
    // The routine entered inside its own code is found at its entry address only.
    EXPECT_NE(rows.find("{0x80022BB0, 0, func_80022BA4, false}"), std::string::npos) << rows;
    EXPECT_EQ(rows.find("{0x80022BA4,"), std::string::npos) << rows;
    EXPECT_NE(rows.find("void func_80022BA4(uint8_t* rdram, recomp_context* ctx) { "
                         "recomp::run_pending_routine(0x80022BA4, rdram, ctx); }"),
              std::string::npos)
        << "a pending routine names its own address when reached";
    EXPECT_NE(rows.find("void func_80087440(uint8_t* rdram, recomp_context* ctx) { recomp::noop_recomp(rdram, ctx); }"),
              std::string::npos);
    EXPECT_EQ(rows.find("void func_80000400(uint8_t* rdram"), std::string::npos) << "a built routine has its own body";
}

// CMake wraps its messages: the text with every run of white space made one space.
std::string unwrapped(const std::string& text) {
    std::string result;
    for (char c : text) {
        bool space = c == ' ' || c == '\n';
        if (!space || (!result.empty() && result.back() != ' ')) {
            result += space ? ' ' : c;
        }
    }
    return result;
}

TEST(RoutineListChecks, AListThatCannotBeTrustedStopsTheBuildNamingThePlace) {
    struct Case {
        const char* first;
        const char* second;
        const char* message;
    };
    const Case cases[] = {
        {"BUILT(80000400, 0)\n", "PENDING(80000400, 0)\n", "b.list:1: func_80000400 is listed twice (also at "},
        {"BUILT(80000400, 0)\nBUILD(80000500, 0)\n", "", "a.list:2: not a routine line: BUILD(80000500, 0)"},
        {"BUILT(8000040, 0)\n", "", "a.list:1: a routine address has eight upper-case hex digits"},
        {"ENTERED_AT(80022BA4, 80022BB0)\n", "", "ENTERED_AT names func_80022BA4, which no list has"},
        {"BUILT(80022BA4, 0)\nENTERED_AT(80022BA4, 80022BB0)\n", "BUILT(80022BB0, 0)\n",
         "two routines are found at 0x80022BB0"},
    };
    for (const Case& c : cases) {
        test_support::TemporaryFolder folder;
        std::vector<std::string> paths;
        for (auto [name, text] : {std::pair{"a.list", c.first}, std::pair{"b.list", c.second}}) {
            std::ofstream(folder.path() / name) << text;
            paths.push_back((folder.path() / name).string());
        }
        test_support::ChildOutcome outcome = test_support::run_executable(
            KORVEL_CMAKE_COMMAND, {"-DROUTINE_LISTS=" + paths[0] + ";" + paths[1],
                                   "-DDECLARATIONS=" + (folder.path() / "d.h").string(),
                                   "-DTABLE=" + (folder.path() / "t.cpp").string(), "-P", KORVEL_ROUTINE_TABLE_SCRIPT});
        EXPECT_NE(outcome.exit_status, 0) << c.message;
        EXPECT_NE(unwrapped(outcome.err).find(c.message), std::string::npos) << outcome.err;
        EXPECT_FALSE(fs::exists(folder.path() / "t.cpp")) << c.message;
    }
}

// A routine that changes from pending to built leaves the declarations file as it was, so
// nothing that includes it is rebuilt; only the table changes.
TEST_F(RoutineLists, AChangeOfStatusRewritesTheTableButNotTheDeclarations) {
    fs::path list = write_list("system.list", "BUILT(80000400, 0)\nPENDING(80000498, 0)\n");
    ASSERT_EQ(generate().exit_status, 0);
    fs::file_time_type declared_at = fs::last_write_time(declarations());
    std::string table_before = read(table());
    fs::last_write_time(declarations(), declared_at - std::chrono::hours(1));
    declared_at = fs::last_write_time(declarations());

    std::ofstream(list) << "BUILT(80000400, 0)\nBUILT(80000498, 0)\n";
    ASSERT_EQ(generate().exit_status, 0);
    EXPECT_EQ(fs::last_write_time(declarations()), declared_at);
    EXPECT_NE(read(table()), table_before);
    EXPECT_NE(read(table()).find("{0x80000498, 0, func_80000498, true}"), std::string::npos);
}

}  // namespace

}  // namespace routine_lists_test
