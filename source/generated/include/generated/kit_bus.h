#pragma once
// The development kit's side of the cartridge bus: its shared window (PI addresses 0xB1FE0000
// to 0xB1FFFFFF) and the PI status register (the kit's loads and stores of console memory reach
// console memory). Nothing lies behind those addresses in this system and no game code reaches
// the kit's entry routines; a bus access without an installed bus ends the program naming the
// address. Tests install an in-memory bus.
#include <cstdint>

namespace generated {

class KitBus {
public:
    virtual uint32_t read(uint32_t address) = 0;
    virtual void write(uint32_t address, uint32_t word) = 0;

protected:
    ~KitBus() = default;
};

// Installs the bus the kit's routines use (null: none); returns the one installed before.
KitBus* install_kit_bus(KitBus* bus);

}  // namespace generated
