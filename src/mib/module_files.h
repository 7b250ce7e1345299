// What the MIB reader needs to know of the user's files before libsmi reads them, and the text
// it gives libsmi for a standard module that no folder holds. Standard library only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pellinor {

// The module a MIB file defines ("NAME DEFINITIONS ::= BEGIN") and the modules its IMPORTS
// name, in their order. Only the header and the IMPORTS clause are looked at, skipping comments
// and quoted text; the name is empty where the text has no such header (a text that is not an
// SMIv1 or SMIv2 module, or one of SMIng).
struct ModuleHeader {
  std::string name;
  std::vector<std::string> imports;
};
ModuleHeader scanModuleHeader(std::string_view text);

// A module named `module` made from `facts` (the form scripts/mib-facts writes): each object
// as an OBJECT IDENTIFIER at its place, each type as a TEXTUAL-CONVENTION with its base type,
// DISPLAY-HINT and named numbers. Enough for a module that imports from it to place its objects
// and resolve its types; no description, no text of the module itself. Empty when the facts do
// not hold the module.
std::string moduleStub(std::string_view facts, std::string_view module);

}  // namespace pellinor
