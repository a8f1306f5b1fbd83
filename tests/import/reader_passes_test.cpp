// The passes after the block loop that the driver runs itself: texture binding, node copies
// whose source is missing, name cutting and the ambient-light fold.
#include <gtest/gtest.h>

#include "tests/import/reader_fakes.h"

using namespace u3dfix;
using readertest::FakeLight;
using readertest::FakeMaterial;
using readertest::FakeNode;
using readertest::Harness;

namespace {

void AddNode(Harness& h, zq_NODE* node) { h.scene.m_nodes->Insert(node); }

void ReleaseNodes(Harness& h) {
  for (int i = 0; i < h.scene.m_nodes->Count(); ++i) {
    zq_NODE* n = static_cast<zq_NODE*>(h.scene.m_nodes->At(i));
    if (n->m_object) n->m_object->Release();
    n->Release();
  }
  h.scene.m_nodes->DeleteAll();
}

}  // namespace

TEST(ReaderPasses, NamesAreCutAtTheFirstDoubleHash) {
  for (bool on : {true, false}) {
    Harness h(File(Header{}).Build());
    h.context.options["ParseNonUnique"] = on;
    FakeNode* a = new FakeNode(L"Wheel##2");
    FakeNode* b = new FakeNode(L"Plain");
    FakeNode* c = new FakeNode(L"##lead");
    FakeNode* d = new FakeNode(L"A#B##C##D");
    for (FakeNode* n : {a, b, c, d}) AddNode(h, n);
    EXPECT_EQ(h.Read(), 0);
    if (on) {
      EXPECT_EQ(a->m_name, L"Wheel");
      EXPECT_EQ(b->m_name, L"Plain");
      EXPECT_TRUE(c->m_name.IsEmpty());
      EXPECT_EQ(d->m_name, L"A#B");
    } else {
      EXPECT_EQ(a->m_name, L"Wheel##2");
    }
    ReleaseNodes(h);
  }
}

TEST(ReaderPasses, AmbientLightsFoldIntoTheScene) {
  Harness h(File(Header{}).Build());
  FakeNode* red = new FakeNode(L"red");
  red->m_object = new FakeLight(ZQ_LIGHT_AMBIENT, POINT3D(1, 0, 0), 0.5f);
  FakeNode* green = new FakeNode(L"green");
  green->m_object = new FakeLight(ZQ_LIGHT_AMBIENT, POINT3D(0, 1, 0), 1.0f);
  FakeNode* spot = new FakeNode(L"spot");
  spot->m_object = new FakeLight(ZQ_LIGHT_SPOT, POINT3D(1, 1, 1), 1.0f);
  for (FakeNode* n : {red, green, spot}) AddNode(h, n);
  EXPECT_EQ(h.Read(), 0);
  ASSERT_EQ(h.scene.ambient.size(), 1u);
  EXPECT_EQ(h.scene.ambient[0].x, 0.5f);
  EXPECT_EQ(h.scene.ambient[0].y, 1.0f);
  EXPECT_EQ(h.scene.ambient[0].z, 0.0f);
  EXPECT_EQ(red->parents, std::vector<zq_NODE*>{nullptr}) << "ambient light nodes are detached";
  EXPECT_EQ(green->parents, std::vector<zq_NODE*>{nullptr});
  EXPECT_TRUE(spot->parents.empty());
  ReleaseNodes(h);
}

TEST(ReaderPasses, TexturesGoToFreeChannels) {
  Harness h(File(Header{}).Build());
  TQOVAReader& r = h.Reader();
  FakeMaterial* busy = new FakeMaterial();
  busy->used = {3, 11, 12};
  FakeMaterial* full = new FakeMaterial();
  for (int c = 11; c <= 25; ++c) full->used.insert(c);
  FakeMaterial* fresh = new FakeMaterial();

  sTextureInfo* t = new sTextureInfo("tex");
  t->fileName = new sString("tex.png");
  t->users->Insert(new sTextureUse{busy, 3});    // in use: moves to the lowest free from 11
  t->users->Insert(new sTextureUse{full, -1});   // none free: left out
  t->users->Insert(new sTextureUse{fresh, 4});   // free: kept
  r.m_textures->Insert(t);
  sTextureInfo* missing = new sTextureInfo("lost");
  missing->users->Insert(new sTextureUse{fresh, 5});
  r.m_textures->Insert(missing);

  r.RunPasses();
  using Files = std::vector<std::pair<int, std::wstring>>;
  EXPECT_EQ(busy->files, (Files{{13, L"tex.png"}}));
  EXPECT_TRUE(full->files.empty()) << "no channel is free: the texture is left out, with a message";
  ASSERT_FALSE(h.context.messages.empty());
  EXPECT_NE(h.context.messages[0].text.find(L"no free map channel"), std::wstring::npos);
  EXPECT_EQ(fresh->files, (Files{{4, L"tex.png"}, {5, L"Problem loading texture"}}));
  h.reader.reset();
  for (FakeMaterial* m : {busy, full, fresh}) m->Release();
}

TEST(ReaderPasses, CloneWhoseNodeIsMissingIsReported) {
  Harness h(File(Header{}).Build());
  TQOVAReader& r = h.Reader();
  sClones* c = new sClones("Wheel", 1);
  c->parentNames[0] = new sString("Axle");
  r.m_clones->Insert(c);
  r.RunPasses();
  EXPECT_EQ(h.context.Count(108), 1);
  EXPECT_EQ(h.context.messages.back().text, L"no clone source Wheel");
  ASSERT_GE(h.context.status.size(), 2u);
  EXPECT_EQ(h.context.status.front(), L"text151");
  EXPECT_EQ(h.context.status.back(), L"");
  ASSERT_EQ(h.context.progress.size(), 1u);
  EXPECT_EQ(h.context.progress[0], (std::pair<int64_t, int64_t>{0, 1}));
}

TEST(ReaderPasses, OrphansAreReportedWhenTheReaderEnds) {
  Harness h(File(Header{}).Build());
  TQOVAReader& r = h.Reader();
  FakeNode* node = new FakeNode(L"child");
  sOrphan* orphan = new sOrphan("parent", node);
  orphan->isHostNode = true;
  r.m_orphans->Insert(orphan);
  // A header record that never became a node is reported without looking into it.
  sCommonNode* header = new sCommonNode();
  r.m_orphans->Insert(new sOrphan("gone", header));
  delete header;
  h.reader.reset();
  EXPECT_EQ(h.context.Count(101), 2);
  EXPECT_EQ(h.context.messages[0].text, L"orphan parent child");
  EXPECT_EQ(h.context.messages[1].text, L"orphan gone ");
  node->Release();
}

TEST(ReaderPasses, InitNodeAdoptsEveryOrphanOfItsName) {
  zq_COLLECTION* orphans = zq_COLLECTION::Create(0, 4);
  OrphanPlaces waiting;
  sCommonNode header;
  header.name = new sString("P");
  header.transform.IdentityMatrix();
  FakeNode* a = new FakeNode(L"a");
  FakeNode* b = new FakeNode(L"b");
  FakeNode* other = new FakeNode(L"o");
  for (auto [parent, node] : {std::pair{"P", a}, std::pair{"Q", other}, std::pair{"P", b}}) {
    sOrphan* o = new sOrphan(parent, node);
    o->isHostNode = true;  // as InitNode of each node's own block left it
    AddOrphan(orphans, waiting, o);
  }
  // The header stands in for its node.
  header.orphanPlace = AddOrphan(orphans, waiting, new sOrphan("X", &header));
  FakeNode* p = new FakeNode(L"");
  header.InitNode(p, orphans, waiting);
  EXPECT_EQ(p->m_name, L"P");
  EXPECT_EQ(a->parents, std::vector<zq_NODE*>{p});
  EXPECT_EQ(b->parents, std::vector<zq_NODE*>{p});
  EXPECT_TRUE(other->parents.empty());
  // The adopted ones are taken out; the others keep their places.
  ASSERT_EQ(orphans->Count(), 4);
  EXPECT_EQ(orphans->At(0), nullptr);
  EXPECT_EQ(orphans->At(2), nullptr);
  EXPECT_EQ(static_cast<sOrphan*>(orphans->At(1))->node, other);
  EXPECT_EQ(static_cast<sOrphan*>(orphans->At(3))->node, p) << "the header record was replaced by the node";
  EXPECT_EQ(waiting.count(NameHash(L"P")), 0u);
  EXPECT_EQ(waiting[NameHash(L"Q")], std::vector<int>{1});
  for (int i = 0; i < orphans->Count(); ++i) delete static_cast<sOrphan*>(orphans->At(i));
  orphans->DeleteAll();
  orphans->Release();
  for (FakeNode* n : {a, b, other, p}) n->Release();
}
