/*
 * Quotes a field only where its content calls for it, and hands each finished row to the stream in
 * one write.
 */
#include "text/csv.h"

namespace pellinor {

void appendCsvField(std::string& line, std::string_view field, char separator) {
  // The '\0' ends the set, which find_first_of reads as a C string.
  const char needsQuotes[] = {separator, '"', '\r', '\n', '\0'};
  if (field.find_first_of(needsQuotes) == std::string_view::npos) {
    line += field;
    return;
  }
  line += '"';
  for (const char c : field) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

bool CsvWriter::write() {
  out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
  return static_cast<bool>(out_);
}

}  // namespace pellinor
