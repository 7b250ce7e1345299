/*
 * Turns a decoded answer into the words a user reads, from the name of a value's tag up to a whole
 * response. The exception and error-status functions build sentences, and the last two functions
 * choose among these for a datagram or for a single binding. A value that cannot be shown does not
 * fail the caller: it becomes a "Malformed answer" sentence. responsesText keeps the "\r\n" line
 * ends, while bindingValueText takes the closing one off.
 */
#include "mib/answer_text.h"

#include <cstdio>

#include "ber/ber_tags.h"
#include "text/text_pieces.h"

namespace pellinor {
namespace {

constexpr const char* kLineBreak = "\r\n";

// Lets exceptionName take its words from typeName, so that each name is spelled in one place. The
// 0 for None never reaches typeName, since exceptionName tests for None first.
std::uint8_t tagOfException(Exception exception) {
  switch (exception) {
    case Exception::NoSuchObject: return kNoSuchObject;
    case Exception::NoSuchInstance: return kNoSuchInstance;
    case Exception::EndOfMibView: return kEndOfMibView;
    case Exception::None: break;
  }
  return 0;
}

// A GetNext asks for what comes after the identifier, so "Nothing follows" fits it; a request with
// another tag gets the wording that includes the identifier itself.
bool stepped(const Decoded& decoded) { return decoded.askedPduTag == kGetNextRequest; }

}  // namespace

std::string typeName(std::uint8_t tag) {
  switch (tag) {
    case kInteger: return "INTEGER";
    case kBitString: return "BIT STRING";
    case kOctetString: return "OCTET STRING";
    case kNull: return "NULL";
    case kObjectIdentifier: return "OBJECT IDENTIFIER";
    case kIpAddress: return "IpAddress";
    case kCounter: return "Counter32";
    case kGauge: return "Gauge32";
    case kTimeTicks: return "TimeTicks";
    case kOpaque: return "Opaque";
    case kCounter64: return "Counter64";
    case kNoSuchObject: return "noSuchObject";
    case kNoSuchInstance: return "noSuchInstance";
    case kEndOfMibView: return "endOfMibView";
    default: {
      // "tag 0xFF" takes eight characters and the closing zero, so 16 is enough for any octet.
      char text[16];
      std::snprintf(text, sizeof text, "tag 0x%02X", tag);
      return text;
    }
  }
}

std::string typeName(const SnmpValue& value) { return typeName(value.tag()); }

std::string exceptionName(Exception exception) {
  return exception == Exception::None ? std::string() : typeName(tagOfException(exception));
}

std::string exceptionWords(Exception exception) {
  switch (exception) {
    case Exception::NoSuchObject: return "No such object at this agent (noSuchObject).";
    case Exception::NoSuchInstance: return "No such instance at this agent (noSuchInstance).";
    case Exception::EndOfMibView: return "Nothing follows at this agent (endOfMibView).";
    case Exception::None: break;
  }
  return {};
}

std::string exceptionWords(Exception exception, const Arcs& asked, bool stepping) {
  if (exception != Exception::EndOfMibView) return exceptionWords(exception);
  return (stepping ? "Nothing follows " : "Nothing at or after ") + dottedText(asked) + " at this agent (endOfMibView).";
}

std::string errorStatusWords(std::int64_t status, std::int64_t index, const Arcs& asked, bool stepping) {
  // To a GetNext, noSuchName means the agent has nothing after the identifier asked.
  if (status == kNoSuchName && stepping) return "Nothing follows " + dottedText(asked) + " at this agent (noSuchName).";
  return "The agent answered " + std::string(errorStatusName(status)) + " (error-status " + std::to_string(status) +
         ", error-index " + std::to_string(index) + ").";
}

std::string responsesText(const Decoded& decoded) {
  switch (decoded.kind) {
    case Decoded::Kind::Answer: {
      // Without bindings there is no value to show and the reason stands in; otherwise the first
      // binding alone is shown.
      if (decoded.bindings.empty()) return decoded.reason;
      const VarBind& first = decoded.bindings.front();
      Expected<std::string> shown = snmpShowValue(first.value);
      if (!shown.ok()) return "Malformed answer: " + shown.error() + ".";
      return std::move(shown).value();
    }
    case Decoded::Kind::AgentError: {
      std::string text;
      // An error-status goes before an exception, and with neither the reason stands alone. The
      // line break parts the sentence from the reason after it.
      if (decoded.errorStatus != kNoError)
        text = errorStatusWords(decoded.errorStatus, decoded.errorIndex, decoded.askedOid, stepped(decoded)) + kLineBreak;
      else if (decoded.exception != Exception::None)
        text = exceptionWords(decoded.exception, decoded.askedOid, stepped(decoded)) + kLineBreak;
      return text + decoded.reason;
    }
    case Decoded::Kind::Dropped:
    case Decoded::Kind::Malformed:
    case Decoded::Kind::OtherSender:
      break;
  }
  return decoded.reason;
}

std::string bindingValueText(const SnmpValue& value) {
  if (const Exception exception = exceptionOf(value); exception != Exception::None) return exceptionWords(exception);
  Expected<std::string> shown = snmpShowValue(value);
  if (!shown.ok()) return "Malformed answer: " + shown.error() + ".";
  std::string text = std::move(shown).value();
  // 2 is the length of kLineBreak. This comes before the line breaks are normalised, because
  // afterwards the text would no longer end in "\r\n". One break goes at most, so a further one
  // before it is kept.
  if (text.ends_with(kLineBreak)) text.resize(text.size() - 2);
  return normalisedLineBreaks(std::move(text));
}

}  // namespace pellinor
