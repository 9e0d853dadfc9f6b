#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zivra {

// The application identifier: names the support and cache folders, the storage queue
// (followed by ".storage") and the keyring service (followed by ".claude").
const std::string& appID();

// The 22 market symbols `history` accepts, in their fixed order.
inline constexpr std::array<std::string_view, 22> symbols = {
    "^GSPC",     "^NDX",   "^TA125.TA", "^N225", "^FTSE",    "^FCHI",    "^GDAXI",   "^SSMI",
    "^GSPTSE",   "^AXJO",  "^STOXX50E", "SPY",   "QQQ",      "ACWI",     "VT",       "ILS=X",
    "JPYILS=X",  "GBPILS=X", "EURILS=X", "CHFILS=X", "CADILS=X", "AUDILS=X",
};

// Exact, case-sensitive membership in `symbols`.
bool isMarketSymbol(std::string_view symbol);

}  // namespace zivra
