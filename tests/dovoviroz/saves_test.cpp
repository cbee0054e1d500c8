// The running game's save memory: loading at game start, the backup fallback, changes of the
// save file requested by mods, and the writes at the process's end.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "osrt/runtime_exit.h"
#include "platform/files.h"
#include "recomp/saves.h"
#include "save_game_fixture.h"
#include "support/child_process.h"

namespace saves_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using recomp::SaveType;

constexpr uint32_t scratch = 0x80100000;  // console bytes copied to and from the save memory

// The tests share one console memory block with the code under test, so save contents take two
// steps in each direction: between the save memory and rdram at scratch, and between rdram and a
// host vector. Each helper call overwrites what the last one left at scratch.
class SavesTest : public test_support::SaveGameTest {
protected:
    // The whole save memory as DMA reads it.
    std::vector<uint8_t> save_memory(uint32_t size) {
        std::vector<uint8_t> content(size);
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and so compiles
        // only in functions returning void.
        EXPECT_TRUE(recomp::read_save_memory(rdram, scratch, 0, size));
        recomp::copy_from_console(content.data(), rdram, scratch, size);
        return content;
    }

    void write_save_memory(uint32_t offset, std::vector<uint8_t> content) {
        recomp::copy_to_console(rdram, scratch, content.data(), static_cast<uint32_t>(content.size()));
        // A failing ASSERT leaves only this helper; the calling test runs on, though it is marked
        // as failed.
        ASSERT_TRUE(recomp::write_save_memory(rdram, scratch, offset, static_cast<uint32_t>(content.size())));
    }
};

// Gives the content the exact length of a save memory or save file, with zeros after the given
// bytes. A content longer than size is cut instead.
std::vector<uint8_t> padded(std::vector<uint8_t> content, std::size_t size) {
    content.resize(size, 0);
    return content;
}

TEST_F(SavesTest, TheSaveMemoryHasTheSizeOfTheSaveType) {
    struct Case {
        const char* game_id;
        SaveType type;
        uint32_t size;
    };
    for (Case c : {Case{"saves-none", SaveType::none, 0}, Case{"saves-eeprom-4k", SaveType::eeprom_4kbit, 512},
                   Case{"saves-eeprom-16k", SaveType::eeprom_16kbit, 2048}, Case{"saves-sram", SaveType::sram, 32768},
                   Case{"saves-flash", SaveType::flash_ram, 131072}, Case{"saves-any", SaveType::any, 131072}}) {
        start_game(c.game_id, c.type);
        EXPECT_EQ(recomp::running_save_type(), c.type);
        EXPECT_EQ(recomp::get_save_file_path(), saves() / (std::string(c.game_id) + ".bin"));
        // Reading exactly the whole size succeeds, which for SaveType::none is a read of zero
        // bytes. The next two checks go one byte too far, once by the offset and once by the
        // length: for 512 bytes, offset 512 with length 1, and offset 0 with length 513.
        EXPECT_TRUE(recomp::read_save_memory(rdram, scratch, 0, c.size)) << c.game_id;
        EXPECT_FALSE(recomp::read_save_memory(rdram, scratch, c.size, 1)) << c.game_id;
        EXPECT_FALSE(recomp::read_save_memory(rdram, scratch, 0, c.size + 1)) << c.game_id;
        // Each round starts a game of its own, so the save thread of this one is ended first.
        recomp::stop_save_thread();
    }
}

TEST_F(SavesTest, TheSaveFileIsReadAsFarAsItGoesAndItsBackupWhenItIsMissing) {
    using Bytes = std::optional<std::vector<uint8_t>>;
    // A file or backup of std::nullopt is not written at all, which differs from an empty file.
    // The expected bytes are padded with zeros to the save size before they are compared.
    struct Case {
        const char* what;
        Bytes file;
        Bytes backup;
        std::vector<uint8_t> expected;
    };
    std::vector<uint8_t> full(32768, 0x5A);
    // The longer file has 40000 bytes against a save memory of 32768: its first 32768 bytes are
    // loaded and the rest is ignored. Where both files exist the backup adds nothing, so {5} is
    // expected and not {6}.
    const Case cases[] = {
        {"full file", full, std::nullopt, full},
        {"short file", std::vector<uint8_t>{1, 2, 3}, std::nullopt, {1, 2, 3}},
        {"longer file", padded({4}, 40000), std::nullopt, {4}},
        {"file and backup", std::vector<uint8_t>{5}, std::vector<uint8_t>{6}, {5}},
        {"backup only", std::nullopt, std::vector<uint8_t>{7, 8}, {7, 8}},
        {"neither", std::nullopt, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        fs::path file = saves() / "saves-sram.bin";
        // Files of the case before must not remain, or "backup only" would find a save file. The
        // folder is made again here because the files are written before the game starts.
        fs::remove_all(saves());
        fs::create_directories(saves());
        if (c.file) {
            ASSERT_TRUE(platform::write_file_and_flush(file, *c.file));
        }
        if (c.backup) {
            // The += works on a temporary copy of the path, so file itself keeps its name; the
            // copy becomes saves-sram.bin.bak.
            ASSERT_TRUE(platform::write_file_and_flush(fs::path(file) += ".bak", *c.backup));
        }
        start_game("saves-sram", SaveType::sram);
        EXPECT_EQ(save_memory(32768), padded(c.expected, 32768)) << c.what;
        recomp::stop_save_thread();
    }
}

TEST_F(SavesTest, DeletingTheSaveFileWhileABackupExistsMakesTheNextStartReadTheBackup) {
    start_game("saves-any", SaveType::any);
    write_save_memory(0, {1});
    // Two separate flushes are needed to get a backup with known content: the first writes {1} to
    // the save file, the second writes {2} and leaves {1} as the backup. Without this flush both
    // writes could reach the file as one.
    ASSERT_TRUE(recomp::flush_pending_saves(20s));
    write_save_memory(0, {2});
    ASSERT_TRUE(recomp::flush_pending_saves(20s));
    recomp::stop_save_thread();

    fs::path file = saves() / "saves-any.bin";
    // The file is checked before it is removed, so that the {1} read after the next start can come
    // only from the backup. A missing file would give an empty optional, which equals no vector.
    EXPECT_EQ(platform::read_file(file), padded({2}, 131072));
    fs::remove(file);
    start_game("saves-any", SaveType::any);
    EXPECT_EQ(save_memory(131072), padded({1}, 131072));
}

TEST_F(SavesTest, ModsMayChangeTheSaveFileOnlyToSafeNamesInsideTheSavesFolder) {
    struct Case {
        std::string subfolder;
        std::string name;
        std::string file;  // relative to the saves folder; empty when refused
    };
    // Exactly the longest permitted name; the refused cases add one more character to it, once as
    // name and once as subfolder.
    const std::string longest(recomp::max_save_name_length, 'n');
    // An empty subfolder puts the file directly into the saves folder, while an empty name is
    // refused. A single dot inside a name is accepted, but "a..b" is not. The name with a zero
    // byte is built with its length, since a plain literal would end at the zero and become the
    // valid name "a".
    const Case cases[] = {
        {"", "slot1", "slot1.bin"},
        {"author.mod-id", "slot_2", "author.mod-id/slot_2.bin"},
        {"m", "a.b", "m/a.b.bin"},
        {longest, longest, longest + "/" + longest + ".bin"},
        {"", "", ""},
        {"", "../escape", ""},
        {"", "a/b", ""},
        {"", "a\\b", ""},
        {"", "..", ""},
        {"", ".", ""},
        {"", ".hidden", ""},
        {"", "a..b", ""},
        {"", "spa ce", ""},
        {"", "\xC3\xBC", ""},
        {"", std::string("a\0b", 3), ""},
        {"", longest + "n", ""},
        {"../up", "x", ""},
        {"..", "x", ""},
        {"a/b", "x", ""},
        {"/absolute", "x", ""},
        {longest + "n", "x", ""},
    };
    start_game("saves-change", SaveType::any);
    // Holds the path of the last accepted change. A refused change has to leave the reported path
    // at this value, so the order of the cases does not matter.
    fs::path current = recomp::get_save_file_path();
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        bool changed = recomp::change_save_file(c.subfolder, c.name);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(changed, !c.file.empty()) << c.subfolder << " | " << c.name;
        if (changed) {
            current = saves() / c.file;
            EXPECT_EQ(err, "");
            // An accepted change creates the subfolder at once, before anything is saved into it.
            EXPECT_TRUE(fs::is_directory(current.parent_path()));
        } else {
            EXPECT_TRUE(err.starts_with("[saves] refused to change the save file to")) << err;
        }
        EXPECT_EQ(recomp::get_save_file_path(), current) << c.subfolder << " | " << c.name;
    }
    // Looks through the whole test folder for traces of the refused names: an entry made for
    // "../escape" would lie beside the saves folder and fail the prefix check.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder.path())) {
        EXPECT_TRUE(entry.path().string().starts_with(saves().string())) << entry.path();
    }
}

// Names that pass the text checks but lead outside the saves folder through symbolic links (a
// subfolder linked elsewhere, a save file linked elsewhere) are refused; a link that stays
// inside the folder, and a saves folder that is itself a link, are followed as usual.
TEST_F(SavesTest, SymbolicLinksInASaveNamesPathMustNotLeadOutsideTheSavesFolder) {
    // The game starts first because the start creates the saves folder, in which the links are
    // then placed.
    start_game("saves-links", SaveType::any);
    fs::path outside = folder.path() / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, saves() / "linked.mod");
    // The target does not exist, so this link dangles. The refusal therefore has to work without
    // an existing file at the other end.
    fs::create_symlink(outside / "target.bin", saves() / "file-link.bin");
    fs::create_directories(saves() / "real.mod");
    fs::create_directory_symlink(saves() / "real.mod", saves() / "inner.mod");
    fs::path current = recomp::get_save_file_path();

    testing::internal::CaptureStderr();
    EXPECT_FALSE(recomp::change_save_file("linked.mod", "slot"));
    EXPECT_FALSE(recomp::change_save_file("", "file-link"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("refused to change the save file to \"slot\" in \"linked.mod\""), std::string::npos) << err;
    EXPECT_NE(err.find("refused to change the save file to \"file-link\""), std::string::npos) << err;
    EXPECT_EQ(recomp::get_save_file_path(), current);
    // A refusal must come before anything is created through the links.
    EXPECT_TRUE(fs::is_empty(outside));

    EXPECT_TRUE(recomp::change_save_file("inner.mod", "slot"));
    // The reported path keeps the link's name inner.mod and is not resolved to real.mod; comparing
    // fs::path values compares their text only.
    EXPECT_EQ(recomp::get_save_file_path(), saves() / "inner.mod" / "slot.bin");
    // The save thread is ended before the folder it writes to is renamed.
    recomp::stop_save_thread();

    // The saves folder itself moved elsewhere and linked back.
    fs::path moved = folder.path() / "moved-saves";
    fs::rename(saves(), moved);
    fs::create_directory_symlink(moved, saves());
    start_game("saves-links", SaveType::any);
    // With links resolved, this file lies under moved-saves and no longer under the text of
    // saves(). It is accepted only if the saves folder is resolved as well before the two are
    // compared.
    EXPECT_TRUE(recomp::change_save_file("real.mod", "slot"));
}

TEST_F(SavesTest, AChangedSaveFileGetsTheWritesMadeAfterTheChangeAndTheOldOneThoseBefore) {
    start_game("saves-switch", SaveType::any);
    fs::create_directories(saves() / "some.mod");
    ASSERT_TRUE(
        platform::write_file_and_flush(saves() / "some.mod" / "second.bin", std::vector<uint8_t>{'S', 'E', 'C'}));
    // Deliberately not flushed: the change of file has to write these bytes to the old file
    // itself, which is why the old file is read right after it.
    write_save_memory(0, {'F', 'I', 'R'});
    ASSERT_TRUE(recomp::change_save_file("some.mod", "second"));  // within the quiet time of the write
    EXPECT_EQ(platform::read_file(saves() / "saves-switch.bin"), padded({'F', 'I', 'R'}, 131072));
    // The change also replaces the save memory with the content of the new file, so FIR is gone
    // from it.
    EXPECT_EQ(save_memory(3), (std::vector<uint8_t>{'S', 'E', 'C'}));
    // Written behind the three loaded bytes, so that the new file shows both: SEC from loading and
    // the mark from this write.
    write_save_memory(3, {'!'});
    ASSERT_TRUE(recomp::flush_pending_saves(20s));
    EXPECT_EQ(platform::read_file(saves() / "some.mod" / "second.bin"), padded({'S', 'E', 'C', '!'}, 131072));
}

TEST_F(SavesTest, TheRuntimeShutdownWritesTheLastSaveBeforeTheSaveThreadEnds) {
    // The exit flag belongs to the whole process, so it is set in a child and does not reach the
    // other tests.
    auto outcome = test_support::run_in_child([&] {
        start_game("saves-shutdown", SaveType::any);
        write_save_memory(5, {'L', 'A', 'S', 'T'});
        // No flush is requested between the write and the stop, so the bytes can reach the file
        // only through the shutdown. The flag is set before the thread is stopped.
        osrt::set_runtime_exit_flag();
        recomp::stop_save_thread();
        std::vector<uint8_t> file =
            platform::read_file(saves() / "saves-shutdown.bin").value_or(std::vector<uint8_t>{});
        // The text occupies bytes 5 to 8, so the file needs at least 9 bytes before &file[5] is
        // used. The precision in %.4s ends the output after four characters, as no terminating
        // zero is promised.
        std::printf("%zu bytes, %.4s\n", file.size(), file.size() > 8 ? reinterpret_cast<char*>(&file[5]) : "");
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "131072 bytes, LAST\n");
}

// A saves folder that cannot be created (a file in its place) ends the start with one line
// naming the folder and the reason, and status 3; a mod's subfolder that cannot be created is
// refused, and the current save file stays.
TEST_F(SavesTest, ASavesFolderThatCannotBeCreatedIsReportedNotAborted) {
    ASSERT_TRUE(platform::write_file_and_flush(saves(), std::vector<uint8_t>{'x'}));
    auto outcome = test_support::run_in_child([&] {
        start_game("saves-blocked", SaveType::any);
    });
    // An uncaught exception would end the child by a signal through abort; this check tells that
    // apart from an orderly exit with status 3.
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
    EXPECT_EQ(outcome.exit_status, 3) << outcome.err;
    const std::vector<std::string> lines = test_support::lines_of(outcome.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.front().starts_with("[saves] could not create the save folder " + saves().string() + ": "))
        << outcome.err;
    // The line must be longer than its fixed beginning, which proves that some reason follows
    // without depending on the system's wording.
    EXPECT_GT(lines.front().size(), ("[saves] could not create the save folder " + saves().string() + ": ").size());

    fs::remove(saves());
    start_game("saves-blocked", SaveType::any);
    const fs::path current = recomp::get_save_file_path();
    // The name file.mod passes the text checks, and only creating the folder fails, because a
    // plain file already has that name. The message is therefore the one about the folder, not the
    // "refused" one.
    ASSERT_TRUE(platform::write_file_and_flush(saves() / "file.mod", std::vector<uint8_t>{'x'}));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(recomp::change_save_file("file.mod", "slot"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("[saves] could not create the save folder " + (saves() / "file.mod").string() + ": "))
        << err;
    EXPECT_EQ(recomp::get_save_file_path(), current);
}

}  // namespace

}  // namespace saves_test
