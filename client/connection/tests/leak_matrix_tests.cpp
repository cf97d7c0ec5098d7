// The promised kill-switch table as docs/security.md writes it: what the
// matrix test reads must be what the doc says, cell by cell, or it refuses.
#include "client/connection/testing/leak_matrix.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace orbiq::connection::testing {
namespace {

// The table from marker to marker, as leakMatrixMarkdown writes it.
std::string block(const std::string& rows) {
  // No newline is added between the rows and the end marker, so each row passed in must bring its
  // own. The heading names eight columns: the state, three targets in two address families, and
  // the note.
  return std::string(leakMatrixBegin) +
         "\n| State | Public IPv4 | Public IPv6 | LAN IPv4 | LAN IPv6 | Node IPv4 | Node IPv6 | Why |\n"
         "|---|---|---|---|---|---|---|---|\n" +
         rows + std::string(leakMatrixEnd) + "\n";
}

// Text on both sides makes the parser find the table by its markers instead of by its position in
// the document.
std::string table(const std::string& rows) { return "text before\n" + block(rows) + "text after\n"; }

TEST(LeakMatrixTable, ReadsUniformAndMixedCellsAndWritesThemBack) {
  // The first cell is uniform, one word for all four protocols. The second is mixed and has to
  // name each protocol with its own verdict.
  const std::string rows =
      "| connected | blocked | TCP blocked, UDP passed, ICMP blocked, DNS passed | passed | passed | passed | passed | "
      "why it is so |\n";
  const LeakMatrix matrix = parseLeakMatrix(table(rows));
  ASSERT_EQ(matrix.rows.size(), 1u);
  const LeakMatrix::Row* row = matrix.find("connected");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->note, "why it is so");
  // Comparing with allProbeKinds shows that expanding the cells left no probe kind out and added
  // none.
  EXPECT_EQ(row->cells.size(), allProbeKinds().size());
  constexpr ProbeTarget publicAddress = ProbeTarget::publicAddress;
  constexpr ProbeTarget node = ProbeTarget::node;
  EXPECT_EQ(row->cells.at({publicAddress, ProbeFamily::v4, ProbeProtocol::udp}), Verdict::blocked);
  EXPECT_EQ(row->cells.at({publicAddress, ProbeFamily::v6, ProbeProtocol::tcp}), Verdict::blocked);
  EXPECT_EQ(row->cells.at({publicAddress, ProbeFamily::v6, ProbeProtocol::udp}), Verdict::passed);
  EXPECT_EQ(row->cells.at({publicAddress, ProbeFamily::v6, ProbeProtocol::dns}), Verdict::passed);
  EXPECT_EQ(row->cells.at({node, ProbeFamily::v6, ProbeProtocol::icmp}), Verdict::passed);
  // The round trip is compared byte for byte: a uniform cell must shrink back to one word, a mixed
  // one must keep its protocol order, and the text outside the markers is not written.
  EXPECT_EQ(leakMatrixMarkdown(matrix), block(rows));
}

TEST(LeakMatrixTable, RefusesWhatItCannotRead) {
  // Supplies the other five cells and the note, so a case using it writes only the state and first
  // cell, and the fault in that case stands alone.
  const std::string cells = " | passed | passed | passed | passed | passed | why |\n";
  const std::vector<std::pair<const char*, std::string>> cases{
      {"no markers", "| State | Public IPv4 |\n"},
      {"no rows", table("")},
      {"an unknown verdict", table("| s | open" + cells)},
      {"protocols out of order", table("| s | UDP passed, TCP passed, ICMP passed, DNS passed" + cells)},
      {"a protocol left out", table("| s | TCP passed, UDP passed, ICMP passed" + cells)},
      {"a cell too few", table("| s | passed | passed | passed | passed | passed | why |\n")},
      {"a state twice", table("| s | passed" + cells + "| s | passed" + cells)},
      {"other headings", "x" + std::string(leakMatrixBegin) + "\n| State | Public | Why |\n|---|---|---|\n| s | passed | w |\n" +
                             std::string(leakMatrixEnd)},
  };
  for (const auto& [name, text] : cases) {
    EXPECT_THROW(parseLeakMatrix(text), std::runtime_error) << name;
  }
}

TEST(LeakMatrixTable, NamesEveryDifferingOrMissingProbe) {
  MatrixRow promised;
  for (const ProbeKind& kind : allProbeKinds()) promised[kind] = Verdict::blocked;
  MatrixRow observed = promised;
  observed[{ProbeTarget::lan, ProbeFamily::v6, ProbeProtocol::dns}] = Verdict::passed;
  // An erased probe is reported as "observed nothing" instead of being skipped, so a measurement
  // that never ran cannot pass for a match.
  observed.erase({ProbeTarget::node, ProbeFamily::v4, ProbeProtocol::icmp});
  // Comparing whole vectors fixes the order of the messages too: LAN before node.
  EXPECT_EQ(matrixDifferences(promised, observed),
            (std::vector<std::string>{"LAN IPv6 DNS: promised blocked, observed passed",
                                      "node IPv4 ICMP: promised blocked, observed nothing"}));
  EXPECT_TRUE(matrixDifferences(promised, promised).empty());
}

}  // namespace
}  // namespace orbiq::connection::testing
