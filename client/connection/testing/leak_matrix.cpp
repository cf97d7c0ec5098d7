#include "client/connection/testing/leak_matrix.h"

#include "common/text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

namespace orbiq::connection::testing {

namespace {

struct Column {
  ProbeTarget target;
  ProbeFamily family;
  const char* heading;
};

constexpr std::array<Column, 6> columns{{
    {ProbeTarget::publicAddress, ProbeFamily::v4, "Public IPv4"},
    {ProbeTarget::publicAddress, ProbeFamily::v6, "Public IPv6"},
    {ProbeTarget::lan, ProbeFamily::v4, "LAN IPv4"},
    {ProbeTarget::lan, ProbeFamily::v6, "LAN IPv6"},
    {ProbeTarget::node, ProbeFamily::v4, "Node IPv4"},
    {ProbeTarget::node, ProbeFamily::v6, "Node IPv6"},
}};

constexpr std::array<ProbeProtocol, 4> protocols{ProbeProtocol::tcp, ProbeProtocol::udp, ProbeProtocol::icmp,
                                                 ProbeProtocol::dns};

const char* protocolName(ProbeProtocol protocol) {
  switch (protocol) {
    case ProbeProtocol::tcp: return "TCP";
    case ProbeProtocol::udp: return "UDP";
    case ProbeProtocol::icmp: return "ICMP";
    case ProbeProtocol::dns: return "DNS";
  }
  return "?";
}

const char* targetName(ProbeTarget target) {
  switch (target) {
    case ProbeTarget::publicAddress: return "public";
    case ProbeTarget::lan: return "LAN";
    case ProbeTarget::node: return "node";
  }
  return "?";
}

Verdict verdictOf(std::string_view text, std::string_view where) {
  if (text == "passed") return Verdict::passed;
  if (text == "blocked") return Verdict::blocked;
  throw std::runtime_error(std::string(where) + ": \"" + std::string(text) + "\" is neither passed nor blocked");
}

// The cells of a table line without the outer bars, trimmed.
std::vector<std::string> cellsOf(std::string_view line) {
  line = trimSpace(line);
  if (!line.starts_with('|') || !line.ends_with('|') || line.size() < 2) {
    throw std::runtime_error("not a table line: " + std::string(line));
  }
  line = line.substr(1, line.size() - 2);
  std::vector<std::string> cells;
  for (std::size_t start = 0;;) {
    const std::size_t bar = line.find('|', start);
    cells.emplace_back(trimSpace(line.substr(start, bar == std::string_view::npos ? bar : bar - start)));
    if (bar == std::string_view::npos) return cells;
    start = bar + 1;
  }
}

std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(trimSpace(text.substr(start, at == std::string_view::npos ? at : at - start)));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

void readCell(std::string_view text, const Column& column, const std::string& state, MatrixRow& cells) {
  const std::string where = state + ", " + column.heading;
  if (text.find(',') == std::string_view::npos) {
    const Verdict all = verdictOf(text, where);
    for (const ProbeProtocol protocol : protocols) cells[{column.target, column.family, protocol}] = all;
    return;
  }
  const std::vector<std::string_view> parts = splitAt(text, ',');
  if (parts.size() != protocols.size()) throw std::runtime_error(where + ": name each of TCP, UDP, ICMP, DNS once");
  for (std::size_t index = 0; index < protocols.size(); ++index) {
    const std::string_view name = protocolName(protocols[index]);
    const std::string_view part = parts[index];
    if (!part.starts_with(name) || part.size() <= name.size() || part[name.size()] != ' ') {
      throw std::runtime_error(where + ": expected " + std::string(name) + " in place " + std::to_string(index + 1));
    }
    cells[{column.target, column.family, protocols[index]}] = verdictOf(trimSpace(part.substr(name.size())), where);
  }
}

std::string cellText(const MatrixRow& cells, const Column& column) {
  std::vector<std::string> parts;
  bool uniform = true;
  std::optional<Verdict> first;
  for (const ProbeProtocol protocol : protocols) {
    const auto found = cells.find({column.target, column.family, protocol});
    const std::string verdict = found == cells.end() ? "unknown" : verdictName(found->second);
    parts.push_back(std::string(protocolName(protocol)) + " " + verdict);
    if (found == cells.end()) {
      uniform = false;
    } else if (!first) {
      first = found->second;
    } else if (*first != found->second) {
      uniform = false;
    }
  }
  if (uniform && first) return verdictName(*first);
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

std::string headingLine() {
  std::string line = "| State |";
  for (const Column& column : columns) line += std::string(" ") + column.heading + " |";
  return line + " Why |";
}

}  // namespace

std::vector<ProbeKind> allProbeKinds() {
  std::vector<ProbeKind> kinds;
  for (const Column& column : columns) {
    for (const ProbeProtocol protocol : protocols) kinds.push_back({column.target, column.family, protocol});
  }
  return kinds;
}

std::string probeName(const ProbeKind& kind) {
  return std::string(targetName(kind.target)) + (kind.family == ProbeFamily::v4 ? " IPv4 " : " IPv6 ") +
         protocolName(kind.protocol);
}

const char* verdictName(Verdict verdict) { return verdict == Verdict::passed ? "passed" : "blocked"; }

const LeakMatrix::Row* LeakMatrix::find(std::string_view state) const {
  const auto found = std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.state == state; });
  return found == rows.end() ? nullptr : &*found;
}

LeakMatrix parseLeakMatrix(std::string_view markdown) {
  const std::size_t begin = markdown.find(leakMatrixBegin);
  const std::size_t end = markdown.find(leakMatrixEnd);
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) {
    throw std::runtime_error("the markers of the kill-switch matrix are missing");
  }
  const std::string_view body = markdown.substr(begin + leakMatrixBegin.size(), end - begin - leakMatrixBegin.size());
  std::vector<std::string_view> lines;
  for (const std::string_view line : splitAt(body, '\n')) {
    if (!line.empty()) lines.push_back(line);
  }
  if (lines.size() < 3) throw std::runtime_error("the kill-switch matrix has no rows");
  if (cellsOf(lines[0]) != cellsOf(headingLine())) throw std::runtime_error("unexpected headings: " + std::string(lines[0]));
  LeakMatrix matrix;
  for (std::size_t index = 2; index < lines.size(); ++index) {
    const std::vector<std::string> cells = cellsOf(lines[index]);
    if (cells.size() != columns.size() + 2) throw std::runtime_error("wrong number of cells: " + std::string(lines[index]));
    LeakMatrix::Row row{cells.front(), {}, cells.back()};
    if (matrix.find(row.state) != nullptr) throw std::runtime_error("state listed twice: " + row.state);
    for (std::size_t column = 0; column < columns.size(); ++column) {
      readCell(cells[column + 1], columns[column], row.state, row.cells);
    }
    matrix.rows.push_back(std::move(row));
  }
  return matrix;
}

std::string leakMatrixMarkdown(const LeakMatrix& matrix) {
  std::string text = std::string(leakMatrixBegin) + "\n" + headingLine() + "\n|---|";
  for (std::size_t column = 0; column < columns.size(); ++column) text += "---|";
  text += "---|\n";
  for (const LeakMatrix::Row& row : matrix.rows) {
    text += "| " + row.state + " |";
    for (const Column& column : columns) text += " " + cellText(row.cells, column) + " |";
    text += " " + row.note + " |\n";
  }
  return text + std::string(leakMatrixEnd) + "\n";
}

std::vector<std::string> matrixDifferences(const MatrixRow& promised, const MatrixRow& observed) {
  std::vector<std::string> differences;
  for (const ProbeKind& kind : allProbeKinds()) {
    const auto want = promised.find(kind);
    const auto got = observed.find(kind);
    const std::string wanted = want == promised.end() ? "nothing" : verdictName(want->second);
    const std::string seen = got == observed.end() ? "nothing" : verdictName(got->second);
    if (wanted != seen) differences.push_back(probeName(kind) + ": promised " + wanted + ", observed " + seen);
  }
  return differences;
}

}  // namespace orbiq::connection::testing
