// Stand-in for the device source until device-sourced recovery is built in:
// Prepare answers 87 ("not available"), so a device scan ends as a failure.
#pragma once

#include <memory>

#include "engine/source/recovery_source.h"

namespace retrivo {

std::unique_ptr<IPhoneRecoveryParse> MakeDeviceSource();

}  // namespace retrivo
