// The user's own MIB files: where they are looked for, and what the MIB reader (a separate
// process that parses them with libsmi) reported. Standard library only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pellinor {

// The folders to read, in order: ~/.snmp/mibs, then those of libsmi's configuration (the text
// of /etc/smi.conf: "path" lines, a leading ":" appending to what came before and a trailing
// one putting in front), without repeats.
std::vector<std::string> mibFolders(std::string_view home, std::string_view smiConf);

struct MibFileProblem {
  std::string file;
  std::string why;  // the reader's first complaint, with its line
  bool unread = false;  // no module came out of the file at all
};

struct MibReading {
  // The modules read, in the form MibIndex::addFacts takes, each module's D lines (the
  // definitions of its objects, as in the standard modules' details) after its O lines.
  std::string facts;
  std::size_t modules = 0;
  std::vector<MibFileProblem> problems;
  std::string lastFileStarted;  // the file being read or written out when the output ended
  bool done = false;            // the reader got to its end
};

// Reads the reader's output; lines it does not know are skipped. Bounded by the text given.
MibReading readMibReaderOutput(std::string_view output);

}  // namespace pellinor
