#pragma once
// The four operation tables: each arithmetic, logic, shift, load, store, floating-point and
// conditional-branch instruction described as one abstract operation, keyed by the decoder's id.
// They are built during static initialization from constants alone and never changed.
#include <unordered_map>

#include "zentrock/generator.h"
#include "zentrock/mips_decoder.h"

namespace Zentrock {

extern const std::unordered_map<InstrId, BinaryOp> binary_ops;
extern const std::unordered_map<InstrId, UnaryOp> unary_ops;
extern const std::unordered_map<InstrId, ConditionalBranchOp> conditional_branch_ops;
extern const std::unordered_map<InstrId, StoreOp> store_ops;

}  // namespace Zentrock
