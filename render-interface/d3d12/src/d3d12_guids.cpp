// The interface identifiers of vkd3d's headers are declared everywhere and defined here, once.
#define INITGUID
#include "d3d12_api.h"
