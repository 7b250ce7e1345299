// The facts of the standard modules, carried inside the program and read on first use.
#include <mutex>
#include <string_view>

#include "mib/mib_index.h"

// The facts file, placed in read-only data as it stands (its path comes from the build).
asm(".pushsection .rodata\n"
    ".global pellinor_standard_facts\n"
    "pellinor_standard_facts:\n"
    ".incbin \"" PELLINOR_STANDARD_FACTS "\"\n"
    ".global pellinor_standard_facts_end\n"
    "pellinor_standard_facts_end:\n"
    ".byte 0\n"
    ".popsection\n");
// The definitions' texts beside them: some five megabytes that stay on disk until the tree first
// shows or searches them.
asm(".pushsection .rodata\n"
    ".global pellinor_standard_definitions\n"
    "pellinor_standard_definitions:\n"
    ".incbin \"" PELLINOR_STANDARD_DEFINITIONS "\"\n"
    ".global pellinor_standard_definitions_end\n"
    "pellinor_standard_definitions_end:\n"
    ".byte 0\n"
    ".popsection\n");
extern "C" const char pellinor_standard_facts[];
extern "C" const char pellinor_standard_facts_end[];
extern "C" const char pellinor_standard_definitions[];
extern "C" const char pellinor_standard_definitions_end[];

namespace pellinor {

std::string_view standardFacts() {
  return std::string_view(pellinor_standard_facts,
                          static_cast<std::size_t>(pellinor_standard_facts_end - pellinor_standard_facts));
}

std::string_view standardDefinitions() {
  return std::string_view(pellinor_standard_definitions,
                          static_cast<std::size_t>(pellinor_standard_definitions_end - pellinor_standard_definitions));
}

const MibIndex& standardMibIndex() {
  static MibIndex index;
  static std::once_flag read;
  std::call_once(read, [] {
    index.addFacts(standardFacts());
    index.addMappedDefinitions(standardDefinitions());  // only viewed: read when first shown
    index.byDescriptor();  // builds the lookups now, so that every later use only reads
  });
  return index;
}

}  // namespace pellinor
