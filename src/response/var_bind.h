// One variable binding of an answer, owning its octets: what a walk collects and every view of
// it (list, table, CSV) reads.
#pragma once

#include <cstdint>

#include "ber/octets.h"
#include "ber/oid.h"

namespace pellinor {

struct VarBind {
  Arcs oid;
  std::uint8_t tag = 0;  // the value's BER tag (0x02 INTEGER, 0x04 OCTET STRING, 0x41 Counter32 ...)
  Octets value;          // the value's content octets
};

}  // namespace pellinor
