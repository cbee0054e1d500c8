#pragma once
// Each fuzz target is a named function, so that a test binary can link several of them and
// replay damaged inputs through each. A fuzzer build (KORVEL_FUZZER defined) also makes the
// target it is built for the fuzzer's entry point.
#include <cstddef>
#include <cstdint>

#ifdef KORVEL_FUZZER
#define KORVEL_FUZZ_TARGET(name)                                                   \
    int name(const uint8_t* data, std::size_t size);                               \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) { \
        return name(data, size);                                                   \
    }                                                                              \
    int name(const uint8_t* data, std::size_t size)
#else
#define KORVEL_FUZZ_TARGET(name) int name(const uint8_t* data, std::size_t size)
#endif
