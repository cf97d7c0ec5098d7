#pragma once

// The kill switch's table of promises: for each state of the tunnel, whether
// a probe of each kind from a process other than the engine passes or is
// blocked. The promised table is written once, in docs/security.md, between
// two markers; the matrix test reads it from there and writes what it saw in
// the same form. Pure text handling, no I/O.
#include <compare>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orbiq::connection::testing {

enum class ProbeTarget { publicAddress, lan, node };
enum class ProbeFamily { v4, v6 };
enum class ProbeProtocol { tcp, udp, icmp, dns };
enum class Verdict { passed, blocked };

struct ProbeKind {
  ProbeTarget target;
  ProbeFamily family;
  ProbeProtocol protocol;
  auto operator<=>(const ProbeKind&) const = default;
};

// Every probe, in the order of the table's columns and, within a column, TCP, UDP, ICMP, DNS.
std::vector<ProbeKind> allProbeKinds();
// "public IPv4 UDP"
std::string probeName(const ProbeKind& kind);
const char* verdictName(Verdict verdict);

using MatrixRow = std::map<ProbeKind, Verdict>;

struct LeakMatrix {
  struct Row {
    std::string state;
    MatrixRow cells;
    std::string note;  // the table's last column, free text
  };
  std::vector<Row> rows;  // in the table's order

  const Row* find(std::string_view state) const;
};

inline constexpr std::string_view leakMatrixBegin = "<!-- kill-switch-matrix:begin -->";
inline constexpr std::string_view leakMatrixEnd = "<!-- kill-switch-matrix:end -->";

// The table between the markers. A cell is "blocked" or "passed" for all four
// protocols, or names each, as in "TCP passed, UDP blocked, ICMP blocked, DNS
// blocked". Throws std::runtime_error naming what does not parse.
LeakMatrix parseLeakMatrix(std::string_view markdown);

// The table in the form parseLeakMatrix reads, markers included.
std::string leakMatrixMarkdown(const LeakMatrix& matrix);

// Every probe whose verdicts differ, or that one of the rows lacks, as
// "public IPv4 UDP: promised blocked, observed passed".
std::vector<std::string> matrixDifferences(const MatrixRow& promised, const MatrixRow& observed);

}  // namespace orbiq::connection::testing
