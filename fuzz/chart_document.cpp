// The chart host's answer as market history checks it, and the cache record it becomes: a
// document is accepted only as specified, every refusal is the one "unavailable" sentence,
// and the envelope made from a record's own text reads as the record with the three
// envelope members set, here and in the page's own engine.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/failure.hpp"
#include "data/chart_request.hpp"
#include "data/envelope.hpp"
#include "protocol/reply.hpp"
#include "support/fuzz_support.hpp"
#include "support/script_engine.hpp"

using namespace zivra;
using fuzzing::check;

namespace {

void checkEnvelopeText(std::string_view record, bool cached, bool offline) {
  const auto text = historyEnvelopeText(record, cached, offline);
  if (text.empty()) return;
  // A record's text is one its reader parsed as an object.
  auto parsedRecord = json::parse(record);
  if (!parsedRecord || !parsedRecord->is_object()) return;
  auto envelope = json::parse(text);
  check(envelope && envelope->is_object(), "the envelope text is an object", text);
  const auto expected = historyEnvelope(parsedRecord->get_object(), cached, offline);
  check(fuzzing::sameJson(*envelope, json::Value(expected)),
        "the envelope text reads as the record's envelope", text);
  // Its reply line, run in the page's own engine, gives the page that envelope.
  const auto line = replyCallWithText("1", text);
  const auto received = fuzzing::evaluateReply(line);
  check(received.has_value(), "the page's engine evaluates the envelope's reply", line);
  const auto calls = json::parseMessage(*received);
  check(calls && calls->is_array() && calls->get_array().size() == 1 &&
            calls->get_array()[0].is_array() && calls->get_array()[0].get_array().size() == 3 &&
            fuzzing::sameJson(fuzzing::asScriptNumbers(calls->get_array()[0].get_array()[2]),
                              fuzzing::asScriptNumbers(json::Value(expected))),
        "the page gets the record's envelope", line + " read as " + *received);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzzing::textOf(data, size);
  const auto fetched = fuzzing::fetchedOf(input);
  const auto document = chartDocument(fetched);
  if (!document) {
    check(errorText(document.error()) == chartMessages::unavailable,
          "every refusal is the one unavailable sentence", errorText(document.error()));
  } else {
    check(fetched && fetched->status >= 200 && fetched->status <= 299,
          "only a success status is accepted");
    check(fetched->body.size() <= kMaxChartBytes, "only a body within the bound is accepted");
    const auto* chart = document->if_contains("chart");
    check(chart && chart->is_object(), "an accepted document has a chart object");
    const auto* result = chart->get_object().if_contains("result");
    check(result && result->is_array() && !result->get_array().empty(),
          "an accepted chart has a non-empty result");
    for (const auto& element : result->get_array()) {
      check(element.is_object(), "every result is an object");
    }
    check(json::isRepresentable(json::Value(*document)), "an accepted document can be stored");
  }
  // The same bytes as a stored record's text, which a later call answers from.
  if (!input.empty()) checkEnvelopeText(input.substr(1), input[0] & 1, input[0] & 2);
  return 0;
}
