#include "platform/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <unicode/utf8.h>
#include <boost/json/basic_parser_impl.hpp>

#include "platform/text.hpp"

namespace zivra::json {
namespace {

constexpr std::size_t kMaxDepth = 10000;

// Whether Boost's own conversion of the number is already correctly rounded: at most 15
// digits and no exponent make it one exact integer divided by an exact power of ten, a
// single rounding. Only longer or exponent forms need the second, exact conversion.
bool convertedExactly(std::string_view text) {
  int digits = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      if (++digits > 15) return false;
    } else if (c == 'e' || c == 'E') {
      return false;
    }
  }
  return true;
}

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
  bool on_double(double converted, std::string_view s, boost::json::error_code& ec) {
    if (number_.empty() && convertedExactly(s)) {
      stack.push_double(converted);
      return true;
    }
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

// Room for any number JavaScript prints: a sign, 21 digits, or "0.", five zeros and 17 digits.
constexpr std::size_t kNumberSize = 32;

// A finite number as JavaScript prints it, into `out` of kNumberSize bytes; returns the end.
// Shortest round-trip digits in scientific form, then laid out as JavaScript does.
char* writeNumber(char* out, double number) {
  char* p = out;
  if (number == 0) {
    *p++ = '0';
    return p;
  }
  if (number < 0) {
    *p++ = '-';
    number = -number;
  }
  char sci[kNumberSize];
  const char* end = std::to_chars(sci, sci + sizeof sci, number, std::chars_format::scientific).ptr;
  const char* e = std::find(static_cast<const char*>(sci), end, 'e');
  char digits[20];
  int k = 0;
  for (const char* c = sci; c != e; ++c) {
    if (*c != '.') digits[k++] = *c;
  }
  int exponent = 0;
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, exponent);
  const int n = exponent + 1;  // position of the decimal point relative to the digits
  auto put = [&p](const char* from, int count) {
    std::memcpy(p, from, static_cast<std::size_t>(count));
    p += count;
  };
  if (k <= n && n <= 21) {
    put(digits, k);
    std::memset(p, '0', static_cast<std::size_t>(n - k));
    p += n - k;
  } else if (0 < n && n <= 21) {
    put(digits, n);
    *p++ = '.';
    put(digits + n, k - n);
  } else if (-6 < n && n <= 0) {
    put("0.", 2);
    std::memset(p, '0', static_cast<std::size_t>(-n));
    p += -n;
    put(digits, k);
  } else {
    *p++ = digits[0];
    if (k > 1) {
      *p++ = '.';
      put(digits + 1, k - 1);
    }
    *p++ = 'e';
    *p++ = n - 1 >= 0 ? '+' : '-';
    p = std::to_chars(p, out + kNumberSize, std::abs(n - 1)).ptr;
  }
  return p;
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
      case boost::json::kind::double_: {
        if (!std::isfinite(value.get_double())) return false;
        char buffer[kNumberSize];
        out_.append(buffer, writeNumber(buffer, value.get_double()));
        return true;
      }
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
    const auto before = [](const auto& a, const auto& b) { return a.key() < b.key(); };
    if (sorted_ && !std::is_sorted(object.begin(), object.end(), before)) {
      // Records read back from disk are already in order; only others need the sort.
      std::vector<const boost::json::key_value_pair*> members;
      members.reserve(object.size());
      for (const auto& member : object) members.push_back(&member);
      std::sort(members.begin(), members.end(),
                [&before](auto* a, auto* b) { return before(*a, *b); });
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

  // One pass both checks the UTF-8 and escapes. Sixteen bytes at a time while they are plain
  // ASCII that needs no escape, which is nearly all of a state or a chart document.
  bool writeString(std::string_view text) {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    if (size > static_cast<std::size_t>(INT32_MAX)) return false;
    out_.reserve(out_.size() + size + 2);
    out_ += '"';
    std::size_t run = 0;  // start of the bytes not yet copied
    std::size_t i = 0;
    auto flush = [&](const char* escape, std::size_t length, std::size_t skip) {
      out_.append(text.data() + run, i - run);
      out_.append(escape, length);
      i += skip;
      run = i;
    };
    while (i < size) {
      if (i + sizeof(Bytes) <= size && plain(data + i)) {
        i += sizeof(Bytes);
        continue;
      }
      const unsigned char c = data[i];
      if (c >= 0x80) {
        auto next = static_cast<int32_t>(i);
        UChar32 code;
        U8_NEXT(data, next, static_cast<int32_t>(size), code);
        if (code < 0) return false;
        if (!sorted_ && (code == 0x2028 || code == 0x2029)) {
          flush(code == 0x2028 ? "\\u2028" : "\\u2029", 6, 3);
        } else {
          i = static_cast<std::size_t>(next);
        }
        continue;
      }
      if (c >= 0x20 && c != '"' && c != '\\') {
        ++i;
        continue;
      }
      switch (c) {
        case '"':
          flush("\\\"", 2, 1);
          break;
        case '\\':
          flush("\\\\", 2, 1);
          break;
        case '\n':
          flush("\\n", 2, 1);
          break;
        case '\r':
          flush("\\r", 2, 1);
          break;
        case '\t':
          flush("\\t", 2, 1);
          break;
        case '\b':
          flush("\\b", 2, 1);
          break;
        case '\f':
          flush("\\f", 2, 1);
          break;
        default: {
          static constexpr char kHex[] = "0123456789abcdef";
          const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          flush(escape, 6, 1);
          break;
        }
      }
    }
    out_.append(text.data() + run, size - run);
    out_ += '"';
    return true;
  }

  // Sixteen bytes, compared all at once (the compiler's vector extension, which every target
  // lowers to what it has).
  using Bytes = unsigned char __attribute__((vector_size(16)));

  // Whether the bytes are ASCII with no control character, quote or backslash.
  static bool plain(const unsigned char* bytes) {
    Bytes v;
    std::memcpy(&v, bytes, sizeof v);
    // Printable ASCII is 0x20 to 0x7F: one unsigned comparison after the shift.
    const Bytes special = (v - 0x20 >= 0x60) | (v == '"') | (v == '\\');
    std::uint64_t halves[2];
    std::memcpy(halves, &special, sizeof halves);
    return (halves[0] | halves[1]) == 0;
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
  char buffer[kNumberSize];
  return std::string(buffer, writeNumber(buffer, number));
}

}  // namespace zivra::json
