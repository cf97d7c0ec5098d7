// The kill switch on Windows: the Windows Filtering Platform.
//
// Each armed set is one dynamic WFP session (FWPM_SESSION_FLAG_DYNAMIC):
// Windows removes everything in it when the session's handle closes or the
// helper ends, however it ends. In it a sublayer of our own ("tun-ks", key
// from CoCreateGuid, weight 0x1000) holds the filters of the set, all on the
// ALE connect layers, weighted within the sublayer as the policy says. The
// filters come from the policy through wfpFilters (wfp_filters.h), are added
// in one transaction, and are read back afterwards: the filters found in our
// sublayer must be exactly the filters in force, or the set is refused.
//
// fwpuclnt.dll is loaded on first use from the system folder. Every failure
// is "tun_failed" with "wfp <step> 0x%08x" and the status of that step.

#include "helper/platform/windows/wfp_backend.h"

#include "helper/platform/packet_filter.h"
#include "helper/platform/wfp_filters.h"
#include "helper/platform/windows/windows_text.h"

#include <winsock2.h>
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <map>
#include <type_traits>

namespace nexgate {
namespace {

// The Windows values, spelt out: mingw's headers define the GUIDs for linking
// against its own import library only, and lack the two flags.
constexpr GUID layerConnectV4{0xc38d57d1, 0x05a7, 0x4c33, {0x90, 0x4f, 0x7f, 0xbc, 0xee, 0xe6, 0x0e, 0x82}};
constexpr GUID layerConnectV6{0x4a72393b, 0x319f, 0x44bc, {0x84, 0xc3, 0xba, 0x54, 0xdc, 0xb3, 0xb6, 0xb4}};
constexpr GUID conditionRemoteAddress{0xb235ae9a, 0x1d64, 0x49b8, {0xa4, 0x4c, 0x5f, 0xf3, 0xd9, 0x09, 0x50, 0x45}};
constexpr GUID conditionInterfaceIndex{0x667fd755, 0xd695, 0x434a, {0x8a, 0xf5, 0xd3, 0x83, 0x5a, 0x12, 0x59, 0xbc}};
constexpr GUID conditionAppId{0xd78e1e87, 0x8644, 0x4ea5, {0x94, 0x37, 0xd8, 0x09, 0xec, 0xef, 0xc9, 0x71}};
constexpr UINT32 sessionFlagDynamic = 1;
constexpr UINT16 sublayerWeight = 0x1000;
constexpr unsigned authenticationWinNt = 10;  // RPC_C_AUTHN_WINNT

template <typename Function>
bool find(HMODULE library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
  return function != nullptr;
}

}  // namespace

const WfpFunctions& systemWfpFunctions() {
  static const WfpFunctions functions = [] {
    WfpFunctions f;
    HMODULE library = ::LoadLibraryExW(L"fwpuclnt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) {
      f.loadError = ::GetLastError();
      return f;
    }
    const bool all = find(library, "FwpmEngineOpen0", f.engineOpen) && find(library, "FwpmEngineClose0", f.engineClose) &&
                     find(library, "FwpmSubLayerAdd0", f.subLayerAdd) &&
                     find(library, "FwpmSubLayerDeleteByKey0", f.subLayerDelete) &&
                     find(library, "FwpmFilterAdd0", f.filterAdd) &&
                     find(library, "FwpmFilterDeleteById0", f.filterDelete) &&
                     find(library, "FwpmGetAppIdFromFileName0", f.appIdFromFileName) &&
                     find(library, "FwpmFreeMemory0", f.freeMemory) &&
                     find(library, "FwpmTransactionBegin0", f.transactionBegin) &&
                     find(library, "FwpmTransactionCommit0", f.transactionCommit) &&
                     find(library, "FwpmTransactionAbort0", f.transactionAbort) &&
                     find(library, "FwpmFilterCreateEnumHandle0", f.enumCreate) &&
                     find(library, "FwpmFilterEnum0", f.enumNext) &&
                     find(library, "FwpmFilterDestroyEnumHandle0", f.enumDestroy);
    if (!all) f.loadError = ERROR_PROC_NOT_FOUND;
    return f;
  }();
  return functions;
}

namespace {

Failure wfpFailure(const char* step, DWORD status) {
  char detail[64];
  std::snprintf(detail, sizeof detail, "wfp %s 0x%08lx", step, static_cast<unsigned long>(status));
  return CodedError(error_code::tunFailed, detail);
}

const GUID& layerKey(WfpLayer layer) { return layer == WfpLayer::connectV4 ? layerConnectV4 : layerConnectV6; }

bool sameGuid(const GUID& a, const GUID& b) { return ::IsEqualGUID(a, b) != 0; }

class WfpBackend final : public FirewallBackend {
 public:
  explicit WfpBackend(const WfpFunctions& functions) : f_(functions) {}
  ~WfpBackend() override { closeSet(); }
  WfpBackend(const WfpBackend&) = delete;
  WfpBackend& operator=(const WfpBackend&) = delete;

  RuleIds openSet(const std::vector<FilterRule>& rules) override {
    const WfpFunctions& f = f_;
    if (f.loadError != ERROR_SUCCESS) return {{}, wfpFailure("open", f.loadError)};
    if (FAILED(::CoCreateGuid(&sublayerKey_))) return {{}, CodedError(error_code::tunFailed, "wfp guid")};
    std::wstring sessionName = L"tun-ks";
    FWPM_SESSION0 session{};
    session.displayData.name = sessionName.data();
    session.flags = sessionFlagDynamic;
    HANDLE engine = nullptr;
    if (const DWORD status = f.engineOpen(nullptr, authenticationWinNt, nullptr, &session, &engine)) {
      return {{}, wfpFailure("open", status)};
    }
    engine_ = engine;
    return transaction([&]() -> MaybeFailure {
      FWPM_SUBLAYER0 sublayer{};
      sublayer.subLayerKey = sublayerKey_;
      sublayer.displayData.name = sessionName.data();
      sublayer.weight = sublayerWeight;
      if (const DWORD status = f.subLayerAdd(engine_, &sublayer, nullptr)) return wfpFailure("sublayer", status);
      return std::nullopt;
    }, rules);
  }

  RuleIds addRules(const std::vector<FilterRule>& rules) override {
    if (engine_ == nullptr) return {{}, wfpFailure("filter", ERROR_INVALID_HANDLE)};
    return transaction([] { return MaybeFailure{}; }, rules);
  }

  void deleteRules(const std::vector<std::uint64_t>& ids) override {
    if (engine_ == nullptr) return;
    for (const std::uint64_t id : ids) {
      f_.filterDelete(engine_, id);
      inForce_.erase(id);
    }
  }

  void closeSet() override {
    if (engine_ == nullptr) return;
    const WfpFunctions& f = f_;
    for (const auto& [id, filter] : inForce_) f.filterDelete(engine_, id);
    f.subLayerDelete(engine_, &sublayerKey_);
    f.engineClose(engine_);
    engine_ = nullptr;
    sublayerKey_ = GUID{};
    inForce_.clear();
  }

 private:
  // The first step and the rules' filters in one transaction, then read back.
  template <typename FirstStep>
  RuleIds transaction(FirstStep first, const std::vector<FilterRule>& rules) {
    const WfpFunctions& f = f_;
    const auto filters = wfpFilters(rules);
    if (!filters) return {{}, wfpFailure("filter", ERROR_INVALID_PARAMETER)};
    if (const DWORD status = f.transactionBegin(engine_, 0)) return {{}, wfpFailure("filter", status)};
    std::vector<std::uint64_t> ids;
    MaybeFailure failure = first();
    for (std::size_t i = 0; !failure && i < filters->size(); ++i) {
      std::uint64_t id = 0;
      failure = addFilter((*filters)[i], id);
      ids.push_back(id);
    }
    if (!failure) {
      if (const DWORD status = f.transactionCommit(engine_)) failure = wfpFailure("filter", status);
    }
    if (failure) {
      f.transactionAbort(engine_);
      return {{}, std::move(failure)};
    }
    for (std::size_t i = 0; i < ids.size(); ++i) inForce_.emplace(ids[i], (*filters)[i]);
    if (auto readBack = checkReadBack()) {
      // What did go in is deleted with the set when the caller closes it.
      return {{}, std::move(readBack)};
    }
    return {std::move(ids), std::nullopt};
  }

  MaybeFailure addFilter(const WfpFilter& description, std::uint64_t& id) {
    const WfpFunctions& f = f_;
    std::wstring name = wideText(description.name);
    FWPM_FILTER0 filter{};
    filter.displayData.name = name.data();
    filter.flags = description.flags;
    filter.layerKey = layerKey(description.layer);
    filter.subLayerKey = sublayerKey_;
    filter.weight.type = FWP_UINT8;
    filter.weight.uint8 = description.weight;
    filter.action.type = description.action == WfpAction::permit ? FWP_ACTION_PERMIT : FWP_ACTION_BLOCK;

    std::vector<FWPM_FILTER_CONDITION0> conditions(description.conditions.size());
    std::vector<FWP_V4_ADDR_AND_MASK> v4(description.conditions.size());
    std::vector<FWP_V6_ADDR_AND_MASK> v6(description.conditions.size());
    std::vector<FWP_BYTE_BLOB*> appIds;
    MaybeFailure failure;
    for (std::size_t i = 0; i < description.conditions.size() && !failure; ++i) {
      FWPM_FILTER_CONDITION0& condition = conditions[i];
      condition.matchType = FWP_MATCH_EQUAL;
      std::visit(
          [&](const auto& value) {
            using Kind = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Kind, V4AddressMask>) {
              v4[i] = FWP_V4_ADDR_AND_MASK{value.address, value.mask};
              condition.fieldKey = conditionRemoteAddress;
              condition.conditionValue.type = FWP_V4_ADDR_MASK;
              condition.conditionValue.v4AddrMask = &v4[i];
            } else if constexpr (std::is_same_v<Kind, WfpV6Prefix>) {
              std::copy(value.address.begin(), value.address.end(), v6[i].addr);
              v6[i].prefixLength = value.length;
              condition.fieldKey = conditionRemoteAddress;
              condition.conditionValue.type = FWP_V6_ADDR_MASK;
              condition.conditionValue.v6AddrMask = &v6[i];
            } else if constexpr (std::is_same_v<Kind, WfpInterface>) {
              condition.fieldKey = conditionInterfaceIndex;
              condition.conditionValue.type = FWP_UINT32;
              condition.conditionValue.uint32 = value.index;
            } else {
              FWP_BYTE_BLOB* appId = nullptr;
              const DWORD status = f.appIdFromFileName(wideText(value.programPath).c_str(), &appId);
              if (status != 0 || appId == nullptr) {
                failure = wfpFailure("app id", status);
                return;
              }
              appIds.push_back(appId);
              appIdBytes_[value.programPath].assign(reinterpret_cast<const char*>(appId->data), appId->size);
              condition.fieldKey = conditionAppId;
              condition.conditionValue.type = FWP_BYTE_BLOB_TYPE;
              condition.conditionValue.byteBlob = appId;
            }
          },
          description.conditions[i]);
    }
    if (!failure) {
      filter.numFilterConditions = static_cast<UINT32>(conditions.size());
      filter.filterCondition = conditions.empty() ? nullptr : conditions.data();
      UINT64 added = 0;
      if (const DWORD status = f.filterAdd(engine_, &filter, nullptr, &added)) {
        failure = wfpFailure("filter", status);
      } else {
        id = added;
      }
    }
    for (FWP_BYTE_BLOB* appId : appIds) f.freeMemory(reinterpret_cast<void**>(&appId));
    return failure;
  }

  // The filters of our sublayer as WFP now holds them, against those in force.
  MaybeFailure checkReadBack() {
    std::vector<WfpFilter> found;
    for (const WfpLayer layer : {WfpLayer::connectV4, WfpLayer::connectV6}) {
      if (const DWORD status = readLayer(layer, found)) return wfpFailure("read back", status);
    }
    std::vector<WfpFilter> expected;
    for (const auto& [id, filter] : inForce_) expected.push_back(filter);
    const std::string difference = wfpReadBackDifference(expected, found);
    if (!difference.empty()) return CodedError(error_code::tunFailed, "wfp read back: " + difference);
    return std::nullopt;
  }

  DWORD readLayer(WfpLayer layer, std::vector<WfpFilter>& found) {
    const WfpFunctions& f = f_;
    FWPM_FILTER_ENUM_TEMPLATE0 pattern{};
    pattern.layerKey = layerKey(layer);
    pattern.enumType = FWP_FILTER_ENUM_OVERLAPPING;
    pattern.actionMask = 0xFFFFFFFF;
    HANDLE enumeration = nullptr;
    if (const DWORD status = f.enumCreate(engine_, &pattern, &enumeration)) return status;
    DWORD status = 0;
    for (;;) {
      FWPM_FILTER0** entries = nullptr;
      UINT32 count = 0;
      status = f.enumNext(engine_, enumeration, 64, &entries, &count);
      if (status != 0) break;
      for (UINT32 i = 0; i < count; ++i) {
        if (sameGuid(entries[i]->subLayerKey, sublayerKey_)) found.push_back(describe(*entries[i], layer));
      }
      if (entries != nullptr) f.freeMemory(reinterpret_cast<void**>(&entries));
      if (count < 64) break;
    }
    f.enumDestroy(engine_, enumeration);
    return status;
  }

  // One filter as read back, in the terms it was added in. gcc 12 at -O2
  // takes the string inside a moved condition for uninitialised: it is not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  WfpFilter describe(const FWPM_FILTER0& filter, WfpLayer layer) const {
    WfpFilter description;
    description.name = filter.displayData.name != nullptr ? utf8Text(filter.displayData.name) : std::string();
    description.layer = layer;
    description.action = filter.action.type == FWP_ACTION_PERMIT ? WfpAction::permit : WfpAction::block;
    description.weight = filter.weight.type == FWP_UINT8 ? filter.weight.uint8 : 0;
    // Only the flags we set; WFP adds flags of its own to what it reports.
    description.flags = filter.flags & clearActionRightFlag;
    for (UINT32 i = 0; i < filter.numFilterConditions; ++i) {
      const FWPM_FILTER_CONDITION0& condition = filter.filterCondition[i];
      const FWP_CONDITION_VALUE0& value = condition.conditionValue;
      if (value.type == FWP_V4_ADDR_MASK && value.v4AddrMask != nullptr) {
        description.conditions.push_back(V4AddressMask{value.v4AddrMask->addr, value.v4AddrMask->mask});
      } else if (value.type == FWP_V6_ADDR_MASK && value.v6AddrMask != nullptr) {
        WfpV6Prefix prefix;
        std::copy(value.v6AddrMask->addr, value.v6AddrMask->addr + 16, prefix.address.begin());
        prefix.length = value.v6AddrMask->prefixLength;
        description.conditions.push_back(prefix);
      } else if (value.type == FWP_UINT32 && sameGuid(condition.fieldKey, conditionInterfaceIndex)) {
        description.conditions.push_back(WfpInterface{value.uint32});
      } else if (value.type == FWP_BYTE_BLOB_TYPE && value.byteBlob != nullptr) {
        // The program whose identifier this is, among those we added.
        const std::string bytes(reinterpret_cast<const char*>(value.byteBlob->data), value.byteBlob->size);
        std::string program = "?";
        for (const auto& [path, known] : appIdBytes_) {
          if (known == bytes) program = path;
        }
        description.conditions.push_back(WfpAppId{program});
      } else {
        description.conditions.push_back(WfpInterface{0xFFFFFFFF});  // a kind we never add
      }
    }
    return description;
  }
#pragma GCC diagnostic pop

  const WfpFunctions& f_;
  HANDLE engine_ = nullptr;
  GUID sublayerKey_{};
  std::map<std::uint64_t, WfpFilter> inForce_;
  std::map<std::string, std::string> appIdBytes_;  // program path -> its application identifier
};

}  // namespace

std::unique_ptr<FirewallBackend> wfpBackend(const WfpFunctions& functions) {
  return std::make_unique<WfpBackend>(functions);
}

std::unique_ptr<FirewallBackend> newFirewallBackend() { return wfpBackend(systemWfpFunctions()); }

// Filters of a dynamic session go with the process that opened it: a helper
// that died left nothing in force.
std::vector<std::string> removeLeftoverFilters() { return {}; }

}  // namespace nexgate
