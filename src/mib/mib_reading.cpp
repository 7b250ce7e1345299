#include "mib/mib_reading.h"

#include <algorithm>
#include <map>

#include "text/text_pieces.h"

namespace pellinor {
namespace {

std::string_view trimmed(std::string_view text) { return trimmedOf(text, " \t\r"); }

void addFolders(std::vector<std::string>& folders, std::string_view list, bool inFront) {
  std::vector<std::string> added;
  for (std::string_view folder : splitAt(list, ':'))
    if (!folder.empty()) added.emplace_back(folder);
  folders.insert(inFront ? folders.begin() : folders.end(), added.begin(), added.end());
}

}  // namespace

std::vector<std::string> mibFolders(std::string_view home, std::string_view smiConf) {
  std::vector<std::string> configured;
  for (std::string_view line : splitAt(smiConf, '\n')) {
    line = trimmed(line.substr(0, line.find('#')));
    // "tag: command" lines are for the program of that tag.
    const std::size_t space = line.find_first_of(" \t");
    const std::string_view first = line.substr(0, space);
    if (first.ends_with(':')) {
      if (first != "pellinor:") continue;
      line = trimmed(line.substr(first.size()));
    }
    if (!line.starts_with("path")) continue;
    const std::string_view value = trimmed(line.substr(4));
    if (value.empty() || value == line.substr(4)) continue;  // "path" must be a word of its own
    if (value.front() == ':') addFolders(configured, value, false);
    else if (value.back() == ':') addFolders(configured, value, true);
    else {
      configured.clear();
      addFolders(configured, value, false);
    }
  }
  std::vector<std::string> folders;
  if (!home.empty()) folders.push_back(std::string(home) + "/.snmp/mibs");
  for (std::string& folder : configured)
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
  return folders;
}

MibReading readMibReaderOutput(std::string_view output) {
  MibReading reading;
  std::map<std::string, std::size_t, std::less<>> problemOf;  // file -> index in problems
  std::vector<std::string> loaded;
  const std::vector<std::string_view> lines = splitAt(output, '\n');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    // What follows the last line break was cut off by the reader's end: a definition cut there
    // could read as the end ("D"), or lack its text.
    const bool whole = i + 1 < lines.size();
    if (line.starts_with("D\t")) {
      // A module's definitions stay after its O lines, where whoever looks an object up finds
      // them; the index itself reads O lines only.
      if (whole && std::count(line.begin(), line.end(), '\t') == 9) reading.facts.append(line).push_back('\n');
    } else if (line.starts_with("M\t") || line.starts_with("O\t")) {
      reading.facts.append(line).push_back('\n');
      reading.modules += line.starts_with("M\t");
    } else if (line.starts_with("R\t") || line.starts_with("W\t")) {
      reading.lastFileStarted = std::string(line.substr(2));
    } else if (line.starts_with("L\t")) {
      const std::vector<std::string_view> fields = splitAt(line, '\t');
      loaded.emplace_back(fields[1]);
    } else if (line.starts_with("E\t")) {
      const std::vector<std::string_view> fields = splitAt(line, '\t');
      if (fields.size() < 4) continue;
      if (problemOf.find(fields[1]) != problemOf.end()) continue;  // the first complaint says most
      problemOf.emplace(std::string(fields[1]), reading.problems.size());
      std::string why = std::string(fields[3]);
      if (fields[2] != "0") why = "line " + std::string(fields[2]) + ": " + why;
      reading.problems.push_back({std::string(fields[1]), why, true});
    } else if (line == "D" && whole) {  // the letter alone: the end, not a definition
      reading.done = true;
    }
  }
  for (MibFileProblem& problem : reading.problems)
    problem.unread = std::find(loaded.begin(), loaded.end(), problem.file) == loaded.end();
  return reading;
}

}  // namespace pellinor
