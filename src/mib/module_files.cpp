#include "mib/module_files.h"

#include <algorithm>

#include "mib/mib_index.h"
#include "text/text_pieces.h"

namespace pellinor {
namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isIdentifierChar(char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The words of a MIB module's text as far as its header needs them: identifiers, "::=", and
// single characters. Comments and quoted text are skipped. Every read is bounded by the text.
class Tokens {
 public:
  explicit Tokens(std::string_view text) : text_(text) {}

  // The next token; empty at the end of the text.
  std::string_view next() {
    for (;;) {
      while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
      if (at_ >= text_.size()) return {};
      if (startsHere("--")) {
        skipComment();
      } else if (text_[at_] == '"') {
        const std::size_t end = text_.find('"', at_ + 1);
        at_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else {
        break;
      }
    }
    const std::size_t start = at_;
    if (isLetter(text_[at_])) {
      ++at_;
      // "--" starts a comment even right after a word.
      while (at_ < text_.size() && isIdentifierChar(text_[at_]) && !startsHere("--")) ++at_;
      return text_.substr(start, at_ - start);
    }
    if (startsHere("::=")) {
      at_ += 3;
      return text_.substr(start, 3);
    }
    ++at_;
    return text_.substr(start, 1);
  }

 private:
  bool startsHere(std::string_view what) const { return text_.substr(at_, what.size()) == what; }

  // A comment runs from "--" to the end of its line or to the next "--".
  void skipComment() {
    at_ += 2;
    while (at_ < text_.size()) {
      if (text_[at_] == '\n' || text_[at_] == '\r') return;
      if (startsHere("--")) {
        at_ += 2;
        return;
      }
      ++at_;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// Two hyphens begin a comment and a name cannot end in one (X.680 11.2, 11.3): such a "name" would
// read back as another.
bool isWholeIdentifier(std::string_view name) {
  return std::all_of(name.begin(), name.end(), isIdentifierChar) && name.find("--") == std::string_view::npos &&
         name.back() != '-';
}
bool isTypeName(std::string_view name) { return !name.empty() && isUpper(name.front()) && isWholeIdentifier(name); }
bool isValueName(std::string_view name) { return !name.empty() && isLower(name.front()) && isWholeIdentifier(name); }

// "up(1) down(2)" as SMI writes named numbers, "up(1), down(2)"; empty where a label is not one
// SMI allows (the type is then given without them).
std::string namedNumberList(std::string_view named) {
  std::string list;
  for (std::string_view pair : splitAt(named, ' ')) {
    if (pair.empty()) continue;
    const std::size_t open = pair.find('(');
    if (open == std::string_view::npos || !pair.ends_with(')') || !isValueName(pair.substr(0, open))) return {};
    const std::string_view number = pair.substr(open + 1, pair.size() - open - 2);
    const std::string_view digits = number.starts_with('-') ? number.substr(1) : number;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return {};
    if (!list.empty()) list += ", ";
    list.append(pair);
  }
  return list;
}

// The SYNTAX of a type of base type `type`; empty where the facts name no type SMI knows.
std::string syntaxOf(std::string_view type, std::string_view named) {
  const std::string numbers = namedNumberList(named);
  if (type == "INTEGER") return numbers.empty() ? "Integer32" : "INTEGER { " + numbers + " }";
  if (type == "BITS") return numbers.empty() ? "OCTET STRING" : "BITS { " + numbers + " }";
  for (std::string_view plain : {"OCTET STRING", "OBJECT IDENTIFIER", "Counter32", "Counter64", "Gauge32",
                                 "Unsigned32", "TimeTicks", "IpAddress", "Opaque"})
    if (type == plain) return std::string(plain);
  return {};
}

}  // namespace

ModuleHeader scanModuleHeader(std::string_view text) {
  Tokens tokens(text);
  ModuleHeader header;
  std::string_view name;
  std::string_view previous;  // the last word outside braces: a module's name may carry an OID
  int depth = 0;
  for (std::string_view token = tokens.next(); !token.empty(); token = tokens.next()) {
    if (token == "{") {
      ++depth;
    } else if (token == "}") {
      depth = std::max(0, depth - 1);
    } else if (depth == 0 && token == "DEFINITIONS" && isTypeName(previous)) {
      name = previous;
      break;
    } else if (depth == 0 && isLetter(token.front())) {
      previous = token;
    }
  }
  if (name.empty()) return header;
  // "::=" then "BEGIN", perhaps with a tagging default between ("IMPLICIT TAGS").
  std::string_view token = tokens.next();
  for (int words = 0; words < 4 && token != "::=" && !token.empty(); ++words) token = tokens.next();
  if (token != "::=" || tokens.next() != "BEGIN") return header;
  header.name = std::string(name);
  if (tokens.next() != "IMPORTS") return header;
  bool afterFrom = false;
  for (token = tokens.next(); !token.empty() && token != ";"; token = tokens.next()) {
    if (afterFrom && isTypeName(token) &&
        std::find(header.imports.begin(), header.imports.end(), token) == header.imports.end())
      header.imports.emplace_back(token);
    afterFrom = token == "FROM";
  }
  return header;
}

std::string moduleStub(std::string_view facts, std::string_view module) {
  if (!isTypeName(module)) return {};
  // The module's lines: from its "M" line to the next module's.
  const std::string header = "M\t" + std::string(module) + "\n";
  std::size_t start = facts.starts_with(header) ? 0 : facts.find("\n" + header);
  if (start == std::string_view::npos) return {};
  if (start != 0) ++start;
  const std::size_t end = facts.find("\nM\t", start + header.size() - 1);
  const std::string_view block = facts.substr(start, end == std::string_view::npos ? std::string_view::npos : end + 1 - start);

  std::string text = "-- Made by Pellinor from its built-in facts of this module: names, places and types only.\n";
  text.append(module).append(" DEFINITIONS ::= BEGIN\n\n");
  text += "IMPORTS\n    Counter32, Counter64, Gauge32, Integer32, IpAddress, Opaque, TimeTicks, Unsigned32\n";
  text += "        FROM SNMPv2-SMI\n    TEXTUAL-CONVENTION\n        FROM SNMPv2-TC;\n\n";
  for (std::string_view line : splitAt(block, '\n')) {
    if (!line.starts_with("T\t")) continue;
    const std::vector<std::string_view> fields = splitAt(line, '\t');
    if (fields.size() != 5 || !isTypeName(fields[1])) continue;
    const std::string syntax = syntaxOf(fields[2], fields[4]);
    if (syntax.empty()) continue;
    text.append(fields[1]).append(" ::= TEXTUAL-CONVENTION\n");
    if (!fields[3].empty() && fields[3].find('"') == std::string_view::npos)
      text.append("    DISPLAY-HINT \"").append(fields[3]).append("\"\n");
    text.append("    STATUS current\n    DESCRIPTION \"\"\n    SYNTAX ").append(syntax).append("\n\n");
  }
  MibIndex index;
  index.addFacts(block);
  if (const std::vector<MibObject>* objects = index.module(module)) {
    // Each at its full place, from the root: nothing of its parents' modules is needed.
    static constexpr std::string_view kRoots[] = {"ccitt", "iso", "joint-iso-ccitt"};
    for (const MibObject& object : *objects) {
      if (!isValueName(object.descriptor) || object.oid.size() < 2 || object.oid.front() > 2) continue;
      text.append(object.descriptor).append(" OBJECT IDENTIFIER ::= { ").append(kRoots[object.oid.front()]);
      for (std::size_t i = 1; i < object.oid.size(); ++i) text.append(" ").append(std::to_string(object.oid[i]));
      text += " }\n";
    }
  }
  text += "\nEND\n";
  return text;
}

}  // namespace pellinor
