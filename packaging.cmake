# The Debian package: `cpack --config build/CPackConfig.cmake` (scripts/package) writes
# pellinor_<version>_<arch>.deb. Its dependencies are read off the program's shared libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pellinor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(PELLINOR_MAINTAINER "Pellinor developers <developers@pellinor.example>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${PELLINOR_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "ask an SNMP agent for a value, walk a subtree, or watch objects
Pellinor is a small desktop tool with one window for network engineers.
Type an agent's address, a community string (or an SNMPv3 user) and an
object identifier, press the Conn button, and it sends one SNMPv1,
SNMPv2c or SNMPv3 GetRequest over UDP and shows the value the agent
answers with. Holding Shift steps through the agent with GetNext, one
object per press. The Walk button lists a whole subtree or table in a
window of its own while it arrives, lays a table out by its index, and
saves the rows as CSV. The Watch button asks for an object (or up to eight
rows of a walk) every few seconds and charts it: counters as a rate per
second over the agent's own clock, other numbers as they are, saved as
CSV. MIB names of the standard modules are built in,
and the user's own MIB files are read with libsmi.
.
It shows an answer only when it comes from the agent and port that were
asked, and says so in one line when nothing answers, when another
address answers, or when the answer is malformed.")
include(CPack)
