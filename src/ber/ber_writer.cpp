#include "ber/ber_writer.h"

namespace pellinor {

void BerWriter::close(std::size_t contentAt) {
  std::array<std::uint8_t, 1 + sizeof(std::size_t) + 1> header{};
  // writeHeader wants a tag first; the tag is already in place, so the length goes after a dummy.
  const std::uint8_t* end = writeHeader(header.data(), 0, out_.size() - contentAt);
  const auto size = static_cast<std::size_t>(end - header.data()) - 1;
  out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(contentAt), header.begin() + 1, header.begin() + 1 + static_cast<std::ptrdiff_t>(size));
  inserted_ += size;
}

void BerWriter::put(std::uint8_t tag, Bytes content) {
  std::array<std::uint8_t, 2 + sizeof(std::size_t)> header{};
  const auto size = static_cast<std::ptrdiff_t>(writeHeader(header.data(), tag, content.size()) - header.data());
  out_.insert(out_.end(), header.begin(), header.begin() + size);
  out_.insert(out_.end(), content.begin(), content.end());
}

}  // namespace pellinor
