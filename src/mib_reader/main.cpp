// pellinor-mib-reader: reads the user's MIB files with libsmi and writes the facts the window
// needs, in the text form of the built-in facts, on standard output. It runs as a process of its
// own, with limits on its time and memory, so that a file that makes the parser crash, hang or
// eat memory costs the window nothing but a message.
//
// Usage: pellinor-mib-reader [--skip FILE]... --base DIR DIR...
//   Every file in each DIR (not in subfolders) is loaded as a module, whatever its name. Modules
//   that no DIR provides are looked up in the base DIR; those are not reported.
//
// Output lines, tab-separated:
//   R  file                  about to read this file (so a crash can be blamed on it)
//   E  file  line  message   the parser's complaint about a file
//   L  file  module           the file was read as this module
//   M  module                 the objects below belong to this module
//   O  oid  descriptor  kind  type  hint  named-numbers
//   D                        done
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

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// One line of output; tabs and line breaks inside a field would split it, so they become spaces.
std::string field(const char* text) {
  std::string out = text ? text : "";
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return out;
}

std::string currentFile;

void onError(char* path, int line, int severity, char* message, char* /*tag*/) {
  // Severities 0 to 2 keep a module, or some of its objects, from being understood; the rest
  // are faults of style that do not matter to a reader.
  if (severity > 2) return;
  std::printf("E\t%s\t%d\t%s\n", field(path ? path : currentFile.c_str()).c_str(), line, field(message).c_str());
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

void writeModule(SmiModule* module) {
  std::printf("M\t%s\n", field(module->name).c_str());
  for (SmiNode* node = smiGetFirstNode(module, SMI_NODEKIND_ANY); node; node = smiGetNextNode(node, SMI_NODEKIND_ANY)) {
    const char* kind = kindName(node->nodekind);
    if (!kind || !node->name || node->oidlen == 0) continue;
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
    std::printf("O\t%s\t%s\t%s\t%s\t%s\t%s\n", oid.c_str(), field(node->name).c_str(), kind, type.c_str(), hint.c_str(),
                named.c_str());
  }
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

int main(int argc, char** argv) {
  // A parser that runs away is stopped here, whatever the window does.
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

  std::set<std::string> skipped;
  std::string base;
  std::vector<std::string> folders;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--skip" && i + 1 < argc) skipped.insert(argv[++i]);
    else if (arg == "--base" && i + 1 < argc) base = argv[++i];
    else folders.push_back(arg);
  }

  smiInit("pellinor");
  smiSetFlags(smiGetFlags() | SMI_FLAG_ERRORS);
  smiSetErrorLevel(2);
  smiSetErrorHandler(onError);
  // The user's folders first, the base modules last: they only fill in what no folder has.
  std::string path;
  for (const std::string& folder : folders) path += (path.empty() ? "" : ":") + folder;
  if (!base.empty()) path += (path.empty() ? "" : ":") + base;
  smiSetPath(path.c_str());

  std::set<std::string> fromFolders;
  for (const std::string& folder : folders) {
    for (const std::string& file : filesIn(folder)) {
      if (skipped.contains(file)) continue;
      currentFile = file;
      std::printf("R\t%s\n", field(file.c_str()).c_str());
      std::fflush(stdout);
      if (const char* name = smiLoadModule(file.c_str())) {
        fromFolders.insert(name);
        std::printf("L\t%s\t%s\n", field(file.c_str()).c_str(), field(name).c_str());
      }
      std::fflush(stdout);
    }
  }
  for (SmiModule* module = smiGetFirstModule(); module; module = smiGetNextModule(module))
    if (module->name && fromFolders.contains(module->name)) writeModule(module);
  std::printf("D\n");
  smiExit();
  return 0;
}
