#pragma once
// Microcode detection: the manager identifies the microcode a task names by hashing growing
// prefixes of its text and data segments and looking the digests up in a GBIDatabase; the build
// both segments agree on selects one of twelve decoder records, which the manager fills on first
// use through its family's set-up. When nothing matches it prints diagnostics that help to
// extend the database.
//
// The Interpreter owns one manager and uses it on the Gfx Thread.
#include <array>
#include <cstdint>

#include "ulvo/gbi.h"
#include "ulvo/gbi_database.h"
#include "ulvo/rdram_window.h"

namespace Ulvo {

// Adds a family's signal-processor commands, constants and hooks to a record that already holds
// the shared display-processor handlers. Null for the families without one (0 and 1).
using GBIFamilySetup = void (*)(GBI* gbi);
using GBIFamilySetups = std::array<GBIFamilySetup, gbiFamilyCount>;

// The set-up of every family, indexed by family.
const GBIFamilySetups& builtInFamilySetups();

class GBIManager {
public:
    // Twelve empty records. The database must outlive the manager; tests pass a database and
    // set-ups of their own.
    explicit GBIManager(const GBIDatabase& database = GBIDatabase::builtIn(),
                        const GBIFamilySetups& setups = builtInFamilySetups());
    GBIManager(const GBIManager&) = delete;
    GBIManager& operator=(const GBIManager&) = delete;

    // The record of the build that the text and data segments at these console-memory offsets
    // agree on, filled on its family's first detection and given the build's flags; null, with
    // a message on standard error, when either segment matches no entry or the two share no
    // build. The longest matching prefix of each segment wins. A prefix that leaves console
    // memory ends its table's walk. A known but unsupported build gives record 0.
    GBI* getGBI(const RDRAMWindow& rdram, uint32_t textAddress, uint32_t dataAddress);
    // Record 1, the raw-command decoder, filled on first use.
    GBI* getRDPCommandGBI();
    // The handler of the renderer's extended commands.
    GBIHandler getExtendedHandler() const;
    // After a failed detection: the microcode's name found in its data segment, and the segment
    // sizes it implies for F3DEX2 and S2DEX2 builds, on standard error.
    void detectName(const RDRAMWindow& rdram, uint32_t textAddress, uint32_t dataAddress) const;

    GBI& record(GBIFamily family) {
        return records_[static_cast<size_t>(family)];
    }

private:
    // The last (longest) entry of a size-sorted table whose digest matches the segment at
    // `address`; null when none does.
    const GBISegment* matchSegment(const RDRAMWindow& rdram, uint32_t address,
                                   const std::vector<GBISegment>& table) const;

    std::array<GBI, gbiFamilyCount> records_;
    const GBIDatabase& database_;
    GBIFamilySetups setups_;
};

}  // namespace Ulvo
