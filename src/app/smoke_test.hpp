#pragma once

#include <chrono>
#include <cstdio>
#include <string_view>

#include "app/host.hpp"
#include "base/json.hpp"
#include "protocol/completion.hpp"

namespace zivra::smoke {

// The switch that turns a windowed run into the unattended end-to-end check.
inline constexpr std::string_view kSwitch = "--smoke-test";
// Counted from the moment the page load is requested.
inline constexpr std::chrono::seconds kWatchdog{45};
// After each finished navigation, before the script runs.
inline constexpr std::chrono::seconds kScriptDelay{2};
inline constexpr int kTimeoutStatus = 2;

// The script evaluated in the page: it exercises the bridge and sends the report through
// `smokeReport`.
std::string_view script();

// Prints "SMOKE_RESULT: " and the report as compact JSON with sorted keys, flushes, then asks
// the host to terminate normally. A report without a JSON form prints nothing but still ends
// the run.
void report(const json::Value& report, Host& host, std::FILE* out = stdout);

// The `smokeReport` action: the payload is the report. The run ends, so the call is never
// answered.
void reportAction(Host& host, const json::Object& payload, Completion done);

// The watchdog's line, written unbuffered to standard error before the run ends with status 2.
void writeTimeout(std::FILE* err = stderr);

}  // namespace zivra::smoke
