#include "platform/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include <boost/json/basic_parser_impl.hpp>

#include "platform/text.hpp"

namespace zivra::json {
namespace {

constexpr std::size_t kMaxDepth = 10000;

// Builds the value like Boost's own parser, except for numbers with a fraction or an
// exponent: Boost's fast conversion is off by an ulp for many 17-digit numbers, so a state
// would not read back as the page wrote it. Those are converted again from their text,
// correctly rounded, and a number too large for a double is an error rather than infinity.
class ValueBuilder {
 public:
  static constexpr std::size_t max_object_size = Object::max_size();
  static constexpr std::size_t max_array_size = Array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  boost::json::value_stack stack;

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_object_begin(boost::json::error_code&) { return true; }
  bool on_object_end(std::size_t n, boost::json::error_code&) {
    stack.push_object(n);
    return true;
  }
  bool on_array_begin(boost::json::error_code&) { return true; }
  bool on_array_end(std::size_t n, boost::json::error_code&) {
    stack.push_array(n);
    return true;
  }
  bool on_key_part(std::string_view s, std::size_t, boost::json::error_code&) {
    stack.push_chars(s);
    return true;
  }
  bool on_key(std::string_view s, std::size_t, boost::json::error_code&) {
    stack.push_key(s);
    return true;
  }
  bool on_string_part(std::string_view s, std::size_t, boost::json::error_code&) {
    stack.push_chars(s);
    return true;
  }
  bool on_string(std::string_view s, std::size_t, boost::json::error_code&) {
    stack.push_string(s);
    return true;
  }
  bool on_number_part(std::string_view s, boost::json::error_code&) {
    number_.append(s);
    return true;
  }
  bool on_int64(std::int64_t i, std::string_view, boost::json::error_code&) {
    number_.clear();
    stack.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, std::string_view, boost::json::error_code&) {
    number_.clear();
    stack.push_uint64(u);
    return true;
  }
  bool on_double(double, std::string_view s, boost::json::error_code& ec) {
    std::string_view text = s;
    if (!number_.empty()) {
      number_.append(s);
      text = number_;
    }
    double exact = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), exact);
    number_.clear();
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(exact)) {
      // A number beyond the range of a double has no value the page could hold.
      if (error != std::errc::result_out_of_range || std::isinf(exact) || !tiny(text)) {
        ec = boost::json::error::exponent_overflow;
        return false;
      }
      exact = 0;
    }
    stack.push_double(exact);
    return true;
  }
  bool on_bool(bool b, boost::json::error_code&) {
    stack.push_bool(b);
    return true;
  }
  bool on_null(boost::json::error_code&) {
    stack.push_null();
    return true;
  }
  bool on_comment_part(std::string_view, boost::json::error_code&) { return true; }
  bool on_comment(std::string_view, boost::json::error_code&) { return true; }

 private:
  // An underflow ("1e-400") reads as zero, as in JavaScript; only overflow is refused.
  static bool tiny(std::string_view text) {
    const auto e = text.find_first_of("eE");
    return e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
  }

  std::string number_;
};

Result<Value> parseWith(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = kMaxDepth;
  options.allow_comments = false;
  options.allow_trailing_commas = false;
  options.allow_invalid_utf8 = false;
  boost::json::basic_parser<ValueBuilder> parser(options);
  parser.handler().stack.reset();
  boost::json::error_code ec;
  const auto used = parser.write_some(false, text.data(), text.size(), ec);
  if (ec || used != text.size() || !parser.done()) {
    return std::unexpected(
        Error::platform("The data couldn’t be read because it isn’t in the correct format."));
  }
  return parser.handler().stack.release();
}

class Writer {
 public:
  Writer(std::string& out, bool sorted) : out_(out), sorted_(sorted) {}

  bool write(const Value& value) {
    switch (value.kind()) {
      case boost::json::kind::null:
        out_ += "null";
        return true;
      case boost::json::kind::bool_:
        out_ += value.get_bool() ? "true" : "false";
        return true;
      case boost::json::kind::int64: {
        char buffer[24];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, value.get_int64()).ptr;
        out_.append(buffer, end);
        return true;
      }
      case boost::json::kind::uint64: {
        char buffer[24];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, value.get_uint64()).ptr;
        out_.append(buffer, end);
        return true;
      }
      case boost::json::kind::double_:
        if (!std::isfinite(value.get_double())) return false;
        out_ += formatNumber(value.get_double());
        return true;
      case boost::json::kind::string:
        return writeString(value.get_string());
      case boost::json::kind::array:
        return writeArray(value.get_array());
      case boost::json::kind::object:
        return writeObject(value.get_object());
    }
    return false;
  }

 private:
  bool writeArray(const Array& array) {
    out_ += '[';
    bool first = true;
    for (const auto& element : array) {
      if (!first) out_ += ',';
      first = false;
      if (!write(element)) return false;
    }
    out_ += ']';
    return true;
  }

  bool writeObject(const Object& object) {
    out_ += '{';
    if (sorted_) {
      std::vector<const boost::json::key_value_pair*> members;
      members.reserve(object.size());
      for (const auto& member : object) members.push_back(&member);
      std::sort(members.begin(), members.end(),
                [](auto* a, auto* b) { return a->key() < b->key(); });
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i) out_ += ',';
        if (!writeMember(members[i]->key(), members[i]->value())) return false;
      }
    } else {
      bool first = true;
      for (const auto& member : object) {
        if (!first) out_ += ',';
        first = false;
        if (!writeMember(member.key(), member.value())) return false;
      }
    }
    out_ += '}';
    return true;
  }

  bool writeMember(std::string_view key, const Value& value) {
    if (!writeString(key)) return false;
    out_ += ':';
    return write(value);
  }

  bool writeString(std::string_view text) {
    if (!text::isValidUtf8(text)) return false;
    out_ += '"';
    // Runs of bytes that need no escape are copied whole; state texts are mostly such runs.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      const char* escape = nullptr;
      std::size_t skip = 1;
      char buffer[8];
      switch (c) {
        case '"':
          escape = "\\\"";
          break;
        case '\\':
          escape = "\\\\";
          break;
        case '\n':
          escape = "\\n";
          break;
        case '\r':
          escape = "\\r";
          break;
        case '\t':
          escape = "\\t";
          break;
        case '\b':
          escape = "\\b";
          break;
        case '\f':
          escape = "\\f";
          break;
        default:
          if (c < 0x20) {
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            escape = buffer;
          } else if (!sorted_ && c == 0xE2 && i + 2 < text.size() &&
                     static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                     (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                      static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            escape = static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            skip = 3;
          }
          break;
      }
      if (!escape) continue;
      out_.append(text.data() + run, i - run);
      out_ += escape;
      i += skip - 1;
      run = i + 1;
    }
    out_.append(text.data() + run, text.size() - run);
    out_ += '"';
    return true;
  }

  std::string& out_;
  bool sorted_;
};

Result<std::string> writeWith(const Value& value, bool sorted) {
  std::string out;
  if (!Writer(out, sorted).write(value)) {
    return std::unexpected(
        Error::platform("The data couldn’t be written because it isn’t in the correct format."));
  }
  return out;
}

}  // namespace

Result<Value> parse(std::string_view text) {
  return parseWith(text);
}

Result<Value> parseDocument(std::string_view text) {
  auto value = parseWith(text);
  if (value && !value->is_object() && !value->is_array()) {
    return std::unexpected(
        Error::platform("The data couldn’t be read because it isn’t in the correct format."));
  }
  return value;
}

bool isRepresentable(const Value& value) {
  switch (value.kind()) {
    case boost::json::kind::double_:
      return std::isfinite(value.get_double());
    case boost::json::kind::string:
      return text::isValidUtf8(value.get_string());
    case boost::json::kind::array:
      return std::all_of(value.get_array().begin(), value.get_array().end(),
                         [](const Value& element) { return isRepresentable(element); });
    case boost::json::kind::object:
      return std::all_of(
          value.get_object().begin(), value.get_object().end(), [](const auto& member) {
            return text::isValidUtf8(member.key()) && isRepresentable(member.value());
          });
    default:
      return true;
  }
}

Result<std::string> writeSorted(const Value& value) {
  return writeWith(value, true);
}

Result<std::string> writeCompact(const Value& value) {
  return writeWith(value, false);
}

std::string formatNumber(double number) {
  if (number == 0) return "0";
  // Shortest round-trip digits in scientific form, then laid out as JavaScript does.
  char buffer[64];
  auto end =
      std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific).ptr;
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  const auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // position of the decimal point relative to the digits
  std::string out = negative ? "-" : "";
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits.substr(0, 1);
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += n - 1 >= 0 ? '+' : '-';
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

}  // namespace zivra::json
