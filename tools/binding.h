// The resource binding of an executable held in memory: finding it, reading
// its directory, cutting it off and writing a new one. The layout is in
// os/resource_format.h; the reader is the one the running program uses.
#ifndef MENDRO_TOOLS_BINDING_H_
#define MENDRO_TOOLS_BINDING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

// One resource to bind.
struct ResourceData {
  uint32_t type;
  uint32_t id;
  Bytes data;
};

// One entry of a binding as found in an executable.
struct BoundResource {
  uint32_t type;
  uint32_t id;
  uint64_t size;
  // The data lie inside the file and match their checksum.
  bool sound;
  // Where the data start in the executable (meaningful when sound).
  size_t offset;
};

enum class BindingState {
  kNoAnchor,  // not linked with the resource calls: no anchor in the
              // executable as linked, and nothing after it
  kUnbound,   // an anchor, no binding
  kBound,     // header and directory sound; entries listed
  kDamaged,   // the anchor (its magic among it), header or directory is
              // damaged or cut off: bytes follow the executable as linked
              // and no sound anchor names them
  kSeveralAnchors,  // more than one anchor magic in the executable as
                    // linked: which the program reads cannot be told, and
                    // the program takes its binding for damaged
};

// How a listing and a refused binding name kSeveralAnchors.
constexpr const char kSeveralAnchorsText[] = "holds more than one resource anchor";

// Read the binding of exe as the bound program reads it
// (os/binding_reader.h), finding the anchor by the rule the program keeps
// (RcFindAnchor): the one magic in the executable as linked. With kBound,
// *entries holds the directory in its order; otherwise it is empty.
BindingState ReadBinding(const Bytes& exe, std::vector<BoundResource>* entries);

// Cut a binding that exe carries off it and blank its anchor, so that exe is
// as linked. False with the reason in *error when exe has no anchor, more
// than one, or a damaged anchor (where the binding began is then unknown).
// On success *anchor is the anchor's offset.
bool StripBinding(Bytes* exe, size_t* anchor, std::string* error);

// Append a binding of resources to exe (as StripBinding left it) and record
// it in the anchor at offset anchor.
void AppendBinding(const std::vector<ResourceData>& resources, size_t anchor,
                   Bytes* exe);

#endif  // MENDRO_TOOLS_BINDING_H_
