// The payloads that the tools judge (product/payload_verdict.h): the one a
// description is about to bind, and the one an executable carries.
#ifndef MENDRO_TOOLS_PAYLOAD_SOURCES_H_
#define MENDRO_TOOLS_PAYLOAD_SOURCES_H_

#include <cstdint>
#include <vector>

#include "product/payload_verdict.h"
#include "tools/binding.h"

// The resources of a description, with the bytes read from its files
// (types and bytes in the description's order).
class ResourcesPayload : public PayloadSource {
 public:
  explicit ResourcesPayload(const std::vector<ResourceData>& resources)
      : resources_(resources) {}
  bool Ids(std::vector<uint32_t>* ids, std::string* why) const override;
  bool Load(uint32_t id, std::vector<unsigned char>* bytes) const override;

 private:
  const std::vector<ResourceData>& resources_;
};

// The binding of an executable in memory, as ReadBinding found it.
class BindingPayload : public PayloadSource {
 public:
  BindingPayload(const Bytes& exe, BindingState state,
                 const std::vector<BoundResource>& entries)
      : exe_(exe), state_(state), entries_(entries) {}
  bool Ids(std::vector<uint32_t>* ids, std::string* why) const override;
  bool Load(uint32_t id, std::vector<unsigned char>* bytes) const override;

 private:
  const Bytes& exe_;
  BindingState state_;
  const std::vector<BoundResource>& entries_;
};

// True when ids (of any types, as types[i] goes with ids[i]) make a
// payload of mendro's: one resource of type 256 at least is bound under an
// id of the product table. rcbind binds and lists resources of other
// programs too; a payload is judged whole, whatever else it holds.
bool IsPayload(const std::vector<uint32_t>& types, const std::vector<uint32_t>& ids);

#endif  // MENDRO_TOOLS_PAYLOAD_SOURCES_H_
