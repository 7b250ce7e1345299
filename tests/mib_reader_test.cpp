// The MIB reader run on folders of modules read as a set: imports found by module name in any
// folder and any order, standard modules supplied from the built-in facts, no object at a wrong
// identifier, only complaints that lose something, and a truncated module that costs the others
// nothing. The reader is the real program; what it writes is read as the window reads it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mib/mib_index.h"
#include "mib/mib_reading.h"
#include "mib/table_layout.h"
#include "mib/value_text.h"
#include "text/text_pieces.h"

namespace fs = std::filesystem;
using namespace pellinor;

namespace {

const fs::path kSets = PELLINOR_MIB_SETS;

struct ReaderRun {
  std::string output;
  int status = -1;  // as waitpid gives it
  MibReading reading;
};

ReaderRun runReader(const std::vector<fs::path>& folders) {
  std::string command = "'" PELLINOR_MIB_READER_PATH "' --base '" PELLINOR_BASE_MIBS "'";
  for (const fs::path& folder : folders) command += " '" + folder.string() + "'";
  ReaderRun run;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, got);
  run.status = pclose(pipe);
  run.reading = readMibReaderOutput(run.output);
  return run;
}

// A folder of the test's own, removed at the end.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "pellinor-mib-sets.XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~Folder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  fs::path sub(const std::string& name) const {
    fs::create_directories(path_ / name);
    return path_ / name;
  }

 private:
  fs::path path_;
};

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// The index the window would build from this run: the built-in facts, then what was read.
struct Names {
  explicit Names(const MibReading& reading) {
    index.addFacts(standardFacts());
    index.addFacts(reading.facts);
  }
  std::string oidOf(std::string_view name) const {
    const MibIndex::Resolved resolved = index.resolve(name);
    return resolved.ok() ? dottedText(resolved.oid) : "refused: " + resolved.refusal;
  }
  std::string meaning(std::string_view name, const SnmpValue& value) const {
    const MibIndex::Resolved resolved = index.resolve(name);
    if (!resolved.ok()) return "refused: " + resolved.refusal;
    return answerMeaning(index, resolved.oid, value);
  }
  MibIndex index;
};

std::string problemsOf(const MibReading& reading) {
  std::string text;
  for (const MibFileProblem& problem : reading.problems) text += problem.file + ": " + problem.why + "\n";
  return text;
}

bool exitedCleanly(const ReaderRun& run) { return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0; }

}  // namespace

// A module imported from a file not named after it is found, whichever of the two files sorts
// first and whichever folder comes first.
TEST(MibReader, ImportsAreFoundByModuleNameWhateverTheFilesAreCalledAndTheirOrder) {
  const std::string importer = readText(kSets / "odd-names/aaa-importer.mib");
  const std::string base = readText(kSets / "odd-names/zzz-base.my");
  struct Layout {
    const char* what;
    std::vector<std::pair<std::string, const std::string*>> first, second;  // file name, text
  };
  const Layout layouts[] = {
      {"importer sorts first", {{"aaa-importer.mib", &importer}, {"zzz-base.my", &base}}, {}},
      {"importer sorts last", {{"zzz-importer.mib", &importer}, {"aaa-base.my", &base}}, {}},
      {"base in the later folder", {{"importer", &importer}}, {{"hpicfOid.mib", &base}}},
      {"importer in the later folder", {{"b.txt", &base}}, {{"a.txt", &importer}}},
  };
  for (const Layout& layout : layouts) {
    Folder folder;
    std::vector<fs::path> folders{folder.sub("one"), folder.sub("two")};
    for (const auto& [name, text] : layout.first) writeText(folders[0] / name, *text);
    for (const auto& [name, text] : layout.second) writeText(folders[1] / name, *text);
    const ReaderRun run = runReader(folders);
    ASSERT_TRUE(exitedCleanly(run)) << layout.what << "\n" << run.output;
    EXPECT_EQ(problemsOf(run.reading), "") << layout.what;
    const Names names(run.reading);
    EXPECT_EQ(names.oidOf("PELL-IMPORTER-MIB::pellImportedLevel.0"), "1.3.6.1.4.1.99990.2.1.0") << layout.what;
    EXPECT_EQ(names.meaning("pellImportedLevel.0", SnmpValue::ofInteger(2)), "PELL-IMPORTER-MIB::pellImportedLevel.0 = half(2)")
        << layout.what;
  }
}

TEST(MibReader, AChainOfImportsAcrossTwoFoldersIsFollowedInEitherOrder) {
  for (const bool swapped : {false, true}) {
    std::vector<fs::path> folders{kSets / "chain-first", kSets / "chain-second"};
    if (swapped) std::swap(folders[0], folders[1]);
    const ReaderRun run = runReader(folders);
    ASSERT_TRUE(exitedCleanly(run)) << run.output;
    EXPECT_EQ(problemsOf(run.reading), "");
    const Names names(run.reading);
    EXPECT_EQ(names.oidOf("chainAValue.0"), "1.3.6.1.4.1.99991.2.2.0");
    EXPECT_EQ(names.meaning("chainBCount.0", SnmpValue::ofInteger(1234)), "PELL-CHAIN-B-MIB::chainBCount.0 = 12.34");
  }
}

// No folder holds IF-MIB, SNMP-FRAMEWORK-MIB, INET-ADDRESS-MIB or ENTITY-MIB: what the module
// imports from them comes from the built-in facts, with each type, enumeration and hint.
TEST(MibReader, StandardImportsComeFromTheBuiltInFacts) {
  const ReaderRun run = runReader({kSets / "standard-imports"});
  ASSERT_TRUE(exitedCleanly(run)) << run.output;
  EXPECT_EQ(problemsOf(run.reading), "");
  const Names names(run.reading);
  struct Case {
    const char* name;
    SnmpValue value;
    const char* meaning;
  };
  const Case cases[] = {
      {"ifExtAlias.3", SnmpValue::ofOctets(SnmpValue::Kind::OctetString, {'u', 'p', 'l', 'i', 'n', 'k', ' ', 0xC3, 0xA9}),
       "PELL-IFEXT-MIB::ifExtAlias.3 = uplink é"},
      {"ifExtAddressType.3", SnmpValue::ofInteger(1), "PELL-IFEXT-MIB::ifExtAddressType.3 = ipv4(1)"},
      {"ifExtAddressType.3", SnmpValue::ofInteger(16), "PELL-IFEXT-MIB::ifExtAddressType.3 = dns(16)"},
      {"ifExtPeer.3", SnmpValue::ofInteger(7), "PELL-IFEXT-MIB::ifExtPeer.3 = 7"},
      {"ifExtClass.3", SnmpValue::ofInteger(7), "PELL-IFEXT-MIB::ifExtClass.3 = fan(7)"},
  };
  for (const Case& c : cases) EXPECT_EQ(names.meaning(c.name, c.value), c.meaning) << c.name;
  EXPECT_EQ(names.oidOf("PELL-IFEXT-MIB::ifExtClass.3"), "1.3.6.1.4.1.99992.1.1.5.3");
  // The built-in names of the standard modules are the program's, not a stand-in's.
  EXPECT_EQ(names.oidOf("IF-MIB::ifIndex.3"), "1.3.6.1.2.1.2.2.1.1.3");
}

TEST(MibReader, AnObjectUnderAnUnknownParentIsLeftOutAndSaid) {
  const ReaderRun run = runReader({kSets / "unplaced"});
  ASSERT_TRUE(exitedCleanly(run)) << run.output;
  const Names names(run.reading);
  EXPECT_EQ(names.oidOf("placedValue.0"), "1.3.6.1.4.1.99993.1.0");
  for (const char* lost : {"lostValue.0", "lostChild", "lostGrandchild", "PELL-UNPLACED-MIB::lostValue"})
    EXPECT_TRUE(names.oidOf(lost).starts_with("refused: ")) << lost << " -> " << names.oidOf(lost);
  EXPECT_EQ(run.output.find("\tlostValue\t"), std::string::npos) << "no identifier is made up for it";
  ASSERT_EQ(run.reading.problems.size(), 1u) << problemsOf(run.reading);
  EXPECT_NE(run.reading.problems[0].why.find("nowhereDefined"), std::string::npos);
  EXPECT_FALSE(run.reading.problems[0].unread);
}

// A folder's own text of a standard module wins over the built-in facts, for its importers too.
TEST(MibReader, AFoldersOwnTextOfAStandardModuleWins) {
  const ReaderRun run = runReader({kSets / "own-standard"});
  ASSERT_TRUE(exitedCleanly(run)) << run.output;
  EXPECT_EQ(problemsOf(run.reading), "");
  const Names names(run.reading);
  EXPECT_EQ(names.meaning("ownTruth.0", SnmpValue::ofInteger(2)), "PELL-OWN-USER-MIB::ownTruth.0 = no(2)");
  EXPECT_EQ(names.meaning("ownIndex.0", SnmpValue::ofInteger(255)), "PELL-OWN-USER-MIB::ownIndex.0 = ff");
  EXPECT_EQ(names.oidOf("IF-MIB::ifMIB"), "1.3.6.1.4.1.99994");
}

// Where two files define one module, the earlier folder's is read; the later one is not read
// and costs nothing.
TEST(MibReader, OfTwoFilesDefiningOneModuleTheEarlierFolderWins) {
  Folder folder;
  const fs::path first = folder.sub("first"), second = folder.sub("second");
  std::string base = readText(kSets / "odd-names/zzz-base.my");
  writeText(first / "base.mib", base);
  std::string other = base;
  other.replace(other.find("{ enterprises 99990 }"), 21, "{ enterprises 99989 }");
  writeText(second / "aaa-base.mib", other);
  for (const auto& folders : {std::vector<fs::path>{first, second}, std::vector<fs::path>{second, first}}) {
    const ReaderRun run = runReader(folders);
    ASSERT_TRUE(exitedCleanly(run)) << run.output;
    EXPECT_EQ(problemsOf(run.reading), "");
    const Names names(run.reading);
    EXPECT_EQ(names.oidOf("pellBase"), folders[0] == first ? "1.3.6.1.4.1.99990" : "1.3.6.1.4.1.99989");
  }
}

// A module cut off anywhere, as a partial download leaves it, beside a valid module, one that
// imports from it, and one read after it that nothing imports: the reader never crashes, the
// valid modules keep every name, and the cut file is the only one said.
TEST(MibReader, ATruncatedModuleCostsTheOthersNothing) {
  const std::string whole = readText(fs::path(PELLINOR_MIB_FIXTURES) / "PELLINOR-TEST-MIB.txt");
  ASSERT_GT(whole.size(), 1000u);
  const std::string importer = readText(kSets / "odd-names/aaa-importer.mib");
  const std::string base = readText(kSets / "odd-names/zzz-base.my");
  const std::string v1 = readText(fs::path(PELLINOR_MIB_FIXTURES) / "pellinor-v1-test.mib");
  const std::size_t step = whole.size() / 40;
  for (std::size_t cut = 1; cut < whole.size() - 8; cut += step) {
    Folder folder;
    const fs::path mibs = folder.sub("mibs");
    writeText(mibs / "aaa-importer.mib", importer);
    writeText(mibs / "mmm-truncated.mib", whole.substr(0, cut));
    writeText(mibs / "zzz-base.my", base);
    writeText(mibs / "zzz-v1.mib", v1);  // read after the cut file, and imported by nothing
    const ReaderRun run = runReader({mibs});
    ASSERT_TRUE(exitedCleanly(run)) << "cut at " << cut << "\n" << run.output;
    ASSERT_TRUE(run.reading.done) << "cut at " << cut;
    const Names names(run.reading);
    EXPECT_EQ(names.meaning("pellImportedLevel.0", SnmpValue::ofInteger(3)), "PELL-IMPORTER-MIB::pellImportedLevel.0 = full(3)")
        << "cut at " << cut;
    EXPECT_EQ(names.meaning("v1Status.0", SnmpValue::ofInteger(2)), "PELLINOR-V1-TEST-MIB::v1Status.0 = degraded(2)")
        << "cut at " << cut << "\n" << run.output;
    for (const MibFileProblem& problem : run.reading.problems)
      EXPECT_EQ(fs::path(problem.file).filename(), "mmm-truncated.mib") << "cut at " << cut << ": " << problem.why;
    EXPECT_EQ(run.reading.problems.size(), 1u) << "cut at " << cut << "\n" << problemsOf(run.reading);
  }
}

// Each row's INDEX is written: objects of the module itself and of a standard one, a string of
// one size, IMPLIED, and AUGMENTS of a row of the module and of a standard row whose module is
// made from the built-in facts. A table of the module is then laid out by it.
TEST(MibReader, RowsAreWrittenWithTheirIndex) {
  const ReaderRun run = runReader({kSets / "table-index"});
  ASSERT_TRUE(exitedCleanly(run)) << run.output;
  EXPECT_EQ(problemsOf(run.reading), "");
  const std::pair<const char*, const char*> rows[] = {
      {"tblPeerEntry", "IF-MIB::ifIndex tblPeerAddress tblPeerMac[6]"},
      {"tblNameEntry", "IMPLIED tblName"},
      {"tblPeerExtEntry", "IF-MIB::ifIndex tblPeerAddress tblPeerMac[6]"},
      {"tblIfExtEntry", "IF-MIB::ifIndex"},
  };
  for (const auto& [row, index] : rows) {
    const std::string line = std::string("\t") + row + "\trow\t\t\t\t" + index + "\n";
    EXPECT_NE(run.output.find(line), std::string::npos) << row << "\n" << run.output;
  }

  const Names names(run.reading);
  const auto laidOut = [&](const char* table, const char* name, SnmpValue value) {
    const std::vector<VarBind> bindings = {{names.index.resolve(name).oid, std::move(value)}};
    return tableLayout(names.index, names.index.resolve(table).oid, bindings);
  };
  const auto peers = laidOut("tblPeerTable", "tblPeerName.3.10.0.0.1.0.26.43.60.77.94",
                                SnmpValue::ofOctets(SnmpValue::Kind::OctetString, {'c', 'o', 'r', 'e'}));
  ASSERT_TRUE(peers.has_value());
  EXPECT_EQ(peers->headings, (std::vector<std::string>{"ifIndex", "tblPeerAddress", "tblPeerMac", "tblPeerName"}));
  EXPECT_EQ(peers->rows, (std::vector<std::vector<std::string>>{{"3", "10.0.0.1", "00:1a:2b:3c:4d:5e", "core"}}));
  const auto named = laidOut("tblNameTable", "tblValue.102.97.110", SnmpValue::ofInteger(7));
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->headings, (std::vector<std::string>{"tblName", "tblValue"}));
  EXPECT_EQ(named->rows, (std::vector<std::vector<std::string>>{{"fan", "7"}}));
}

// net-snmp's own modules (libsnmp-base puts them in /usr/share/snmp/mibs, a folder named in
// /etc/smi.conf) import standard modules whose text Debian's main archive does not ship: read
// with the built-in facts, none of them is a problem, and their names work.
TEST(MibReader, NetSnmpsOwnModulesAreReadWithoutAComplaint) {
  const fs::path netSnmp = "/usr/share/snmp/mibs";
  if (!fs::exists(netSnmp / "UCD-SNMP-MIB.txt")) GTEST_SKIP() << "libsnmp-base is not installed";
  const ReaderRun run = runReader({netSnmp});
  ASSERT_TRUE(exitedCleanly(run)) << run.output;
  EXPECT_EQ(problemsOf(run.reading), "");
  EXPECT_GE(run.reading.modules, 13u);
  const Names names(run.reading);
  EXPECT_EQ(names.oidOf("UCD-SNMP-MIB::memTotalReal.0"), "1.3.6.1.4.1.2021.4.5.0");
  EXPECT_EQ(names.oidOf("NET-SNMP-EXTEND-MIB::nsExtendOutput1Line"), "1.3.6.1.4.1.8072.1.3.2.3.1.1");
}

// Each object's definition follows its module's O lines, one line for each, with the SYNTAX as
// written, the refinement that applies (its own, else its type's; none where the base type says
// as much), access and status as the module spells them, UNITS, a notification's objects
// (SMIv1's TRAP-TYPE too) and its texts laid out without the module's indentation.
TEST(MibReader, EachObjectsDefinitionIsWrittenAfterItsModulesObjects) {
  Folder folder;
  const fs::path mibs = folder.sub("mibs");
  for (const char* name : {"PELLINOR-DETAILS-MIB.txt", "pellinor-details-v1.mib"})
    fs::copy_file(fs::path(PELLINOR_MIB_FIXTURES) / name, mibs / name);
  const ReaderRun run = runReader({mibs});
  ASSERT_TRUE(exitedCleanly(run)) << run.output;
  ASSERT_TRUE(run.reading.done);
  EXPECT_EQ(problemsOf(run.reading), "");

  // What the window keeps of the output: per module, the O lines' descriptors and the D lines.
  std::map<std::string, std::vector<std::string>> objects, described;
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> details;
  std::string module;
  bool definitionsStarted = false;
  for (const std::string_view line : splitAt(run.reading.facts, '\n')) {
    const std::vector<std::string_view> fields = splitAt(line, '\t');
    if (fields[0] == "M") {
      module = std::string(fields[1]);
      definitionsStarted = false;
    } else if (fields[0] == "O") {
      EXPECT_FALSE(definitionsStarted) << "an O line after a D line of " << module;
      objects[module].emplace_back(fields[2]);
    } else if (fields[0] == "D") {
      definitionsStarted = true;
      ASSERT_EQ(fields.size(), 10u) << line;
      described[module].emplace_back(fields[1]);
      details[{module, std::string(fields[1])}] = std::vector<std::string>(fields.begin() + 2, fields.end());
    }
  }
  for (const char* name : {"PELLINOR-DETAILS-MIB", "PELLINOR-DETAILS-V1-MIB"}) {
    EXPECT_FALSE(objects[name].empty()) << name;
    EXPECT_EQ(described[name], objects[name]) << name << ": one definition for each object, in order";
  }

  struct Case {
    const char* module;
    const char* descriptor;
    std::vector<std::string> fields;  // syntax, ranges, access, status, units, objects, reference, description
  };
  const Case cases[] = {
      {"PELLINOR-DETAILS-MIB", "detailsLevel",
       {"DetailsLevel", "(0..10000)", "read-write", "current", "hundredths of a volt", "", "Pellinor's notes, section 4.1.",
        "The level the device keeps to.\\nA write takes effect at once:\\n\\n  - a lower level slows the fan,\\n"
        "  - a higher one speeds it up.\\n\\nA path such as C:\\\\fans\\\\one\\tis kept as written."}},
      {"PELLINOR-DETAILS-MIB", "detailsLimit",
       {"DetailsLevel", "(100..200 | 300)", "read-only", "deprecated", "", "", "", "Replaced by detailsLevel."}},
      {"PELLINOR-DETAILS-MIB", "detailsName",
       {"DisplayString", "SIZE (0..32)", "read-write", "current", "", "", "", "A name for the device."}},
      {"PELLINOR-DETAILS-MIB", "detailsMac",
       {"OCTET STRING", "SIZE (0 | 6)", "read-only", "obsolete", "", "", "", "The device's address, or nothing."}},
      {"PELLINOR-DETAILS-MIB", "detailsMode",
       {"INTEGER", "", "read-write", "current", "", "", "", "Whether the device runs."}},
      {"PELLINOR-DETAILS-MIB", "detailsOctets",
       {"Counter64", "", "read-only", "current", "octets", "", "", "Octets through the device."}},
      {"PELLINOR-DETAILS-MIB", "detailsPortTable", {"", "", "not-accessible", "current", "", "", "", "The ports."}},
      {"PELLINOR-DETAILS-MIB", "detailsPortEntry", {"", "", "not-accessible", "current", "", "", "", "A port."}},
      {"PELLINOR-DETAILS-MIB", "detailsPortIndex",
       {"Unsigned32", "(1..64)", "not-accessible", "current", "", "", "", "The port's number."}},
      {"PELLINOR-DETAILS-MIB", "detailsPortStatus",
       {"RowStatus", "", "read-create", "current", "", "", "", "Makes and removes ports."}},
      {"PELLINOR-DETAILS-MIB", "detailsLevelChanged",
       {"", "", "", "current", "", "detailsLevel IF-MIB::ifIndex", "", "The level changed on a port."}},
      {"PELLINOR-DETAILS-MIB", "pellinorDetails",
       {"", "", "", "current", "", "", "", "Objects whose definitions the tests read back."}},
      {"PELLINOR-DETAILS-MIB", "detailsObjects", {"", "", "", "", "", "", "", ""}},
      {"PELLINOR-DETAILS-V1-MIB", "v1dFaults",
       {"Counter", "", "read-only", "mandatory", "", "", "", "Faults seen since the device started."}},
      {"PELLINOR-DETAILS-V1-MIB", "v1dSpare", {"INTEGER", "(0..15)", "read-write", "optional", "", "", "", "A spare setting."}},
      {"PELLINOR-DETAILS-V1-MIB", "v1dKey",
       {"OCTET STRING", "SIZE (8)", "read-only", "mandatory", "", "", "", "A fingerprint of the device's key."}},
      {"PELLINOR-DETAILS-V1-MIB", "v1dFault", {"", "", "", "", "", "v1dFaults v1dSpare", "", "A fault was seen."}},
  };
  for (const Case& c : cases) {
    const auto found = details.find({c.module, c.descriptor});
    ASSERT_NE(found, details.end()) << c.descriptor << "\n" << run.output;
    EXPECT_EQ(found->second, c.fields) << c.descriptor;
  }

  // The trap is an object of its own, where SMIv1 puts it, and the definitions cost the index
  // nothing.
  const Names names(run.reading);
  EXPECT_EQ(names.oidOf("PELLINOR-DETAILS-V1-MIB::v1dFault"), "1.3.6.1.4.1.99986.0.4");
  EXPECT_EQ(names.meaning("detailsLevel.0", SnmpValue::ofInteger(300)), "PELLINOR-DETAILS-MIB::detailsLevel.0 = 3.00");
}
