// JSON as every reader of outside bytes parses it, and the sorted writer of everything stored
// or sent: a parsed value written and parsed again is the same value, and its written form
// is a fixed point; a reply of the value, and one of the text as it stands, gives the page
// that value.
#include <cstddef>
#include <cstdint>

#include "base/json.hpp"
#include "protocol/reply.hpp"
#include "support/fuzz_support.hpp"
#include "support/script_engine.hpp"

using namespace zivra;
using fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzzing::textOf(data, size);
  auto value = json::parse(text);
  auto document = json::parseDocument(text);
  check(document.has_value() == (value && (value->is_object() || value->is_array())),
        "a document is exactly a parsed object or array");
  auto message = json::parseMessage(text);
  // A message reads a number too large for a double as infinity, where JSON refuses it (and
  // a repeated name may drop that number again), so only one direction holds.
  check(!value || message, "a message parses wherever JSON does");
  if (!value) return 0;

  if (!json::isRepresentable(*value)) {
    check(!json::writeSorted(*value), "a value without a JSON form is not written");
    check(!json::writeCompact(*value), "a value without a JSON form is not written compactly");
    return 0;
  }
  check(json::isRepresentable(*message) && fuzzing::sameJson(*message, *value),
        "a representable message reads as the same value");

  auto sorted = json::writeSorted(*value);
  check(sorted.has_value(), "a representable value is written");
  auto again = json::parse(*sorted);
  check(again.has_value(), "the sorted form parses", *sorted);
  check(fuzzing::sameJson(*value, *again), "the sorted form reads as the value", *sorted);
  auto sortedAgain = json::writeSorted(*again);
  check(sortedAgain && *sortedAgain == *sorted, "the sorted form is a fixed point", *sorted);

  auto compact = json::writeCompact(*value);
  check(compact.has_value(), "a representable value is written compactly");
  auto compactRead = json::parse(*compact);
  check(compactRead && fuzzing::sameJson(*value, *compactRead),
        "the compact form reads as the value", *compact);
  check(compact->find("\xE2\x80\xA8") == std::string::npos &&
            compact->find("\xE2\x80\xA9") == std::string::npos,
        "the compact form holds no raw line or paragraph separator", *compact);

  // Every value the system holds reaches the page as that value: its reply line, run in the
  // page's own engine, settles the call once with it.
  const auto line = replyCall("7", json::Value(*value));
  check(line.has_value(), "every value has a reply line");
  const auto received = fuzzing::evaluateReply(*line);
  check(received.has_value(), "the page's engine evaluates the reply", *line);
  const auto calls = json::parseMessage(*received);
  check(calls && calls->is_array() && calls->get_array().size() == 1,
        "the reply settles its call once", *received);
  const json::Value expected = json::Array{json::Value("7"), json::Value(true), *value};
  check(fuzzing::sameJson(fuzzing::asScriptNumbers(calls->get_array()[0]),
                          fuzzing::asScriptNumbers(expected)),
        "the page's engine reads the reply as the value", *line + " read as " + *received);

  // The same for the text as it stands, the road of a stored record's own bytes: a name
  // __proto__, however spelled, and every number reach the page as JSON reads them.
  const auto textLine = replyCallWithText("7", text);
  const auto textReceived = fuzzing::evaluateReply(textLine);
  check(textReceived.has_value(), "the page's engine evaluates a reply of text", textLine);
  const auto textCalls = json::parseMessage(*textReceived);
  check(textCalls && textCalls->is_array() && textCalls->get_array().size() == 1 &&
            fuzzing::sameJson(fuzzing::asScriptNumbers(textCalls->get_array()[0]),
                              fuzzing::asScriptNumbers(expected)),
        "the page's engine reads a reply of text as the value",
        textLine + " read as " + *textReceived);
  return 0;
}
