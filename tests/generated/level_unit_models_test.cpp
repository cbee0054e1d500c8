// The level's unit models: each placed class's model file loaded once into its word, class 0's
// shared entries copied into the classes whose record asks for them, and only cleared words for
// a level without placements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "heap_fixture.h"
#include "memory_file_device.h"
#include "model_file_builder.h"
#include "units/unit_layout.h"

namespace level_unit_models_test {

namespace {

using namespace generated_test;
using generated::units::level_unit_models;
using generated::units::unit_model_files;
using generated::units::unit_type_table;
using recomp::load_u32;
using recomp::store_u16;
using recomp::store_u32;

constexpr uint32_t type_records = 0x80260000;  // the record of class c's type at + 16c
constexpr uint32_t names = 0x80260400;         // class c's file name at + 16c
constexpr uint32_t placements = 0x80261000;
// Twelve classes of files: the eleven of the game and one beyond them, which no data gives.
constexpr uint32_t classes = 12;
constexpr uint32_t class_beyond = 11;
constexpr uint32_t sharing_class = 5;  // its record asks for class 0's shared entries

class LevelUnitModels : public heap_testing::HeapFixture {
protected:
    void SetUp() override {
        HeapFixture::SetUp();
        device.install(rdram, &ctx);
        ASSERT_EQ(create(0x40000), 1u);
        for (uint32_t c = 0; c < classes; ++c) {
            const std::string name = file_name(c);
            // Type c + 1 is of class c (type 0 would end the placement table). The type table's
            // word for type 12 is where the model-file records start, so the class beyond gets no
            // type of its own.
            if (c < class_beyond) {
                store_u32(rdram, unit_type_table + 4 * (c + 1), type_records + 16 * c);
                store_u32(rdram, type_records + 16 * c + 4, c);
            }
            recomp::copy_to_console(rdram, names + 16 * c, name.c_str(), static_cast<uint32_t>(name.size() + 1));
            const uint32_t record = unit_model_files + 12 * c;
            store_u32(rdram, record, names + 16 * c);
            store_u16(rdram, record + 4, 2);  // two MeshList records
            store_u16(rdram, record + 6, c == sharing_class || c == class_beyond ? 1 : 0);
            device.add_file(name, model_file(2));
        }
    }

    static std::string file_name(uint32_t unit_class) {
        return "unit" + std::to_string(unit_class) + ".mdl";
    }

    // Placements of units of these classes, then the table's end.
    void place(const std::vector<uint32_t>& unit_classes) {
        for (uint32_t k = 0; k < unit_classes.size(); ++k) {
            store_u32(rdram, placements + 64 * k, unit_classes[k] + 1);
        }
        store_u32(rdram, placements + 64 * unit_classes.size(), 0);
    }

    uint32_t model(uint32_t c) const {
        return load_u32(rdram, level_unit_models + 4 * c);
    }
    // The first part display list of a model's first MeshList record.
    uint32_t first_list(uint32_t model) const {
        return load_u32(rdram, load_u32(rdram, model + 8));
    }

    std::vector<std::string> files_read() const {
        std::vector<std::string> paths;
        for (const auto& read : device.reads()) {
            paths.push_back(read.path);
        }
        return paths;
    }

    MemoryFileDevice device;
};

TEST_F(LevelUnitModels, EachPlacedClassIsLoadedOnceAndClassZeroOnlyForTheClassesThatShareIt) {
    struct Case {
        const char* name;
        std::vector<uint32_t> placed;  // the classes of the placed units, in order
        std::vector<std::string> reads;
        std::vector<uint32_t> loaded;  // the classes whose word holds a model afterwards
    };
    const Case cases[] = {
        {"a sharing class needs class 0, which no placement uses",
         {3, 3, 5, 3},
         {"unit3.mdl", "unit5.mdl", "unit0.mdl"},
         {0, 3, 5}},
        {"class 0 placed first: loaded once", {0, 5}, {"unit0.mdl", "unit5.mdl"}, {0, 5}},
        {"class 0 placed after the sharing class: still loaded once", {5, 0, 5}, {"unit5.mdl", "unit0.mdl"}, {0, 5}},
        {"no sharing class: class 0 stays unloaded", {2, 7, 10}, {"unit2.mdl", "unit7.mdl", "unit10.mdl"}, {2, 7, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.clear_reads();
        place(c.placed);
        call(func_8005A550, {placements});
        EXPECT_EQ(files_read(), c.reads);
        for (uint32_t k = 0; k < 11; ++k) {
            const bool loaded = std::find(c.loaded.begin(), c.loaded.end(), k) != c.loaded.end();
            EXPECT_EQ(model(k) != 0, loaded) << "class " << k;
        }
        if (model(sharing_class) != 0) {
            EXPECT_EQ(first_list(model(sharing_class)), first_list(model(0)))
                << "the sharing class draws class 0's part display lists";
        }
        for (uint32_t k : c.loaded) {
            if (k != 0 && k != sharing_class) {
                EXPECT_EQ(first_list(model(k)), model(k) + first_list_offset(2)) << "class " << k << " keeps its own";
            }
        }
    }
}

TEST_F(LevelUnitModels, WithoutATableOrWithAnEmptyOneTheModelWordsAreOnlyCleared) {
    for (uint32_t table : {0u, placements}) {
        SCOPED_TRACE(table);
        for (uint32_t c = 0; c < 11; ++c) {
            store_u32(rdram, level_unit_models + 4 * c, 0xDEAD0000 + c);
        }
        place({});
        call(func_8005A550, {table});
        for (uint32_t c = 0; c < 11; ++c) {
            EXPECT_EQ(model(c), 0u) << "class " << c;
        }
        EXPECT_TRUE(device.reads().empty());
    }
}

TEST_F(LevelUnitModels, AClassBeyondTheElevenIsLoadedButTakesNoSharedEntries) {
    const uint32_t beyond_word = level_unit_models + 4 * class_beyond;
    store_u32(rdram, beyond_word, 0);
    store_u32(rdram, type_records + 4, class_beyond);  // the type of class 0 now of the class beyond
    place({0});
    call(func_8005A550, {placements});
    EXPECT_EQ(files_read(), std::vector<std::string>{file_name(class_beyond)}) << "class 0 is not loaded for it";
    const uint32_t model = load_u32(rdram, beyond_word);
    ASSERT_NE(model, 0u);
    EXPECT_EQ(first_list(model), model + first_list_offset(2));
}

}  // namespace

}  // namespace level_unit_models_test
