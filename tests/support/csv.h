// Reading back a CSV file the window wrote, strictly as RFC 4180 has it: CRLF between records,
// quotes doubled inside a quoted field, line breaks allowed only there.
#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace pellinor::testing {

using CsvRecord = std::vector<std::string>;

// Every record, or nothing (with `why` said) where the text breaks the rules: a quote inside an
// unquoted field, a quoted field left open, text after a closing quote, a bare CR or LF between
// records, a last record without its CRLF.
inline std::optional<std::vector<CsvRecord>> parseCsv(const std::string& text, std::string* why = nullptr) {
  const auto refuse = [why](std::string reason) -> std::optional<std::vector<CsvRecord>> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  std::vector<CsvRecord> records;
  CsvRecord record;
  std::size_t i = 0;
  while (i < text.size()) {
    std::string field;
    if (text[i] == '"') {
      for (++i;; ++i) {
        if (i >= text.size()) return refuse("a quoted field is never closed");
        if (text[i] != '"') {
          field += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          ++i;
          break;
        }
      }
    } else {
      for (; i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n'; ++i) {
        if (text[i] == '"') return refuse("a quote inside an unquoted field at octet " + std::to_string(i));
        field += text[i];
      }
    }
    record.push_back(std::move(field));
    if (i < text.size() && text[i] == ',') {
      ++i;
      continue;
    }
    if (text.compare(i, 2, "\r\n") != 0) return refuse("no CRLF after a record at octet " + std::to_string(i));
    i += 2;
    records.push_back(std::move(record));
    record.clear();
  }
  return records;
}

inline std::string fileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace pellinor::testing
