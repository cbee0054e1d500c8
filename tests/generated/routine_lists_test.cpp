// The build step that turns the subsystems' routine lists into the routine declarations, the
// bodies of the routines the build writes and the routine table, and the script that names each routine's file on the
// lists, run on small lists and routine files of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temporary_folder.h"
#include "support/text_file.h"
#include "test_paths.h"

namespace routine_lists_test {

namespace {

namespace fs = std::filesystem;

using test_support::read_file;

// Runs two CMake scripts in child processes on small lists and sources, then checks the exit
// status, the error text and the files left on disk. In this fixture write_list and write_source
// fill one temporary folder, generate hands the lists written so far to the table script, and
// declarations, bodies and table give the paths of its three outputs for reading back. The tests
// outside the fixture make their own folders, so that each refused input starts with no outputs,
// and the last ones run the script that edits a list in place. Lists and sources must be written
// before a script runs.
class RoutineLists : public testing::Test {
protected:
    // Besides writing the file this records its path for generate. Calling it twice with one name
    // would pass that list twice and so list its routines twice; a test that changes a list writes
    // to the returned path instead.
    fs::path write_list(const std::string& name, const std::string& text) {
        fs::path path = folder_.path() / name;
        // The stream is a temporary that closes at the end of the statement, so the whole text is
        // in the file before a child process reads it.
        std::ofstream(path) << text;
        lists_.push_back(path);
        return path;
    }

    test_support::ChildOutcome generate() {
        // CMake separates the items of a list with semicolons, so several paths fit in one
        // definition. The separator goes in front of a path, and is left out while joined is still
        // empty, so none leads or trails.
        std::string joined;
        for (const fs::path& list : lists_) {
            joined += (joined.empty() ? "" : ";") + list.string();
        }
        // CMake hands -D definitions to a script only when they come before -P, so the script's
        // path has to stay last.
        return test_support::run_executable(
            KORVEL_CMAKE_COMMAND,
            {"-DROUTINE_LISTS=" + joined, "-DDECLARATIONS=" + declarations().string(), "-DBODIES=" + bodies().string(),
             "-DTABLE=" + table().string(), "-P", KORVEL_ROUTINE_TABLE_SCRIPT});
    }

    // The path is not added to lists_, because a source reaches the script through the file name
    // on a list line, such as the boot.cpp after BUILT(80000400, 0x98).
    void write_source(const std::string& name, const std::string& text) {
        std::ofstream(folder_.path() / name) << text;
    }

    // The three output paths are the same for every call of generate in a test, which lets a test
    // run the step twice and compare what changed.
    fs::path declarations() const {
        return folder_.path() / "routine_declarations.h";
    }
    fs::path bodies() const {
        return folder_.path() / "routine_bodies.cpp";
    }
    fs::path table() const {
        return folder_.path() / "routine_table.cpp";
    }

private:
    test_support::TemporaryFolder folder_;
    // Keeps the lists in the order they were written. It is not cleared by generate, so a second
    // run reads the same files again with whatever text they hold by then.
    std::vector<fs::path> lists_;
};

// A routine file as the game code writes them: a routine defined in full, a routine's
// declaration, and routines written by a macro the file defines.
const char* const boot_source =
    "extern \"C\" void func_80000400(uint8_t* rdram, recomp_context* ctx) {\n"
    "    func_80000498(rdram, ctx);\n"
    "}\n"
    "extern \"C\" void func_80000700(uint8_t* rdram, recomp_context* ctx);\n"
    "#define LEVEL_JUMP(address, level) \\\n"
    "    extern \"C\" void func_##address(uint8_t* rdram, recomp_context*) { jump_to_level(rdram, level); }\n"
    "LEVEL_JUMP(80000498, 0)\n"
    "LEVEL_JUMP(800004B4, 1)\n";

TEST_F(RoutineLists, EveryLineFormBecomesItsDeclarationBodyAndTableRow) {
    write_source("boot.cpp", boot_source);
    // The addresses of the two lists interleave: 80001000 from oslib.list belongs between 800004B4
    // and 80022BA4 from this one. Putting one list after the other would therefore not give the
    // address order expected below.
    write_list("system.list",
               "// a comment line\n"
               "BUILT(80000400, 0x98) boot.cpp\n"
               "BUILT(80000498, 0) boot.cpp  // level 0\n"
               "BUILT(800004B4, 0) boot.cpp\n"
               "ENTERED_AT(800004B4, 800004BC) boot.cpp\n"
               "PENDING(80022BA4, 0)  // a0 marker\n"
               "ENTERED_AT(80022BA4, 80022BB0)\n");
    write_list("oslib.list", "HOST(80087440, noop_recomp)\nPENDING(80001000, 0)\n");
    test_support::ChildOutcome outcome = generate();
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;

    std::string declared = read_file(declarations());
    std::size_t first = declared.find("void func_80000400(");
    std::size_t second = declared.find("void func_80001000(");
    std::size_t third = declared.find("void func_80022BA4(");
    std::size_t fourth = declared.find("void func_80087440(");
    // Checking the fourth position alone is enough. npos is the largest value, so if one of the
    // first three were not found, its comparison with the next position would fail; a fourth that
    // is not found would let the chain pass.
    ASSERT_NE(fourth, std::string::npos) << declared;
    EXPECT_TRUE(first < second && second < third && third < fourth) << "declarations in address order";

    std::string rows = read_file(table());
    // A known size stays; any other runs from where the routine is found to the next listed
    // routine's address, the last one's is left to its section's end (0).
    EXPECT_NE(rows.find("{0x80000400, 0x98, func_80000400, true}"), std::string::npos) << rows;
    // 0x800004B4 - 0x80000498 = 0x1c. The size ends at the next routine's listed address, not at
    // its entry address 0x800004BC, which would give 0x24.
    EXPECT_NE(rows.find("{0x80000498, 0x1c, func_80000498, true}"), std::string::npos) << rows;
    // The row starts at the entry address from the ENTERED_AT line, so the size is 0x80001000 -
    // 0x800004BC = 0xb44, while the function keeps the name made from its listed address.
    EXPECT_NE(rows.find("{0x800004BC, 0xb44, func_800004B4, true}"), std::string::npos) << rows;
    // The last field is false for a PENDING routine. The size is 0x80022BA4 - 0x80001000 =
    // 0x21ba4, again up to the listed address although the following row is found at 0x80022BB0.
    EXPECT_NE(rows.find("{0x80001000, 0x21ba4, func_80001000, false}"), std::string::npos) << rows;
    // A HOST routine counts as built, so its last field is true.
    EXPECT_NE(rows.find("{0x80087440, 0, func_80087440, true}"), std::string::npos) << rows;
    // The routine entered inside its own code is found at its entry address only.
    EXPECT_NE(rows.find("{0x80022BB0, 0x64890, func_80022BA4, false}"), std::string::npos) << rows;
    // Both ENTERED_AT lines put their second address here, and a 0 closes the array.
    EXPECT_NE(rows.find("entries_inside[] = {0x800004BC, 0x80022BB0, 0};"), std::string::npos) << rows;
    EXPECT_EQ(rows.find("{0x80022BA4,"), std::string::npos) << rows;

    // The bodies the build writes are in a file of their own: the table defines no routine.
    std::string written = read_file(bodies());
    EXPECT_NE(written.find("void func_80022BA4(uint8_t* rdram, recomp_context* ctx) { "
                           "recomp::run_pending_routine(0x80022BA4, rdram, ctx); }"),
              std::string::npos)
        << "a pending routine names its own address when reached";
    // The body of a HOST routine passes its arguments on to the function its line names, looked up
    // in the recomp namespace.
    EXPECT_NE(
        written.find("void func_80087440(uint8_t* rdram, recomp_context* ctx) { recomp::noop_recomp(rdram, ctx); }"),
        std::string::npos);
    EXPECT_EQ(written.find("void func_80000400(uint8_t* rdram"), std::string::npos)
        << "a built routine has its own body";
    EXPECT_EQ(rows.find("void func_"), std::string::npos) << rows;
}

// CMake wraps its messages: the text with every run of white space made one space.
std::string unwrapped(const std::string& text) {
    // A space or newline is kept as one space, and only after a character that is not a space, so
    // "a.list:1:\n  not a" becomes "a.list:1: not a". White space at the start disappears; a
    // single space may remain at the end. Tabs are copied as they are.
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
    // The texts of a.list and b.list, and a part of the message the step must print. An empty
    // second text still makes a b.list, so the script is given two lists in every case.
    struct Case {
        const char* first;
        const char* second;
        const char* message;
    };
    // The messages leave out the temporary folder's path, which differs from run to run, and so
    // some stop just before it. Where a position is expected it is that of the offending line: a
    // routine on both lists is reported at b.list:1, the later of the two. boot.cpp only declares
    // func_80000700, so naming it there is refused, and 80022BB0 clashes because one routine's
    // entry address is another's listed address.
    const Case cases[] = {
        {"BUILT(80000400, 0) boot.cpp\n", "PENDING(80000400, 0)\n",
         "b.list:1: func_80000400 is listed twice (also at "},
        {"BUILT(80000400, 0) boot.cpp\nBUILD(80000500, 0)\n", "", "a.list:2: not a routine line: BUILD(80000500, 0)"},
        {"BUILT(8000040, 0)\n", "", "a.list:1: a routine address has eight upper-case hex digits"},
        {"ENTERED_AT(80022BA4, 80022BB0)\n", "", "ENTERED_AT names func_80022BA4, which no list has"},
        {"PENDING(80022BA4, 0)\nENTERED_AT(80022BA4, 80022BB0)\n", "PENDING(80022BB0, 0)\n",
         "two routines are found at 0x80022BB0"},
        // The file a line names.
        {"BUILT(80000400, 0)\n", "",
         "a.list:1: a BUILT line names the file that defines func_80000400 (cmake -P "
         "cmake/name_routine_files.cmake names the files on every list again)"},
        {"BUILT(80000400, 0) missing.cpp\n", "", "a.list:1: missing.cpp is no file of "},
        {"BUILT(80000700, 0) boot.cpp\n", "", "a.list:1: boot.cpp does not define func_80000700"},
        {"PENDING(80000400, 0)\n", "BUILT(80000498, 0) boot.cpp\nBUILT(80000500, 0) boot.cpp\n",
         "b.list:2: boot.cpp does not define func_80000500"},
        {"BUILT(80000400, 0) ../boot.cpp\n", "", "a.list:1: not a routine line: BUILT(80000400, 0) ../boot.cpp"},
        {"PENDING(80000400, 0) boot.cpp\n", "",
         "a.list:1: the build writes the body of a PENDING routine, so its line names no file"},
        {"HOST(80000400, noop_recomp) boot.cpp\n", "",
         "a.list:1: the build writes the body of a HOST routine, so its line names no file"},
        {"BUILT(800004B4, 0) boot.cpp\nENTERED_AT(800004B4, 800004BC)\n", "",
         "a.list:2: ENTERED_AT names the file \"\" but func_800004B4's line names \"boot.cpp\""},
        {"PENDING(80022BA4, 0)\nENTERED_AT(80022BA4, 80022BB0) boot.cpp\n", "",
         "a.list:2: ENTERED_AT names the file \"boot.cpp\" but func_80022BA4's line names \"\""},
    };
    for (const Case& c : cases) {
        // A folder for each case keeps the outputs of one run from being taken for those of
        // another in the existence checks below.
        test_support::TemporaryFolder folder;
        std::ofstream(folder.path() / "boot.cpp") << boot_source;
        std::vector<std::string> paths;
        // Both pairs must deduce to the same type for the braced list to work, which they do
        // because the file names decay to const char*, the type of the Case fields.
        for (auto [name, text] : {std::pair{"a.list", c.first}, std::pair{"b.list", c.second}}) {
            std::ofstream(folder.path() / name) << text;
            paths.push_back((folder.path() / name).string());
        }
        test_support::ChildOutcome outcome = test_support::run_executable(
            KORVEL_CMAKE_COMMAND,
            {"-DROUTINE_LISTS=" + paths[0] + ";" + paths[1], "-DDECLARATIONS=" + (folder.path() / "d.h").string(),
             "-DBODIES=" + (folder.path() / "b.cpp").string(), "-DTABLE=" + (folder.path() / "t.cpp").string(), "-P",
             KORVEL_ROUTINE_TABLE_SCRIPT});
        // A failing exit status alone could come from some other mistake in the input, so the
        // message is checked too; the missing outputs show that the refusal came before the bodies
        // and the table were written.
        EXPECT_NE(outcome.exit_status, 0) << c.message;
        EXPECT_NE(unwrapped(outcome.err).find(c.message), std::string::npos) << outcome.err;
        EXPECT_FALSE(fs::exists(folder.path() / "b.cpp")) << c.message;
        EXPECT_FALSE(fs::exists(folder.path() / "t.cpp")) << c.message;
    }
}

// Each output is named: one left out stops the step before it writes anything (it once wrote
// the missing one as ".new" in the folder it ran in).
TEST(RoutineListChecks, AnOutputLeftUnnamedStopsTheStepBeforeItWrites) {
    test_support::TemporaryFolder folder;
    std::ofstream(folder.path() / "a.list") << "PENDING(80000400, 0)\n";
    // The definition of BODIES is left out on purpose, while the list and the other two outputs
    // are valid, so nothing else gives the step a reason to stop.
    test_support::ChildOutcome outcome = test_support::run_executable(
        KORVEL_CMAKE_COMMAND,
        {"-DROUTINE_LISTS=" + (folder.path() / "a.list").string(), "-DDECLARATIONS=" + (folder.path() / "d.h").string(),
         "-DTABLE=" + (folder.path() / "t.cpp").string(), "-P", KORVEL_ROUTINE_TABLE_SCRIPT});
    EXPECT_NE(outcome.exit_status, 0);
    EXPECT_NE(unwrapped(outcome.err).find("generate_routine_tables.cmake needs -DBODIES=<file>"), std::string::npos)
        << outcome.err;
    EXPECT_FALSE(fs::exists(folder.path() / "d.h"));
    EXPECT_FALSE(fs::exists(folder.path() / "t.cpp"));
    // A relative path, so this looks in the folder the test itself runs in and not in the
    // temporary one.
    EXPECT_FALSE(fs::exists(".new"));
}

// A routine that changes from pending to built leaves the declarations file as it was, so
// nothing that includes it is rebuilt; only the table and the bodies change.
TEST_F(RoutineLists, AChangeOfStatusRewritesTheTableButNotTheDeclarations) {
    write_source("boot.cpp", boot_source);
    fs::path list = write_list("system.list", "BUILT(80000400, 0) boot.cpp\nPENDING(80000498, 0)\n");
    ASSERT_EQ(generate().exit_status, 0);
    fs::file_time_type declared_at = fs::last_write_time(declarations());
    std::string table_before = read_file(table());
    EXPECT_NE(read_file(bodies()).find("void func_80000498("), std::string::npos);
    // Moving the time back an hour makes a rewrite certain to show. Two runs in quick succession
    // could otherwise leave equal times on a file system with coarse time stamps.
    fs::last_write_time(declarations(), declared_at - std::chrono::hours(1));
    // Read back instead of computed, since the file system may round the time it was given.
    declared_at = fs::last_write_time(declarations());

    // Written straight to the path and not through write_list, which would put the same list in
    // lists_ a second time. Opening the stream empties the old text first.
    std::ofstream(list) << "BUILT(80000400, 0) boot.cpp\nBUILT(80000498, 0) boot.cpp\n";
    ASSERT_EQ(generate().exit_status, 0);
    EXPECT_EQ(fs::last_write_time(declarations()), declared_at);
    EXPECT_NE(read_file(table()), table_before);
    // The size stays 0 because this is the last routine in both runs; the change in its row is the
    // last field, from false to true.
    EXPECT_NE(read_file(table()).find("{0x80000498, 0, func_80000498, true}"), std::string::npos);
    // Now that boot.cpp defines the routine, a second body written by the build would be a
    // duplicate definition.
    EXPECT_EQ(read_file(bodies()).find("void func_80000498("), std::string::npos);
}

// Takes the list as its one input and output: the script rewrites that file in place, so callers
// read the result back from the same path.
test_support::ChildOutcome name_routine_files(const fs::path& list) {
    return test_support::run_executable(KORVEL_CMAKE_COMMAND,
                                        {"-DROUTINE_LISTS=" + list.string(), "-P", KORVEL_NAME_ROUTINE_FILES_SCRIPT});
}

// Each built routine's line, and the ENTERED_AT line of a built routine, get the file that
// defines it, in place of any name they had; comments (with their semicolons) and every other
// line stay as they were. A second run changes nothing.
TEST(NameRoutineFiles, EachBuiltRoutineGetsTheFileThatDefinesIt) {
    test_support::TemporaryFolder folder;
    std::ofstream(folder.path() / "boot.cpp") << boot_source;
    // This definition has its opening brace on the next line, while boot.cpp holds a declaration
    // of the same routine. The script has to tell them apart to choose menus.cpp.
    std::ofstream(folder.path() / "menus.cpp")
        << "extern \"C\" void func_80000700(uint8_t* rdram, recomp_context* ctx)\n{\n}\n";
    fs::path list = folder.path() / "routines.list";
    // Two lines start with a wrong name, menus.cpp for 80000498 and boot.cpp for 80000700, to show
    // that a name is replaced and not just added. The tab before a comment must also survive, with
    // the name going in ahead of it.
    std::ofstream(list) << "// Routines; in address order\n"
                           "\n"
                           "BUILT(80000400, 0x98)\n"
                           "BUILT(80000498, 0) menus.cpp  // a0 level; v0 0\n"
                           "BUILT(800004B4, 0)\t// tabbed\n"
                           "ENTERED_AT(800004B4, 800004BC)\n"
                           "PENDING(80000600, 0)  // a0 marker\n"
                           "ENTERED_AT(80000600, 80000610)\n"
                           "HOST(80000680, noop_recomp)\n"
                           "BUILT(80000700, 0) boot.cpp\n";
    test_support::ChildOutcome outcome = name_routine_files(list);
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    const std::string named =
        "// Routines; in address order\n"
        "\n"
        "BUILT(80000400, 0x98) boot.cpp\n"
        "BUILT(80000498, 0) boot.cpp  // a0 level; v0 0\n"
        "BUILT(800004B4, 0) boot.cpp\t// tabbed\n"
        "ENTERED_AT(800004B4, 800004BC) boot.cpp\n"
        "PENDING(80000600, 0)  // a0 marker\n"
        "ENTERED_AT(80000600, 80000610)\n"
        "HOST(80000680, noop_recomp)\n"
        "BUILT(80000700, 0) menus.cpp\n";
    EXPECT_EQ(read_file(list), named);

    // Set an hour back so that a rewrite with the same text, which comparing contents could not
    // reveal, would show in the time.
    fs::file_time_type written_at = fs::last_write_time(list) - std::chrono::hours(1);
    fs::last_write_time(list, written_at);
    ASSERT_EQ(name_routine_files(list).exit_status, 0);
    EXPECT_EQ(fs::last_write_time(list), written_at) << "a list that is right is not written again";
}

TEST(NameRoutineFiles, ARoutineInNoFileOrInTwoStopsTheScriptBeforeItWrites) {
    struct Case {
        const char* second_source;
        const char* message;
    };
    // The same list serves both cases. With an empty other.cpp the first line is fine and the
    // second fails, as 80000500 is defined nowhere; with the other text 80000400 has two
    // definitions, and the script must not pick one.
    const Case cases[] = {
        {"", "routines.list:2: no file of "},
        {"extern \"C\" void func_80000400(uint8_t* rdram, recomp_context* ctx) {}\n",
         "func_80000400 is defined in both boot.cpp and other.cpp of "},
    };
    for (const Case& c : cases) {
        test_support::TemporaryFolder folder;
        std::ofstream(folder.path() / "boot.cpp") << boot_source;
        std::ofstream(folder.path() / "other.cpp") << c.second_source;
        fs::path list = folder.path() / "routines.list";
        const std::string text = "BUILT(80000400, 0)\nBUILT(80000500, 0)\n";
        std::ofstream(list) << text;
        test_support::ChildOutcome outcome = name_routine_files(list);
        EXPECT_NE(outcome.exit_status, 0) << c.message;
        EXPECT_NE(unwrapped(outcome.err).find(c.message), std::string::npos) << outcome.err;
        // The list must be untouched even where its first line could have been given a name, so a
        // failure never leaves it half edited.
        EXPECT_EQ(read_file(list), text) << c.message;
    }
}

}  // namespace

}  // namespace routine_lists_test
