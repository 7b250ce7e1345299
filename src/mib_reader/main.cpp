// pellinor-mib-reader: reads the user's MIB files with libsmi and writes the facts the window
// needs, in the text form of the built-in facts, on standard output. It runs as a process of its
// own, with limits on its time and memory, so that a file that makes the parser crash, hang or
// eat memory costs the window nothing but a message.
//
// Usage: pellinor-mib-reader [--skip FILE]... [--written FILE]... [--work DIR] --base DIR DIR...
//   Every file in each DIR (not in subfolders) is read as a module, whatever its name. An import
//   is found by the name of the module a file defines, in any folder; where two files define
//   one module, the earlier folder (or, in one folder, the earlier name) wins. What no folder
//   provides comes from the base DIR (the SMI's own modules), then from the built-in facts of
//   the standard modules. The links and module texts this needs are made in DIR of --work
//   (else in a temporary folder) and removed at the end. After a file that stops the parser
//   with a syntax error, the reader starts itself again, with --skip for that file and
//   --written for those whose modules it has written out (still there for their importers).
//
// Output lines, tab-separated:
//   R  file                  about to read this file (so a crash can be blamed on it)
//   W  file                  about to write out the objects of this file's module (likewise)
//   E  file  line  message   the parser's complaint about a file, where it loses something
//   L  file  module           the file was read as this module
//   M  module                 the objects below belong to this module
//   O  oid  descriptor  kind  type  hint  named-numbers  [index, for a row]
//   D  descriptor  syntax  ranges  access  status  units  objects  reference  description
//                            the definition of each of the module's objects, after its O lines,
//                            in the form of the standard modules' details (scripts/mib_facts.py)
//   D                        done (the letter alone: a definition's line always has its fields)
#include <dirent.h>
// libsmi's header is C and names a parameter "class".
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define class smi_class
#include <smi.h>
#undef class
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mib/mib_index.h"
#include "mib/module_files.h"

using pellinor::ModuleHeader;
using pellinor::moduleStub;
using pellinor::scanModuleHeader;
using pellinor::standardFacts;

namespace {

// One line of output; tabs and line breaks inside a field would split it, so they become spaces.
std::string field(const char* text) {
  std::string out = text ? text : "";
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return out;
}

// What the error handler needs to say whose fault a complaint is.
struct Blame {
  std::string currentFile;                   // the file being read, for complaints without a path
  std::string linkFolder;                    // links named after modules: a path here is that module's file
  std::map<std::string, std::string> files;  // module name -> its file
  std::vector<std::string> ours;             // folders of module texts the program made or carries
  std::set<std::string> cutShort;            // files whose parse stopped at a syntax error
  std::set<std::string> said;                // files with a complaint written out
  std::set<std::string> unknownParents;      // files with an object under a label nothing defines
  bool unreadSeen = false;                   // a file this round gave no module at all
} blame;

// The complaints that lose something: a file not read as a module, an import not found, an
// object not placed, a type not resolved. libsmi's remarks on style lose nothing.
bool losesSomething(const char* tag, const char* message) {
  static const char* const kLosing[] = {"module-not-found",          "module-not-readable", "module-unknown-format",
                                        "import-failed",             "object-identifier-unknown",
                                        "type-unknown",              "basetype-unknown"};
  if (!tag) return false;
  for (const char* losing : kLosing)
    if (std::strcmp(tag, losing) == 0) return true;
  // The parser's own complaints (a syntax error stops the module where it stands).
  return std::strcmp(tag, "internal-other") == 0 && message && *message;
}

void onError(char* path, int line, int /*severity*/, char* message, char* tag) {
  std::string file = path ? path : blame.currentFile;
  for (const std::string& folder : blame.ours)
    if (file.starts_with(folder + "/")) return;  // the program's own texts: its fault, no user's loss
  if (file.starts_with(blame.linkFolder + "/")) {
    const auto found = blame.files.find(file.substr(blame.linkFolder.size() + 1));
    if (found != blame.files.end()) file = found->second;
  }
  if (!losesSomething(tag, message)) return;
  if (message && std::strncmp(message, "syntax error", 12) == 0) blame.cutShort.insert(file);
  blame.said.insert(file);
  if (std::strcmp(tag, "object-identifier-unknown") == 0) blame.unknownParents.insert(file);
  std::string said = field(message);
  if (std::strcmp(tag, "object-identifier-unknown") == 0) said += "; what lies under it is not placed";
  std::printf("E\t%s\t%d\t%s\n", field(file.c_str()).c_str(), line, said.c_str());
}

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> files;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return files;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string path = folder + "/" + entry->d_name;
    struct stat info{};
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) files.push_back(path);
  }
  closedir(dir);
  std::sort(files.begin(), files.end());
  return files;
}

const char* kindName(SmiNodekind kind) {
  switch (kind) {
    case SMI_NODEKIND_SCALAR: return "scalar";
    case SMI_NODEKIND_TABLE: return "table";
    case SMI_NODEKIND_ROW: return "row";
    case SMI_NODEKIND_COLUMN: return "column";
    case SMI_NODEKIND_NOTIFICATION: return "notification";
    case SMI_NODEKIND_NODE: return "node";
    default: return nullptr;  // groups, compliances and capabilities name no data
  }
}

// The SMI base type, found by walking up to the type the SMI itself defines.
std::string baseTypeName(SmiType* type) {
  static const char* kApplication[] = {"Counter32", "Gauge32", "Unsigned32", "TimeTicks", "IpAddress",
                                       "Opaque",    "Counter64"};
  for (SmiType* at = type; at; at = smiGetParentType(at)) {
    if (!at->name) continue;
    for (const char* name : kApplication)
      if (std::strcmp(at->name, name) == 0) return name;
    // SMIv1's names for the same types.
    if (std::strcmp(at->name, "Counter") == 0) return "Counter32";
    if (std::strcmp(at->name, "Gauge") == 0) return "Gauge32";
    if (std::strcmp(at->name, "NetworkAddress") == 0) return "IpAddress";
  }
  switch (type->basetype) {
    case SMI_BASETYPE_INTEGER32:
    case SMI_BASETYPE_ENUM: return "INTEGER";
    case SMI_BASETYPE_OCTETSTRING: return "OCTET STRING";
    case SMI_BASETYPE_OBJECTIDENTIFIER: return "OBJECT IDENTIFIER";
    case SMI_BASETYPE_UNSIGNED32: return "Unsigned32";
    case SMI_BASETYPE_UNSIGNED64: return "Counter64";
    case SMI_BASETYPE_BITS: return "BITS";
    default: return "";
  }
}

std::string displayHint(SmiType* type) {
  for (SmiType* at = type; at; at = smiGetParentType(at))
    if (at->format && *at->format) return field(at->format);
  return "";
}

std::string namedNumbers(SmiType* type) {
  std::string out;
  if (type->basetype != SMI_BASETYPE_ENUM && type->basetype != SMI_BASETYPE_BITS) return out;
  for (SmiNamedNumber* n = smiGetFirstNamedNumber(type); n; n = smiGetNextNamedNumber(n)) {
    const long long number = type->basetype == SMI_BASETYPE_ENUM ? static_cast<long long>(n->value.value.integer32)
                                                                 : static_cast<long long>(n->value.value.unsigned32);
    if (!out.empty()) out += ' ';
    out += field(n->name) + "(" + std::to_string(number) + ")";
  }
  return out;
}

// The one size of an OCTET STRING type (SIZE (6)), which an index carries without a length arc;
// 0 for any other. The most refined type that says a size decides.
unsigned long fixedLength(SmiType* type) {
  if (!type || baseTypeName(type) != "OCTET STRING") return 0;
  for (SmiType* at = type; at; at = smiGetParentType(at)) {
    SmiRange* range = smiGetFirstRange(at);
    if (!range) continue;
    if (smiGetNextRange(range)) return 0;
    const auto size = [](const SmiValue& value) -> long long {
      return value.basetype == SMI_BASETYPE_INTEGER32 ? value.value.integer32 : value.value.unsigned32;
    };
    const long long low = size(range->minValue);
    return low > 0 && low == size(range->maxValue) ? static_cast<unsigned long>(low) : 0;
  }
  return 0;
}

// A row's INDEX in the form of the facts: "IF-MIB::ifIndex", "IMPLIED name", "dot1dTpFdbAddress[6]"
// (an object of the row's own module without it). An AUGMENTS row has the INDEX of the row it
// augments.
std::string indexText(SmiNode* row) {
  SmiNode* indexed = row;
  // A bounded walk: a module may (wrongly) make rows augment each other in a ring.
  for (int step = 0; step < 8 && indexed && (indexed->indexkind == SMI_INDEX_AUGMENT || indexed->indexkind == SMI_INDEX_SPARSE); ++step)
    indexed = smiGetRelatedNode(indexed);
  if (!indexed || indexed->indexkind == SMI_INDEX_AUGMENT || indexed->indexkind == SMI_INDEX_SPARSE) return "";
  std::vector<std::string> items;
  for (SmiElement* element = smiGetFirstElement(indexed); element; element = smiGetNextElement(element)) {
    SmiNode* object = smiGetElementNode(element);
    SmiModule* module = object ? smiGetNodeModule(object) : nullptr;
    if (!object || !object->name || !module || !module->name) return "";
    SmiModule* rowModule = smiGetNodeModule(row);
    std::string item = rowModule && rowModule->name && std::strcmp(rowModule->name, module->name) == 0
                           ? field(object->name)
                           : field(module->name) + "::" + field(object->name);
    if (const unsigned long size = fixedLength(smiGetNodeType(object))) item += "[" + std::to_string(size) + "]";
    items.push_back(std::move(item));
  }
  bool implied = indexed->implied;
  if (items.empty() && indexed != row) {
    // A row of a module made from the built-in facts is a bare identifier to libsmi: its INDEX
    // is in those facts.
    SmiModule* module = smiGetNodeModule(indexed);
    const pellinor::MibIndex& standard = pellinor::standardMibIndex();
    const pellinor::MibObject* known =
        module && module->name && indexed->name ? standard.find(module->name, indexed->name) : nullptr;
    if (!known || !known->rowIndex) return "";
    for (const pellinor::MibIndexObject& object : known->rowIndex->objects()) {
      items.push_back(std::string(object.module.empty() ? known->module : object.module) + "::" +
                      std::string(object.descriptor));
      if (object.fixedLength) items.back() += "[" + std::to_string(object.fixedLength) + "]";
    }
    implied = known->rowIndex->impliedLast();
  }
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) text += ' ';
    if (i + 1 == items.size() && implied) text += "IMPLIED ";
    text += items[i];
  }
  return text;
}

// The SYNTAX as the module writes it: the named type or textual convention, else the base type.
std::string syntaxName(SmiModule* module, SmiType* type) {
  // libsmi's own names for the ASN.1 types.
  static const std::pair<const char*, const char*> kSpelled[] = {
      {"OctetString", "OCTET STRING"}, {"ObjectIdentifier", "OBJECT IDENTIFIER"}, {"Enumeration", "INTEGER"},
      {"Bits", "BITS"}};
  for (SmiType* at = type; at; at = smiGetParentType(at)) {
    if (!at->name || !*at->name) continue;
    for (const auto& [libsmi, written] : kSpelled)
      if (std::strcmp(at->name, libsmi) == 0) return written;
    // SMIv1 has no Integer32: libsmi's name for what such a module writes INTEGER (0..15).
    if (module->language == SMI_LANGUAGE_SMIV1 && std::strcmp(at->name, "Integer32") == 0) return "INTEGER";
    return field(at->name);
  }
  return baseTypeName(type);
}

std::string valueText(const SmiValue& value) {
  switch (value.basetype) {
    case SMI_BASETYPE_INTEGER32: return std::to_string(value.value.integer32);
    case SMI_BASETYPE_UNSIGNED32: return std::to_string(value.value.unsigned32);
    case SMI_BASETYPE_INTEGER64: return std::to_string(value.value.integer64);
    case SMI_BASETYPE_UNSIGNED64: return std::to_string(value.value.unsigned64);
    default: return "?";
  }
}

// The refinement that applies to an object, written as a module writes it ("SIZE (0 | 6)",
// "(1..100)"): its own, else its type's. Empty where that says no more than the base type does.
std::string rangesText(SmiType* type) {
  static const std::pair<const char*, const char*> kBaseBounds[] = {
      {"INTEGER", "(-2147483648..2147483647)"}, {"Unsigned32", "(0..4294967295)"},
      {"Gauge32", "(0..4294967295)"},           {"Counter32", "(0..4294967295)"},
      {"TimeTicks", "(0..4294967295)"},         {"Counter64", "(0..18446744073709551615)"},
      {"IpAddress", "SIZE (4)"},                {"IpAddress", "SIZE (0..65535)"},
      {"OCTET STRING", "SIZE (0..65535)"},      {"Opaque", "SIZE (0..65535)"},
      {"BITS", "SIZE (0..65535)"}};
  const std::string base = baseTypeName(type);
  for (SmiType* at = type; at; at = smiGetParentType(at)) {
    SmiRange* range = smiGetFirstRange(at);
    if (!range) continue;
    std::string text = at->basetype == SMI_BASETYPE_OCTETSTRING ? "SIZE (" : "(";
    for (bool first = true; range; range = smiGetNextRange(range), first = false) {
      const std::string low = valueText(range->minValue), high = valueText(range->maxValue);
      text += (first ? "" : " | ") + (low == high ? low : low + ".." + high);
    }
    text += ")";
    const bool onlyTheBase = std::any_of(std::begin(kBaseBounds), std::end(kBaseBounds),
                                         [&](const auto& bounds) { return base == bounds.first && text == bounds.second; });
    if (!onlyTheBase) return text;
  }
  return "";
}

// MAX-ACCESS as the SMI spells it. libsmi keeps read-create as read-write, with a mark on the row.
std::string accessName(SmiNode* node) {
  switch (node->access) {
    case SMI_ACCESS_NOT_ACCESSIBLE: return "not-accessible";
    case SMI_ACCESS_NOTIFY: return "accessible-for-notify";
    case SMI_ACCESS_READ_ONLY: return "read-only";
    case SMI_ACCESS_READ_WRITE: {
      SmiNode* row = node->nodekind == SMI_NODEKIND_COLUMN ? smiGetParentNode(node) : nullptr;
      return row && row->create ? "read-create" : "read-write";
    }
    default: return "";
  }
}

std::string statusName(SmiStatus status) {
  switch (status) {
    case SMI_STATUS_CURRENT: return "current";
    case SMI_STATUS_DEPRECATED: return "deprecated";
    case SMI_STATUS_MANDATORY: return "mandatory";
    case SMI_STATUS_OPTIONAL: return "optional";
    case SMI_STATUS_OBSOLETE: return "obsolete";
    default: return "";
  }
}

// A definition's text on one line. libsmi has already taken the module's indentation off the
// lines after the first (as much as the first of them that is not empty has); what is left to
// go is the spaces that end a line and the empty lines at either end. Then what would split
// the line is escaped.
std::string detailText(const char* text) {
  if (!text) return "";
  std::vector<std::string> lines(1);
  for (const char* at = text; *at; ++at) {
    if (*at == '\n') lines.emplace_back();
    else if (*at != '\r') lines.back().push_back(*at);
  }
  for (std::string& line : lines) line.erase(line.find_last_not_of(" \t") + 1);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::size_t first = 0;
  while (first < lines.size() && lines[first].empty()) ++first;
  std::string out;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) out += "\\n";
    for (const char c : lines[i]) {
      if (c == '\\') out += "\\\\";
      else if (c == '\t') out += "\\t";
      else out.push_back(c);
    }
  }
  return out;
}

// A notification's OBJECTS, each after "module::" where it is not the notification's module's.
std::string notificationObjects(SmiNode* notification) {
  SmiModule* own = smiGetNodeModule(notification);
  std::string out;
  for (SmiElement* element = smiGetFirstElement(notification); element; element = smiGetNextElement(element)) {
    SmiNode* object = smiGetElementNode(element);
    SmiModule* module = object ? smiGetNodeModule(object) : nullptr;
    if (!object || !object->name) continue;
    if (!out.empty()) out += ' ';
    if (module && module->name && !(own && own->name && std::strcmp(own->name, module->name) == 0))
      out += field(module->name) + "::";
    out += field(object->name);
  }
  return out;
}

// The D line of one object: what a reader of the module would look up about it.
std::string detailLine(SmiModule* module, SmiNode* node) {
  std::string syntax, ranges, access, units, objects;
  const bool hasValue = node->nodekind == SMI_NODEKIND_SCALAR || node->nodekind == SMI_NODEKIND_COLUMN;
  if (hasValue) {
    if (SmiType* type = smiGetNodeType(node)) {
      syntax = syntaxName(module, type);
      ranges = rangesText(type);
    }
    units = detailText(node->units);
  }
  if (hasValue || node->nodekind == SMI_NODEKIND_TABLE || node->nodekind == SMI_NODEKIND_ROW) access = accessName(node);
  if (node->nodekind == SMI_NODEKIND_NOTIFICATION) objects = notificationObjects(node);
  // A MODULE-IDENTITY's DESCRIPTION is the module's.
  const char* description = node->description;
  if ((!description || !*description) && smiGetModuleIdentityNode(module) == node) description = module->description;
  // A TRAP-TYPE has no STATUS, whatever libsmi makes of it.
  const std::string status = node->decl == SMI_DECL_TRAPTYPE ? "" : statusName(node->status);
  std::string line = "D\t" + field(node->name);
  for (const std::string* part : {&syntax, &ranges, &access})
    line += "\t" + *part;
  line += "\t" + status + "\t" + units + "\t" + objects + "\t" + detailText(node->reference) + "\t" +
          detailText(description);
  return line;
}

// Whether a node hangs, parent by parent, from one of the roots every OID starts at. Under a
// parent label that nothing defines, libsmi makes that label a root of its own at 0, and what
// lies below it would take a wrong identifier (0.1, 0.2.1...).
bool placed(SmiNode* node) {
  static const char* const kRoots[] = {"ccitt", "iso", "joint-iso-ccitt"};
  for (SmiNode* at = node; at; at = smiGetParentNode(at)) {
    if (at->oidlen == 0) return false;
    if (at->oidlen == 1) return at->name && at->oid[0] <= 2 && std::strcmp(at->name, kRoots[at->oid[0]]) == 0;
  }
  return false;
}

// `checkPlaces`: whether objects may lie under an unknown parent (walking up costs libsmi a
// search at each step, so only modules that had such a complaint are walked).
void writeModule(SmiModule* module, bool checkPlaces) {
  std::printf("M\t%s\n", field(module->name).c_str());
  std::vector<std::string> details;  // written after the O lines, as in the standard modules' details
  for (SmiNode* node = smiGetFirstNode(module, SMI_NODEKIND_ANY); node; node = smiGetNextNode(node, SMI_NODEKIND_ANY)) {
    const char* kind = kindName(node->nodekind);
    if (!kind || !node->name || node->oidlen == 0 || (checkPlaces && !placed(node))) continue;
    std::string oid;
    for (unsigned i = 0; i < node->oidlen; ++i) {
      if (i) oid.push_back('.');
      oid.append(std::to_string(node->oid[i]));
    }
    std::string type, hint, named;
    if (node->nodekind == SMI_NODEKIND_SCALAR || node->nodekind == SMI_NODEKIND_COLUMN) {
      if (SmiType* smiType = smiGetNodeType(node)) {
        type = baseTypeName(smiType);
        hint = displayHint(smiType);
        named = namedNumbers(smiType);
      }
    }
    std::string index;
    if (node->nodekind == SMI_NODEKIND_ROW) index = indexText(node);
    std::printf("O\t%s\t%s\t%s\t%s\t%s\t%s%s%s\n", oid.c_str(), field(node->name).c_str(), kind, type.c_str(), hint.c_str(),
                named.c_str(), index.empty() ? "" : "\t", index.c_str());
    details.push_back(detailLine(module, node));
  }
  for (const std::string& line : details) std::printf("%s\n", line.c_str());
}

void limit(int resource, rlim_t value) {
  rlimit bound{value, value};
  setrlimit(resource, &bound);
}

}  // namespace

// Under LeakSanitizer (the test build): what libsmi allocates while parsing, and the messages it
// formats for its error handler, it keeps until the process ends. Not ours to free. Matched by
// module, so that no debugging symbols are needed: libsmi's messages are allocated inside libc
// (vasprintf), and only the slow unwinder, which reads the unwind tables every library ships,
// walks from there back into libsmi. The fast one stops at libc's first frame, which has no
// frame pointer. A leak of our own has no libsmi frame and is still reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsmi.so\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

// The start of a file, where a module's header is; a MIB module is far smaller than the bound.
std::string readFile(const std::string& path) {
  constexpr std::size_t kMost = std::size_t{16} << 20;
  std::ifstream in(path, std::ios::binary);
  std::string text;
  char buffer[65536];
  while (text.size() < kMost && in.read(buffer, sizeof buffer).gcount() > 0)
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  return text;
}

bool exists(const std::string& path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0;
}

// The folder for links and module texts, and what was made in it, removed at the end.
class WorkFolder {
 public:
  explicit WorkFolder(const std::string& given) {
    std::string root = given;
    if (root.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pellinor-mib-reader.XXXXXX";
      if (mkdtemp(pattern.data())) root = made_ = pattern;
    }
    if (root.empty()) return;
    links = root + "/links";
    stubs = root + "/stubs";
    for (const std::string& folder : {links, stubs})
      if (mkdir(folder.c_str(), 0700) != 0) links = stubs = {};
  }
  ~WorkFolder() { remove(); }
  void remove() {
    for (const std::string& file : files_) unlink(file.c_str());
    files_.clear();
    if (!links.empty()) rmdir(links.c_str());
    if (!stubs.empty()) rmdir(stubs.c_str());
    if (!made_.empty()) rmdir(made_.c_str());
  }
  bool ok() const { return !links.empty(); }
  bool link(const std::string& target, const std::string& name) {
    const std::string path = links + "/" + name;
    if (symlink(target.c_str(), path.c_str()) != 0) return false;
    files_.push_back(path);
    return true;
  }
  bool write(const std::string& name, const std::string& text) {
    const std::string path = stubs + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    files_.push_back(path);
    return static_cast<bool>(out);
  }

  std::string links, stubs;

 private:
  std::string made_;
  std::vector<std::string> files_;
};

struct ModuleFile {
  std::string path;
  ModuleHeader header;
};

// A parser that runs away is stopped here, whatever the window does.
void limitResources() {
  limit(RLIMIT_CPU, 60);
#ifndef __SANITIZE_ADDRESS__
#if defined(__has_feature)
#if !__has_feature(address_sanitizer)
  limit(RLIMIT_AS, rlim_t{1} << 30);
#endif
#else
  limit(RLIMIT_AS, rlim_t{1} << 30);
#endif
#endif
  limit(RLIMIT_CORE, 0);
}

struct Options {
  std::set<std::string> skipped;  // said in an earlier round and not read: not read again
  std::set<std::string> written;  // written in an earlier round
  std::string base;               // the SMI's own modules
  std::string work;               // where the work folder goes
  std::vector<std::string> folders;
};

Options readOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--skip" && i + 1 < argc) options.skipped.insert(argv[++i]);
    else if (arg == "--written" && i + 1 < argc) options.written.insert(argv[++i]);
    else if (arg == "--base" && i + 1 < argc) options.base = argv[++i];
    else if (arg == "--work" && i + 1 < argc) options.work = argv[++i];
    else options.folders.push_back(arg);
  }
  return options;
}

// Which file holds which module, before libsmi reads any.
struct Catalogue {
  std::vector<ModuleFile> files;
  std::map<std::string, std::size_t> holder;  // module name -> index in files
};

// The first file to define a module is the one its importers get.
Catalogue catalogueFolders(const Options& options) {
  Catalogue catalogue;
  for (const std::string& folder : options.folders)
    for (const std::string& path : filesIn(folder)) {
      if (options.skipped.contains(path)) continue;
      catalogue.files.push_back({path, scanModuleHeader(readFile(path))});
      if (!catalogue.files.back().header.name.empty())
        catalogue.holder.emplace(catalogue.files.back().header.name, catalogue.files.size() - 1);
    }
  return catalogue;
}

// Links each module's name to its file, and makes a standard module that a file imports and that
// no folder holds from the built-in facts.
void fillWorkFolder(WorkFolder& folder, const Catalogue& catalogue, const std::string& base) {
  blame.linkFolder = folder.links;
  blame.ours = {folder.stubs};
  if (!base.empty()) blame.ours.push_back(base);
  for (const auto& [name, index] : catalogue.holder) {
    // A module whose file has a name of its own is still found by that name.
    char resolved[PATH_MAX];
    const std::string& path = catalogue.files[index].path;
    const std::string target = realpath(path.c_str(), resolved) ? resolved : path;
    if (folder.link(target, name)) blame.files.emplace(name, path);
  }
  std::set<std::string> imported;
  for (const ModuleFile& file : catalogue.files) imported.insert(file.header.imports.begin(), file.header.imports.end());
  for (const std::string& name : imported) {
    if (catalogue.holder.contains(name) || (!base.empty() && exists(base + "/" + name))) continue;
    const std::string stub = moduleStub(standardFacts(), name);
    if (!stub.empty()) folder.write(name, stub);
  }
}

void startLibsmi(const WorkFolder& folder, const std::string& base) {
  smiInit("pellinor");
  smiSetFlags(smiGetFlags() | SMI_FLAG_ERRORS);
  // Every complaint that can lose something is of severity 2 or less; asking for more would also
  // make libsmi compare every name with every other, which costs seconds for a thousand modules.
  smiSetErrorLevel(2);
  smiSetErrorHandler(onError);
  // The user's modules first, by name; then the SMI's own; the built-in standard modules last,
  // so that a user's own text of one wins.
  std::string path = folder.links;
  if (!base.empty()) path += ":" + base;
  path += ":" + folder.stubs;
  smiSetPath(path.c_str());
}

// One round of reading: each file announced, read by libsmi, and said read or not.
class RoundReader {
 public:
  RoundReader(const Catalogue& catalogue, const std::set<std::string>& written)
      : catalogue_(catalogue), written_(written) {}

  // Reads files in order until the first that was cut short or gave no module; true when it
  // stopped so.
  bool readUntilCutShort() {
    bool cutShort = false;
    for (std::size_t i = 0; i < catalogue_.files.size() && !cutShort; ++i) {
      const std::string& name = catalogue_.files[i].header.name;
      if (name.empty() || catalogue_.holder.at(name) == i) read(i);
      cutShort = !blame.cutShort.empty() || blame.unreadSeen;
    }
    return cutShort;
  }

  // The modules read from the folders, by name, with their files.
  const std::map<std::string, std::string>& fromFolders() const { return fromFolders_; }

 private:
  // A module's imports that the folders hold are read first, each announced before its own
  // parse: a crash is then blamed on the file being parsed, not on the one that imported it.
  void read(std::size_t index) {
    const ModuleFile& file = catalogue_.files[index];
    if (written_.contains(file.path)) return;  // an earlier round wrote it; libsmi reads it again only for an importer
    if (!file.header.name.empty() && !started_.insert(file.header.name).second) return;
    for (const std::string& import : file.header.imports)
      if (const auto found = catalogue_.holder.find(import); found != catalogue_.holder.end()) read(found->second);
    blame.currentFile = file.path;
    std::printf("R\t%s\n", field(file.path.c_str()).c_str());
    std::fflush(stdout);
    // By name where the file has one, so that libsmi takes it through its link as an importer would.
    const char* name = smiLoadModule(file.header.name.empty() ? file.path.c_str() : file.header.name.c_str());
    if (!name) blame.unreadSeen = true;
    if (name && !blame.cutShort.contains(file.path)) {
      fromFolders_.emplace(name, file.path);
      std::printf("L\t%s\t%s\n", field(file.path.c_str()).c_str(), field(name).c_str());
    } else if (!blame.said.contains(file.path)) {
      // Not read, and libsmi had nothing to say (a file of comments only, say).
      std::printf("E\t%s\t0\tno MIB module in it\n", field(file.path.c_str()).c_str());
      blame.said.insert(file.path);
    }
    std::fflush(stdout);
  }

  const Catalogue& catalogue_;
  const std::set<std::string>& written_;
  std::map<std::string, std::string> fromFolders_;  // module -> file
  std::set<std::string> started_;
};

// A module cut short by a syntax error is not walked: libsmi keeps it half built, and walking it
// can crash. Its file is reported as not read.
void writeModulesRead(const std::map<std::string, std::string>& fromFolders) {
  for (SmiModule* module = smiGetFirstModule(); module; module = smiGetNextModule(module)) {
    if (!module->name) continue;
    const auto found = fromFolders.find(module->name);
    if (found == fromFolders.end() || blame.cutShort.contains(found->second)) continue;
    std::printf("W\t%s\n", field(found->second.c_str()).c_str());
    std::fflush(stdout);
    writeModule(module, blame.unknownParents.contains(found->second));
  }
}

// The reader as a fresh process for the files left: what was written stays there for its
// importers; what was said and not read (the file cut short among them) is not read, nor said,
// again. Returns only when it cannot start.
int startAgainForTheRest(int argc, char** argv, const std::map<std::string, std::string>& fromFolders,
                         WorkFolder& folder) {
  std::vector<std::string> again(argv, argv + argc);
  std::set<std::string> read;
  for (const auto& [name, file] : fromFolders) {
    read.insert(file);
    again.insert(again.end(), {"--written", file});
  }
  for (const std::string& file : blame.said)
    if (!read.contains(file)) again.insert(again.end(), {"--skip", file});
  std::fflush(stdout);
  smiExit();
  folder.remove();
  std::vector<char*> args;
  for (std::string& arg : again) args.push_back(arg.data());
  args.push_back(nullptr);
  execv("/proc/self/exe", args.data());
  std::fprintf(stderr, "pellinor-mib-reader: cannot start again for the files left\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  limitResources();
  const Options options = readOptions(argc, argv);
  const Catalogue catalogue = catalogueFolders(options);

  WorkFolder folder(options.work);
  if (!folder.ok()) {
    std::fprintf(stderr, "pellinor-mib-reader: cannot make a work folder\n");
    return 2;
  }
  fillWorkFolder(folder, catalogue, options.base);
  startLibsmi(folder, options.base);

  // After a syntax error, or a file that ends inside a comment, libsmi's lexer keeps state that
  // spoils every file it reads next, even after smiExit. So this round ends at the first file
  // that was cut short or gave no module: what was read is written out, and the reader starts
  // again as a fresh process for the files left, leaving out those already said.
  RoundReader reader(catalogue, options.written);
  const bool cutShort = reader.readUntilCutShort();
  writeModulesRead(reader.fromFolders());
  if (cutShort) return startAgainForTheRest(argc, argv, reader.fromFolders(), folder);
  std::printf("D\n");
  std::fflush(stdout);
  smiExit();
  return 0;
}
