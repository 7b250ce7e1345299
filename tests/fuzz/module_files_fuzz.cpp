// Fuzzes what the MIB reader does with a file before and while libsmi reads it: the scan for a
// module's name and imports, the module text made from facts, and the real reader on the file
// beside a valid module. The reader may die on what libsmi cannot take, but then it must have
// named this file last, and otherwise it must finish with the valid module's names.
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "mib/mib_index.h"
#include "mib/mib_reading.h"
#include "mib/module_files.h"

using namespace pellinor;

namespace {

bool isModuleName(std::string_view name) {
  if (name.empty() || name.front() < 'A' || name.front() > 'Z') return false;
  for (const char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

const char kValid[] =
    "FUZZ-VALID-MIB DEFINITIONS ::= BEGIN\n"
    "IMPORTS OBJECT-TYPE, Integer32, enterprises FROM SNMPv2-SMI;\n"
    "fuzzValid OBJECT-TYPE SYNTAX Integer32 MAX-ACCESS read-only STATUS current DESCRIPTION \"x\"\n"
    "    ::= { enterprises 99980 }\n"
    "END\n";

std::string folder;

void removeFolder() {
  std::remove((folder + "/valid.mib").c_str());
  std::remove((folder + "/fuzzed.mib").c_str());
  rmdir(folder.c_str());
}

void throughTheReader(std::string_view text) {
  if (std::string_view(PELLINOR_BASE_MIBS).empty()) return;  // a build without the reader
  if (folder.empty()) {
    char pattern[] = "/tmp/pellinor-module-fuzz.XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    folder = pattern;
    std::ofstream(folder + "/valid.mib") << kValid;
    std::atexit(removeFolder);
  }
  const std::string fuzzed = folder + "/fuzzed.mib";
  std::ofstream(fuzzed, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
  const std::string command =
      "'" PELLINOR_MIB_READER_PATH "' --base '" PELLINOR_BASE_MIBS "' '" + folder + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return;
  std::string output;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
  const int status = pclose(pipe);
  const MibReading reading = readMibReaderOutput(output);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (!reading.done || reading.facts.find("\tfuzzValid\t") == std::string::npos) std::abort();
  } else if (reading.lastFileStarted != fuzzed) {
    std::abort();  // a death blamed on the valid module would drop it for this file's fault
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0] % 8;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (mode < 4) {
    const ModuleHeader header = scanModuleHeader(text);
    if (!header.name.empty() && !isModuleName(header.name)) std::abort();
    for (const std::string& import : header.imports)
      if (!isModuleName(import)) std::abort();
  } else if (mode < 7) {
    // Facts, whose first module is made into a module text.
    const std::size_t at = text.find("M\t");
    const std::string_view name = at == std::string_view::npos ? "" : text.substr(at + 2, text.find('\n', at) - at - 2);
    const std::string stub = moduleStub(text, name);
    if (!stub.empty() && scanModuleHeader(stub).name != name) std::abort();
  } else {
    throughTheReader(text);
  }
  return 0;
}
