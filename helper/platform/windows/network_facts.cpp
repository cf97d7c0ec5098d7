#include "helper/platform/network_facts.h"

#include "helper/platform/windows/owned_handle.h"
#include "helper/platform/windows/windows_text.h"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <windows.h>

#include <algorithm>

namespace nexgate {
namespace {

// The interface whose alias (the name the engine gave its adapter) is the name.
std::optional<NET_LUID> luidOf(std::string_view interfaceName) {
  if (interfaceName.empty() || interfaceName.find('\0') != std::string_view::npos) return std::nullopt;
  NET_LUID luid{};
  if (::ConvertInterfaceAliasToLuid(wideText(interfaceName).c_str(), &luid) != NO_ERROR) return std::nullopt;
  return luid;
}

// GetIfEntry2Ex, which mingw's headers do not declare, with its level MibIfEntryNormal.
using IfEntryAtLevel = DWORD(WINAPI*)(int level, MIB_IF_ROW2* row);
constexpr int mibIfEntryNormal = 0;

std::optional<MIB_IF_ROW2> rowOf(std::string_view interfaceName) {
  static const IfEntryAtLevel entryAtLevel = [] {
    HMODULE library = ::GetModuleHandleW(L"iphlpapi.dll");
    if (library == nullptr) return IfEntryAtLevel{nullptr};
    return reinterpret_cast<IfEntryAtLevel>(reinterpret_cast<void*>(::GetProcAddress(library, "GetIfEntry2Ex")));
  }();
  const auto luid = luidOf(interfaceName);
  if (!luid) return std::nullopt;
  MIB_IF_ROW2 row{};
  row.InterfaceLuid = *luid;
  // GetIfEntry2 reads the same normal level where the newer call is missing.
  const DWORD status = entryAtLevel != nullptr ? entryAtLevel(mibIfEntryNormal, &row) : ::GetIfEntry2(&row);
  if (status != NO_ERROR) return std::nullopt;
  return row;
}

class InterfaceChangeEvents final : public LinkEvents {
 public:
  InterfaceChangeEvents() : event_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~InterfaceChangeEvents() override {
    // Returns once no callback runs any more.
    if (notification_ != nullptr) ::CancelMibChangeNotify2(notification_);
  }
  InterfaceChangeEvents(const InterfaceChangeEvents&) = delete;
  InterfaceChangeEvents& operator=(const InterfaceChangeEvents&) = delete;

  bool subscribe() {
    return event_.valid() &&
           ::NotifyIpInterfaceChange(AF_UNSPEC, &InterfaceChangeEvents::changed, this, FALSE, &notification_) == NO_ERROR;
  }

  bool wait(std::chrono::milliseconds limit) override {
    const auto milliseconds = static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(0, limit.count()));
    return ::WaitForSingleObject(event_.get(), milliseconds) == WAIT_OBJECT_0;
  }

 private:
  static void NETIOAPI_API_ changed(void* context, MIB_IPINTERFACE_ROW*, MIB_NOTIFICATION_TYPE) {
    ::SetEvent(static_cast<InterfaceChangeEvents*>(context)->event_.get());
  }

  OwnedHandle event_;
  HANDLE notification_ = nullptr;
};

using FlushResolverCache = BOOL(WINAPI*)();

}  // namespace

std::optional<unsigned> interfaceIndex(std::string_view interfaceName) {
  const auto luid = luidOf(interfaceName);
  if (!luid) return std::nullopt;
  NET_IFINDEX index = 0;
  if (::ConvertInterfaceLuidToIndex(&*luid, &index) != NO_ERROR || index == 0) return std::nullopt;
  return index;
}

InterfaceCounters interfaceCounters(std::string_view interfaceName) {
  const auto row = rowOf(interfaceName);
  if (!row) return {};
  return InterfaceCounters{row->OutOctets, row->InOctets};
}

bool isTunDevice(std::string_view interfaceName) {
  // A layer-3 tunnel adapter (wintun) carries no hardware address, like a TUN
  // device; loopback carries none either but is never the tunnel.
  const auto row = rowOf(interfaceName);
  return row && row->PhysicalAddressLength == 0 && row->Type != IF_TYPE_SOFTWARE_LOOPBACK;
}

std::unique_ptr<LinkEvents> LinkEvents::open() {
  auto events = std::make_unique<InterfaceChangeEvents>();
  if (!events->subscribe()) return nullptr;
  return events;
}

void flushDnsCache() {
  // Loaded on first use from the system folder only; not every system exports it.
  static FlushResolverCache flush = [] {
    HMODULE library = ::LoadLibraryExW(L"dnsapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) return FlushResolverCache{nullptr};
    return reinterpret_cast<FlushResolverCache>(
        reinterpret_cast<void*>(::GetProcAddress(library, "DnsFlushResolverCache")));
  }();
  if (flush != nullptr) flush();
}

}  // namespace nexgate
