/*
 * Turns parsed JSON trees into typed request records. Each decoder hands a list of member reads to
 * one shared routine, which checks the value's shape, runs the reads and returns the record only
 * if none of them failed. A failed read sets a sticky flag instead of stopping, so the remaining
 * members are still visited. Request arguments stay an undecoded tree until a command's own
 * decoder consumes them.
 */
#include "helper/protocol/record_decoding.h"

#include "common/text.h"

#include <utility>

namespace nexgate {
namespace {

using orbiq::json::Value;

// Applies the decoding rules to the members of one object.
class RecordReader {
 public:
  explicit RecordReader(Value& object) : object_(object) {}

  bool ok() const { return ok_; }

  void text(std::string_view name, std::string& out) {
    forEachMember(name, [&](Value& value) { readText(value, out); });
  }

  void integer(std::string_view name, std::int64_t& out) {
    forEachMember(name, [&](Value& value) {
      if (value.isNull()) return;
      // An integer is converted from the number's source text, so it doesn't pass through floating
      // point; a null result covers both a wrong type and text that is no acceptable integer.
      const auto number = value.isNumber() ? orbiq::json::integerValue(value.text) : std::nullopt;
      if (!number) {
        ok_ = false;
        return;
      }
      out = *number;
    });
  }

  void flag(std::string_view name, bool& out) {
    forEachMember(name, [&](Value& value) {
      if (value.isNull()) return;
      if (!value.isBoolean()) {
        ok_ = false;
        return;
      }
      out = value.boolean;
    });
  }

  void textList(std::string_view name, std::vector<std::string>& out) {
    list(name, out, [this](Value& item, std::string& element) { readText(item, element); });
  }

  template <class Record, class DecodeItem>
  void list(std::string_view name, std::vector<Record>& out, DecodeItem decodeItem) {
    forEachMember(name, [&](Value& value) {
      // Clearing first makes a repeated list replace the earlier one instead of appending to it:
      // [1 item] followed by [2 items] leaves 2.
      out.clear();
      if (value.isNull()) return;
      if (!value.isArray()) {
        ok_ = false;
        return;
      }
      out.reserve(value.items.size());
      // The element is added before it is decoded, so a null item still takes a place in the list,
      // as an empty string or a default record.
      for (Value& item : value.items) decodeItem(item, out.emplace_back());
    });
  }

  void fail() { ok_ = false; }

 private:
  // Visits every match in document order, which is what lets the last occurrence win. An earlier
  // occurrence of the wrong type still fails the record, even if a later one is valid.
  template <class Apply>
  void forEachMember(std::string_view name, Apply apply) {
    for (auto& member : object_.members) {
      if (orbiq::equalsIgnoreCaseAscii(member.name, name)) apply(member.value);
    }
  }

  void readText(Value& value, std::string& out) {
    if (value.isNull()) return;
    if (!value.isString()) {
      ok_ = false;
      return;
    }
    // Leaves the tree's string moved from, so a member should be read only once.
    out = std::move(value.text);
  }

  Value& object_;
  bool ok_ = true;
};

// Runs the record's member reads when the value is an object (or null, read as
// an empty object); nullopt on any decoding failure.
template <class Record, class ReadMembers>
std::optional<Record> decodeRecord(Value& value, ReadMembers readMembers) {
  Record record{};
  if (value.isNull()) return record;
  if (!value.isObject()) return std::nullopt;
  RecordReader reader(value);
  readMembers(reader, record);
  if (!reader.ok()) return std::nullopt;
  return record;
}

void readRuleSet(RecordReader& reader, RuleSetData& ruleSet) {
  reader.text("tag", ruleSet.tag);
  reader.text("sha256", ruleSet.sha256);
  reader.text("data", ruleSet.data);
}

}  // namespace

std::optional<Request> decodeRequest(std::string_view line) {
  // The depth and value limits apply during parsing, before any record is built.
  auto parsed = orbiq::json::parse(line, orbiq::json::ParseLimits{maximumRequestDepth, maximumRequestValues});
  if (!parsed.value) return std::nullopt;
  Value& document = *parsed.value;
  auto request = decodeRecord<Request>(document, [](RecordReader& reader, Request& record) {
    reader.text("cmd", record.cmd);
  });
  // A bare null document passes as a request with an empty command; it has no members to search
  // for arguments.
  if (!request || !document.isObject()) return request;
  // "args" stays raw: its last occurrence counts whatever its type, null included.
  for (auto& member : document.members) {
    if (orbiq::equalsIgnoreCaseAscii(member.name, "args")) request->args = std::move(member.value);
  }
  return request;
}

std::optional<StartArgs> decodeStartArgs(Value&& args) {
  return decodeRecord<StartArgs>(args, [](RecordReader& reader, StartArgs& record) {
    reader.text("config", record.config);
    // Each rule set gets its own reader, because a reader is bound to one object; its failure has
    // to be passed on by hand, or a malformed rule set would go unnoticed.
    reader.list("rule_sets", record.ruleSets, [&reader](Value& item, RuleSetData& ruleSet) {
      if (item.isNull()) return;
      if (!item.isObject()) {
        reader.fail();
        return;
      }
      RecordReader itemReader(item);
      readRuleSet(itemReader, ruleSet);
      if (!itemReader.ok()) reader.fail();
    });
    reader.text("mode", record.mode);
    reader.flag("kill_switch", record.killSwitch);
    reader.flag("block_lan", record.blockLan);
    reader.textList("nodes", record.nodes);
    reader.textList("brand_hosts", record.brandHosts);
  });
}

// Ranges are not checked here: a port of 70000 decodes as it stands.
std::optional<LatencyArgs> decodeLatencyArgs(Value&& args) {
  return decodeRecord<LatencyArgs>(args, [](RecordReader& reader, LatencyArgs& record) {
    reader.text("host", record.host);
    reader.integer("port", record.port);
    reader.integer("timeout_ms", record.timeoutMs);
  });
}

std::optional<ResolveArgs> decodeResolveArgs(Value&& args) {
  return decodeRecord<ResolveArgs>(args, [](RecordReader& reader, ResolveArgs& record) {
    reader.text("host", record.host);
  });
}

// Absent or null members stay empty, so a decoded record does not prove that either text was sent.
std::optional<VerifyInstallerArgs> decodeVerifyInstallerArgs(Value&& args) {
  return decodeRecord<VerifyInstallerArgs>(args, [](RecordReader& reader, VerifyInstallerArgs& record) {
    reader.text("path", record.path);
    reader.text("sha256", record.sha256);
  });
}

}  // namespace nexgate
