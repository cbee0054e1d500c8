#pragma once
// The operations one iteration of each audio vector-unit benchmark runs, so that its figure is
// printed per operation.
namespace korvel_bench {

inline constexpr double audio_vector_multiply_operations = 9;  // one of each of the multiply family
inline constexpr double audio_vector_load_operations = 4;      // LSV, LDV, LQV, LRV
inline constexpr double audio_vector_store_operations = 3;     // SSV, SDV, SQV

}  // namespace korvel_bench
