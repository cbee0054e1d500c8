#include "ulvo/preset_base.h"

namespace Ulvo {

PresetBase::~PresetBase() = default;

}  // namespace Ulvo
