// Host stand-ins for motions, animation and skins: nodes whose transform controllers keep
// every key by track, bones, meshes, skins that keep their weights, a scene with named
// animations, and an API that keeps the settings written to it.
#pragma once

#include <cstdarg>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "import/host/api.h"
#include "import/host/scene.h"
#include "import/reader/reader.h"
#include "runtime/format.h"
#include "runtime/memstream.h"
#include "tests/fixture/u3dwriter.h"
#include "tests/import/reader_fakes.h"

namespace motiontest {

using readertest::Fake;
using readertest::Logged;

// A key holds both a point and a quaternion, so one class serves all three lists of a Track. A
// value that was not set keeps its zeros.
struct Key final : zq_KEY {
  explicit Key(float t) : time(t) {}
  float GetTime() override { return time; }
  void SetPoint(const POINT3D* v) override { point = *v; }
  void GetPoint(POINT3D* v) override { *v = point; }
  void SetQuat(const QUAT* v) override { quat = *v; }
  float time;
  POINT3D point{0, 0, 0};
  // All zeros is no rotation, since the identity has w = 1, so a key that never got a quaternion
  // can be told from one set to the identity.
  QUAT quat{0, 0, 0, 0};
};

// Controller hands out a Track's address as zq_TRACK* and casts it back. The keys are held by
// pointer so that those already handed out stay valid when a list grows.
struct Track {
  zq_ANIMATION* animation = nullptr;  // null: the controller's own track
  std::vector<std::unique_ptr<Key>> rotation, position, scale;  // in the order made
  std::string calls;  // "P", "R", "S" per key asked for, in order
};

class Controller final : public zq_TMCONTROLLER {
 public:
  // The own track is made first and selected, so keys asked for before any SelectTrack have a
  // place to go. It stays at index 0 because GetTrack only appends.
  Controller() {
    tracks.push_back(std::make_unique<Track>());
    selected = tracks[0].get();
  }
  void DeleteThis() override { delete this; }
  const char* GetInterfaceName() override { return "zq_tmcontroller"; }
  // Finds the track of the animation or makes it, but does not select it: keys still go to the old
  // track until SelectTrack. Null gives null here, while Of(nullptr) gives the own track.
  zq_TRACK* GetTrack(zq_ANIMATION* a) override {
    if (!a) return nullptr;
    for (auto& t : tracks)
      if (t->animation == a) return reinterpret_cast<zq_TRACK*>(t.get());
    tracks.push_back(std::make_unique<Track>());
    tracks.back()->animation = a;
    return reinterpret_cast<zq_TRACK*>(tracks.back().get());
  }
  // The pointer must come from GetTrack of this controller, as the cast is unchecked and Make
  // writes through the result.
  int SelectTrack(zq_TRACK* t) override {
    selected = reinterpret_cast<Track*>(t);
    return 1;
  }
  int Update(unsigned mask) override {
    updates.push_back(mask);
    return 1;
  }
  int SetStatic(const MATRIX3D* m) override {
    hasStatic = true;
    // Null stores the same matrix the field starts with, so hasStatic is what tells a call from
    // none.
    staticMatrix = m ? *m : MATRIX3D(true);
    return 1;
  }
  zq_KEY* RotationKey(float t, int) override { return Make(selected->rotation, t, 'R'); }
  zq_KEY* PositionKey(float t, int) override { return Make(selected->position, t, 'P'); }
  zq_KEY* ScaleKey(float t, int) override { return Make(selected->scale, t, 'S'); }

  // The track of an animation (null: the own one), or null.
  Track* Of(zq_ANIMATION* a) {
    // Makes nothing, unlike GetTrack, so a test can ask whether an animation has a track without
    // adding one.
    for (auto& t : tracks)
      if (t->animation == a) return t.get();
    return nullptr;
  }

  std::vector<std::unique_ptr<Track>> tracks;
  Track* selected = nullptr;
  std::vector<unsigned> updates;
  bool hasStatic = false;
  MATRIX3D staticMatrix{true};

 protected:
  ~Controller() override = default;

 private:
  // Logs the call first, then looks for a key of exactly that time and makes one only if none is
  // there. Position keys asked for at 0, 1 and 1 leave "PPP" in calls but two keys. The track
  // keeps ownership of the key returned.
  zq_KEY* Make(std::vector<std::unique_ptr<Key>>& keys, float t, char call) {
    selected->calls += call;
    for (auto& k : keys)
      if (k->time == t) return k.get();
    keys.push_back(std::make_unique<Key>(t));
    return keys.back().get();
  }
};

class Bone final : public Fake<zq_BONE, ZQ_T_BONE> {
 public:
  explicit Bone(uint32_t index) { m_index = index; }
  zq_OBJECT* Copy(int) override { return nullptr; }
  int AttachBone(zq_OBJECT*) override { return 0; }

 protected:
  ~Bone() override = default;
};

using Mesh = readertest::StubMesh;

struct Weight {
  unsigned vertex;
  zq_NODE* bone;
  float weight;
};

// Takes the place of a node's object and holds that object as its input, see Node::AddObject.
// Weights are kept as they come: the same vertex and bone given twice make two records, not a sum.
class Skin final : public Fake<zq_SKIN, ZQ_T_SKIN> {
 public:
  const char* GetInterfaceName() override { return "zq_skin"; }
  bool IsTypeOf(const char* n) override { return (n && std::strcmp(n, "zq_skin") == 0) || zq_SKIN::IsTypeOf(n); }
  zq_OBJECT* Copy(int) override { return nullptr; }
  int AttachBone(zq_OBJECT*) override { return 0; }
  int AddWeight(unsigned vertex, zq_NODE* bone, float weight) override {
    weights.push_back({vertex, bone, weight});
    return 1;
  }
  // Answers the running count, 1 on the first call and 2 on the second, so a repeated call shows
  // in the field.
  int Finish() override { return ++finished; }
  int SetBindMatrix(const MATRIX3D* m) override {
    bind = m ? *m : MATRIX3D(true);
    // Counts calls with null too, which set the bind matrix to MATRIX3D(true).
    ++binds;
    return 1;
  }

  std::vector<Weight> weights;
  int finished = 0;
  int binds = 0;
  MATRIX3D bind{false};

 protected:
  ~Skin() override {
    if (m_input) m_input->Release();
  }
};

// Owns one reference each to its controller and object, and owns its matrices and resource record
// outright. The parent is a plain pointer that is not counted.
class Node final : public readertest::StubNode<Fake<zq_NODE, ZQ_T_NODE>> {
 public:
  explicit Node(const wchar_t* name) { m_name = name; }
  zq_TMCONTROLLER* AddController(int kind) override {
    if (kind != 99 || refuseController) return nullptr;
    // One controller per node: a repeated call gives the same pointer and adds no reference, so
    // the caller has none to release.
    if (!controller) controller = new Controller();
    return controller;
  }
  int SetTransform(const MATRIX3D* m, int) override {
    // The old matrix goes before the new one is copied, so m must not point to it. Null leaves the
    // node without a matrix.
    delete m_matrix;
    m_matrix = m ? new MATRIX3D(*m) : nullptr;
    return 1;
  }
  int SetBindMatrix(const MATRIX3D* m) override {
    delete m_bindMatrix;
    m_bindMatrix = m ? new MATRIX3D(*m) : nullptr;
    return 1;
  }
  bool SetParent(zq_NODE* p) override {
    m_parent = p;
    return true;
  }
  // Takes the node's own reference.
  bool SetObject(zq_OBJECT* o) override {
    // Taking the new reference before dropping the old one keeps an object alive when it is set
    // again: its count goes 1, 2, 1 and never reaches zero.
    if (o) o->AddRef();
    if (m_object) m_object->Release();
    m_object = o;
    return true;
  }
  zq_OBJECT* AddObject(const char* cls) override {
    // Counted before the class name is checked, so refused requests count as well.
    ++objectsAdded;
    if (std::strcmp(cls, "zq_skin") != 0) return nullptr;
    auto* skin = new Skin();
    // A second call wraps the first skin in another, and releasing the outer one then releases the
    // chain inward.
    skin->m_input = m_object;  // the node's reference moves to the skin
    m_object = skin;
    return skin;
  }

  Controller* controller = nullptr;  // one reference
  bool refuseController = false;
  int objectsAdded = 0;

 protected:
  ~Node() override {
    if (controller) controller->Release();
    if (m_object) m_object->Release();
    delete m_matrix;
    delete m_bindMatrix;
    // The cast fixes what m_resource may hold: null or an sString made with new, as Scene::Add
    // does.
    delete static_cast<sString*>(m_resource);
  }
};

class Api final : public readertest::FakeApi {
 public:
  Api()
      : FakeApi({{114, L"not made %s %d"},
                 {122, L"bone weights %s %d"},
                 {123, L"overrun %s %u %u %08X"},
                 {124, L"sub-block"},
                 {125, L"block"},
                 {126, L"string overrun %s %u %u %08X"}}) {}
  zq_COLLECTION* CreateCollection() override {
    ++collections;
    return FakeApi::CreateCollection();
  }
  int WriteSetting(int section, const wchar_t* key, int value) override {
    // A null key is stored as an empty string, since a std::wstring cannot be built from null.
    // Repeated writes are all kept, in order.
    settings.push_back({section, key ? key : L"", value});
    return 1;
  }

  struct Setting {
    int section;
    std::wstring key;
    int value;
  };
  std::vector<Setting> settings;
  int collections = 0;
};

// One name per animation, made on first ask.
struct Animation {
  std::wstring name;
};

class Scene final : public readertest::StubScene {
 public:
  ~Scene() override {
    // Drops the reference that Add left with the list. This runs before the base class is
    // destroyed, so m_nodes can still be read.
    for (int i = 0; i < m_nodes->Count(); ++i) static_cast<zq_NODE*>(m_nodes->At(i))->Release();
  }
  int SelectAnimation(zq_ANIMATION* a) override {
    selected.push_back(a);
    return 1;
  }
  // Makes the animation if the name is new, where FindAnimation only looks. Asking twice for "Run"
  // gives one entry and the same pointer.
  zq_ANIMATION* GetAnimation(const wchar_t* name) override {
    if (!name) return nullptr;
    if (zq_ANIMATION* a = FindAnimation(name)) return a;
    animations.push_back(std::make_unique<Animation>(Animation{name}));
    return reinterpret_cast<zq_ANIMATION*>(animations.back().get());
  }
  zq_ANIMATION* FindAnimation(const wchar_t* name) override {
    for (auto& a : animations)
      if (name && a->name == name) return reinterpret_cast<zq_ANIMATION*>(a.get());
    return nullptr;
  }

  // A node of the scene (under the root unless a parent is given), with an optional object
  // (the node takes the reference) and resource-name record of a mesh.
  Node* Add(const wchar_t* name, zq_NODE* parent = nullptr, zq_OBJECT* object = nullptr,
            const char* meshResource = nullptr) {
    auto* n = new Node(name);
    n->m_parent = parent ? parent : this;
    // No AddRef here, unlike SetObject: the caller's reference moves to the node and must not be
    // released by the caller.
    n->m_object = object;
    if (meshResource) {
      auto* r = new sString(meshResource);
      r->SetParam(ZQ_T_MESH);
      n->m_resource = r;
    }
    // The list now stands for the node's first reference, which ~Scene releases, so the pointer
    // returned is only borrowed.
    m_nodes->Insert(n);
    return n;
  }
  zq_ANIMATION* Named(const wchar_t* name) { return FindAnimation(name); }

  std::vector<std::unique_ptr<Animation>> animations;
  std::vector<zq_ANIMATION*> selected;
};

// Limits set for one test and put back after it, so that a small fixture reaches a refusal.
struct ScopedLimits {
  // Needed because declaring the copy constructor removes the implicit default one. The saving
  // itself is done by the initializer of `saved`, so the object must exist before a limit is
  // changed.
  ScopedLimits() = default;
  ScopedLimits(const ScopedLimits&) = delete;
  ScopedLimits& operator=(const ScopedLimits&) = delete;
  // Being a destructor, it also runs when a failed ASSERT leaves the test early.
  ~ScopedLimits() { ImportLimits() = saved; }
  // A budget of `bytes` whatever the file's size.
  static void Budget(uint64_t bytes) {
    ImportLimits().memoryFixed = bytes;
    ImportLimits().memoryPerFileByte = 0;
  }
  const sImportLimits saved = ImportLimits();
};

// One import's surroundings over a fixture file.
struct Harness : readertest::HarnessOf<Api, Scene> {
  explicit Harness(const u3dfix::Bytes& file = {}) : HarnessOf(file) {}
  // The blocks after the file header, each dispatched as the block loop does (the header
  // only sets the no-compression flag); answers the first failing status.
  int ReadBlocks() {
    TQOVAReader& r = Reader();
    options.Set(100, 256);
    r.m_fileSize = bytes.size();
    // The limits are read at this point, so a test must set its budget before calling ReadBlocks.
    r.m_budget = cImportBudget(ImportLimits().MemoryFor(r.m_fileSize));
    while (r.m_position < r.m_fileSize) {
      int status = r.ReadChunkHeader(&report);
      if (status) return status;
      if (r.m_blockType == u3dfix::kFileHeader) {
        status = r.ReadChunkData(&report);
        if (status) return status;
        // The value is dropped; the read only moves on to the field that follows.
        r.GetI32();
        // Tests one bit: 4 or 6 sets the flag, 0 or 2 leaves it alone. It is not cleared here, so
        // it holds for the blocks after the header.
        if (r.GetU32(true) & 4) r.m_noCompression = 1;
      } else {
        status = r.ProcessChunk(&report);
      }
      if (status) return status;
      // Reached only after a block that succeeded; a failing status returns first and leaves that
      // chunk with the reader.
      r.DeleteChunk();
    }
    return 0;
  }
  template <typename T>
  std::vector<T*> Records(zq_COLLECTION* c) {
    std::vector<T*> out;
    // A null collection gives an empty list. The cast is unchecked, so T must be the type stored,
    // and the pointers still belong to the collection.
    for (int i = 0; c && i < c->Count(); ++i) out.push_back(static_cast<T*>(c->At(i)));
    return out;
  }
  std::vector<sMotionResource*> Motions() { return Records<sMotionResource>(Reader().m_motionResources); }
  std::vector<sMotionAssignment*> Assignments() { return Records<sMotionAssignment>(Reader().m_motionAssignments); }
};

}  // namespace motiontest
