// MIB modules of the benchmarks' own making, for a set of the user's files as large as wanted.
#pragma once

#include <QByteArray>
#include <QString>

namespace pellinor {

// A module of its own making, under an enterprise arc of its own: a table of enumerations,
// counters and text, as a vendor's modules hold.
inline QByteArray generatedModule(int n) {
  QByteArray text = QStringLiteral(
                        "GEN%1-MIB DEFINITIONS ::= BEGIN\n"
                        "IMPORTS MODULE-IDENTITY, OBJECT-TYPE, Counter32, Integer32, enterprises FROM SNMPv2-SMI\n"
                        "        DisplayString FROM SNMPv2-TC;\n"
                        "gen%1 MODULE-IDENTITY LAST-UPDATED \"202612130000Z\" ORGANIZATION \"g\" CONTACT-INFO \"g\"\n"
                        "  DESCRIPTION \"g\" REVISION \"202612130000Z\" DESCRIPTION \"g\" ::= { enterprises %2 }\n"
                        "gen%1Table OBJECT-TYPE SYNTAX SEQUENCE OF Gen%1Entry MAX-ACCESS not-accessible STATUS current\n"
                        "  DESCRIPTION \"t\" ::= { gen%1 1 }\n"
                        "gen%1Entry OBJECT-TYPE SYNTAX Gen%1Entry MAX-ACCESS not-accessible STATUS current\n"
                        "  DESCRIPTION \"e\" INDEX { gen%1Index } ::= { gen%1Table 1 }\n"
                        "Gen%1Entry ::= SEQUENCE { gen%1Index Integer32")
                        .arg(n)
                        .arg(200000 + n)
                        .toUtf8();
  constexpr int kColumns = 18;
  for (int c = 1; c <= kColumns; ++c) text += QStringLiteral(", gen%1Col%2 Counter32").arg(n).arg(c).toUtf8();
  text += QStringLiteral(" }\ngen%1Index OBJECT-TYPE SYNTAX Integer32 (1..65535) MAX-ACCESS not-accessible STATUS current\n"
                         "  DESCRIPTION \"i\" ::= { gen%1Entry 1 }\n")
              .arg(n)
              .toUtf8();
  for (int c = 1; c <= kColumns; ++c)
    text += QStringLiteral("gen%1Col%2 OBJECT-TYPE SYNTAX Counter32 MAX-ACCESS read-only STATUS current\n"
                           "  DESCRIPTION \"c\" ::= { gen%1Entry %3 }\n")
                .arg(n)
                .arg(c)
                .arg(c + 1)
                .toUtf8();
  return text + "END\n";
}

}  // namespace pellinor
