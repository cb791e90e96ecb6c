// The one judgement of a payload: whether the resources of type 256 that a
// binding (or a description about to be bound) carries make the update
// that the product table promises. The running mendro, the build's
// payload check and rcbind (binding, --list, --against) all ask this one
// function, so none of them passes a payload that another refuses.
//
// A payload is sound when:
//   - which resources it holds can be told (the binding is not damaged);
//   - every resource that the table promises for the payload's level
//     (product/payload_rows.h: each script, and each product file's patch
//     from every earlier level whose revision differs from the new one,
//     one patch for levels that share a revision) is bound exactly once,
//     and no other id is bound: a row without a patch has none, a level
//     served by a lower level's patch or already at the new revision has
//     none of its own, and no id is bound twice or belongs to no row;
//   - every resource loads (its bytes match their checksum);
//   - every patch is a whole TVX 1.50 file without a password that fits
//     its row (PatchFitsRow, product/patch_row.h), and its blocks make the
//     NEW its header claims, as the engine walks them without OLD
//     (TvxWalkBlocks): a patch cut short, or claiming a NEW its blocks
//     cannot make, is refused here and not half way through a run.
// Each refusal is one sentence that names the resource's id and file.
#ifndef MENDRO_PRODUCT_PAYLOAD_VERDICT_H_
#define MENDRO_PRODUCT_PAYLOAD_VERDICT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "product/payload_rows.h"

// Where a payload's resources come from: the running program's own module,
// an executable that rcbind reads, or a description's files.
class PayloadSource {
 public:
  virtual ~PayloadSource() = default;
  // The ids of the resources of type 256, in the binding's order, an id
  // bound twice listed twice. False, with why in *why, when which
  // resources are bound cannot be told.
  virtual bool Ids(std::vector<uint32_t>* ids, std::string* why) const = 0;
  // The bytes of the resource of type 256 and id (the first, should there
  // be two). False when it cannot be loaded.
  virtual bool Load(uint32_t id, std::vector<unsigned char>* bytes) const = 0;
};

// One thing the verdict refuses.
struct PayloadRefusal {
  // The resource it is about; none for a binding that cannot be read.
  bool aboutId = false;
  uint32_t id = 0;
  // One sentence, without a final full stop or line end, naming the
  // resource and what is wrong: "resource 1002 (LUMNCORE.DLL) is missing:
  // ...".
  std::string text;
};

struct PayloadVerdict {
  std::vector<PayloadRefusal> refusals;
  bool sound() const { return refusals.empty(); }
};

// The sentence of a source whose binding cannot be read: which resources
// it holds cannot be told.
constexpr const char PAYLOAD_BINDING_DAMAGED[] =
    "its resource binding is damaged, so which patches it carries cannot be told";

// Judge the payload that source yields against the promise of a table
// (by default the one this program was built with).
PayloadVerdict JudgePayload(const PayloadSource& source,
                            const PayloadPromise& promise = TablePromise());

// "" when the size bytes at data are a patch fit to be bound under the row
// of fileName (the checks on each patch above); else what is wrong, as a
// sentence's predicate: "is password-protected: ...".
std::string PatchProblem(const unsigned char* data, size_t size,
                         const char* fileName);

#endif  // MENDRO_PRODUCT_PAYLOAD_VERDICT_H_
