/*
 * Words an agent's refusal of a Set as one paragraph for the user. setErrorWords writes the first
 * sentence from the numbers in the response, naming the status and what the error-index points at,
 * then causeOf adds the likely cause and a remedy. The message version travels along because two
 * statuses are worded differently for SNMPv1. Nothing is kept between calls.
 */
#include "mib/set_text.h"

#include "ber/ber_tags.h"

namespace pellinor {
namespace {

// What each error-status means for a Set, and what to do (RFC 1157 4.1.5, RFC 3416 4.2.5).
std::string causeOf(std::int64_t status, std::uint8_t version) {
  // Read by statuses 2 and 3 alone; a version other than kSnmpV1 gets their second wording.
  const bool v1 = version == kSnmpV1;
  switch (status) {
    case 1: return "The answer would have been too large for the agent to send. Set a shorter value.";
    case 2:
      return v1 ? "SNMPv1's noSuchName on a Set hides two causes: the object is not writable (read-only, or not "
                  "writable under this community), or the agent has no such object or instance. SNMPv2c would name "
                  "which: choose SNMPv2c in the main window and open the Set window again."
                : "The agent has no such object or instance.";
    case 3:
      return v1 ? "SNMPv1's badValue hides the cause: the value's type, length or value is wrong for this object. "
                  "SNMPv2c would name which: choose SNMPv2c in the main window and open the Set window again."
                : "The value's type, length or value is wrong for this object.";
    case 4: return "The object is read-only: the agent will not write it.";
    case 5: return "The agent failed for a reason it does not name (genErr). Its log may say why.";
    case 6:
      return "This community or user may not write the object: the agent's access control refused it. Use a write "
             "community, or an SNMPv3 user allowed to write.";
    case 7: return "The value's type is not the one the object takes. Send it as the type its SYNTAX names.";
    case 8: return "The value's length is wrong for the object: too long or too short for what it holds.";
    case 9: return "The agent could not read the value's encoding.";
    case 10: return "The agent will not take this value for this object: it is outside what the agent accepts.";
    case 11: return "The object does not exist and cannot be created: check the instance after the object's name.";
    case 12:
      return "The value does not fit with the agent's other values now (a row's state, say). Change those first, "
             "or set them together.";
    case 13: return "The agent lacks what it needs to take the value now. Try again later.";
    case 14: return "The agent could not apply the value; nothing was changed.";
    case 15:
      return "The agent could not apply the value, nor undo what it had changed: its values may now be "
             "inconsistent. Read them before going on.";
    case 16: return "This user or community is not allowed to make this request.";
    case 17:
      return "The object cannot be written: it is read-only at this agent, or this instance cannot be created.";
    case 18:
      return "The instance cannot be created now: its name is valid, but does not fit the table's state.";
    // Reached by 0 and by negative numbers too, since the status is a signed 64-bit number:
    // whatever came in, the user gets a sentence.
    default: return "The agent gave an error this tool does not know.";
  }
}

}  // namespace

// An errorIndex of 0 adds nothing about a binding, and any value other than 0 and 1, negative ones
// included, is said to point at no binding. Index 2, for example, gives "error-index 2), pointing
// at no binding the Set carried. " and then the cause.
std::string setErrorWords(const std::string& objectName, std::uint8_t version, std::int64_t errorStatus,
                          std::int64_t errorIndex) {
  // The number stands beside the name so that the status can still be looked up when its name says
  // little.
  std::string words = "The agent refused to set " + objectName + ": " + errorStatusName(errorStatus) +
                      " (error-status " + std::to_string(errorStatus) + ", error-index " +
                      std::to_string(errorIndex) + ")";
  // The Set carries one binding: an index of 1 points at it; anything else the agent got wrong.
  if (errorIndex == 1)
    words += ", pointing at " + objectName;
  else if (errorIndex != 0)
    words += ", pointing at no binding the Set carried";
  // The full stop is added here, after the optional clause, so neither branch above may end with
  // one of its own.
  return words + ". " + causeOf(errorStatus, version);
}

}  // namespace pellinor
