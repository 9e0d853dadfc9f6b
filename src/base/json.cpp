#include "base/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <unicode/utf8.h>
#include <boost/json/basic_parser_impl.hpp>

#include "base/decimal.hpp"
#include "base/limits.hpp"
#include "base/text.hpp"

namespace zivra::json {
namespace {

// Whether Boost's own conversion of the number is already correctly rounded: at most 15
// digits and no exponent make it one exact integer divided by an exact power of ten, a
// single rounding. Only longer or exponent forms need the second, exact conversion.
// Whether the number's written exponent, if it has one, is at most 2,147,483,647 in size.
bool writtenExponentFits(std::string_view text) {
  const auto e = text.find_first_of("eE");
  if (e == std::string_view::npos) return true;
  std::size_t at = e + 1;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::uint64_t exponent = 0;
  for (; at < text.size(); ++at) {
    exponent = exponent * 10 + static_cast<unsigned>(text[at] - '0');
    if (exponent > 2'147'483'647) return false;
  }
  return true;
}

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
  // Whether a number too large for a double reads as infinity instead of failing the parse.
  bool overflowIsInfinite = false;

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
    const bool whole = number_.empty();
    if (!whole) number_.append(s);
    const std::string_view text = whole ? s : std::string_view(number_);
    // A written exponent larger than an int is refused, as Debian 12's Boost.JSON refuses it
    // and Debian 13's would read it, so that one file reads alike on both.
    if (!writtenExponentFits(text)) {
      number_.clear();
      ec = boost::json::error::exponent_overflow;
      return false;
    }
    if (whole && convertedExactly(s)) {
      stack.push_double(converted);
      return true;
    }
    const auto exact = parseDecimal(text);
    number_.clear();
    // A number beyond the range of a double has no value the page could hold; one below it
    // reads as zero, as in JavaScript.
    if (!exact || (std::isinf(*exact) && !overflowIsInfinite)) {
      ec = boost::json::error::exponent_overflow;
      return false;
    }
    stack.push_double(*exact);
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
  std::string number_;
};

[[nodiscard]] Result<Value> parseWith(std::string_view text, std::size_t maxDepth,
                                      bool overflowIsInfinite = false) {
  boost::json::parse_options options;
  options.max_depth = maxDepth;
  options.allow_comments = false;
  options.allow_trailing_commas = false;
  options.allow_invalid_utf8 = false;
  boost::json::basic_parser<ValueBuilder> parser(options);
  parser.handler().stack.reset();
  parser.handler().overflowIsInfinite = overflowIsInfinite;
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
// The exact powers of ten a double holds.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The quick form of a positive number between 1e-6 and 1e15 with at most 15 significant
// digits, such as a price or a day's count. Among decimals d / 10^k with d below 10^15, two
// are further apart than a double's step, so at the most decimals k that keeps d below 10^15
// at most one d reads back as the number; d and 10^k are exact doubles, so d / 10^k rounds
// once, exactly as reading the text back does. Its trailing zeros dropped, that d is the
// shortest form. Nothing for any other number, which takes the general conversion.
char* writeShortDecimal(char* p, double number) {
  constexpr double kLimit = 1e15;
  if (!(number >= 1e-6 && number < kLimit)) return nullptr;
  // k = 14 - the number's decade, found among the decades from 1e-6 to 1e14; a decade read
  // one off near its edge only costs the general conversion, never a wrong text.
  static constexpr double kDecades[] = {1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,
                                        1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14};
  const auto decade =
      std::upper_bound(std::begin(kDecades), std::end(kDecades), number) - std::begin(kDecades) - 1;
  int k = 20 - static_cast<int>(decade);
  const double below = std::floor(number * kPowersOfTen[k]);
  double found = -1;
  for (const double d : {below, below + 1}) {
    if (d < kLimit && d / kPowersOfTen[k] == number) found = d;
  }
  if (found < 0) return nullptr;
  auto digits = static_cast<std::int64_t>(found);
  // Trailing zeros go in large steps first: most numbers have far fewer digits than 15.
  for (const auto& [step, zeros] :
       {std::pair<std::int64_t, int>{100'000'000, 8}, {10'000, 4}, {100, 2}, {10, 1}}) {
    while (k >= zeros && digits % step == 0) {
      digits /= step;
      k -= zeros;
    }
  }
  // Written in place; the point, when there is one, is let in by moving the decimals along.
  char* end = std::to_chars(p, p + 24, digits).ptr;
  const auto count = static_cast<int>(end - p);
  if (count <= k) {
    const int zeros = k - count;
    std::memmove(p + 2 + zeros, p, static_cast<std::size_t>(count));
    p[0] = '0';
    p[1] = '.';
    std::fill(p + 2, p + 2 + zeros, '0');
    return p + 2 + zeros + count;
  }
  if (k == 0) return end;
  for (char* c = end; c != end - k; --c) *c = c[-1];
  end[-k] = '.';
  return end + 1;
}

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
  if (char* end = writeShortDecimal(p, number)) return end;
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

// The text being written: a string kept larger than its contents while writing, so each
// piece is copied straight in; a chart document is tens of thousands of small pieces.
class Output {
 public:
  explicit Output(std::string& text) : text_(text), used_(text.size()) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { text_.resize(used_); }

  // Room for `size` more bytes, to be taken with `took`.
  char* room(std::size_t size) {
    if (text_.size() - used_ < size) {
      // The new bytes are written before they are read; filling them first would be waste.
      text_.resize_and_overwrite(std::max(text_.size() * 2, used_ + size + 256),
                                 [](char*, std::size_t length) { return length; });
    }
    return text_.data() + used_;
  }
  void took(const char* end) { used_ = static_cast<std::size_t>(end - text_.data()); }

  void put(char c) {
    char* p = room(1);
    *p = c;
    took(p + 1);
  }
  void put(std::string_view piece) {
    char* p = room(piece.size());
    std::memcpy(p, piece.data(), piece.size());
    took(p + piece.size());
  }

 private:
  std::string& text_;
  std::size_t used_;
};

class Writer {
 public:
  Writer(std::string& out, bool sorted) : out_(out), sorted_(sorted) {}

  bool write(const Value& value) {
    switch (value.kind()) {
      case boost::json::kind::null:
        out_.put("null");
        return true;
      case boost::json::kind::bool_:
        out_.put(value.get_bool() ? "true" : "false");
        return true;
      case boost::json::kind::int64: {
        char* p = out_.room(24);
        out_.took(std::to_chars(p, p + 24, value.get_int64()).ptr);
        return true;
      }
      case boost::json::kind::uint64: {
        char* p = out_.room(24);
        out_.took(std::to_chars(p, p + 24, value.get_uint64()).ptr);
        return true;
      }
      case boost::json::kind::double_: {
        if (!std::isfinite(value.get_double())) return false;
        out_.took(writeNumber(out_.room(kNumberSize), value.get_double()));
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
  // Counts the levels entered, so that nothing deeper than a reader takes is written.
  struct Level {
    explicit Level(std::size_t& depth) : depth_(++depth) {}
    ~Level() { --depth_; }
    bool tooDeep() const { return depth_ > limits::kMaxDepth; }
    std::size_t& depth_;
  };

  bool writeArray(const Array& array) {
    const Level level(depth_);
    if (level.tooDeep()) return false;
    out_.put('[');
    bool first = true;
    for (const auto& element : array) {
      if (!first) out_.put(',');
      first = false;
      if (!write(element)) return false;
    }
    out_.put(']');
    return true;
  }

  bool writeObject(const Object& object) {
    const Level level(depth_);
    if (level.tooDeep()) return false;
    out_.put('{');
    const auto before = [](const auto& a, const auto& b) { return a.key() < b.key(); };
    if (sorted_ && !std::is_sorted(object.begin(), object.end(), before)) {
      // Records read back from disk are already in order; only others need the sort.
      std::vector<const boost::json::key_value_pair*> members;
      members.reserve(object.size());
      for (const auto& member : object) members.push_back(&member);
      std::sort(members.begin(), members.end(),
                [&before](auto* a, auto* b) { return before(*a, *b); });
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i) out_.put(',');
        if (!writeMember(members[i]->key(), members[i]->value())) return false;
      }
    } else {
      bool first = true;
      for (const auto& member : object) {
        if (!first) out_.put(',');
        first = false;
        if (!writeMember(member.key(), member.value())) return false;
      }
    }
    out_.put('}');
    return true;
  }

  bool writeMember(std::string_view key, const Value& value) {
    if (!writeString(key)) return false;
    out_.put(':');
    return write(value);
  }

  // One pass both checks the UTF-8 and escapes. Sixteen bytes at a time while they are plain
  // ASCII that needs no escape, which is nearly all of a state or a chart document.
  bool writeString(std::string_view text) {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    if (size > static_cast<std::size_t>(INT32_MAX)) return false;
    out_.room(size + 2);
    out_.put('"');
    std::size_t run = 0;  // start of the bytes not yet copied
    std::size_t i = 0;
    auto flush = [&](const char* escape, std::size_t length, std::size_t skip) {
      out_.put(text.substr(run, i - run));
      out_.put(std::string_view(escape, length));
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
    out_.put(text.substr(run));
    out_.put('"');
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

  Output out_;
  bool sorted_;
  std::size_t depth_ = 0;
};

[[nodiscard]] Result<std::string> writeWith(const Value& value, bool sorted) {
  std::string out;
  if (!Writer(out, sorted).write(value)) {
    return std::unexpected(
        Error::platform("The data couldn’t be written because it isn’t in the correct format."));
  }
  return out;
}

}  // namespace

[[nodiscard]] Result<Value> parse(std::string_view text) {
  return parseWith(text, limits::kMaxDepth);
}

[[nodiscard]] Result<Value> parseMessage(std::string_view text) {
  // The web process refuses a larger message before it sends it; one that comes all the same
  // is not read.
  if (text.size() > limits::kMaxMessageBytes) {
    return std::unexpected(
        Error::platform("The data couldn’t be read because it is larger than a message may be."));
  }
  return parseWith(text, limits::kMaxMessageDepth, true);
}

[[nodiscard]] Result<Value> parseDocument(std::string_view text) {
  auto value = parseWith(text, limits::kMaxDepth);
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

Value withRepairedText(const Value& value) {
  switch (value.kind()) {
    case boost::json::kind::string:
      return Value(text::repairedUtf8(value.get_string()));
    case boost::json::kind::array: {
      Array array;
      array.reserve(value.get_array().size());
      for (const auto& element : value.get_array()) array.push_back(withRepairedText(element));
      return array;
    }
    case boost::json::kind::object: {
      Object object;
      object.reserve(value.get_object().size());
      for (const auto& member : value.get_object()) {
        object[text::repairedUtf8(member.key())] = withRepairedText(member.value());
      }
      return object;
    }
    default:
      return value;
  }
}

bool appendCompact(std::string& out, const Value& value) {
  return Writer(out, false).write(value);
}

[[nodiscard]] Result<std::string> writeSorted(const Value& value) {
  return writeWith(value, true);
}

[[nodiscard]] Result<std::string> writeCompact(const Value& value) {
  return writeWith(value, false);
}

std::string formatNumber(double number) {
  char buffer[kNumberSize];
  return std::string(buffer, writeNumber(buffer, number));
}

}  // namespace zivra::json
