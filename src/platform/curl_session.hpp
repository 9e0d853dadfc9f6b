#pragma once
// Until the last callers move to platform/linux/curl_session.hpp.
#include "platform/linux/curl_session.hpp"
