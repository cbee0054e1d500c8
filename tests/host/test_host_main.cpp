// The test host: KorvelDunmereRecompiled's start-up accepting the synthetic test cartridge.
#include "host/program.h"
#include "synthetic_edition.h"

int main(int argc, char** argv) { return host::run_program(argc, argv, test_support::synthetic_edition()); }
