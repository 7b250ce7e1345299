// Identifiers written in tests as the user types them, as arcs.
#pragma once

#include <stdexcept>
#include <string_view>

#include "ber/oid.h"

namespace pellinor {

inline Arcs arcsOf(std::string_view dotted) {
  Expected<Arcs> arcs = parseOidText(dotted);
  if (!arcs.ok()) throw std::invalid_argument(arcs.error());
  return std::move(arcs).value();
}

}  // namespace pellinor
