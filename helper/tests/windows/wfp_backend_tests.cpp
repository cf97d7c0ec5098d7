// The WFP backend's own logic (one transaction, identifiers, read-back,
// clean-up, the details of each failing step) over an engine that keeps
// filters in memory the way the base filtering engine hands them back. The
// real engine is only on Windows itself; Wine's answers with stubs.

#include "helper/firewall/filter_policy.h"
#include "helper/platform/windows/wfp_backend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nexgate {
namespace {

// One stored filter with everything its pointers lead to.
struct StoredFilter {
  // A plain copy of the caller's filter. Its pointers would lead to memory the caller may free
  // after the add, so filterAdd redirects the name, the conditions and the address and blob values
  // to the copies kept below.
  FWPM_FILTER0 filter{};
  std::wstring name;
  std::vector<FWPM_FILTER_CONDITION0> conditions;
  // Each value has its own allocation, so the addresses written into the conditions stay good
  // while these vectors grow.
  std::vector<std::unique_ptr<FWP_V4_ADDR_AND_MASK>> v4;
  std::vector<std::unique_ptr<FWP_V6_ADDR_AND_MASK>> v6;
  std::vector<std::unique_ptr<FWP_BYTE_BLOB>> blobs;
  std::vector<std::unique_ptr<std::string>> blobBytes;
};

// Adds collect in the pending members and become visible in the committed ones at commit; an abort
// drops them. Deletions skip that stage and act on the committed state at once.
struct MemoryEngine {
  bool open = false;
  bool inTransaction = false;
  // Stored filters point into themselves, so they must not move. Sharing them lets a commit pass
  // them from one map to the other at the same address.
  std::map<UINT64, std::shared_ptr<StoredFilter>> committed;
  std::map<UINT64, std::shared_ptr<StoredFilter>> pending;
  std::vector<UINT64> deleted;
  int sublayers = 0;
  int pendingSublayers = 0;
  // Not reset by an abort, so an id is never handed out twice within one engine state.
  UINT64 nextId = 100;
  // Scripted faults.
  DWORD openStatus = 0;
  // Counted from zero: 3 lets three adds through and fails the fourth, and -1 matches none.
  int failFilterNumber = -1;  // the n-th add of a transaction fails
  DWORD filterStatus = 0;
  DWORD appIdStatus = 0;
  bool loseOneAtCommit = false;
  int addsInTransaction = 0;
  std::vector<void*> enumerated;  // lists handed out by enumNext
};
// The function table holds plain function pointers without a context argument, so the fakes reach
// their state through this global. The fixture sets it before a test body runs.
MemoryEngine* engine = nullptr;

// Never dereferenced; the fakes ignore the session handle they are given.
HANDLE const engineHandle = reinterpret_cast<HANDLE>(0x1234);

DWORD WINAPI engineOpen(const wchar_t*, UINT32 authentication, SEC_WINNT_AUTH_IDENTITY_W*, const FWPM_SESSION0* session,
                        HANDLE* handle) {
  if (engine->openStatus != 0) return engine->openStatus;
  EXPECT_EQ(authentication, 10u);
  // Windows removes the objects of a dynamic session when that session ends, so the filters do not
  // outlive a helper that dies.
  EXPECT_EQ(session->flags, 1u) << "dynamic";
  EXPECT_STREQ(session->displayData.name, L"tun-ks");
  engine->open = true;
  *handle = engineHandle;
  return 0;
}
// Unlike a real dynamic session, closing removes nothing here. Filters and sublayer are gone
// afterwards only if the backend deleted them itself, which is what the tests check.
DWORD WINAPI engineClose(HANDLE) {
  engine->open = false;
  return 0;
}
DWORD WINAPI subLayerAdd(HANDLE, const FWPM_SUBLAYER0* sublayer, PSECURITY_DESCRIPTOR) {
  EXPECT_EQ(sublayer->weight, 0x1000);
  EXPECT_EQ(sublayer->providerKey, nullptr);
  ++engine->pendingSublayers;
  return 0;
}
DWORD WINAPI subLayerDelete(HANDLE, const GUID*) {
  // Reached when a clean-up follows an aborted transaction, whose sublayer was never committed.
  if (engine->sublayers == 0) return 0x80320007;  // FWP_E_SUBLAYER_NOT_FOUND
  --engine->sublayers;
  return 0;
}
DWORD WINAPI filterAdd(HANDLE, const FWPM_FILTER0* filter, PSECURITY_DESCRIPTOR, UINT64* id) {
  // The number is compared before it is counted up. A failing add stores nothing and leaves the id
  // unset, but still counts.
  if (engine->addsInTransaction++ == engine->failFilterNumber) return engine->filterStatus;
  auto stored = std::make_shared<StoredFilter>();
  stored->filter = *filter;
  stored->name = filter->displayData.name;
  stored->filter.displayData.name = stored->name.data();
  for (UINT32 i = 0; i < filter->numFilterConditions; ++i) {
    // The condition is copied first and its pointer then turned to the stored copy. Types not
    // handled below keep their value as the caller passed it.
    FWPM_FILTER_CONDITION0 condition = filter->filterCondition[i];
    FWP_CONDITION_VALUE0& value = condition.conditionValue;
    if (value.type == FWP_V4_ADDR_MASK) {
      stored->v4.push_back(std::make_unique<FWP_V4_ADDR_AND_MASK>(*value.v4AddrMask));
      value.v4AddrMask = stored->v4.back().get();
    } else if (value.type == FWP_V6_ADDR_MASK) {
      stored->v6.push_back(std::make_unique<FWP_V6_ADDR_AND_MASK>(*value.v6AddrMask));
      value.v6AddrMask = stored->v6.back().get();
    } else if (value.type == FWP_BYTE_BLOB_TYPE) {
      // A blob needs two copies, the bytes and the header that points to them. The string sits
      // behind a pointer because a short one keeps its bytes inside the object, where a move would
      // change their address.
      stored->blobBytes.push_back(std::make_unique<std::string>(reinterpret_cast<const char*>(value.byteBlob->data),
                                                                value.byteBlob->size));
      stored->blobs.push_back(std::make_unique<FWP_BYTE_BLOB>());
      stored->blobs.back()->size = value.byteBlob->size;
      stored->blobs.back()->data = reinterpret_cast<UINT8*>(stored->blobBytes.back()->data());
      value.byteBlob = stored->blobs.back().get();
    }
    stored->conditions.push_back(condition);
  }
  // Set only after the loop, since growing the vector can move the conditions.
  stored->filter.filterCondition = stored->conditions.empty() ? nullptr : stored->conditions.data();
  *id = engine->nextId++;
  stored->filter.filterId = *id;
  // What the engine reports carries flags of its own beside ours.
  stored->filter.flags |= 0x100;
  engine->pending[*id] = stored;
  return 0;
}
DWORD WINAPI filterDelete(HANDLE, UINT64 id) {
  // Noted before the lookup, so attempts on unknown ids are recorded too.
  engine->deleted.push_back(id);
  return engine->committed.erase(id) > 0 ? 0 : 0x80320002;
}
DWORD WINAPI appIdFromFileName(const wchar_t* file, FWP_BYTE_BLOB** appId) {
  if (engine->appIdStatus != 0) return engine->appIdStatus;
  auto* blob = new FWP_BYTE_BLOB{};
  // Only shaped like a device path: the prefix is put before the whole file name. For
  // C:\Orbiq\engine.exe that makes 23 + 19 = 42 characters, or 84 bytes with the two-byte wchar_t
  // of Windows, and no terminator is counted.
  const std::wstring name = std::wstring(L"\\device\\harddiskvolume1") + file;
  blob->size = static_cast<UINT32>(name.size() * sizeof(wchar_t));
  blob->data = new UINT8[blob->size];
  std::memcpy(blob->data, name.data(), blob->size);
  *appId = blob;
  return 0;
}
void WINAPI freeMemory(void** pointer) {
  // App ids are the only allocations handed out with contents of their own here.
  if (std::find(engine->enumerated.begin(), engine->enumerated.end(), *pointer) == engine->enumerated.end() &&
      *pointer != nullptr) {
    auto* blob = static_cast<FWP_BYTE_BLOB*>(*pointer);
    delete[] blob->data;
    delete blob;
  } else {
    // Only the array goes; the filters it lists still belong to the engine. A null pointer also
    // ends up here, where delete[] does nothing.
    delete[] static_cast<FWPM_FILTER0**>(*pointer);
  }
  *pointer = nullptr;
}
DWORD WINAPI transactionBegin(HANDLE, UINT32) {
  engine->inTransaction = true;
  engine->addsInTransaction = 0;
  return 0;
}
DWORD WINAPI transactionCommit(HANDLE) {
  // Drops the lowest id, the first filter added in the transaction, while the commit still reports
  // success. Only reading the filters back can reveal the loss.
  if (engine->loseOneAtCommit && !engine->pending.empty()) engine->pending.erase(engine->pending.begin());
  engine->committed.insert(engine->pending.begin(), engine->pending.end());
  engine->pending.clear();
  engine->sublayers += engine->pendingSublayers;
  engine->pendingSublayers = 0;
  engine->inTransaction = false;
  return 0;
}
DWORD WINAPI transactionAbort(HANDLE) {
  engine->pending.clear();
  engine->pendingSublayers = 0;
  engine->inTransaction = false;
  return 0;
}
struct Enumeration {
  GUID layer;
  bool done = false;
};
DWORD WINAPI enumCreate(HANDLE, const FWPM_FILTER_ENUM_TEMPLATE0* pattern, HANDLE* handle) {
  *handle = new Enumeration{pattern->layerKey};
  return 0;
}
DWORD WINAPI enumNext(HANDLE, HANDLE handle, UINT32, FWPM_FILTER0*** entries, UINT32* count) {
  auto* enumeration = static_cast<Enumeration*>(handle);
  std::vector<FWPM_FILTER0*> found;
  if (!enumeration->done) {
    for (auto& [id, stored] : engine->committed) {
      // Matches by layer alone and hands out pointers to the stored filters themselves, which are
      // good only while those filters stay committed.
      if (::IsEqualGUID(stored->filter.layerKey, enumeration->layer)) found.push_back(&stored->filter);
    }
  }
  // The requested count is ignored: the first call returns all matches and the next an empty list,
  // which ends a caller that loops until nothing comes.
  enumeration->done = true;
  auto** list = new FWPM_FILTER0*[found.size() + 1];
  std::copy(found.begin(), found.end(), list);
  engine->enumerated.push_back(list);
  *entries = list;
  *count = static_cast<UINT32>(found.size());
  return 0;
}
DWORD WINAPI enumDestroy(HANDLE, HANDLE handle) {
  delete static_cast<Enumeration*>(handle);
  return 0;
}

// Filled by position, so the order has to follow the declaration of WfpFunctions.
const WfpFunctions memoryFunctions{engineOpen,   engineClose,     subLayerAdd,     subLayerDelete,   filterAdd,
                                   filterDelete, appIdFromFileName, freeMemory,    transactionBegin, transactionCommit,
                                   transactionAbort, enumCreate,  enumNext,        enumDestroy,      ERROR_SUCCESS};

class WfpBackendTest : public ::testing::Test {
 protected:
  void SetUp() override { engine = &state_; }
  // A backend made in a test body is destroyed before this runs, so its last calls still find the
  // engine.
  void TearDown() override { engine = nullptr; }

  // One IPv4 and one IPv6 address plus an engine program given by path. The test below picks rules
  // by position, ids[2] and ids[6], so a change in the order filterSet returns them has to be
  // followed there.
  static std::vector<FilterRule> policy() {
    return filterSet({*orbiq::IpAddress::parse("203.0.113.7"), *orbiq::IpAddress::parse("2001:db8::5")}, false,
                     EngineProgram{false, 0, 0, R"(C:\Orbiq\engine.exe)"});
  }

  MemoryEngine state_;
};

TEST_F(WfpBackendTest, TheWholeSetGoesInAtOnceAndReadsBackTheSame) {
  auto backend = wfpBackend(memoryFunctions);
  const auto rules = policy();
  const RuleIds opened = backend->openSet(rules);
  ASSERT_FALSE(opened.failure) << opened.failure->message();
  ASSERT_EQ(opened.ids.size(), rules.size());
  EXPECT_EQ(state_.committed.size(), rules.size());
  EXPECT_EQ(state_.sublayers, 1);
  // The engine's permit: the application id as a byte blob, clearing the action right.
  const FWPM_FILTER0& engineFilter = state_.committed.at(opened.ids[2])->filter;
  EXPECT_STREQ(engineFilter.displayData.name, L"tun-engine");
  EXPECT_EQ(engineFilter.weight.type, FWP_UINT8);
  EXPECT_EQ(engineFilter.weight.uint8, 14);
  // Tests the single bit, because filterAdd mixes a flag of its own into what it stores.
  EXPECT_EQ(engineFilter.flags & 8u, 8u);
  EXPECT_EQ(engineFilter.action.type, static_cast<FWP_ACTION_TYPE>(FWP_ACTION_PERMIT));
  ASSERT_EQ(engineFilter.numFilterConditions, 1u);
  EXPECT_EQ(engineFilter.filterCondition[0].conditionValue.type, FWP_BYTE_BLOB_TYPE);
  // 10.0.0.0/8 in host order.
  const FWPM_FILTER0& lan = state_.committed.at(opened.ids[6])->filter;
  ASSERT_EQ(lan.filterCondition[0].conditionValue.type, FWP_V4_ADDR_MASK);
  EXPECT_EQ(lan.filterCondition[0].conditionValue.v4AddrMask->addr, 0x0A000000u);
  EXPECT_EQ(lan.filterCondition[0].conditionValue.v4AddrMask->mask, 0xFF000000u);

  // Rules for a tunnel interface come later, on top of the open set. Deleting them by their ids
  // must leave the original set untouched.
  const RuleIds tunnel = backend->addRules(interfaceRules(7));
  ASSERT_FALSE(tunnel.failure) << tunnel.failure->message();
  EXPECT_EQ(tunnel.ids.size(), 2u);
  backend->deleteRules(tunnel.ids);
  EXPECT_EQ(state_.committed.size(), rules.size());

  backend->closeSet();
  EXPECT_TRUE(state_.committed.empty());
  EXPECT_EQ(state_.sublayers, 0);
  EXPECT_FALSE(state_.open);
  // The record includes failed deletions, so a second close that tried the old ids again would
  // raise this count.
  const std::size_t deletions = state_.deleted.size();
  backend->closeSet();
  EXPECT_EQ(state_.deleted.size(), deletions) << "a second close does nothing";
}

TEST_F(WfpBackendTest, EachFailingStepIsNamedAndLeavesNothingBehind) {
  struct Case {
    const char* what;
    // A plain function pointer suffices because the lambdas below capture nothing.
    void (*script)(MemoryEngine&);
    const char* detail;
  };
  const Case cases[] = {
      {"the session", [](MemoryEngine& e) { e.openStatus = 0x5; }, "wfp open 0x00000005"},
      {"a filter", [](MemoryEngine& e) {
         // Failing the fourth add leaves three filters pending, so the abort has something to
         // drop.
         e.failFilterNumber = 3;
         e.filterStatus = 0x80320009;
       }, "wfp filter 0x80320009"},
      {"the application id", [](MemoryEngine& e) { e.appIdStatus = 0x2; }, "wfp app id 0x00000002"},
      {"the read-back", [](MemoryEngine& e) { e.loseOneAtCommit = true; }, "wfp read back: missing tun-block v4 weight 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The global pointer leads to state_ itself, so assigning a new value resets the engine and
    // keeps the pointer good.
    state_ = MemoryEngine{};
    c.script(state_);
    auto backend = wfpBackend(memoryFunctions);
    const RuleIds opened = backend->openSet(policy());
    ASSERT_TRUE(opened.failure);
    EXPECT_EQ(opened.failure->toWire().code, error_code::tunFailed);
    EXPECT_EQ(opened.failure->toWire().detail, c.detail);
    EXPECT_TRUE(opened.ids.empty());
    // As the armed set does on a failure.
    backend->closeSet();
    // Matters most for the read-back case, where the transaction had been committed and the
    // remaining filters must be deleted one by one; in the other cases nothing got that far.
    EXPECT_TRUE(state_.committed.empty());
    EXPECT_TRUE(state_.pending.empty()) << "the transaction was aborted";
    EXPECT_EQ(state_.sublayers, 0);
    EXPECT_FALSE(state_.open);
  }
}

}  // namespace
}  // namespace nexgate
