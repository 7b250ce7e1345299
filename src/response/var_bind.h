// One variable binding of an answer, its value decoded where the answer is read: what a walk
// collects and every view of it (list, table, CSV) reads.
#pragma once

#include "ber/oid.h"
#include "value/snmp_value.h"

namespace pellinor {

struct VarBind {
  Arcs oid;
  SnmpValue value;
};

}  // namespace pellinor
