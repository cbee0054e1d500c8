// The mod manager shared between threads: option values, enable state and order changed from
// game threads while the configuration save thread copies and writes them. The two
// mod-manager locks are always taken in one order, so this neither races nor deadlocks, and
// what is finally written is what the manager holds.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "mod_context_fixture.h"
#include "recomp/game.h"
#include "recomp/mod_bridge.h"
#include "support/temporary_folder.h"

namespace mod_context_threads_test {

namespace {

using recomp::mods::ManuallyTimedManager;
using recomp::mods::ModConfigQueueSaveMod;
using recomp::mods::ModContext;

nlohmann::json read_json(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return nlohmann::json::parse(stream);
}

// Installs a manually timed manager with three opened mods as the program's manager, in a
// fresh configuration folder, for one test.
class ModContextThreads : public ::testing::Test {
protected:
    void SetUp() override {
        recomp::set_config_path(folder.path());
        std::filesystem::create_directories(folder.path() / "mod_config");
        ManuallyTimedManager timed;
        manager = timed.manager.get();
        waits = timed.waits;
        manager->register_game("korvel");
        for (const std::string& id : ids) {
            test_support::add_opened_mod(*manager, {.mod_id = id, .game_indices = {0}});
        }
        manager->rebuild_mod_order_index();
        manager->set_mods_json_path(folder.path() / "mods.json");
        previous = recomp::install_mod_support(std::move(timed.manager));
    }
    void TearDown() override {
        recomp::install_mod_support(std::move(previous));
    }

    // Runs `body(t)` on `count` threads while the save thread writes after every request it was
    // given meanwhile; then writes once more, so that the files show the final state.
    // Returns the requests the save thread took, the writer's own markers left out.
    std::vector<recomp::mods::ModConfigQueueItem> run_while_writing(int count, const std::function<void(int)>& body) {
        std::atomic<int> done{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < count; ++t) {
            threads.emplace_back([&, t] {
                body(t);
                ++done;
            });
        }
        std::vector<recomp::mods::ModConfigQueueItem> taken;
        do {
            std::vector<recomp::mods::ModConfigQueueItem> some = waits->requests_until_marker(*manager);
            taken.insert(taken.end(), some.begin(), some.end());
            waits->end_quiet_period_and_wait_for_writes();
        } while (done.load() < count);
        for (std::thread& thread : threads) {
            thread.join();
        }
        std::vector<recomp::mods::ModConfigQueueItem> rest = waits->requests_until_marker(*manager);
        taken.insert(taken.end(), rest.begin(), rest.end());
        waits->end_quiet_period_and_wait_for_writes();
        return taken;
    }

    const std::string ids[3] = {"one", "two", "three"};
    test_support::TemporaryFolder folder;
    ModContext* manager = nullptr;
    recomp::mods::ManualQuietPeriod* waits = nullptr;
    std::unique_ptr<recomp::mods::ModSupport> previous;
};

TEST_F(ModContextThreads, OptionValuesSetOnManyThreadsAreWrittenAsTheManagerHoldsThem) {
    constexpr int setters = 4;
    constexpr int sets_each = 500;
    std::vector<recomp::mods::ModConfigQueueItem> taken = run_while_writing(setters, [&](int t) {
        for (int i = 0; i < sets_each; ++i) {
            std::size_t mod_index = static_cast<std::size_t>((t + i) % 3);
            if (i % 2 == 0) {
                recomp::set_mod_config_value(mod_index, "speed", static_cast<double>(i));
            } else {
                recomp::set_mod_config_value_by_id(ids[mod_index], "title", std::to_string(i));
            }
        }
    });

    EXPECT_EQ(taken.size(), static_cast<std::size_t>(setters * sets_each));
    for (const recomp::mods::ModConfigQueueItem& item : taken) {
        ASSERT_TRUE(std::holds_alternative<ModConfigQueueSaveMod>(item));
    }
    for (std::size_t mod_index = 0; mod_index < 3; ++mod_index) {
        nlohmann::json storage = read_json(folder.path() / "mod_config" / (ids[mod_index] + ".json"))["storage"];
        EXPECT_EQ(storage["speed"].get<double>(), std::get<double>(recomp::get_mod_config_value(mod_index, "speed")));
        EXPECT_EQ(storage["title"].get<std::string>(),
                  std::get<std::string>(recomp::get_mod_config_value(mod_index, "title")));
    }
}

TEST_F(ModContextThreads, EnableStateOrderAndGameModeChangedOnManyThreadsAreWrittenAsTheManagerHoldsThem) {
    constexpr int changers = 3;
    constexpr int changes_each = 300;
    run_while_writing(changers, [&](int t) {
        for (int i = 0; i < changes_each; ++i) {
            const std::string& id = ids[(t + i) % 3];
            switch (i % 3) {
                case 0:
                    recomp::enable_mod(id, (i / 3) % 2 == 0, true);
                    break;
                case 1:
                    recomp::set_mod_index(t == 0 ? "" : "korvel", id, static_cast<std::size_t>(i % 4));
                    break;
                default:
                    recomp::set_latest_game_mode("mode " + std::to_string(t));
                    break;
            }
        }
    });

    nlohmann::json written = read_json(folder.path() / "mods.json");
    std::vector<std::string> enabled;
    for (const std::string& id : ids) {
        if (recomp::is_mod_enabled(id)) {
            enabled.push_back(id);
        }
    }
    std::vector<std::string> listed = written["enabled_mods"].get<std::vector<std::string>>();
    std::sort(enabled.begin(), enabled.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, enabled);
    std::vector<std::string> order;
    for (const recomp::mods::ModDetails& details : recomp::get_all_mod_details("")) {
        order.push_back(details.mod_id);
    }
    EXPECT_EQ(written["mod_order"].get<std::vector<std::string>>(), order);
    EXPECT_EQ(written["latest_game_mode"].get<std::string>(), recomp::get_latest_game_mode());
}

}  // namespace

}  // namespace mod_context_threads_test
