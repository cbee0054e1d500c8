/* What C text of the live recompiler's C text generator needs to compile and run in the tests:
 * the register file, the macros and routines the text names, and the table of the compiled
 * functions. The text is C (a goto may jump past the declaration of a jump table's addend).
 * Console memory and the arithmetic the text leaves to routines go through the project's
 * recompiled-code kit (c_text_kit.cpp); the traps go to the runtime's.
 *
 * Text functions are static to the file the text is compiled in; the test reaches them through
 * c_text_functions, which the file defines. */
#ifndef C_TEXT_KIT_H
#define C_TEXT_KIT_H

#include <math.h>
#include <stddef.h>
#include <stdint.h>

typedef uint64_t gpr;

typedef union {
    double d;
    float fl;
    uint32_t u32l;
    uint64_t u64;
} fpr;

/* The layout of the kit's recomp_context, with the odd-register view read as 32-bit words:
 * odd register n is the word at f_odd[(n - 1) * 2]. */
typedef struct {
    gpr r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15, r16, r17, r18, r19, r20, r21, r22, r23,
        r24, r25, r26, r27, r28, r29, r30, r31;
    fpr f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23,
        f24, f25, f26, f27, f28, f29, f30, f31;
    uint8_t reserved[16];
    uint32_t* f_odd;
    uint32_t status_register;
    uint8_t fr_mode;
} recomp_context;

_Static_assert(sizeof(recomp_context) == 0x220, "the kit's register file");
_Static_assert(offsetof(recomp_context, r31) == 0x0F8, "the kit's register file");
_Static_assert(offsetof(recomp_context, f0) == 0x100, "the kit's register file");
_Static_assert(offsetof(recomp_context, f_odd) == 0x210, "the kit's register file");
_Static_assert(offsetof(recomp_context, status_register) == 0x218, "the kit's register file");

typedef void text_func_t(uint8_t* rdram, recomp_context* ctx);

typedef struct {
    uint32_t vram;
    text_func_t* function;
} CTextFunction;

/* Defined by the compiled text. */
extern const CTextFunction c_text_functions[];
extern const unsigned c_text_function_count;
extern const uint32_t c_text_section_addresses[];

#define RECOMP_FUNC static

/* ---- values ---- */
#define S32(x) ((int32_t)(x))
#define U32(x) ((uint32_t)(x))
#define S64(x) ((int64_t)(x))
#define U64(x) ((uint64_t)(x))
#define SIGNED(x) ((int64_t)(x))

#define ADD32(a, b) ((gpr)(int32_t)((uint32_t)(a) + (uint32_t)(b)))
#define SUB32(a, b) ((gpr)(int32_t)((uint32_t)(a) - (uint32_t)(b)))
#define MUL_S(a, b) ((a) * (b))
#define MUL_D(a, b) ((a) * (b))
#define DIV_S(a, b) ((a) / (b))
#define DIV_D(a, b) ((a) / (b))

/* ---- console memory: base + offset, as console addresses ---- */
uint8_t* c_text_memory(uint8_t* rdram, uint64_t address);
#define TEXT_ADDRESS(a, b) ((uint64_t)(a) + (uint64_t)(b))
#define MEM_W(a, b) (*(int32_t*)c_text_memory(rdram, TEXT_ADDRESS(a, b)))
#define MEM_WU(a, b) (*(uint32_t*)c_text_memory(rdram, TEXT_ADDRESS(a, b)))
#define MEM_H(a, b) (*(int16_t*)c_text_memory(rdram, TEXT_ADDRESS(a, b) ^ 2))
#define MEM_HU(a, b) (*(uint16_t*)c_text_memory(rdram, TEXT_ADDRESS(a, b) ^ 2))
#define MEM_B(a, b) (*(int8_t*)c_text_memory(rdram, TEXT_ADDRESS(a, b) ^ 3))
#define MEM_BU(a, b) (*(uint8_t*)c_text_memory(rdram, TEXT_ADDRESS(a, b) ^ 3))

uint64_t c_text_load_u64(uint8_t* rdram, uint64_t address);
void c_text_store_u64(uint8_t* rdram, uint64_t address, uint64_t value);
#define LD(a, b) c_text_load_u64(rdram, TEXT_ADDRESS(a, b))
#define SD(value, offset, base) c_text_store_u64(rdram, TEXT_ADDRESS(offset, base), (value))

/* Unaligned accesses: the loads merge into the output's old value. */
gpr do_lwl(uint8_t* rdram, gpr old_value, gpr base, gpr offset);
gpr do_lwr(uint8_t* rdram, gpr old_value, gpr base, gpr offset);
gpr do_ldl(uint8_t* rdram, gpr old_value, gpr base, gpr offset);
gpr do_ldr(uint8_t* rdram, gpr old_value, gpr base, gpr offset);
void do_swl(uint8_t* rdram, gpr offset, gpr base, gpr value);
void do_swr(uint8_t* rdram, gpr offset, gpr base, gpr value);
void do_sdl(uint8_t* rdram, gpr offset, gpr base, gpr value);
void do_sdr(uint8_t* rdram, gpr offset, gpr base, gpr value);

/* ---- relocated immediates: halves of the address of (section, offset) ---- */
#define RELOC_ADDRESS(section, offset) ((uint32_t)(c_text_section_addresses[section] + (uint32_t)(offset)))
#define RELOC_HI16(section, offset) ((uint16_t)((RELOC_ADDRESS(section, offset) + 0x8000u) >> 16))
#define RELOC_LO16(section, offset) ((uint16_t)RELOC_ADDRESS(section, offset))
uint32_t c_text_reference_section_address(uint16_t section);
#define REF_RELOC_HI16(section, offset) \
    ((uint16_t)((c_text_reference_section_address(section) + (uint32_t)(offset) + 0x8000u) >> 16))
#define REF_RELOC_LO16(section, offset) ((uint16_t)(c_text_reference_section_address(section) + (uint32_t)(offset)))

/* ---- conversions: the plain ones round in the current mode ---- */
#define CVT_S_W(x) ((float)(int32_t)(x))
#define CVT_D_W(x) ((double)(int32_t)(x))
#define CVT_D_S(x) ((double)(x))
#define CVT_S_D(x) ((float)(x))
#define CVT_D_L(x) ((double)(int64_t)(x))
#define CVT_S_L(x) ((float)(int64_t)(x))
int32_t c_text_cvt_w_s(float value);
int32_t c_text_cvt_w_d(double value);
int64_t c_text_cvt_l_s(float value);
int64_t c_text_cvt_l_d(double value);
int32_t c_text_trunc_w_s(float value);
int32_t c_text_trunc_w_d(double value);
#define CVT_W_S(x) c_text_cvt_w_s(x)
#define CVT_W_D(x) c_text_cvt_w_d(x)
#define CVT_L_S(x) c_text_cvt_l_s(x)
#define CVT_L_D(x) c_text_cvt_l_d(x)
#define TRUNC_W_S(x) c_text_trunc_w_s(x)
#define TRUNC_W_D(x) c_text_trunc_w_d(x)
#define TRUNC_L_S(x) ((int64_t)(x))
#define TRUNC_L_D(x) ((int64_t)(x))

/* ---- 64-bit multiply and divide (a zero divisor gives the console's results) ---- */
void DMULT(int64_t a, int64_t b, uint64_t* lo, uint64_t* hi);
void DMULTU(uint64_t a, uint64_t b, uint64_t* lo, uint64_t* hi);
void DDIV(int64_t a, int64_t b, uint64_t* lo, uint64_t* hi);
void DDIVU(uint64_t a, uint64_t b, uint64_t* lo, uint64_t* hi);

/* ---- the FP control register: the host's rounding mode ---- */
int32_t get_cop1_cs(void);
void set_cop1_cs(gpr value);

/* ---- calls and traps ---- */
text_func_t* c_text_lookup_function(uint32_t vram);
#define LOOKUP_FUNC(vram) c_text_lookup_function((uint32_t)(vram))
uint32_t c_text_cop0_status_read(recomp_context* ctx);
void c_text_cop0_status_write(recomp_context* ctx, gpr value);
#define cop0_status_read(ctx) c_text_cop0_status_read(ctx)
#define cop0_status_write(ctx, value) c_text_cop0_status_write(ctx, value)
void c_text_switch_error(const char* function_name, uint32_t jr_vram, uint32_t table_vram);
void c_text_do_break(uint32_t vram);
#define switch_error(name, jr_vram, table_vram) c_text_switch_error(name, jr_vram, table_vram)
#define do_break(vram) c_text_do_break(vram)
void pause_self(uint8_t* rdram);
void recomp_syscall_handler(uint8_t* rdram, recomp_context* ctx, uint32_t vram);
extern uint32_t base_event_index;
void c_text_trigger_event(uint8_t* rdram, recomp_context* ctx, uint32_t event_index);
#define recomp_trigger_event(rdram, ctx, index) c_text_trigger_event(rdram, ctx, index)

/* ---- checks and traces: nothing in the tests ---- */
#define CHECK_FR(ctx, fpr) ((void)(ctx), (void)(fpr))
#define NAN_CHECK(value) ((void)(value))
#define TRACE_ENTRY()
#define TRACE_RETURN()

#endif
