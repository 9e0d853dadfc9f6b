#pragma once
// Until the last callers move to platform/constants.hpp.
#include "platform/constants.hpp"
