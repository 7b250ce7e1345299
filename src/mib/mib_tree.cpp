#include "mib/mib_tree.h"

#include <string.h>  // memmem

#include <algorithm>

namespace pellinor {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || static_cast<unsigned char>(c) >= 0x80; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool isDottedQuery(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos &&
         text.find_first_of("0123456789") != std::string_view::npos;
}

// Where `word` begins a word of `text`, from `from` on; npos where it nowhere does.
std::size_t findWordStart(std::string_view text, std::string_view word, std::size_t from) {
  while (from < text.size()) {
    const void* hit = memmem(text.data() + from, text.size() - from, word.data(), word.size());
    if (!hit) return std::string_view::npos;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    if (at == 0 || !isWordChar(text[at - 1])) return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

}  // namespace

MibTree::MibTree(const MibIndex& names) : names_(names) {
  nodes_.emplace_back();
  const std::vector<const MibObject*>& objects = names.byOid();
  // The objects come in identifier order, so each one's path shares its start with the one
  // before: only the arcs after that are new nodes, and children arrive in arc order.
  std::vector<NodeId> path{kRoot};
  const Arcs* previous = nullptr;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const Arcs& oid = objects[i]->oid;
    if (oid.empty()) continue;
    std::size_t shared = 0;
    if (previous)
      while (shared < previous->size() && shared < oid.size() && (*previous)[shared] == oid[shared]) ++shared;
    path.resize(shared + 1);
    for (std::size_t depth = shared; depth < oid.size(); ++depth) path.push_back(addChild(path.back(), oid[depth]));
    Node& node = nodes_[static_cast<std::size_t>(path.back())];
    if (node.objectCount == 0) node.firstObject = static_cast<std::uint32_t>(i);
    ++node.objectCount;
    previous = &oid;
  }
  for (Node& node : nodes_) node.children.shrink_to_fit();
  readDescriptions();
}

MibTree::NodeId MibTree::addChild(NodeId parent, std::uint32_t arc) {
  const auto id = static_cast<NodeId>(nodes_.size());
  Node child;
  child.parent = parent;
  child.arc = arc;
  child.depth = nodes_[static_cast<std::size_t>(parent)].depth + 1;
  nodes_.push_back(std::move(child));
  nodes_[static_cast<std::size_t>(parent)].children.push_back(id);
  return id;
}

void MibTree::readDescriptions() {
  // Every description passes through here once: the status marks come with it.
  MibDefinitionFields fields;
  for (std::size_t id = 0; id < nodes_.size(); ++id) {
    const MibObject* shown = object(static_cast<NodeId>(id));
    if (!shown || !names_.definitionFields(*shown, fields)) continue;
    nodes_[id].deprecated = fields.status == "deprecated";
    nodes_[id].obsolete = fields.status == "obsolete";
    if (fields.description.empty()) continue;
    descriptionStarts_.emplace_back(static_cast<std::uint32_t>(descriptions_.size()), static_cast<NodeId>(id));
    descriptions_ += '\n';
    const std::string_view text = fields.description;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '\\' && i + 1 < text.size()) {
        c = text[++i];
        if (c == 'n' || c == 't') c = ' ';
      }
      descriptions_ += lower(c);
    }
  }
  descriptions_.shrink_to_fit();
  descriptionStarts_.shrink_to_fit();
}

const MibObject* MibTree::object(NodeId id) const {
  const Node& shown = node(id);
  return shown.objectCount ? names_.byOid()[shown.firstObject] : nullptr;
}

std::vector<const MibObject*> MibTree::objects(NodeId id) const {
  const Node& shown = node(id);
  const auto& all = names_.byOid();
  return {all.begin() + shown.firstObject, all.begin() + shown.firstObject + shown.objectCount};
}

Arcs MibTree::oid(NodeId id) const {
  Arcs arcs(node(id).depth);
  for (NodeId at = id; at != kRoot; at = node(at).parent) arcs[node(at).depth - 1] = node(at).arc;
  return arcs;
}

std::string MibTree::label(NodeId id) const {
  const Node& shown = node(id);
  const std::string arc = "(" + std::to_string(shown.arc) + ")";
  if (const MibObject* named = object(id)) return named->descriptor + " " + arc;
  // The top arcs are ASN.1's own, which no MIB module defines.
  static constexpr std::string_view kTop[] = {"ccitt", "iso", "joint-iso-ccitt"};
  if (shown.depth == 1 && shown.arc < std::size(kTop)) return std::string(kTop[shown.arc]) + " " + arc;
  return arc;
}

std::string_view MibTree::kindWords(MibKind kind) {
  switch (kind) {
    case MibKind::Scalar: return "scalar";
    case MibKind::Table: return "table";
    case MibKind::Row: return "row";
    case MibKind::Column: return "column";
    case MibKind::Notification: return "notification";
    case MibKind::Node: break;
  }
  return "node";
}

MibTree::NodeId MibTree::nearest(const Arcs& oid) const {
  NodeId at = kRoot;
  for (const std::uint32_t arc : oid) {
    const std::vector<NodeId>& children = node(at).children;
    const auto child = std::lower_bound(children.begin(), children.end(), arc,
                                        [this](NodeId c, std::uint32_t wanted) { return node(c).arc < wanted; });
    if (child == children.end() || node(*child).arc != arc) break;
    at = *child;
  }
  return at;
}

MibTree::NodeId MibTree::at(const Arcs& oid) const {
  const NodeId found = nearest(oid);
  return node(found).depth == oid.size() && !oid.empty() ? found : kNone;
}

MibTree::NodeId MibTree::nodeOf(const MibObject& object) const { return at(object.oid); }

void MibTree::findNames(std::string_view query, std::vector<Match>& matches, std::vector<bool>& taken) const {
  std::string module;
  std::string name = lowered(query);
  if (const std::size_t colons = query.find("::"); colons != std::string_view::npos) {
    module = lowered(query.substr(0, colons));
    name = lowered(query.substr(colons + 2));
  }
  // Those that start with it, the exact one first and shorter before longer; then those that
  // hold it further in.
  std::vector<const MibObject*> starting, holding;
  std::string descriptor;
  for (const MibObject* candidate : names_.byDescriptor()) {
    if (!module.empty() && lowered(candidate->module) != module) continue;
    descriptor = lowered(candidate->descriptor);
    const std::size_t at = descriptor.find(name);
    if (at == 0) starting.push_back(candidate);
    else if (at != std::string::npos && module.empty()) holding.push_back(candidate);
  }
  const auto shorterFirst = [](const MibObject* a, const MibObject* b) { return a->descriptor.size() < b->descriptor.size(); };
  std::stable_sort(starting.begin(), starting.end(), shorterFirst);
  std::stable_sort(holding.begin(), holding.end(), shorterFirst);
  for (const auto* list : {&starting, &holding}) {
    for (const MibObject* found : *list) {
      const NodeId id = nodeOf(*found);
      if (id == kNone || taken[static_cast<std::size_t>(id)]) continue;
      taken[static_cast<std::size_t>(id)] = true;
      matches.push_back({id, Match::By::Name});
    }
  }
}

void MibTree::findDescriptions(const std::vector<std::string>& words, std::vector<Match>& matches,
                               std::vector<bool>& taken) const {
  if (words.empty()) return;
  // The longest word is the rarest, as a rule: the text is run through for it, and each
  // description it begins a word of is then read for the others.
  const std::string& key = *std::max_element(words.begin(), words.end(),
                                             [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  const std::string_view text = descriptions_;
  for (std::size_t from = 0;;) {
    const std::size_t hit = findWordStart(text, key, from);
    if (hit == std::string_view::npos) return;
    const auto entry = std::prev(std::upper_bound(
        descriptionStarts_.begin(), descriptionStarts_.end(), hit,
        [](std::size_t at, const std::pair<std::uint32_t, NodeId>& start) { return at < start.first; }));
    const std::size_t end = std::next(entry) == descriptionStarts_.end() ? text.size() : std::next(entry)->first;
    const std::string_view description = text.substr(entry->first, end - entry->first);
    const bool all = std::all_of(words.begin(), words.end(), [&](const std::string& word) {
      return findWordStart(description, word, 0) != std::string_view::npos;
    });
    if (all && !taken[static_cast<std::size_t>(entry->second)]) {
      taken[static_cast<std::size_t>(entry->second)] = true;
      matches.push_back({entry->second, Match::By::Description});
    }
    from = end;
  }
}

MibTree::Found MibTree::find(std::string_view query, std::size_t limit) const {
  Found found;
  query = trimSpaces(query);
  if (query.empty()) return found;
  std::vector<bool> taken(nodes_.size(), false);
  const std::string shownQuery = "\"" + std::string(query.substr(0, 60)) + (query.size() > 60 ? "...\"" : "\"");
  if (isDottedQuery(query)) {
    Arcs arcs;
    if (!parseDottedArcs(query, arcs) || arcs.empty()) {
      found.note = shownQuery + " is not a dotted OID.";
      return found;
    }
    const NodeId exact = at(arcs);
    if (exact == kNone) {
      const NodeId above = nearest(arcs);
      found.note = "No loaded MIB module defines the OID " + dottedText(arcs) + ".";
      if (above != kRoot) {
        found.note += " The nearest above it is " + label(above) + ", " + dottedText(oid(above)) + ".";
        found.matches.push_back({above, Match::By::Oid});
        found.total = 1;
      }
      return found;
    }
    // The node, then those under it, in tree order.
    std::vector<NodeId> stack{exact};
    while (!stack.empty()) {
      const NodeId id = stack.back();
      stack.pop_back();
      if (found.matches.size() < limit) found.matches.push_back({id, Match::By::Oid});
      ++found.total;
      const auto& children = node(id).children;
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return found;
  }
  std::vector<std::string> words;
  for (std::string_view word : splitAt(query, ' '))
    if (!word.empty()) words.push_back(lowered(word));
  if (words.size() == 1) findNames(query, found.matches, taken);
  if (query.find("::") == std::string_view::npos) findDescriptions(words, found.matches, taken);
  found.total = found.matches.size();
  if (found.matches.size() > limit) found.matches.resize(limit);
  if (found.matches.empty()) {
    found.note = query.find("::") != std::string_view::npos
                     ? "No object of the loaded MIBs is named " + shownQuery + "."
                     : "No object of the loaded MIBs has " + shownQuery + " in its name or description.";
  }
  return found;
}

namespace {

std::string_view baseTypeWords(MibType type) {
  switch (type) {
    case MibType::Integer: return "INTEGER";
    case MibType::OctetString: return "OCTET STRING";
    case MibType::ObjectIdentifier: return "OBJECT IDENTIFIER";
    case MibType::IpAddress: return "IpAddress";
    case MibType::Counter32: return "Counter32";
    case MibType::Gauge32: return "Gauge32";
    case MibType::Unsigned32: return "Unsigned32";
    case MibType::TimeTicks: return "TimeTicks";
    case MibType::Opaque: return "Opaque";
    case MibType::Counter64: return "Counter64";
    case MibType::Bits: return "BITS";
    case MibType::None: break;
  }
  return "";
}

// "{ ifIndex, IMPLIED snmpCommunityIndex }" from the index's own form, lengths left out.
std::string indexWords(const MibRowIndex& index) {
  std::string words = "{ ";
  bool first = true;
  for (std::string_view item : splitAt(index.clause(), ' ')) {
    if (item == "IMPLIED") {
      words += first ? "IMPLIED " : ", IMPLIED ";
      first = true;
      continue;
    }
    if (const std::size_t open = item.find('['); open != std::string_view::npos) item = item.substr(0, open);
    words.append(first ? "" : ", ").append(item);
    first = false;
  }
  return words + " }";
}

// The row whose INDEX a table, row or column goes by.
const MibObject* rowOf(const MibTree& tree, MibTree::NodeId id) {
  const MibObject* object = tree.object(id);
  if (!object) return nullptr;
  switch (object->kind) {
    case MibKind::Row: return object;
    case MibKind::Column: return tree.object(tree.node(id).parent);
    case MibKind::Table:
      return tree.node(id).children.empty() ? nullptr : tree.object(tree.node(id).children.front());
    default: return nullptr;
  }
}

// A text of the module's, each line set in by two spaces under its heading.
void appendText(std::string& out, std::string_view heading, const std::string& text) {
  out.append("\n").append(heading).append(":\n");
  for (std::string_view line : splitAt(text, '\n')) out.append(line.empty() ? "" : "  ").append(line).append("\n");
}

}  // namespace

std::string definitionText(const MibTree& tree, MibTree::NodeId id) {
  const std::string oid = dottedText(tree.oid(id));
  const MibObject* object = tree.object(id);
  if (!object) {
    return tree.label(id) + "\nOID: " + oid +
           "\nNo loaded MIB module defines this arc; it is known only as the way to the objects under it.\n";
  }
  std::string out = std::string(object->module) + "::" + object->descriptor + "\nOID: " + oid +
                    "\nKind: " + std::string(MibTree::kindWords(object->kind)) + "\n";
  const std::vector<const MibObject*> all = tree.objects(id);
  if (all.size() > 1) {
    out += "Also defined in:";
    for (std::size_t i = 1; i < all.size(); ++i)
      out.append(i == 1 ? " " : ", ").append(all[i]->module).append("::").append(all[i]->descriptor);
    out += "\n";
  }
  const std::optional<MibDefinition> definition = tree.names().definition(*object);
  const std::string_view base = baseTypeWords(object->type);
  if (!base.empty()) {
    std::string syntax = definition && !definition->syntax.empty() ? definition->syntax : std::string(base);
    if (syntax != base) syntax += " (" + std::string(base) + ")";
    if (!object->namedNumbers.empty()) {
      syntax += " {";
      for (std::size_t i = 0; i < object->namedNumbers.size(); ++i)
        syntax.append(i ? ", " : " ").append(object->namedNumbers[i].label).append("(")
            .append(std::to_string(object->namedNumbers[i].number)).append(")");
      syntax += " }";
    }
    if (definition && !definition->ranges.empty()) syntax += " " + definition->ranges;
    out += "SYNTAX: " + syntax + "\n";
    if (!object->displayHint.empty()) out += "DISPLAY-HINT: \"" + object->displayHint + "\"\n";
  }
  if (definition) {
    if (!definition->access.empty()) out += "MAX-ACCESS: " + definition->access + "\n";
    if (!definition->status.empty()) out += "STATUS: " + definition->status + "\n";
    if (!definition->units.empty()) out += "UNITS: \"" + definition->units + "\"\n";
  }
  if (const MibObject* row = rowOf(tree, id); row && row->rowIndex) out += "INDEX: " + indexWords(*row->rowIndex) + "\n";
  if (definition && !definition->objects.empty()) {
    std::string objects;
    for (std::string_view name : splitAt(definition->objects, ' ')) objects.append(objects.empty() ? "" : ", ").append(name);
    out += "OBJECTS: { " + objects + " }\n";
  }
  if (!definition) {
    out += "\nThe definition's texts are not known: the module was read without them.\n";
    return out;
  }
  if (definition->description.empty()) out += "\nDESCRIPTION: none is given in " + std::string(object->module) + ".\n";
  else appendText(out, "DESCRIPTION", definition->description);
  if (!definition->reference.empty()) appendText(out, "REFERENCE", definition->reference);
  return out;
}

void AgentMarks::count(const Arcs& instance) {
  const MibTree::NodeId at = tree_.nearest(instance);
  const MibObject* object = tree_.object(at);
  const MibTree::Node& node = tree_.node(at);
  // An instance of a scalar or column is what the module describes; anything else under a node
  // is an object the loaded modules do not know.
  const bool known = at != MibTree::kRoot && (instance.size() == node.depth ||
                                              (object && (object->kind == MibKind::Scalar || object->kind == MibKind::Column)));
  if (!known) {
    Arcs group(instance.begin(), instance.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(node.depth + 1, instance.size())));
    std::vector<Unknown>& list = unknown_[at];
    auto place = std::lower_bound(list.begin(), list.end(), group,
                                  [](const Unknown& item, const Arcs& wanted) { return item.oid < wanted; });
    if (place == list.end() || place->oid != group) place = list.insert(place, Unknown{std::move(group), 0});
    ++place->count;
  }
  for (MibTree::NodeId up = at;; up = tree_.node(up).parent) {
    ++counts_[static_cast<std::size_t>(up)];
    if (up == MibTree::kRoot) break;
  }
}

const std::vector<AgentMarks::Unknown>& AgentMarks::unknownUnder(MibTree::NodeId id) const {
  static const std::vector<Unknown> kNone;
  const auto found = unknown_.find(id);
  return found == unknown_.end() ? kNone : found->second;
}

}  // namespace pellinor
