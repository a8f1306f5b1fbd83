// The bounds that keep a hostile file from taking more than its share of the machine, in one
// place, each with the reason for its value. Header-only, so that every library (the bit
// stream, the decoders, the reader) can see it without linking to another.
//
// The main rule is one of memory: whatever a file declares, one import may take at most a
// fixed allowance plus an allowance per byte of the file for what it decodes. The bits of a
// block are no bound on what it decodes: an adaptive context that has learnt a value codes it
// in a tiny fraction of a bit, so a few bytes may rightly carry millions of values. Every count
// read from a file that sizes memory or drives a loop is charged to the import's budget before
// it is trusted; a count that does not fit is refused with a message, never cut in silence.
// The time of an import then follows from what it decodes.
#pragma once

#include <cstdint>

struct sImportLimits {
  // --- memory ---
  // A file of N bytes may cost the process no more than 256 MiB + 256 N in all. The budget
  // charged for decoded data is that rule less room for the process itself (libraries, the
  // host's bookkeeping, the file and its block buffers held in memory).
  uint64_t memoryFixed = 192ull << 20;
  uint64_t memoryPerFileByte = 224;

  // --- bit streams, motions, bone weights ---
  // The bit stream bounds no count: a block's readers charge what they decode to the budget,
  // records at their size and, for what the host is handed, these figures of the host's own
  // keeping (an estimate on the high side of a host's small objects and growing lists).
  //
  // Each key frame given to a node becomes three host keys (position, rotation, scale), each
  // an object with its time and value and its place in its track's list.
  uint64_t hostBytesPerMotionKeyFrame = 3 * 80;
  // Each weight given to a skin: its vertex, bone and weight in a growing list.
  uint64_t hostBytesPerSkinWeight = 48;
  // The weights one bone weight modifier may hold in all, the format's own bound: more fail
  // the modifier, whose record then keeps none.
  uint64_t modifierWeights = 0x3FFFFFFF;
  // Values read and dropped (the normals, specular colours and texture coordinates of point
  // and line sets, the points of a point set) make nothing, yet take time to decode: each is
  // charged as the 4 bytes it would take kept, so that no count from the file drives work
  // that the budget does not see.
  uint64_t droppedValueBytes = 4;
  // Tries of a motion assignment on a node: every node meets every entry of the animation
  // modifiers of its name, and a try that finds no motion for the node makes nothing, so
  // memory cannot bound them (their number is a product of two counts). A real file makes a
  // few per animated node; past this, binding stops with a message.
  uint64_t motionBindingTries = 1u << 22;
  // Steps up from a bone to the first node above its skeleton: a sound tree is never deeper
  // than the scene is large; the bound keeps a broken host tree from holding the walk.
  uint64_t boneWalkSteps = 1u << 24;

  // --- meshes ---
  // A CLOD mesh is charged to the memory budget for every array entry it keeps (positions
  // with their vertex updates and the faces around them, faces with their index faces,
  // normals, colours, texture coordinates, face updates) as its arrays grow. Its decoding
  // work has a budget of its own, in units of about one coded read: every value read (kept,
  // or past a declared count and dropped) and every face visited around a position an update
  // touches. Without it a colour would cost five reads for four bytes of memory, and a
  // hostile file could make one position the corner of every face and touch it on every
  // update. Like memory, the work is a fixed allowance and an allowance per byte of the file.
  // A real progressive mesh takes a few hundred units per update, which its file codes in
  // some 10 to 30 bytes; a hostile stream makes a unit cost up to some 0.1 microsecond (a
  // read in an adaptive context that has learnt many large values), so that the fixed
  // allowance stays below 0.1 s and each byte of a file adds a few microseconds at the most.
  uint64_t meshWorkFixed = 1ull << 20;
  uint64_t meshWorkPerFileByte = 64;
  // The bytes of a file are no bound on what it rightly decodes (a regular mesh in learnt
  // contexts codes an update in a byte or two), so every item an update keeps (its position,
  // new faces, normals, colours and texture coordinates) also adds this much work: a real
  // update keeps some 5 to 15 items for its few hundred units. The work of a mesh then follows
  // what it holds, whatever its file's size, and an update that keeps little (a position split
  // again and again) cannot live on it.
  uint64_t meshWorkPerKeptItem = 64;
  // The largest single array the mesh components make: a count from a file whose array would
  // be larger is refused as out of memory rather than multiplied past the size type.
  uint64_t meshLargestArrayBytes = 1ull << 30;
  // The largest count of one array the conversion hands to the host: no real mesh comes near
  // it, and a count times the size of its entries stays far from wrapping.
  uint32_t meshConvertCountLimit = 0x0FFFFFFF;
  // The largest count or shading id a compressed mesh block may give: no real mesh comes near
  // it, and what a count costs is charged to the memory budget besides.
  uint32_t meshChunkCountLimit = 0x0FFFFFFF;
  // The most bones of a skeleton. Above it a declaration's word is no bone count (some writers
  // put other fields before it): the declaration ends there, with no skeleton to lose; a
  // compressed mesh block that gives more is refused.
  uint32_t meshBoneCountLimit = 0xFFFFF;
  // A base block with less data than this is decoded in order, never ahead on a worker: the
  // reader decodes it sooner than it could hand it to a worker and hear that it is done (a few
  // tens of microseconds, about what 4 KB of base mesh take to decode).
  uint64_t meshAheadBytes = 4096;

  // --- modifier chains, nodes and copies ---
  // The modifiers one chain may declare, the format's own bound: a larger count fails the
  // chain before any sub-block is read.
  uint32_t chainModifiers = 0xFFFFF;
  // A copy of a node with several parents is charged to the import's budget before it is
  // made, at what it makes: the host's node (the object, its transform, its place in the
  // scene's node collection), its place in the reader's name index, and what the host makes
  // of every node it holds to show it. Measured on the stand-in host: a plain node takes
  // about 250 bytes, and its JSON form 1.7 KB more; a name 4 bytes a character in the host
  // and 1 to 3 in each text form of it. The characters charged are those of the copy's name
  // and of its parent's, which every report of the node gives with it.
  uint64_t nodeCopyBytes = 2048;
  uint64_t nodeCopyNameCharBytes = 12;
  // Every step of the walk over a subtree to be copied is charged this much whether the walk
  // ends in copies or is refused, and is never given back: the walk's own records (an item,
  // its place on the path, its copy, each up to twice over while its array grows). Walks that
  // end refused therefore use up the budget too, and the copying of a hostile file ends.
  uint64_t copyWalkStepBytes = 64;

  // --- metadata documents: XML and stored variants ---
  // The XML parser descends one level of recursion for each open element, and every walk over
  // stored variant containers one for each container: documents deeper than these are cut
  // there (the XML parse fails, the variant at that depth holds no container) before the
  // stack runs out.
  int xmlDepth = 256;
  int varNesting = 64;

  // --- host-facing ---
  // Each level of subdivision makes four faces of one: the host is asked for at most this many
  // levels (65,536 faces for each face of the mesh); a deeper request is cut to it, and said.
  uint32_t subdivisionDepth = 8;

  // The most steps of a walk up a host node's parents. A sound tree is never deeper than the
  // scene is large; the bound keeps a broken host tree (parents in a circle) from holding it.
  uint64_t parentWalkSteps = 1u << 24;

  // The budget of an import of a file of fileSize bytes (saturating).
  uint64_t MemoryFor(uint64_t fileSize) const { return Allowance(memoryFixed, memoryPerFileByte, fileSize); }
  // The decoding work the CLOD meshes of such an import may take, in units (saturating).
  uint64_t MeshWorkFor(uint64_t fileSize) const { return Allowance(meshWorkFixed, meshWorkPerFileByte, fileSize); }

  static uint64_t Allowance(uint64_t fixed, uint64_t perByte, uint64_t fileSize) {
    if (perByte != 0 && fileSize > (UINT64_MAX - fixed) / perByte) return UINT64_MAX;
    return fixed + fileSize * perByte;
  }
};

// The limits in force. Tests may set smaller ones to reach a refusal with a small fixture; the
// plug-in never changes them.
inline sImportLimits& ImportLimits() {
  static sImportLimits limits;
  return limits;
}

// What one import may still take for what it decodes. Charges are checked before the memory
// or the loop they pay for; a refused charge takes nothing.
class cImportBudget {
 public:
  cImportBudget() = default;
  explicit cImportBudget(uint64_t bytes) : m_left(bytes), m_total(bytes) {}

  // Takes count * itemBytes, or answers false when that does not fit (the product cannot wrap).
  bool Charge(uint64_t count, uint64_t itemBytes) {
    if (itemBytes != 0 && count > m_left / itemBytes) return false;
    m_left -= count * itemBytes;
    return true;
  }
  bool Charge(uint64_t bytes) { return Charge(bytes, 1); }
  // Adds to what the budget may pay (saturating), for an allowance that grows with what the
  // import keeps.
  void Grant(uint64_t bytes) {
    if (bytes > UINT64_MAX - m_total) bytes = UINT64_MAX - m_total;
    m_total += bytes;
    m_left += bytes;
  }
  // Gives back what a charge took for memory that was not kept after all.
  void Refund(uint64_t bytes) { m_left = bytes > m_total - m_left ? m_total : m_left + bytes; }
  // The most items of itemBytes each that still fit.
  uint64_t Fits(uint64_t itemBytes) const { return itemBytes ? m_left / itemBytes : UINT64_MAX; }
  uint64_t Left() const { return m_left; }
  uint64_t Total() const { return m_total; }

 private:
  uint64_t m_left = 0;
  uint64_t m_total = 0;
};
