"""Writes the facts of the standard MIB modules, as pysnmp has them compiled, to one text file.

Line format, tab-separated, one module header followed by its objects, then its types:
  M  module
  O  oid  descriptor  kind  type  hint  named-numbers  [index]
  T  name  type  hint  named-numbers   a textual convention or type assignment of the module
oid: dotted, or "N+arcs": the first N arcs of the line before (in the same module), then these
kind: node, scalar, table, row, column, notification
type: the SMI base type (INTEGER, OCTET STRING, ...), empty for nodes and tables
named-numbers: label(number) pairs separated by spaces, of an enumeration or BITS
index: a row's INDEX (an AUGMENTS row's is the one of the row it augments): each object's
  descriptor, after "module::" where it is another module's, separated by spaces, IMPLIED before
  the last where the MIB says so, and [N] after an object whose type is an OCTET STRING of N
  octets only (MacAddress[6])
"""
import os
import sys

from pyasn1.type import base, constraint, univ
from pysnmp.proto import rfc1902
from pysnmp.smi import builder

MIB_DIRS = ["/usr/lib/python3/dist-packages/pysnmp_mibs", "/usr/lib/python3/dist-packages/pysnmp/smi/mibs"]


def allow_named_bits():
    # Debian's pyasn1 refuses Bits().subtype(namedValues=...), which some hundred of the
    # compiled modules use: subtype without them, into a class that carries them.
    original = rfc1902.Bits.subtype

    def subtype(self, *args, **kwargs):
        named = kwargs.pop("namedValues", None)
        if named is not None:
            self = type(self).withNamedBits(**dict(named.items()))()
        return original(self, *args, **kwargs) if args or kwargs else self

    rfc1902.Bits.subtype = subtype


# The SMI's own modules, whose text the program carries (data/mibs): their types are the SMI's.
BASE_MODULES = {"SNMPv2-SMI", "SNMPv2-TC", "SNMPv2-CONF", "RFC1155-SMI", "RFC-1212", "RFC-1215", "RFC1213-MIB"}

BASE_TYPES = [
    (rfc1902.Counter64, "Counter64"),
    (rfc1902.Counter32, "Counter32"),
    (rfc1902.Gauge32, "Gauge32"),
    (rfc1902.Unsigned32, "Unsigned32"),
    (rfc1902.TimeTicks, "TimeTicks"),
    (rfc1902.IpAddress, "IpAddress"),
    (rfc1902.Opaque, "Opaque"),
    (rfc1902.Bits, "BITS"),
    (univ.ObjectIdentifier, "OBJECT IDENTIFIER"),
    (univ.OctetString, "OCTET STRING"),
    (univ.Integer, "INTEGER"),
]


def base_type(syntax):
    for cls, name in BASE_TYPES:
        if isinstance(syntax, cls):
            return name
    return ""


def named_numbers(syntax):
    named = getattr(syntax, "namedValues", None)
    if not named:
        return ""
    pairs = sorted(((int(v), str(k)) for k, v in named.items()))
    return " ".join("%s(%d)" % (k, v) for v, k in pairs)


def fixed_length(mib, module, symbol):
    try:
        (obj,) = mib.importSymbols(module, symbol)
        syntax = obj.getSyntax()
    except Exception:  # noqa: BLE001 - an object pysnmp cannot give: no size known
        return 0
    if not isinstance(syntax, univ.OctetString) or isinstance(syntax, (rfc1902.IpAddress, rfc1902.Opaque)):
        return 0
    # The constraints of each refinement in turn; a union (SIZE (0 | 6)) is no one size.
    low, high = 0, None
    for item in syntax.subtypeSpec:
        if isinstance(item, constraint.ConstraintsUnion):
            return 0
        if isinstance(item, constraint.ValueSizeConstraint):
            low = max(low, item.start)
            high = item.stop if high is None else min(high, item.stop)
    return low if high is not None and low == high else 0


def index_text(mib, row_module, row):
    items = []
    for implied, module, symbol in row.getIndexNames():
        size = fixed_length(mib, module, symbol)
        name = symbol if module == row_module else "%s::%s" % (module, symbol)
        items.append(("IMPLIED " if implied else "") + name + ("[%d]" % size if size else ""))
    return " ".join(items)


def shortened(lines):
    # Objects of a module come in OID order and share long prefixes: each names only its arcs
    # after those it shares with the line before.
    out, previous = [], []
    for line in lines:
        if not line.startswith("O\t"):
            out.append(line)
            previous = []
            continue
        fields = line.split("\t")
        arcs = fields[1].split(".")
        shared = 0
        while shared < min(len(arcs), len(previous)) and arcs[shared] == previous[shared]:
            shared += 1
        shared = min(shared, len(arcs) - 1)
        fields[1] = ("%d+" % shared if shared else "") + ".".join(arcs[shared:])
        out.append("\t".join(fields))
        previous = arcs
    return out


def parents(oid):
    arcs = oid.split(".")
    return [".".join(arcs[:n]) for n in range(1, len(arcs))]


def main(out_path):
    allow_named_bits()
    mib = builder.MibBuilder()
    mib.addMibSources(*(builder.DirMibSource(d) for d in MIB_DIRS))
    names = sorted({f[:-3] for d in MIB_DIRS for f in os.listdir(d)
                    if f.endswith(".py") and not f.startswith(("__", "PYSNMP", "ASN1"))})
    failed = []
    for name in names:
        try:
            mib.loadModules(name)
        except Exception as error:  # noqa: BLE001 - report and go on
            failed.append((name, str(error).splitlines()[-1][-200:]))

    kinds = {
        "MibScalar": "scalar",
        "MibTable": "table",
        "MibTableRow": "row",
        "MibTableColumn": "column",
        "MibIdentifier": "node",
        "ObjectIdentity": "node",
        "ModuleIdentity": "node",
        "NotificationType": "notification",
    }
    lines = []
    objects = 0
    for module in sorted(mib.mibSymbols):
        if module.startswith("PYSNMP") or module in ("ASN1", "ASN1-ENUMERATION", "ASN1-REFINEMENT"):
            continue
        rows = []
        seen = set()
        for symbol, obj in mib.mibSymbols[module].items():
            kind = kinds.get(type(obj).__name__)
            if kind is None:
                continue  # instances (sysUpTimeInstance), groups, compliances, types
            label = obj.getLabel() or symbol
            oid = ".".join(str(arc) for arc in obj.getName())
            if (oid, label) in seen:
                continue
            seen.add((oid, label))
            typ = hint = named = ""
            if kind in ("scalar", "column"):
                syntax = obj.getSyntax()
                typ = base_type(syntax)
                hint = getattr(syntax, "displayHint", "") or ""
                named = named_numbers(syntax)
            line = "O\t%s\t%s\t%s\t%s\t%s\t%s" % (oid, label, kind, typ, hint, named)
            if kind == "row":
                index = index_text(mib, module, obj)
                if index:
                    line += "\t" + index
            rows.append((obj.getName(), line))
        types = []
        if module not in BASE_MODULES:
            for symbol, obj in mib.mibSymbols[module].items():
                if not (isinstance(obj, type) and issubclass(obj, base.SimpleAsn1Type)):
                    continue
                try:
                    syntax = obj()
                except Exception:  # noqa: BLE001 - a type pysnmp cannot make: left out
                    continue
                typ = base_type(syntax)
                if typ:
                    hint = getattr(syntax, "displayHint", "") or ""
                    types.append("T\t%s\t%s\t%s\t%s" % (symbol, typ, hint, named_numbers(syntax)))
        if rows or types:
            lines.append("M\t" + module)
            lines.extend(row for _, row in sorted(rows))
            lines.extend(sorted(types))
            objects += len(rows)
    # An instance object (sysUpTimeInstance, 1.3.6.1.2.1.1.3.0) is not a MIB object: what lies
    # under a scalar is its instance, named after the scalar.
    scalars = {line.split("\t")[1] for line in lines if line.startswith("O\t") and line.split("\t")[3] == "scalar"}
    def under_scalar(line):
        oid = line.split("\t")[1]
        return any(oid.startswith(prefix + ".") for prefix in parents(oid) if prefix in scalars)
    lines = [line for line in lines if not (line.startswith("O\t") and under_scalar(line))]
    objects = sum(1 for line in lines if line.startswith("O\t"))
    lines = shortened(lines)
    with open(out_path, "w") as out:
        out.write("# Facts of the standard MIB modules, generated by scripts/mib-facts; do not edit.\n")
        out.write("\n".join(lines) + "\n")
    modules = sum(1 for line in lines if line.startswith("M\t"))
    print("mib-facts: %d modules, %d objects written to %s" % (modules, objects, out_path))
    for name, why in failed:
        print("mib-facts: left out %s: %s" % (name, why))


if __name__ == "__main__":
    main(sys.argv[1])
