// The payloads the tools judge (see payload_sources.h).
#include "tools/payload_sources.h"

#include "product/managed_files.h"
#include "product/payload_rows.h"

bool ResourcesPayload::Ids(std::vector<uint32_t>* ids, std::string*) const {
  ids->clear();
  // An id that occurs twice is listed twice, in the order of the resources.
  for (const ResourceData& r : resources_)
    if (r.type == PAYLOAD_RESOURCE_TYPE) ids->push_back(r.id);
  return true;
}

bool ResourcesPayload::Load(uint32_t id, std::vector<unsigned char>* bytes) const {
  // The first match wins. When there is none, *bytes keeps what it held.
  for (const ResourceData& r : resources_) {
    if (r.type != PAYLOAD_RESOURCE_TYPE || r.id != id) continue;
    *bytes = r.data;
    return true;
  }
  return false;
}

bool BindingPayload::Ids(std::vector<uint32_t>* ids, std::string* why) const {
  ids->clear();
  // An unbound executable is no error: it succeeds with an empty list. Entries are looked at only
  // in the bound state.
  switch (state_) {
    case BindingState::kNoAnchor:
    case BindingState::kDamaged:
    case BindingState::kSeveralAnchors:
      *why = PAYLOAD_BINDING_DAMAGED;
      return false;
    case BindingState::kUnbound:
      return true;
    case BindingState::kBound:
      break;
  }
  for (const BoundResource& r : entries_)
    if (r.type == PAYLOAD_RESOURCE_TYPE) ids->push_back(r.id);
  return true;
}

bool BindingPayload::Load(uint32_t id, std::vector<unsigned char>* bytes) const {
  for (const BoundResource& r : entries_) {
    if (r.type != PAYLOAD_RESOURCE_TYPE || r.id != id) continue;
    // The first entry of the id, as the program's lookup takes it.
    if (!r.sound) return false;
    // The range is not checked here but rests on the entry's sound flag, so that test has to come
    // first.
    bytes->assign(exe_.begin() + r.offset, exe_.begin() + r.offset + r.size);
    return true;
  }
  return false;
}

bool IsPayload(const std::vector<uint32_t>& types, const std::vector<uint32_t>& ids) {
  // The vectors are read in pairs up to the end of the shorter one, and the first pair with a row
  // decides.
  for (size_t i = 0; i < ids.size() && i < types.size(); ++i)
    if (FindPayloadRow(types[i], ids[i]) != nullptr) return true;
  return false;
}
