#include "data/cpi_validation.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "data/envelope.hpp"

namespace zivra {
namespace {

// The value as an array in which every element is an object, or nothing.
const json::Array* arrayOfObjects(const json::Value* value) {
  if (!value || !value->is_array()) return nullptr;
  for (const auto& element : value->get_array()) {
    if (!element.is_object()) return nullptr;
  }
  return &value->get_array();
}

std::optional<std::int64_t> decimalInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Read the magnitude unsigned so the most negative value still fits.
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace

std::optional<std::int64_t> integerValue(const json::Value* member) {
  if (!member) return std::nullopt;
  switch (member->kind()) {
    case boost::json::kind::bool_:
      return member->get_bool() ? 1 : 0;
    case boost::json::kind::int64:
      return member->get_int64();
    case boost::json::kind::uint64: {
      const auto value = member->get_uint64();
      if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(value);
    }
    case boost::json::kind::double_: {
      const double truncated = std::trunc(member->get_double());
      // 2^63 itself is out of range; every double below it converts exactly.
      if (!std::isfinite(truncated) || truncated >= 9223372036854775808.0 ||
          truncated < -9223372036854775808.0) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(truncated);
    }
    case boost::json::kind::string:
      return decimalInteger(member->get_string());
    default:
      return std::nullopt;
  }
}

bool validCPI(const json::Object& response) {
  const auto* months = arrayOfObjects(response.if_contains("month"));
  if (!months || months->empty()) return false;
  const auto& first = months->front().get_object();
  const auto* dates = arrayOfObjects(first.if_contains("date"));
  if (!dates || dates->empty()) return false;
  const auto* paging = response.if_contains("paging");
  if (!paging || !paging->is_object()) return false;
  if (integerValue(first.if_contains("code")) != 120010) return false;
  return integerValue(paging->get_object().if_contains("last_page")) == 1;
}

json::Object cpiEnvelope(json::Object record, bool cached, bool offline) {
  return envelope(std::move(record), cached, offline, cpiMessages::source);
}

}  // namespace zivra
