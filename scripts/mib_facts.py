r"""Writes the facts of the standard MIB modules, as pysnmp has them compiled, to a text file, and
their objects' definition texts to a second one.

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

The second file has each module's M line followed by one line for each of its O lines, in the
same order; it is not read at start-up, so the facts stay small:
  D  descriptor  syntax  ranges  access  status  units  objects  reference  description
descriptor: the label of the object's O line
syntax: the SYNTAX as written: the textual convention or named type (DisplayString, Integer32,
  Counter32...), else the base type (INTEGER, OCTET STRING, OBJECT IDENTIFIER, BITS); empty
  for nodes, tables, rows and notifications
ranges: the refinement that applies, the object's own else its type's, as a module writes it
  ("SIZE (0..255)", "(1..2147483647)", "SIZE (0 | 6)"); empty where it is no more than the base
  type's own bounds (Integer32's, Unsigned32's, OCTET STRING's SIZE (0..65535), IpAddress's
  SIZE (4)...); an enumeration's values are on the O line, not here
access: MAX-ACCESS as the SMI spells it (read-only, read-write, read-create, not-accessible,
  accessible-for-notify, write-only); empty for nodes and notifications
status: current, deprecated, obsolete, mandatory or optional; empty where the compiled module
  does not say it (most of them: the older compilations left STATUS out, and pysnmp's default
  of "current" would be wrong for their deprecated objects)
units: the UNITS text
objects: a notification's OBJECTS, separated by spaces, after "module::" where the object is
  another module's
reference, description: the texts with backslash, line break and tab written as \\, \n and
  \t, carriage returns and the spaces that end a line dropped. Most modules were compiled from
  the text of their RFCs, where a page break left two or three empty lines in the middle of a
  text (IF-MIB's ifInOctets: "received on the interface,\n\n\nincluding framing"): a run of
  three or four line breaks is taken for one, a run of five or more for a paragraph's two.
"""
import os
import re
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


# pysnmp's class names of the ASN.1 types, as a module writes them.
SYNTAX_NAMES = {"Integer": "INTEGER", "OctetString": "OCTET STRING", "ObjectIdentifier": "OBJECT IDENTIFIER",
                "Bits": "BITS"}

# The bounds each SMI base type has anyway, which no module needs to say.
BASE_BOUNDS = {
    "INTEGER": {"(-2147483648..2147483647)"},
    "Unsigned32": {"(0..4294967295)"},
    "Gauge32": {"(0..4294967295)"},
    "Counter32": {"(0..4294967295)"},
    "TimeTicks": {"(0..4294967295)"},
    "Counter64": {"(0..18446744073709551615)"},
    "IpAddress": {"SIZE (4)", "SIZE (0..65535)"},
    "OCTET STRING": {"SIZE (0..65535)"},
    "Opaque": {"SIZE (0..65535)"},
    "BITS": {"SIZE (0..65535)"},
}

# pysnmp's spellings of MAX-ACCESS, and the older compiler's.
ACCESS = {
    "readonly": "read-only",
    "readwrite": "read-write",
    "readcreate": "read-create",
    "writeonly": "write-only",
    "noaccess": "not-accessible",
    "notaccessible": "not-accessible",
    "not-accessible": "not-accessible",
    "notifyonly": "accessible-for-notify",
    "accessiblefornotify": "accessible-for-notify",
}


def syntax_name(syntax):
    name = type(syntax).__name__
    # pysnmp makes every INTEGER an Integer32; one with named numbers was written INTEGER.
    if name == "Integer32" and named_numbers(syntax):
        return "INTEGER"
    return SYNTAX_NAMES.get(name, name)


def flattened(constraints):
    for item in constraints:
        if isinstance(item, constraint.ConstraintsIntersection):
            yield from flattened(item)
        else:
            yield item


def range_parts(item):
    """The alternatives of one constraint ("0..255", "6"), and whether they are sizes; None for
    what is no range (an enumeration's values)."""
    if isinstance(item, constraint.ValueSizeConstraint):
        return ["%d" % item.start if item.start == item.stop else "%d..%d" % (item.start, item.stop)], True
    if isinstance(item, constraint.ValueRangeConstraint):
        return ["%d" % item.start if item.start == item.stop else "%d..%d" % (item.start, item.stop)], False
    if isinstance(item, constraint.ConstraintsUnion):
        parts, sizes, ranges = [], False, False
        for alternative in item:
            if isinstance(alternative, constraint.SingleValueConstraint):
                parts.extend("%d" % value for value in sorted(alternative))
                continue
            got = range_parts(alternative)
            if got is None:
                return None
            parts.extend(got[0])
            sizes |= got[1]
            ranges = True
        return (parts, sizes) if ranges else None
    return None


def ranges_text(syntax, base):
    # Each refinement adds its constraints after those of the type it refines: the last one is
    # the object's own, else its type's.
    for item in reversed(list(flattened(syntax.subtypeSpec))):
        got = range_parts(item)
        if got is None:
            continue
        parts, sizes = got
        text = ("SIZE (%s)" if sizes else "(%s)") % " | ".join(parts)
        if text not in BASE_BOUNDS.get(base, ()):
            return text
    return ""


def detail_text(text):
    lines = [line.rstrip(" \t") for line in (text or "").replace("\r", "").split("\n")]
    text = "\n".join(lines).strip("\n")
    # Page breaks of the RFCs the modules were cut from: see the top of the file.
    text = re.sub(r"\n{3,}", lambda run: "\n" if len(run.group(0)) <= 4 else "\n\n", text)
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")


def objects_text(mib, module, notification):
    items = []
    for owner, symbol in notification.getObjects():
        label = symbol
        try:
            (obj,) = mib.importSymbols(owner, symbol)
            label = obj.getLabel() or symbol
        except Exception:  # noqa: BLE001 - an object pysnmp cannot give: its symbol stands
            pass
        items.append(label if owner == module else "%s::%s" % (owner, label))
    return " ".join(items)


def detail_line(mib, module, label, kind, obj):
    syntax = ranges = access = units = objects = ""
    if kind in ("scalar", "column"):
        value = obj.getSyntax()
        syntax = syntax_name(value)
        base = base_type(value)
        # Not a type of the SMI's (SMIv1's NetworkAddress, a CHOICE): its constraints are pyasn1's.
        ranges = ranges_text(value, base) if base else ""
        units = obj.getUnits() or ""
    if kind in ("scalar", "column", "table", "row"):
        written = obj.getMaxAccess()
        access = ACCESS.get(written, written)
    if kind == "notification":
        objects = objects_text(mib, module, obj)
    # Only a status the module gives: pysnmp's default is no word of the module's.
    status = vars(obj).get("status", "")
    reference = obj.getReference() if hasattr(obj, "getReference") else ""
    description = obj.getDescription() if hasattr(obj, "getDescription") else ""
    return "\t".join(["D", label, syntax, ranges, access, status, detail_text(units), objects, detail_text(reference),
                      detail_text(description)])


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


def main(out_path, details_path):
    allow_named_bits()
    mib = builder.MibBuilder()
    mib.loadTexts = True  # the compiled modules set descriptions and references only when asked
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
    details = []  # "M\tmodule" lines and (oid, D line) pairs, in the order of the facts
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
            rows.append((obj.getName(), line, (oid, detail_line(mib, module, label, kind, obj))))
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
            lines.extend(row for _, row, _ in sorted(rows))
            lines.extend(sorted(types))
            if rows:
                details.append("M\t" + module)
                details.extend(detail for _, _, detail in sorted(rows))
            objects += len(rows)
    # An instance object (sysUpTimeInstance, 1.3.6.1.2.1.1.3.0) is not a MIB object: what lies
    # under a scalar is its instance, named after the scalar.
    scalars = {line.split("\t")[1] for line in lines if line.startswith("O\t") and line.split("\t")[3] == "scalar"}
    def under_scalar(line):
        oid = line.split("\t")[1]
        return any(oid.startswith(prefix + ".") for prefix in parents(oid) if prefix in scalars)
    lines = [line for line in lines if not (line.startswith("O\t") and under_scalar(line))]
    details = [detail if isinstance(detail, str) else detail[1] for detail in details
               if isinstance(detail, str) or not under_scalar("O\t" + detail[0])]
    objects = sum(1 for line in lines if line.startswith("O\t"))
    lines = shortened(lines)
    with open(out_path, "w") as out:
        out.write("# Facts of the standard MIB modules, generated by scripts/mib-facts; do not edit.\n")
        out.write("\n".join(lines) + "\n")
    with open(details_path, "w") as out:
        out.write("# Definition texts of the standard MIB modules' objects, generated by scripts/mib-facts; do not edit.\n")
        out.write("\n".join(details) + "\n")
    modules = sum(1 for line in lines if line.startswith("M\t"))
    described = sum(1 for line in details if line.startswith("D\t") and line.rsplit("\t", 1)[1])
    print("mib-facts: %d modules, %d objects written to %s" % (modules, objects, out_path))
    print("mib-facts: %d objects' details, %d of them with a description, written to %s"
          % (sum(1 for line in details if line.startswith("D\t")), described, details_path))
    for name, why in failed:
        print("mib-facts: left out %s: %s" % (name, why))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
