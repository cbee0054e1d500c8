// Editing the database of a folder pack while it is loaded: defaults and per-texture operation
// and shift, manual replacements, pruning, saving, and a save interrupted at any point.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "replacement_pack_fixture.h"

namespace replacement_editing_test {

namespace {

using namespace replacement_packs;
using Ulvo::ReplacementOperation;
using Ulvo::ReplacementShift;
namespace fs = std::filesystem;

// Reads the whole file in binary mode so that comparisons are byte for byte. A file that cannot be
// opened gives an empty string instead of an error, which equals no saved database, so the
// comparisons below also fail when the file is missing.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The exact bytes a save is expected to write: JSON indented by 4 and a final newline. dump()
// throws on a string that is not valid UTF-8, so this is only for databases that can be saved.
std::string savedForm(const Ulvo::ReplacementDatabase& database) {
    return nlohmann::json(database).dump(4) + "\n";
}

// Shared set-up for the editing tests. The helpers that read the cache's map return copies made
// under textureMapMutex, so a test can keep a snapshot and compare it after later edits without
// holding the lock.
class ReplacementEditing : public PackTest {
protected:
    // A pack of entries with automatic operation: 0xA1 "a.png", 0xB2 "b/x.png" under an
    // operation filter "b/*" that stalls, 0xC3 "c.png" declared stream, and 0xD4 without a
    // file.
    fs::path writeEditablePack() {
        // The order matters: the entries take indexes 0 to 3, and tests below expect an edited
        // entry to keep its index and new ones to start at 4.
        Ulvo::ReplacementDatabase entries = database({{0xA1, "a.png", ReplacementOperation::Auto},
                                                      {0xB2, "b/x.png", ReplacementOperation::Auto},
                                                      {0xC3, "c.png", ReplacementOperation::Stream},
                                                      {0xD4, "", ReplacementOperation::Auto}});
        entries.operationFilters.push_back({"b/*", ReplacementOperation::Stall});
        // The last three files belong to no entry, so a test can add them by hand. The widths 4,
        // 8, 16 and 32 tell which image was loaded, and broken.png is 40 bytes of value 1, which
        // no image decoder accepts.
        return writePack("pack", &entries,
                         {{"a.png", solidPng(4, 4)},
                          {"b/x.png", solidPng(8, 8)},
                          {"c.png", solidPng(4, 4)},
                          {"new.png", solidPng(16, 16)},
                          {"sub/other.PNG", solidPng(32, 32)},
                          {"broken.png", Bytes(40, 1)}});
    }

    Ulvo::ReplacementDatabase editedDatabase() {
        std::lock_guard lock(cache_->textureMapMutex);
        return cache_->textureMap.replacementMap.database;
    }
    Ulvo::ResolvedReplacementMap resolverMap(uint32_t packIndex = 0) {
        std::lock_guard lock(cache_->textureMapMutex);
        return cache_->textureMap.replacementMap.resolverMaps.at(packIndex);
    }
    // What a texture of this hash would be matched with now.
    ReplacementOperation matchedOperation(uint64_t hash) {
        std::vector<Ulvo::ResolvedReplacement> matches;
        // Goes through the same lookup a texture would use, so it shows whether an edit reached
        // matching and not just the stored map.
        cache_->lookupReplacement(hash, 8, 8, 0, {}, {}, false, matches, 0);
        EXPECT_EQ(matches.size(), 1u);
        // The expectation above does not stop the function, so an empty result needs its own
        // value: front() on an empty vector is undefined.
        return matches.empty() ? ReplacementOperation::Auto : matches.front().resolvedOperation;
    }
};

// What an editor is told: the folder and hash version only while one folder is loaded alone;
// an entry from the last pack that lists the hash, whatever the packs.
TEST_F(ReplacementEditing, TheEditingStateAndEntriesAreCopiedFromThePacks) {
    // Before any pack is loaded there is neither a folder to edit nor an entry to find.
    EXPECT_FALSE(cache_->replacementEditing().singleDirectory);
    EXPECT_FALSE(cache_->findReplacementEntry(0xA1).has_value());

    const fs::path pack = writeEditablePack();
    ASSERT_TRUE(load({pack}));
    const Ulvo::TextureCache::ReplacementEditing editing = cache_->replacementEditing();
    EXPECT_TRUE(editing.singleDirectory);
    EXPECT_EQ(editing.hashVersion, 5u);
    EXPECT_EQ(editing.directory, pack);
    ASSERT_TRUE(cache_->findReplacementEntry(0xB2).has_value());
    EXPECT_EQ(cache_->findReplacementEntry(0xB2)->relativePath, "b/x.png");
    EXPECT_FALSE(cache_->findReplacementEntry(0xE5).has_value());

    // 0xA1 is in both packs, 0xB2 only in the first and 0xF6 only in the second, which separates
    // "the last pack wins" from "only the last pack is searched". The 4 is this pack's hash
    // version.
    Ulvo::ReplacementDatabase older = database({{0xA1, "later.png"}, {0xF6, "only.png"}}, 4);
    const fs::path later = writePack("later", &older, {{"later.png", solidPng(4, 4)}, {"only.png", solidPng(4, 4)}});
    ASSERT_TRUE(load({pack, later}));
    const Ulvo::TextureCache::ReplacementEditing twoPacks = cache_->replacementEditing();
    EXPECT_FALSE(twoPacks.singleDirectory);
    EXPECT_EQ(twoPacks.directory, fs::path());
    EXPECT_EQ(cache_->findReplacementEntry(0xA1)->relativePath, "later.png");
    EXPECT_EQ(cache_->findReplacementEntry(0xB2)->relativePath, "b/x.png");
    EXPECT_EQ(cache_->findReplacementEntry(0xF6)->relativePath, "only.png");

    // Loaded alone, the second pack becomes editable, and its own version 4 is reported instead of
    // the first pack's 5.
    ASSERT_TRUE(load({later}));
    EXPECT_EQ(cache_->replacementEditing().hashVersion, 4u);
}

TEST_F(ReplacementEditing, WithTwoPacksLoadedEveryEditDoesNothingAndSavingFails) {
    const fs::path pack = writeEditablePack();
    // The second pack has no database and no files; being loaded next to the first is enough to
    // turn editing off.
    const fs::path second = writePack("second", nullptr, {});
    ASSERT_TRUE(load({pack, second}));
    const std::string before = readText(pack / "ulvo.json");
    const Ulvo::ResolvedReplacementMap resolvedBefore = resolverMap();

    // Each call uses a value or hash that would change the first pack if it were alone, so an edit
    // that slipped through would show in the comparisons below.
    cache_->setReplacementDefaultOperation(ReplacementOperation::Preload);
    cache_->setReplacementDefaultShift(ReplacementShift::Half);
    cache_->setReplacementOperation(0xA1, ReplacementOperation::Preload);
    cache_->setReplacementShift(0xA1, ReplacementShift::Half);
    cache_->updateReplacementEntry(0xA1, {});
    EXPECT_FALSE(cache_->addReplacement(0xA1, "new.png", ReplacementShift::None));
    cache_->removeUnusedEntriesFromDatabase();
    EXPECT_FALSE(cache_->saveReplacementDatabase());

    // While two packs are loaded the editable database equals a default-constructed one, and the
    // refused edits must not have put anything into it.
    EXPECT_EQ(editedDatabase(), Ulvo::ReplacementDatabase{});
    EXPECT_EQ(resolverMap(), resolvedBefore);
    EXPECT_EQ(readText(pack / "ulvo.json"), before);
    // A successful save sets the previous file aside under this name, so its absence shows that
    // the refused save did not get that far.
    EXPECT_FALSE(fs::exists(pack / "ulvo.json.old"));
}

TEST_F(ReplacementEditing, TheDefaultsReResolveOnlyAutomaticEntriesNoFilterDecides) {
    ASSERT_TRUE(load({writeEditablePack()}));
    // The starting point: without a filter 0xA1 resolves to the default, Stream, so the Preload
    // seen later can only come from the edit.
    EXPECT_EQ(matchedOperation(0xA1), ReplacementOperation::Stream);

    cache_->setReplacementDefaultOperation(ReplacementOperation::Preload);
    cache_->setReplacementDefaultShift(ReplacementShift::Half);

    const Ulvo::ResolvedReplacementMap resolved = resolverMap();
    struct Case {
        uint64_t hash;
        ReplacementOperation operation;
    };
    for (const Case& c : {Case{0xA1, ReplacementOperation::Preload}, Case{0xB2, ReplacementOperation::Stall},
                          Case{0xC3, ReplacementOperation::Stream}}) {
        SCOPED_TRACE(c.hash);
        EXPECT_EQ(resolved.at(c.hash).resolvedOperation, c.operation);
        EXPECT_EQ(matchedOperation(c.hash), c.operation);
    }
    EXPECT_EQ(resolved.at(0xA1).resolvedShift, ReplacementShift::Half);
    const Ulvo::ReplacementDatabase edited = editedDatabase();
    EXPECT_EQ(edited.configuration.defaultOperation, ReplacementOperation::Preload);
    EXPECT_EQ(edited.configuration.defaultShift, ReplacementShift::Half);
}

TEST_F(ReplacementEditing, AnEntrysOperationAndShiftChangeOnlyForAHashTheDatabaseHolds) {
    ASSERT_TRUE(load({writeEditablePack()}));
    const Ulvo::ReplacementDatabase before = editedDatabase();

    // No entry holds 0xEE. The setters must ignore it instead of creating an entry, in the
    // database as well as in the resolved map.
    cache_->setReplacementOperation(0xEE, ReplacementOperation::Preload);
    cache_->setReplacementShift(0xEE, ReplacementShift::Half);
    EXPECT_EQ(editedDatabase(), before);
    EXPECT_FALSE(resolverMap().contains(0xEE));

    // 0xB2 is used because its filter would give Stall: Preload in the result proves that a
    // declared operation is stronger than a matching filter.
    cache_->setReplacementOperation(0xB2, ReplacementOperation::Preload);
    cache_->setReplacementShift(0xB2, ReplacementShift::Half);
    const Ulvo::ReplacementTexture entry = editedDatabase().getReplacement(0xB2);
    EXPECT_EQ(entry.operation, ReplacementOperation::Preload);
    EXPECT_EQ(entry.shift, ReplacementShift::Half);
    // The entry is changed in place; an unchanged count rules out a second entry for the same
    // hash.
    EXPECT_EQ(editedDatabase().textures.size(), before.textures.size());
    const Ulvo::ResolvedReplacement resolved = resolverMap().at(0xB2);
    EXPECT_EQ(resolved.operation, ReplacementOperation::Preload);
    EXPECT_EQ(resolved.resolvedOperation, ReplacementOperation::Preload);  // over the "b/*" filter
    EXPECT_EQ(resolved.resolvedShift, ReplacementShift::Half);
}

TEST_F(ReplacementEditing, AManualReplacementReplacesTheEntryOfItsHashAndReachesTheTexture) {
    ASSERT_TRUE(load({writeEditablePack()}));
    cacheTextures({0xA1});
    // Waits for the 4x4 "a.png" first, so that the later check sees an image being exchanged and
    // not merely a first one arriving.
    ASSERT_TRUE(eventually([&] {
        return slotLocked(0xA1).replacement != nullptr;
    }));

    ASSERT_TRUE(cache_->addReplacement(0xA1, "sub/other.PNG", ReplacementShift::None));
    ASSERT_TRUE(eventually([&] {
        const Ulvo::Texture* replacement = slotLocked(0xA1).replacement;
        // Only "sub/other.PNG" is 32 texels wide. The null check lets the wait go on if the slot
        // holds no replacement for a moment.
        return replacement != nullptr && replacement->width == 32;
    }));
    const Ulvo::ReplacementDatabase edited = editedDatabase();
    ASSERT_EQ(edited.textures.size(), 4u);
    const Ulvo::ReplacementTexture& entry = edited.textures[0];  // in place of the old entry
    // The database stores the path without its extension, while the resolved map below keeps the
    // real file name, "sub/other.PNG", with its case.
    EXPECT_EQ(entry.path, "sub/other");
    EXPECT_EQ(entry.hashes.ulvo, "00000000000000a1");
    EXPECT_EQ(entry.hashes.rice, "");
    EXPECT_EQ(entry.operation, ReplacementOperation::Auto);
    EXPECT_EQ(entry.shift, ReplacementShift::None);
    const Ulvo::ResolvedReplacement resolved = resolverMap().at(0xA1);
    EXPECT_EQ(resolved.relativePath, "sub/other.PNG");
    EXPECT_EQ(resolved.resolvedOperation, ReplacementOperation::Stream);
    EXPECT_EQ(resolved.operation, ReplacementOperation::Auto);
}

TEST_F(ReplacementEditing, TheSameImageAddedTwiceIsLoadedOnceAndANewHashGetsA16DigitEntry) {
    ASSERT_TRUE(load({writeEditablePack()}));
    cacheTextures({0x1, 0x2});

    ASSERT_TRUE(cache_->addReplacement(0x1, "new.png", ReplacementShift::Half));
    // The first image must have arrived before the second is added; only then does the second call
    // meet an image that is already loaded.
    ASSERT_TRUE(eventually([&] {
        return slotLocked(0x1).replacement != nullptr;
    }));
    ASSERT_TRUE(cache_->addReplacement(0x2, "new.png", ReplacementShift::Half));
    ASSERT_TRUE(eventually([&] {
        return slotLocked(0x2).replacement != nullptr;
    }));

    // Comparing pointers shows that both hashes share one texture, not two equal copies.
    EXPECT_EQ(slot(0x1).replacement, slot(0x2).replacement);
    {
        // The block ends the lock before editedDatabase() takes the same mutex; holding it across
        // that call would lock it twice in one thread.
        std::lock_guard lock(cache_->textureMapMutex);
        EXPECT_EQ(cache_->textureMap.replacementMap.loadedTextures.size(), 1u);
    }
    const Ulvo::ReplacementDatabase edited = editedDatabase();
    // Four entries from the pack and two new ones, appended at indexes 4 and 5 in the order they
    // were added.
    ASSERT_EQ(edited.textures.size(), 6u);
    EXPECT_EQ(edited.textures[4].hashes.ulvo, "0000000000000001");
    EXPECT_EQ(edited.textures[5].hashes.ulvo, "0000000000000002");
    EXPECT_EQ(edited.textures[5].path, "new");
}

TEST_F(ReplacementEditing, AnUnreadableOrUndecodableImageIsRefusedAndChangesNothing) {
    ASSERT_TRUE(load({writeEditablePack()}));
    const Ulvo::ReplacementDatabase before = editedDatabase();
    const Ulvo::ResolvedReplacementMap resolvedBefore = resolverMap();
    // The first file does not exist and the second exists but is no image. 0xA1 already has an
    // entry, so a version that removed the old entry before checking the new file would be caught
    // here.
    for (const std::string path : {"missing.png", "broken.png"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(cache_->addReplacement(0xA1, path, ReplacementShift::None));
        EXPECT_EQ(editedDatabase(), before);
        EXPECT_EQ(resolverMap(), resolvedBefore);
    }
}

TEST_F(ReplacementEditing, PruningDropsOnlyEntriesWithoutPathWhoseHashFoundNoFile) {
    // One entry for each case: 0xA1 has a path, 0xCD has none but a file named after its 16-digit
    // hash exists, and 0xEF has neither, so only 0xEF may go.
    Ulvo::ReplacementDatabase entries = database({{0xA1, "a.png"}, {0xCD, ""}, {0xEF, ""}});
    const fs::path pack =
        writePack("pack", &entries, {{"a.png", solidPng(4, 4)}, {"00000000000000cd.png", solidPng(4, 4)}});
    ASSERT_TRUE(load({pack}));

    cache_->removeUnusedEntriesFromDatabase();

    const Ulvo::ReplacementDatabase edited = editedDatabase();
    ASSERT_EQ(edited.textures.size(), 2u);
    EXPECT_EQ(edited.textures[0].hashes.ulvo, "00000000000000a1");
    EXPECT_EQ(edited.textures[1].hashes.ulvo, "00000000000000cd");
    // The index map must shrink along with the vector: a leftover 0xEF would point at index 2,
    // past the end.
    EXPECT_EQ(edited.textureIndexMap, (std::unordered_map<uint64_t, uint32_t>{{0xA1, 0}, {0xCD, 1}}));
}

TEST_F(ReplacementEditing, SavingTwiceKeepsTheFirstVersionAsOldAndAJsonErrorWritesNothing) {
    const fs::path pack = writeEditablePack();
    ASSERT_TRUE(load({pack}));

    cache_->setReplacementDefaultOperation(ReplacementOperation::Preload);
    ASSERT_TRUE(cache_->saveReplacementDatabase());
    const std::string first = savedForm(editedDatabase());
    EXPECT_EQ(readText(pack / "ulvo.json"), first);

    // Another change before the second save, so that the two saved texts differ and the checks can
    // tell which file holds which.
    cache_->setReplacementShift(0xA1, ReplacementShift::Half);
    ASSERT_TRUE(cache_->saveReplacementDatabase());
    const std::string second = savedForm(editedDatabase());
    EXPECT_NE(first, second);
    EXPECT_EQ(readText(pack / "ulvo.json"), second);
    // The old file holds the version from just before the last save, not the one the pack was
    // written with.
    EXPECT_EQ(readText(pack / "ulvo.json.old"), first);
    EXPECT_FALSE(fs::exists(pack / "ulvo.json.new"));

    // A path that is not UTF-8 cannot be written as JSON.
    Ulvo::ReplacementTexture entry = editedDatabase().getReplacement(0xA1);
    // The byte 0xFF occurs in no valid UTF-8 text. The edit itself accepts it; the failure comes
    // only when the entry is turned into JSON.
    entry.path = "bad\xff";
    cache_->updateReplacementEntry(0xA1, entry);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(cache_->saveReplacementDatabase());
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // library's wording after it open.
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("JSON writing error: ", 0), 0u);
    // Both files are unchanged, so the failed conversion happened before any file was moved or
    // written.
    EXPECT_EQ(readText(pack / "ulvo.json"), second);
    EXPECT_EQ(readText(pack / "ulvo.json.old"), first);
}

// A child process saves two versions in turn without pause while the parent kills it after a
// random delay. Whatever step the kill hits, the file read afterwards must be one complete
// version.
TEST(ReplacementDatabaseSaving, AProcessKilledAnywhereInASaveLeavesTheOldOrTheNewDatabase) {
    test_support::TemporaryFolder folder;
    // The versions differ in length and content, so a truncated or mixed file equals neither text.
    Ulvo::ReplacementDatabase versions[2] = {database({{0xA1, "a.png"}}),
                                             database({{0xA1, "a.png"}, {0xB2, "b/long/path.png"}})};
    versions[1].configuration.defaultOperation = ReplacementOperation::Preload;
    const std::string texts[2] = {savedForm(versions[0]), savedForm(versions[1])};
    // Written before the first fork, so a child killed before its first save still leaves a
    // complete file to read.
    ASSERT_TRUE(Ulvo::saveReplacementDatabaseFile(versions[0], folder.path()));

    // A fixed seed repeats the same delays of 0 to 3000 microseconds in each execution; where in a
    // save the kill lands still depends on scheduling.
    std::mt19937 random(110);
    std::uniform_int_distribution<int> delay(0, 3000);
    for (int run = 0; run < 1000; run++) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int save = 0; save < 100000; save++) {
                // Neighbouring saves alternate, and adding the run number changes which version
                // comes first: run 0 starts with versions[0], run 1 with versions[1].
                Ulvo::saveReplacementDatabaseFile(versions[(run + save) % 2], folder.path());
            }
            // _exit skips exit handlers and destructors, so the child does not run the cleanup of
            // objects that belong to the parent, such as the folder.
            _exit(0);
        }
        usleep(static_cast<useconds_t>(delay(random)));
        // SIGKILL cannot be caught, so the child gets no chance to finish or tidy up the save it
        // is in.
        kill(child, SIGKILL);
        int status = 0;
        // Besides reaping the child, this makes sure it is gone before the file is read; otherwise
        // it could still be writing.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string saved = readText(folder.path() / "ulvo.json");
        // A missing file reads as an empty string and fails here as well, so there must be no
        // moment at which the database has no file under its name.
        ASSERT_TRUE(saved == texts[0] || saved == texts[1]) << "run " << run << ": " << saved;
    }
}

}  // namespace

}  // namespace replacement_editing_test
