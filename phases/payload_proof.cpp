// The running program's payload judged whole (see payload_proof.h).
#include "phases/payload_proof.h"

#include <cstring>

#include "console/log.h"
#include "console/messages.h"
#include "phases/resource_export.h"
#include "product/managed_files.h"

namespace {

// The resources of a module as the host's resource calls give them.
class ModulePayload : public PayloadSource {
 public:
  explicit ModulePayload(HMODULE module) : module_(module) {}

  bool Ids(std::vector<uint32_t>* ids, std::string* why) const override {
    std::vector<ULONG> listed(64);
    ULONG count = 0;
    APIRET rc = OsQueryResourceIds(module_, PAYLOAD_RESOURCE_TYPE, listed.data(),
                                   ULONG(listed.size()), &count);
    if (rc == ERROR_BUFFER_OVERFLOW) {
      listed.resize(count);
      rc = OsQueryResourceIds(module_, PAYLOAD_RESOURCE_TYPE, listed.data(),
                              ULONG(listed.size()), &count);
    }
    if (rc != NO_ERROR || count > listed.size()) {
      *why = PAYLOAD_BINDING_DAMAGED;
      return false;
    }
    ids->assign(listed.begin(), listed.begin() + count);
    return true;
  }

  bool Load(uint32_t id, std::vector<unsigned char>* bytes) const override {
    const LoadedResource resource(module_, id);
    if (resource.data() == nullptr) return false;
    const unsigned char* data = static_cast<const unsigned char*>(resource.data());
    bytes->assign(data, data + resource.size());
    return true;
  }

 private:
  HMODULE module_;
};

}  // namespace

PayloadVerdict JudgeOwnPayload(HMODULE module) {
  return JudgePayload(ModulePayload(module));
}

int ProvePayload(RunState& run) {
  const PayloadVerdict verdict = JudgeOwnPayload(run.payload);
  if (verdict.sound()) return 1;
  for (const PayloadRefusal& refusal : verdict.refusals)
    LogPrintf(MSG_MENDRO_DAMAGED, refusal.text.c_str());
  LogPrintf(MSG_MENDRO_DAMAGED_ADVICE);
  return 0;
}
