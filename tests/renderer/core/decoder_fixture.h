#pragma once
// The built-in command decoders of one microcode family, run by an Interpreter over the State
// of RSPDrawTest: a synthetic microcode in console memory is known to a test database as a
// build of the family the test chooses, and a second one as an F3D build, which a list can
// switch to with G_LOAD_UCODE.
#include <xxhash.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "rsp_fixture.h"
#include "ulvo/gbi_database.h"
#include "ulvo/interpreter.h"

namespace state_tests {

using Command = std::pair<uint32_t, uint32_t>;

class DecoderTest : public RSPDrawTest {
protected:
    static constexpr uint32_t textAddress = 0x30000;
    static constexpr uint32_t dataAddress = 0x31000;
    static constexpr uint32_t switchTextAddress = 0x32000;  // the F3D build
    static constexpr uint32_t switchDataAddress = 0x33000;
    static constexpr uint32_t segmentSize = 0x100;
    static constexpr uint32_t listAddress = 0x10000;
    static constexpr uint32_t subListAddress = 0x18000;

    DecoderTest() {
        fillSegment(textAddress, 0x9E3779B9u);
        fillSegment(dataAddress, 0x85EBCA6Bu);
        fillSegment(switchTextAddress, 0xC2B2AE35u);
        fillSegment(switchDataAddress, 0x27D4EB2Fu);
    }

    // A new interpreter whose database knows the test microcode as a build of `family` (with
    // the h flag as given), detected and reset as a new task would be.
    void useFamily(Ulvo::GBIFamily family, uint8_t h = 0) {
        build_ = Ulvo::GBIInstance{"test build", family, 0, 0, 0, h, 0};
        std::vector<Ulvo::GBISegment> text{{segmentSize, digest(textAddress), {&build_}},
                                           {segmentSize, digest(switchTextAddress), {&switchBuild_}}};
        std::vector<Ulvo::GBISegment> data{{segmentSize, digest(dataAddress), {&build_}},
                                           {segmentSize, digest(switchDataAddress), {&switchBuild_}}};
        database_ = std::make_unique<Ulvo::GBIDatabase>(std::move(text), std::move(data));
        interpreter_ = std::make_unique<Ulvo::Interpreter>(*database_);
        interpreter_->setup(state_.get());
        state_->shared.interpreter = interpreter_.get();
        state_->rdp->setCommandGBI();
        state_->ramCheckPending = false;  // the first list's framebuffer check is the State's business
        interpreter_->loadUCodeGBI(textAddress, dataAddress, true);
    }

    void putList(uint32_t address, const std::vector<Command>& commands) {
        for (const auto& [w0, w1] : commands) {
            memory_[address / 4] = w0;
            memory_[address / 4 + 1] = w1;
            address += 8;
        }
    }
    // Writes the list at listAddress and runs it.
    void run(const std::vector<Command>& commands) {
        putList(listAddress, commands);
        interpreter_->processDisplayList(listAddress, bytes() + listAddress);
    }

    // The x of the vertex in a slot (writeVertices gives record i the x 10 i).
    int16_t slotX(uint32_t slot) {
        int16_t x;
        std::memcpy(&x, rsp().vertices[slot].bytes.data() + 2, sizeof(x));
        return x;
    }

    std::unique_ptr<Ulvo::Interpreter> interpreter_;

private:
    void fillSegment(uint32_t address, uint32_t factor) {
        for (uint32_t i = 0; i < segmentSize / 4; ++i) {
            memory_[address / 4 + i] = factor * (i + 1);
        }
    }
    uint64_t digest(uint32_t address) {
        return XXH3_64bits(bytes() + address, segmentSize);
    }

    Ulvo::GBIInstance build_{};
    const Ulvo::GBIInstance switchBuild_{"switch target", Ulvo::GBIFamily::F3D, 0, 0, 0, 0, 0};
    std::unique_ptr<Ulvo::GBIDatabase> database_;
};

}  // namespace state_tests
