#pragma once
// Everything a recompiled routine uses: the register context, console memory access,
// MIPS arithmetic, calling conventions, traps and the host versions of console-library calls.
#include "recomp/arithmetic.h"
#include "recomp/calls.h"
#include "recomp/context.h"
#include "recomp/host_stubs.h"
#include "recomp/host_versions.h"
#include "recomp/indirect_calls.h"
#include "recomp/memory.h"
#include "recomp/traps.h"
