// A walk through the real window against Debian's snmpd, in every version, checked against what
// snmpwalk prints for the same subtree, and against recordings of real devices served by snmpsim,
// row by row; the CSV saved is what is compared.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include "ber/oid.h"
#include "support/csv.h"
#include "support/snmpsim_agent.h"
#include "support/test_agent.h"
#include "support/window_driving.h"
#include "window/walk_model.h"
#include "window/walk_window.h"

namespace pellinor {
namespace {

using testing::chooseSnmpV3;
using testing::CsvRecord;
using testing::fileText;
using testing::fillSettings;
using testing::parseCsv;
using testing::TestAgent;
using testing::V3Choice;
using testing::waitUntil;

// snmpwalk's numeric OIDs for the subtree, one a line, as this machine's net-snmp prints them.
std::vector<std::string> snmpwalkOids(std::uint16_t port, const std::string& version, const std::string& subtree) {
  const std::string command = "snmpwalk -v" + version + " -c public -On -Oq -t 2 -r 1 127.0.0.1:" + std::to_string(port) +
                              " " + subtree + " 2>/dev/null";
  std::vector<std::string> oids;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return oids;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    const std::size_t space = text.find(' ');
    if (text.empty() || text[0] != '.') continue;
    oids.push_back(text.substr(1, space == std::string::npos ? std::string::npos : space - 1));
  }
  pclose(pipe);
  return oids;
}

using Octets = std::vector<std::uint8_t>;

// One object as an agent holds it, read from snmpwalk's output or from a recording: its type as
// the walk window names it, and its value as the window shows it or, for an OCTET STRING or an
// Opaque, its octets (how those show is judged by octetsMismatch).
struct AgentObject {
  std::string oid;  // dotted, without a leading dot
  std::string type;
  std::string value;
  std::optional<Octets> octets;
};

std::string hexPairs(const Octets& octets) {
  std::string text;
  char pair[4];
  for (std::size_t i = 0; i < octets.size(); ++i) {
    std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", octets[i]);
    text += pair;
  }
  return text;
}

// Hex digits in pairs, blanks and line breaks between them ignored.
std::optional<Octets> octetsOfHex(std::string_view text) {
  std::string digits;
  for (const char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
  if (digits.size() % 2 != 0) return std::nullopt;
  Octets octets;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    if (!std::isxdigit(static_cast<unsigned char>(digits[i])) || !std::isxdigit(static_cast<unsigned char>(digits[i + 1])))
      return std::nullopt;
    octets.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return octets;
}

std::string latin1AsUtf8(const std::string& octets) {
  std::string text;
  for (const unsigned char octet : octets) {
    if (octet < 0x80) {
      text += static_cast<char>(octet);
    } else {
      text += static_cast<char>(0xC0 | (octet >> 6));
      text += static_cast<char>(0x80 | (octet & 0x3F));
    }
  }
  return text;
}

// How a Value cell may show an OCTET STRING, which snmpwalk (with -Ox) and a recording both give
// as octets:
//   - plain ASCII (printable, tab, CR, LF) is shown as that text, never as hex; a C string's final
//     NUL is not shown; line breaks are shown as LF, as the Responses box has them;
//   - octets with an ASCII control character in them are shown as hex pairs, "0A 1B";
//   - other octets above 0x7F are shown as text (read as UTF-8, or as Latin-1 when they are not
//     UTF-8) or as hex pairs: either way the cell names exactly those octets.
// Empty when `value` shows `octets` so.
std::string octetsMismatch(const std::string& value, const Octets& octets) {
  std::string body(octets.begin(), octets.end());
  if (!body.empty() && body.back() == '\0') body.pop_back();
  std::string lineBreaksAsLf;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\r') lineBreaksAsLf += body[i];
    else {
      lineBreaksAsLf += '\n';
      if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
    }
  }
  bool control = false, high = false;
  for (const unsigned char c : body) {
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) control = true;
    if (c >= 0x80) high = true;
  }
  const std::string hex = hexPairs(octets);
  const bool ok = control ? value == hex
                  : !high ? value == lineBreaksAsLf
                          : value == hex || value == lineBreaksAsLf || value == latin1AsUtf8(lineBreaksAsLf);
  return ok ? std::string() : "the octets " + hex + " shown as \"" + value + "\"";
}

std::optional<std::uint64_t> numberOf(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoull(text);
}

// What is wrong with one record of the CSV (OID, Name, Type, Value, Meaning) against the object
// as the agent gave it before the walk and after it; empty when nothing is. Counters and
// TimeTicks move while the walks run: the walk's number lies between the two.
std::string rowMismatch(const CsvRecord& row, const AgentObject& before, const AgentObject& after) {
  if (row.size() != 5) return "a record of " + std::to_string(row.size()) + " fields";
  if (row[0] != before.oid) return "OID " + row[0] + " where the agent has " + before.oid;
  if (row[2] != before.type) return before.oid + ": type " + row[2] + ", not " + before.type;
  const std::string& value = row[3];
  if (before.octets) {
    if (before.type == "Opaque")
      return value == hexPairs(*before.octets) ? std::string() : before.oid + ": Opaque shown as " + value;
    const std::string wrong = octetsMismatch(value, *before.octets);
    return wrong.empty() ? wrong : before.oid + ": " + wrong;
  }
  if (before.type == "Counter32" || before.type == "Counter64" || before.type == "TimeTicks") {
    const auto low = numberOf(before.value), high = numberOf(after.value), walked = numberOf(value);
    if (low && high && walked && *low <= *walked && *walked <= *high) return {};
    return before.oid + ": " + before.type + " " + value + " is not between " + before.value + " and " + after.value;
  }
  return value == before.value ? std::string() : before.oid + ": value \"" + value + "\", not \"" + before.value + "\"";
}

// What snmpwalk prints with these options, no MIB loaded (so that no display hint reshapes a
// value), read back into objects:
//   .1.3.6.1.2.1.1.1.0 = Hex-STRING: 4C 69 6E 75   -Ox: every OCTET STRING as hex pairs, wrapped
//   78                                              onto further lines after 16 octets
//   .1.3.6.1.2.1.2.2.1.6.1 = ""                    an empty OCTET STRING
//   .1.3.6.1.2.1.1.2.0 = OID: .1.3.6.1.4.1.8072    -On: an OID value dotted, with a leading dot
//   .1.3.6.1.2.1.1.3.0 = 12345                     -Ot: TimeTicks as the bare number, untyped
//   .1.3.6.1.2.1.2.2.1.7.1 = INTEGER: 1            -Oe: the number, not the enumeration's label
//   ... = Counter32: 5, Gauge32: 5, Counter64: 5, IpAddress: 10.0.0.1 (dotted, as the window)
// `options` names the version and the community or user.
std::vector<AgentObject> snmpwalkObjects(std::uint16_t port, const std::string& options, const std::string& subtree) {
  const std::string command = "snmpwalk " + options + " -m '' -On -Ot -Oe -Ox -t 2 -r 1 127.0.0.1:" +
                              std::to_string(port) + " " + subtree + " 2>/dev/null";
  std::vector<AgentObject> objects;
  std::vector<std::string> hexLines;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return objects;
  std::string all;
  char chunk[4096];
  while (std::fgets(chunk, sizeof chunk, pipe)) all += chunk;
  pclose(pipe);
  const auto finishHex = [&] {
    if (!objects.empty() && objects.back().type == "OCTET STRING" && !objects.back().octets)
      objects.back().octets = octetsOfHex(objects.back().value);
  };
  std::istringstream lines(all);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t equals = line.find(" = ");
    if (line.empty() || line[0] != '.' || equals == std::string::npos) {
      // A hex string's further line.
      if (!objects.empty() && objects.back().type == "OCTET STRING" && !objects.back().octets)
        objects.back().value += " " + line;
      continue;
    }
    finishHex();
    AgentObject object;
    object.oid = line.substr(1, equals - 1);
    const std::string shown = line.substr(equals + 3);
    const std::size_t colon = shown.find(": ");
    const std::string label = colon == std::string::npos ? std::string() : shown.substr(0, colon);
    const std::string rest = colon == std::string::npos ? shown : shown.substr(colon + 2);
    static const std::map<std::string, std::string> kTypes = {
        {"INTEGER", "INTEGER"},     {"Counter32", "Counter32"}, {"Gauge32", "Gauge32"},
        {"Counter64", "Counter64"}, {"IpAddress", "IpAddress"}, {"OID", "OBJECT IDENTIFIER"}};
    if (label == "Hex-STRING") {
      object.type = "OCTET STRING";
      object.value = rest;
    } else if (shown == "\"\"") {
      object.type = "OCTET STRING";
      object.octets = Octets{};
    } else if (label.empty() && numberOf(shown)) {
      object.type = "TimeTicks";
      object.value = shown;
    } else if (kTypes.contains(label)) {
      object.type = kTypes.at(label);
      object.value = label == "OID" && rest.starts_with('.') ? rest.substr(1) : rest;
    } else {
      object.type = "unread: " + shown;
    }
    objects.push_back(std::move(object));
  }
  finishHex();
  return objects;
}

// One line of a recording, "OID|TYPE|VALUE", as the agent serves it. The type is BER's tag in
// decimal; an "x" after it says the value is given in hex.
std::optional<AgentObject> recordedObject(const std::string& line) {
  const std::size_t first = line.find('|');
  const std::size_t second = first == std::string::npos ? first : line.find('|', first + 1);
  if (second == std::string::npos) return std::nullopt;
  AgentObject object;
  object.oid = line.substr(line[0] == '.' ? 1 : 0, first - (line[0] == '.' ? 1 : 0));
  std::string code = line.substr(first + 1, second - first - 1);
  const std::string value = line.substr(second + 1);
  const bool hex = code.ends_with('x');
  if (hex) code.pop_back();
  static const std::map<std::string, std::string> kTypes = {
      {"2", "INTEGER"},    {"4", "OCTET STRING"}, {"6", "OBJECT IDENTIFIER"}, {"64", "IpAddress"}, {"65", "Counter32"},
      {"66", "Gauge32"},   {"67", "TimeTicks"},   {"68", "Opaque"},           {"70", "Counter64"}};
  if (!kTypes.contains(code)) return std::nullopt;
  object.type = kTypes.at(code);
  std::optional<Octets> octets = hex ? octetsOfHex(value) : Octets(value.begin(), value.end());
  if (!octets || (object.type == "IpAddress" && hex && octets->size() != 4)) return std::nullopt;
  if (object.type == "OCTET STRING" || object.type == "Opaque") {
    object.octets = std::move(octets);
  } else if (object.type == "IpAddress" && (hex || octets->size() == 4)) {
    // Four octets as they are, in hex or raw (recorders write raw ones when they are printable);
    // any other length is the dotted text.
    object.value = std::to_string((*octets)[0]) + "." + std::to_string((*octets)[1]) + "." +
                   std::to_string((*octets)[2]) + "." + std::to_string((*octets)[3]);
  } else {
    object.value = object.type == "OBJECT IDENTIFIER" && value.starts_with('.') ? value.substr(1) : value;
  }
  return object;
}

// The window's rows as its "Save as CSV" writes them, read back (the header checked); nothing,
// with `why` said, when the file is not there or not RFC 4180.
std::optional<std::vector<CsvRecord>> savedRows(WalkWindow& window, std::string& why) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("walk.csv"));
  window.setFileNameAsker([&](QWidget*, const QString&) { return path; });
  window.saveButton()->click();
  if (!QFile::exists(path)) {
    why = "nothing saved: " + window.statusLine()->text().toStdString();
    return std::nullopt;
  }
  std::optional<std::vector<CsvRecord>> records = parseCsv(fileText(path.toStdString()), &why);
  if (!records) return std::nullopt;
  if (records->empty() || records->front() != CsvRecord{"OID", "Name", "Type", "Value", "Meaning"}) {
    why = "the file does not begin with the header";
    return std::nullopt;
  }
  records->erase(records->begin());
  return records;
}

bool under(const std::string& oid, const std::string& subtree) {
  return oid.size() > subtree.size() && oid.starts_with(subtree) && oid[subtree.size()] == '.';
}

// Presses Walk with `subtree` in the OID box, the agent at 127.0.0.1:`port`, in `versionIndex`
// (0 SNMPv1, 1 SNMPv2c; -1 leaves the version as chosen), and waits for the walk to end.
WalkWindow* walkAndWait(Form1& form, std::uint16_t port, const QString& subtree, int versionIndex,
                        int timeoutMs = 20000) {
  form.Text7->setText(QStringLiteral("127.0.0.1:%1").arg(port));
  form.Text3->setText(subtree);
  if (versionIndex >= 0) form.versionBox->setCurrentIndex(versionIndex);
  const auto before = form.findChildren<WalkWindow*>().size();
  form.walkButton->click();
  const auto windows = form.findChildren<WalkWindow*>();
  if (windows.size() != before + 1) return nullptr;
  WalkWindow* window = windows.back();
  waitUntil([&] { return !window->running(); }, timeoutMs);
  return window;
}

// An SNMPv3 user with privacy, as snmpd.conf and the settings dialog each take it.
const std::string kPrivacyUser = R"(walker SHA "walker auth passphrase" AES "walker priv passphrase")";
const V3Choice kPrivacyChoice{"SHA-1", "walker auth passphrase", "AES-128", "walker priv passphrase"};
const std::string kPrivacyFlags = "-v3 -l authPriv -u walker -a SHA -A 'walker auth passphrase' -x AES -X 'walker priv passphrase'";

class WalkAgainstAgent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { agent_ = new TestAgent({.usmUsers = {kPrivacyUser}}); }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }

  // Walks `subtree` in `versionIndex` (0 SNMPv1, 1 SNMPv2c; -1 leaves the version as chosen)
  // and waits for the walk to end.
  WalkWindow* walk(Form1& form, const QString& subtree, int versionIndex) {
    return walkAndWait(form, agent_->port(), subtree, versionIndex);
  }

  static inline TestAgent* agent_ = nullptr;
};

// The rows are exactly snmpwalk's, in its order, for a scalar group and a table, in both versions;
// the main window's boxes stay as they were.
TEST_F(WalkAgainstAgent, RowsAreWhatSnmpwalkPrints) {
  Form1 form(agent_->port());
  form.show();
  const QString oidBefore = QStringLiteral("1.3.6.1.2.1.1");
  const struct {
    QString subtree;
    std::string walked;
    int version;
    std::string versionFlag;
  } cases[] = {{"1.3.6.1.2.1.1", "1.3.6.1.2.1.1", 1, "2c"},
               {"system", "1.3.6.1.2.1.1", 0, "1"},
               {"ifTable", "1.3.6.1.2.1.2.2", 1, "2c"},
               {"ifTable", "1.3.6.1.2.1.2.2", 0, "1"}};
  for (const auto& c : cases) {
    form.Text4->setPlainText(QStringLiteral("left alone"));
    WalkWindow* window = walk(form, c.subtree, c.version);
    ASSERT_NE(window, nullptr) << c.walked;
    EXPECT_TRUE(window->statusLine()->text().startsWith("Done:")) << window->statusLine()->text().toStdString();
    const std::vector<std::string> expected = snmpwalkOids(agent_->port(), c.versionFlag, c.walked);
    ASSERT_FALSE(expected.empty()) << "snmpwalk printed nothing for " << c.walked;
    const WalkListModel& rows = window->listModel();
    std::vector<std::string> walked;
    for (std::size_t i = 0; i < rows.rows().size(); ++i) walked.push_back(rows.rowTexts(i)[WalkListModel::OidColumn]);
    EXPECT_EQ(walked, expected) << c.walked << " in SNMPv" << c.versionFlag;
    EXPECT_EQ(form.Text4->toPlainText(), QStringLiteral("left alone"));
    EXPECT_EQ(form.Text3->text(), c.subtree);
    window->close();
  }
}

// A walk of one object, which has nothing under it, shows that object; a name nothing has is said.
TEST_F(WalkAgainstAgent, ASingleObjectAndAnUnknownName) {
  Form1 form(agent_->port());
  WalkWindow* window = walk(form, QStringLiteral("sysDescr.0"), 1);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->statusLine()->text().startsWith("Done:"));
  ASSERT_EQ(window->listModel().rows().size(), 1u);
  EXPECT_EQ(window->listModel().rowTexts(0)[WalkListModel::ValueColumn], "Pellinor test agent");

  window = walk(form, QStringLiteral("ifDescrr"), 1);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->statusLine()->text().startsWith("Ended:"));
  EXPECT_TRUE(window->statusLine()->text().contains("ifDescrr")) << window->statusLine()->text().toStdString();
}

// A silent agent: the walk sends again, then says the agent stopped answering.
TEST_F(WalkAgainstAgent, ASilentAgentEndsTheWalkInWords) {
  Form1 form(testing::freeLoopbackPort());
  form.Text7->setText(QStringLiteral("127.0.0.1:%1").arg(testing::freeLoopbackPort()));
  form.Text3->setText(QStringLiteral("1.3.6.1.2.1.1"));
  form.walkButton->click();
  WalkWindow* window = form.findChildren<WalkWindow*>().back();
  ASSERT_TRUE(waitUntil([&] { return !window->running(); }, 8000));
  EXPECT_TRUE(window->statusLine()->text().startsWith("Ended:"));
  EXPECT_TRUE(window->statusLine()->text().contains("no answer")) << window->statusLine()->text().toStdString();
}

// The CSV of a walk holds what snmpwalk prints for the same subtree, object by object, in OIDs,
// types and values, in every version (SNMPv3 as a user with privacy).
TEST_F(WalkAgainstAgent, TheCsvHoldsWhatSnmpwalkPrints) {
  Form1 form(agent_->port());
  form.show();
  const struct {
    QString subtree;
    std::string walked;
    int version;  // -1: SNMPv3, chosen in its settings
    std::string flags;
  } cases[] = {{"system", "1.3.6.1.2.1.1", 0, "-v1 -c public"},
               {"ifTable", "1.3.6.1.2.1.2.2", 0, "-v1 -c public"},
               {"system", "1.3.6.1.2.1.1", 1, "-v2c -c public"},
               {"ifTable", "1.3.6.1.2.1.2.2", 1, "-v2c -c public"},
               {"system", "1.3.6.1.2.1.1", -1, kPrivacyFlags},
               {"ifTable", "1.3.6.1.2.1.2.2", -1, kPrivacyFlags}};
  bool snmpv3Chosen = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.walked + " with " + c.flags);
    if (c.version < 0 && !snmpv3Chosen) {
      Snmpv3Dialog* dialog = chooseSnmpV3(form);
      ASSERT_NE(dialog, nullptr);
      ASSERT_TRUE(fillSettings(dialog, kPrivacyChoice)) << dialog->problemLabel->text().toStdString();
      form.Text2->setText(QStringLiteral("walker"));
      snmpv3Chosen = true;
    }
    const std::vector<AgentObject> before = snmpwalkObjects(agent_->port(), c.flags, c.walked);
    ASSERT_FALSE(before.empty()) << "snmpwalk printed nothing";
    WalkWindow* window = walk(form, c.subtree, c.version);
    ASSERT_NE(window, nullptr);
    const std::vector<AgentObject> after = snmpwalkObjects(agent_->port(), c.flags, c.walked);
    EXPECT_TRUE(window->statusLine()->text().startsWith("Done:")) << window->statusLine()->text().toStdString();
    std::string why;
    const auto rows = savedRows(*window, why);
    ASSERT_TRUE(rows.has_value()) << why;
    ASSERT_EQ(before.size(), after.size()) << "the agent's objects changed between the two snmpwalks";
    ASSERT_EQ(rows->size(), before.size());
    for (std::size_t i = 0; i < rows->size(); ++i) EXPECT_EQ(rowMismatch((*rows)[i], before[i], after[i]), "");
    window->close();
  }
}

// The table view of ifTable: a column per columnar object of ifEntry under its descriptor, in the
// MIB's order, and a row per interface snmpwalk finds, its index and description in their cells.
TEST_F(WalkAgainstAgent, TheTableOfIfTableHasARowPerInterface) {
  Form1 form(agent_->port());
  WalkWindow* window = walk(form, QStringLiteral("IF-MIB::ifTable"), 1);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(window->tableView(), nullptr);
  window->tabs()->setCurrentIndex(1);
  ASSERT_TRUE(waitUntil([&] { return window->tableSettled(); }));
  const QAbstractItemModel& model = *window->tableView()->model();
  ASSERT_TRUE(window->tableLayoutShown().has_value());
  const int indexColumns = static_cast<int>(window->tableLayoutShown()->indexColumns);
  QStringList headings;
  for (int column = indexColumns; column < model.columnCount(); ++column)
    headings << model.headerData(column, Qt::Horizontal).toString();
  // RFC 2863's ifEntry.
  EXPECT_EQ(headings, QStringList({"ifIndex", "ifDescr", "ifType", "ifMtu", "ifSpeed", "ifPhysAddress", "ifAdminStatus",
                                   "ifOperStatus", "ifLastChange", "ifInOctets", "ifInUcastPkts", "ifInNUcastPkts",
                                   "ifInDiscards", "ifInErrors", "ifInUnknownProtos", "ifOutOctets", "ifOutUcastPkts",
                                   "ifOutNUcastPkts", "ifOutDiscards", "ifOutErrors", "ifOutQLen", "ifSpecific"}));
  const std::vector<AgentObject> indexes = snmpwalkObjects(agent_->port(), "-v2c -c public", "1.3.6.1.2.1.2.2.1.1");
  const std::vector<AgentObject> descriptions = snmpwalkObjects(agent_->port(), "-v2c -c public", "1.3.6.1.2.1.2.2.1.2");
  ASSERT_FALSE(indexes.empty());
  ASSERT_EQ(model.rowCount(), static_cast<int>(indexes.size()));
  ASSERT_EQ(descriptions.size(), indexes.size());
  const int descrColumn = indexColumns + 1;
  for (int row = 0; row < model.rowCount(); ++row) {
    EXPECT_EQ(model.index(row, 0).data().toString().toStdString(), indexes[row].value);
    EXPECT_EQ(octetsMismatch(model.index(row, descrColumn).data().toString().toStdString(), *descriptions[row].octets), "");
  }
}

// Recordings of real devices, served by snmpsim: the walk's CSV holds the recording, object by
// object in OID order, each value as its type code says. (snmpsim picks the recording by the
// community, its file's name.)
TEST(WalkAgainstRecordings, EveryRecordedObjectIsWalkedInOrder) {
  const std::string examples = "/usr/share/doc/snmpsim/examples/data/";
  const struct {
    std::string file;  // under the examples
    std::string subtree;
    int version;
  } cases[] = {// A Linux host's whole MIB as net-snmp served it: Counter64, Opaque, IpAddress in both forms.
               {"recorded/linux-full-walk.snmprec.gz", "1.3.6.1", 1},
               // A Windows XP host's whole MIB, with GetNext.
               {"recorded/winxp-full-walk.snmprec.gz", "1.3.6.1", 0},
               // A Cisco switch's MIB-2 (the whole recording holds 51,000 objects).
               {"cisco_16_switch.snmprec.gz", "1.3.6.1.2.1", 1}};
  std::vector<testing::SnmpsimContext> contexts;
  std::vector<std::vector<AgentObject>> recorded;
  for (const auto& c : cases) {
    const std::string path = examples + c.file;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is missing (the snmpsim package's examples)";
    const std::string command = "gzip -dc '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string all;
    char chunk[65536];
    std::size_t read;
    while ((read = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) all.append(chunk, read);
    pclose(pipe);
    std::string name = c.file.substr(c.file.rfind('/') + 1);
    name = name.substr(0, name.find('.'));
    testing::SnmpsimContext context{name, {}};
    std::vector<AgentObject> objects;
    std::istringstream lines(all);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.empty() || line[0] == '#') continue;
      context.records.push_back(line);
      const std::optional<AgentObject> object = recordedObject(line);
      ASSERT_TRUE(object.has_value()) << c.file << ": a line not read: " << line;
      if (under(object->oid, c.subtree)) objects.push_back(*object);
    }
    std::stable_sort(objects.begin(), objects.end(), [](const AgentObject& a, const AgentObject& b) {
      Arcs left, right;
      parseDottedArcs(a.oid, left);
      parseDottedArcs(b.oid, right);
      return left < right;
    });
    contexts.push_back(std::move(context));
    recorded.push_back(std::move(objects));
  }
  testing::SnmpsimAgent agent({.contexts = contexts});
  Form1 form(agent.port());
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(cases[n].file);
    form.Text2->setText(QString::fromStdString(contexts[n].name));
    WalkWindow* window = walkAndWait(form, agent.port(), QString::fromStdString(cases[n].subtree), cases[n].version, 120000);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->statusLine()->text().startsWith("Done:")) << window->statusLine()->text().toStdString();
    std::string why;
    const auto rows = savedRows(*window, why);
    ASSERT_TRUE(rows.has_value()) << why;
    const std::vector<AgentObject>& expected = recorded[n];
    EXPECT_EQ(rows->size(), expected.size());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < std::min(rows->size(), expected.size()) && wrong < 10; ++i) {
      const std::string mismatch = rowMismatch((*rows)[i], expected[i], expected[i]);
      EXPECT_EQ(mismatch, "") << "row " << i + 1;
      if (!mismatch.empty()) ++wrong;
    }
    window->close();
  }
}

}  // namespace
}  // namespace pellinor
