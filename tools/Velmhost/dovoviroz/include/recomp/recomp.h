#pragma once
// Everything a recompiled routine uses: the register context, console memory access,
// MIPS arithmetic, calling conventions and traps.
#include "recomp/arithmetic.h"
#include "recomp/calls.h"
#include "recomp/context.h"
#include "recomp/memory.h"
#include "recomp/traps.h"
