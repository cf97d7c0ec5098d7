#pragma once

#include "helper/firewall/firewall_backend.h"

#include <winsock2.h>
#include <windows.h>
#include <fwpmu.h>

#include <memory>

namespace nexgate {

// The functions of fwpuclnt.dll the kill switch calls; loadError says why
// they are missing. Tests hand in their own.
struct WfpFunctions {
  decltype(&::FwpmEngineOpen0) engineOpen = nullptr;
  decltype(&::FwpmEngineClose0) engineClose = nullptr;
  decltype(&::FwpmSubLayerAdd0) subLayerAdd = nullptr;
  decltype(&::FwpmSubLayerDeleteByKey0) subLayerDelete = nullptr;
  decltype(&::FwpmFilterAdd0) filterAdd = nullptr;
  decltype(&::FwpmFilterDeleteById0) filterDelete = nullptr;
  decltype(&::FwpmGetAppIdFromFileName0) appIdFromFileName = nullptr;
  decltype(&::FwpmFreeMemory0) freeMemory = nullptr;
  decltype(&::FwpmTransactionBegin0) transactionBegin = nullptr;
  decltype(&::FwpmTransactionCommit0) transactionCommit = nullptr;
  decltype(&::FwpmTransactionAbort0) transactionAbort = nullptr;
  decltype(&::FwpmFilterCreateEnumHandle0) enumCreate = nullptr;
  decltype(&::FwpmFilterEnum0) enumNext = nullptr;
  decltype(&::FwpmFilterDestroyEnumHandle0) enumDestroy = nullptr;
  DWORD loadError = ERROR_SUCCESS;  // why they are missing
};

// Those of the system's fwpuclnt.dll, loaded from the system folder on first use.
const WfpFunctions& systemWfpFunctions();

// An armed set's backend over the given functions; they must outlive it.
std::unique_ptr<FirewallBackend> wfpBackend(const WfpFunctions& functions);

}  // namespace nexgate
