// A native library a mod's manifest names, for the native-library tests: the functions given
// by the CMake list (KORVEL_FUNCTION_A, KORVEL_FUNCTION_B), and recomp_api_version when
// KORVEL_API_VERSION is set.
#include <cstdint>

struct recomp_context;

extern "C" {

#ifdef KORVEL_API_VERSION
__attribute__((visibility("default"))) int32_t recomp_api_version = KORVEL_API_VERSION;
#endif

__attribute__((visibility("default"))) void KORVEL_FUNCTION_A(uint8_t*, recomp_context*) {}
__attribute__((visibility("default"))) void KORVEL_FUNCTION_B(uint8_t*, recomp_context*) {}
}
