// Fuzzes what reads the MIB reader's output: whatever the reader process writes (it parses
// files we do not control, and may die halfway) is read into facts and then into a name index,
// which must answer without crashing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mib/mib_index.h"
#include "mib/mib_reading.h"

using namespace pellinor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  const MibReading reading = readMibReaderOutput(output);
  for (const MibFileProblem& problem : reading.problems)
    if (problem.file.find('\n') != std::string::npos) std::abort();
  MibIndex index;
  index.addFacts(reading.facts);
  for (const MibObject* object : index.byDescriptor()) {
    const MibIndex::Resolved back = index.resolve(std::string(object->module) + "::" + object->descriptor);
    if (!back.ok() && back.refusal.empty()) std::abort();
    index.nameOf(object->oid);
  }
  mibFolders("/home/user", output);
  return 0;
}
