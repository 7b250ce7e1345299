// CSV as RFC 4180 writes it, for every table the tool saves: fields quoted where they hold a comma,
// a quote or a line break (quotes doubled), lines ended with CRLF, text kept as the UTF-8 it is.
// Standard library only.
#pragma once

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

namespace pellinor {

// One field, quoted where it needs to be, after what `line` holds. `separator` is what stands
// between fields: a comma in a file, a tab in what is copied for a spreadsheet to paste.
void appendCsvField(std::string& line, std::string_view field, char separator = ',');

// One row of fields and its CRLF after what `out` holds.
template <typename Fields>
void appendCsvRow(std::string& out, const Fields& fields) {
  bool first = true;
  for (const auto& field : fields) {
    if (!first) out += ',';
    first = false;
    appendCsvField(out, std::string_view(field));
  }
  out += "\r\n";
}
inline void appendCsvRow(std::string& out, std::initializer_list<std::string_view> fields) {
  appendCsvRow<std::initializer_list<std::string_view>>(out, fields);
}

// Rows written to a stream as they come, each whole: a file a window saves, or a string stream.
class CsvWriter {
 public:
  explicit CsvWriter(std::ostream& out) : out_(out) {}

  // False once the stream has failed.
  template <typename Fields>
  bool row(const Fields& fields) {
    line_.clear();
    appendCsvRow(line_, fields);
    return write();
  }
  bool row(std::initializer_list<std::string_view> fields) {
    return row<std::initializer_list<std::string_view>>(fields);
  }

 private:
  bool write();

  std::ostream& out_;
  std::string line_;  // kept between rows, so that its room is taken once
};

}  // namespace pellinor
