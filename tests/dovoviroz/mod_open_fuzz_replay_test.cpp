// The mod-opening fuzz target's seeds open as mods, and they and their damaged forms go through
// the target, which aborts on a result outside the opening errors or a mod count that does not
// match it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_seeds.h"
#include "recomp/game.h"
#include "recomp/mods/mod_context.h"
#include "support/temporary_folder.h"

int fuzz_mod_open(const uint8_t* data, std::size_t size);

namespace mod_open_fuzz_replay_test {

namespace {

TEST(ModOpenFuzzReplay, SeedsOpenAndDamagedFormsGiveListedResults) {
    std::vector<fuzz_support::Input> seeds = fuzz_support::seed_inputs("mod_open");
    ASSERT_EQ(seeds.size(), 3u);
    test_support::TemporaryFolder folder;
    recomp::set_config_path(folder.path());
    recomp::mods::ModContext manager;
    manager.register_game("korvel");
    for (const fuzz_support::Input& seed : seeds) {
        std::string detail;
        EXPECT_EQ(manager.open_mod_from_memory(seed, detail, {}, true), recomp::mods::ModOpenError::Good) << detail;
    }
    std::set<std::string> ids;
    for (std::size_t i = 0; i < manager.num_opened_mods(); ++i) {
        ids.insert(manager.get_mod_id(i));
    }
    EXPECT_EQ(ids, (std::set<std::string>{"seed_stored", "seed_content", "seed_options"}));

    for (const fuzz_support::Input& seed : seeds) {
        for (const fuzz_support::Input& damaged : fuzz_support::with_damaged_forms(seed, 2)) {
            EXPECT_EQ(fuzz_mod_open(damaged.data(), damaged.size()), 0);
        }
    }
}

}  // namespace

}  // namespace mod_open_fuzz_replay_test
