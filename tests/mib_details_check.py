"""Checks src/mib/standard.details against the compiled modules it was made from: one line for each
object of standard.facts, in its order, and each line's texts, access, status, units, SYNTAX name,
ranges and notification objects as pysnmp has them.

Usage: mib_details_check.py standard.details standard.facts
A range is checked by what it means: pysnmp must take each end of it and refuse what lies just
outside; a line without one must take the bounds of the base type. Texts are compared after the
layout the generator documents, and must keep every word of pysnmp's.
"""
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing of the run left in scripts/
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))

from pyasn1.error import PyAsn1Error  # noqa: E402
from pyasn1.type import constraint  # noqa: E402
from pysnmp.smi import builder  # noqa: E402

import mib_facts  # noqa: E402 - for loading the modules as the generator does, nothing more

FIELDS = ["descriptor", "syntax", "ranges", "access", "status", "units", "objects", "reference", "description"]

ACCESS = {"readonly": "read-only", "readwrite": "read-write", "readcreate": "read-create", "writeonly": "write-only",
          "noaccess": "not-accessible", "notaccessible": "not-accessible", "not-accessible": "not-accessible",
          "notifyonly": "accessible-for-notify", "accessiblefornotify": "accessible-for-notify"}

KINDS = {"MibScalar": "scalar", "MibTable": "table", "MibTableRow": "row", "MibTableColumn": "column",
         "MibIdentifier": "node", "ObjectIdentity": "node", "ModuleIdentity": "node",
         "NotificationType": "notification"}

# What a value of each base type can be, where no module narrows it.
BASE_EXTREMES = {
    "Integer32": (-2147483648, 2147483647), "INTEGER": (-2147483648, 2147483647),
    "Unsigned32": (0, 4294967295), "Gauge32": (0, 4294967295), "Counter32": (0, 4294967295),
    "TimeTicks": (0, 4294967295), "Counter64": (0, 18446744073709551615),
}

# Values the file must hold, so that it cannot pass by being empty or by agreeing with a
# generator that lost something on the way.
KNOWN = [
    ("IF-MIB", "ifDescr", {"syntax": "DisplayString", "ranges": "SIZE (0..255)", "access": "read-only"}),
    ("IF-MIB", "ifIndex", {"syntax": "InterfaceIndex", "ranges": "(1..2147483647)"}),
    ("IF-MIB", "ifAdminStatus", {"syntax": "INTEGER", "ranges": "", "access": "read-write"}),
    ("IF-MIB", "ifInOctets", {"syntax": "Counter32", "ranges": "",
                              "description": "The total number of octets received on the interface,\\n"
                                             "including framing characters.\\n\\nDiscontinuities"}),
    ("IF-MIB", "ifTable", {"syntax": "", "access": "not-accessible"}),
    ("IF-MIB", "linkDown", {"objects": "ifIndex ifAdminStatus ifOperStatus", "access": ""}),
    ("HOST-RESOURCES-MIB", "hrStorageAllocationFailures",
     {"syntax": "Counter32", "access": "read-only", "description": "The number of requests for storage represented by"}),
    ("SNMPv2-MIB", "snmpOutPkts", {"status": "obsolete"}),
    ("RFC1213-MIB", "atPhysAddress", {"status": "deprecated", "access": "read-write"}),
    ("RFC1213-MIB", "egpNeighState", {"status": "mandatory", "syntax": "INTEGER"}),
    ("AGENTX-MIB", "agentxDefaultTimeout", {"units": "seconds", "ranges": "(0..255)"}),
    ("SNMP-FRAMEWORK-MIB", "snmpEngineID", {"syntax": "SnmpEngineID", "ranges": "SIZE (5..32)", "status": "current"}),
    ("ADSL2-LINE-MIB", "adsl2LineStatusLnAttenDs", {"ranges": "(0..1270 | 2147483646..2147483647)"}),
    ("APPN-TRAP-MIB", "appnLocalTgOperStateChangeTrap",
     {"objects": "appnLocalTgTableChanges APPN-MIB::appnLocalTgOperational"}),
    ("SNMP-USER-BASED-SM-MIB", "usmHMACMD5AuthProtocol", {"reference": "- H. Krawczyk, M. Bellare, R. Canetti HMAC"}),
]


def unescaped(text):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t", "\\": "\\"}[m.group(1)], text)


def laid_out(text):
    """pysnmp's text as the generator's documentation says it lays it out."""
    lines = [line.rstrip(" \t") for line in (text or "").replace("\r", "").split("\n")]
    text = "\n".join(lines).strip("\n")
    return re.sub(r"\n{3,}", lambda run: "\n" if len(run.group(0)) <= 4 else "\n\n", text)


def words(text):
    return (text or "").split()


def read_lines(path, kind):
    """(module, fields) for each line of the kind, in order."""
    module, out = None, []
    with open(path) as f:
        for line in f.read().split("\n"):
            if line.startswith("M\t"):
                module = line[2:]
            elif line.startswith(kind + "\t"):
                out.append((module, line.split("\t")[1:]))
    return out


def facts_objects(path):
    """(module, oid, descriptor, kind) of each O line, with the shortened identifiers made whole."""
    out, previous, module = [], [], None
    for line_module, fields in read_lines(path, "O"):
        if line_module != module:
            module, previous = line_module, []
        text = fields[0]
        shared, _, rest = text.rpartition("+")
        arcs = previous[:int(shared)] + rest.split(".") if shared else rest.split(".")
        previous = arcs
        out.append((module, tuple(int(a) for a in arcs), fields[1], fields[2]))
    return out


def load():
    mib_facts.allow_named_bits()
    mib = builder.MibBuilder()
    mib.loadTexts = True
    mib.addMibSources(*(builder.DirMibSource(d) for d in mib_facts.MIB_DIRS))
    for d in mib_facts.MIB_DIRS:
        for f in sorted(os.listdir(d)):
            if f.endswith(".py") and not f.startswith(("__", "PYSNMP", "ASN1")):
                try:
                    mib.loadModules(f[:-3])
                except Exception:  # noqa: BLE001 - the generator leaves these out too
                    pass
    return mib


def objects_by_place(mib):
    found = {}
    for module, symbols in mib.mibSymbols.items():
        for symbol, obj in symbols.items():
            if type(obj).__name__ in KINDS:
                found.setdefault((module, tuple(obj.getName()), obj.getLabel() or symbol), obj)
    return found


def accepts(syntax, value):
    # The constraints alone: a textual convention's own value handling is not what is checked.
    try:
        syntax.subtypeSpec(value)
        return True
    except PyAsn1Error:
        return False


def intervals(ranges):
    """[(low, high)] and whether they are sizes, from "SIZE (0 | 6)" or "(1..10 | 20)"."""
    match = re.fullmatch(r"(SIZE )?\((.*)\)", ranges)
    if not match:
        raise ValueError("not a range: %r" % ranges)
    out = []
    for part in match.group(2).split(" | "):
        low, _, high = part.partition("..")
        out.append((int(low), int(high or low)))
    return out, bool(match.group(1))


def range_problem(syntax, base, ranges):
    is_enumeration = any(isinstance(item, constraint.SingleValueConstraint) for item in mib_facts.flattened(syntax.subtypeSpec))
    if not ranges:
        if is_enumeration or getattr(syntax, "namedValues", None):
            return None
        if base in BASE_EXTREMES:
            low, high = BASE_EXTREMES[base]
            if not (accepts(syntax, low) and accepts(syntax, high)):
                return "no range written, but %d..%d is not all taken" % (low, high)
        elif base == "OCTET STRING" and not (accepts(syntax, b"") and accepts(syntax, b"\0" * 65535)):
            return "no range written, but not every size of 0..65535 is taken"
        elif base == "IpAddress" and not accepts(syntax, b"\0" * 4):
            return "an IpAddress of 4 octets is refused"
        return None
    try:
        spans, sizes = intervals(ranges)
    except ValueError as error:
        return str(error)
    if sizes != (base in ("OCTET STRING", "Opaque", "IpAddress", "BITS")):
        return "SIZE on a %s" % base
    inside = lambda n: any(low <= n <= high for low, high in spans)  # noqa: E731
    value = (lambda n: b"\0" * n) if sizes else (lambda n: n)
    for low, high in spans:
        for end in (low, high):
            if sizes and end > 65535:
                continue  # beyond what an OCTET STRING can be, though a module says it (RSVP-MIB)
            if not accepts(syntax, value(end)):
                return "%d refused" % end
        for outside in (low - 1, high + 1):
            if outside < 0 and sizes or inside(outside):
                continue
            if accepts(syntax, value(outside)):
                return "%d taken, outside %s" % (outside, ranges)
    return None


def syntax_problem(syntax, written):
    name = type(syntax).__name__
    spelled = {"OctetString": "OCTET STRING", "ObjectIdentifier": "OBJECT IDENTIFIER", "Bits": "BITS"}
    if written == "INTEGER":
        ok = name == "Integer" or name == "Integer32" and bool(getattr(syntax, "namedValues", None))
    else:
        ok = written == spelled.get(name, name) and not (name == "Integer32" and getattr(syntax, "namedValues", None))
    return None if ok else "written %r, pysnmp's type is %s" % (written, name)


def check(details_path, facts_path):
    mib = load()
    found = objects_by_place(mib)
    details = read_lines(details_path, "D")
    objects = facts_objects(facts_path)
    problems = []

    def say(module, descriptor, what):
        problems.append("%s::%s: %s" % (module, descriptor, what))

    if len(details) != len(objects):
        problems.append("%d details for %d objects of the facts" % (len(details), len(objects)))
    by_name = {}
    for (module, fields), (o_module, oid, descriptor, kind) in zip(details, objects):
        if len(fields) != len(FIELDS):
            say(module, fields[0], "%d fields" % len(fields))
            continue
        d = dict(zip(FIELDS, fields))
        by_name[(module, d["descriptor"])] = d
        if (module, d["descriptor"]) != (o_module, descriptor):
            say(module, d["descriptor"], "in the place of %s::%s of the facts" % (o_module, descriptor))
            continue
        obj = found.get((module, oid, descriptor))
        if obj is None:
            say(module, descriptor, "pysnmp has no such object")
            continue
        for name in ("description", "reference", "units"):
            if not re.fullmatch(r"(?:[^\\\t\n\r]|\\[nt\\])*", d[name]):
                say(module, descriptor, "%s not escaped" % name)
        getter = {"description": "getDescription", "reference": "getReference", "units": "getUnits"}
        for name in ("description", "reference"):
            theirs = getattr(obj, getter[name])() if hasattr(obj, getter[name]) else ""
            ours = unescaped(d[name])
            if ours != laid_out(theirs):
                say(module, descriptor, "%s %r, pysnmp's %r" % (name, ours[:80], theirs[:80]))
            elif words(ours) != words(theirs):
                say(module, descriptor, "%s lost words" % name)
        units = obj.getUnits() if kind in ("scalar", "column") else ""
        if unescaped(d["units"]) != units:
            say(module, descriptor, "units %r, pysnmp's %r" % (d["units"], units))
        status = vars(obj).get("status", "")
        if d["status"] != status:
            say(module, descriptor, "status %r, pysnmp's %r" % (d["status"], status))
        access = ACCESS.get(obj.getMaxAccess(), "?" + obj.getMaxAccess()) if kind in ("scalar", "column", "table", "row") else ""
        if d["access"] != access:
            say(module, descriptor, "access %r, pysnmp's %r" % (d["access"], access))
        if kind == "notification":
            theirs = [(owner, symbol.replace("-", "_")) for owner, symbol in obj.getObjects()]
            ours = [(written.rpartition("::")[0] or module, written.rpartition("::")[2].replace("-", "_"))
                    for written in d["objects"].split()]
            if ours != theirs:
                say(module, descriptor, "objects %r, pysnmp's %r" % (d["objects"], obj.getObjects()))
        elif d["objects"]:
            say(module, descriptor, "objects on a %s" % kind)
        if kind in ("scalar", "column"):
            syntax = obj.getSyntax()
            why = syntax_problem(syntax, d["syntax"])
            if why:
                say(module, descriptor, why)
            why = range_problem(syntax, mib_facts.base_type(syntax), d["ranges"])
            if why:
                say(module, descriptor, "ranges %r: %s" % (d["ranges"], why))
        elif d["syntax"] or d["ranges"]:
            say(module, descriptor, "a syntax on a %s" % kind)

    for module, descriptor, expected in KNOWN:
        d = by_name.get((module, descriptor))
        if d is None:
            problems.append("%s::%s: no line" % (module, descriptor))
            continue
        for name, value in expected.items():
            good = d[name].startswith(value) if name in ("description", "reference") else d[name] == value
            if not good:
                problems.append("%s::%s: %s is %r, not %r" % (module, descriptor, name, d[name][:120], value))

    for problem in problems[:25]:
        print(problem)
    if problems:
        print("%d problems" % len(problems))
        return 1
    print("%d objects' details agree with pysnmp's modules" % len(details))
    return 0


if __name__ == "__main__":
    sys.exit(check(sys.argv[1], sys.argv[2]))
