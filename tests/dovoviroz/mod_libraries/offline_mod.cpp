// An offline mod library for the code-handle tests, built in variants that leave one export
// out (see the CMake list). Its mod has four functions: "alpha" and three without a name; two
// imports, two calls into the game and two sections.
#include <cstdint>

struct recomp_context;
using recomp_func_t = void(uint8_t* rdram, recomp_context* ctx);

extern "C" {

#ifdef KORVEL_API_VERSION
__attribute__((visibility("default"))) int32_t recomp_api_version = KORVEL_API_VERSION;
#endif

__attribute__((visibility("default"))) void alpha(uint8_t*, recomp_context*) {}
__attribute__((visibility("default"))) void mod_func_1(uint8_t*, recomp_context*) {}
__attribute__((visibility("default"))) void mod_func_2(uint8_t*, recomp_context*) {}
#ifndef KORVEL_WITHOUT_FUNC_3
__attribute__((visibility("default"))) void mod_func_3(uint8_t*, recomp_context*) {}
#endif

__attribute__((visibility("default"))) recomp_func_t* imported_funcs[2];
__attribute__((visibility("default"))) recomp_func_t* reference_symbol_funcs[2];
__attribute__((visibility("default"))) uint32_t base_event_index;
__attribute__((visibility("default"))) void (*recomp_trigger_event)(uint8_t*, recomp_context*, uint32_t);
__attribute__((visibility("default"))) recomp_func_t* (*get_function)(int32_t);
__attribute__((visibility("default"))) void (*cop0_status_write)(recomp_context*, uint64_t);
__attribute__((visibility("default"))) uint32_t (*cop0_status_read)(recomp_context*);
__attribute__((visibility("default"))) void (*switch_error)(const char*, uint32_t, uint32_t);
__attribute__((visibility("default"))) void (*do_break)(uint32_t);
__attribute__((visibility("default"))) const int32_t* reference_section_addresses;
#ifndef KORVEL_WITHOUT_SECTION_ADDRESSES
__attribute__((visibility("default"))) int32_t section_addresses[2];
#endif
}
