// Block framing, the field readers and the file header, through the plug-in: what the host
// sees of a file's blocks (the answer, the scene's error state, the messages, the progress)
// and of the fields they carry (the values that reach the scene).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "host/json.h"
#include "runtime/memstream.h"
#include "tests/fixture/nodewriter.h"
#include "tests/fixture/pointlinewriter.h"
#include "tests/harness/inprocess.h"
#include "tests/import/host_doubles.h"
#include "tests/import/import_checks.h"
#include "tests/import/mesh_files.h"

using namespace u3dfix;
using importcheck::Count;
using importcheck::StopMessage;
using importcheck::Texts;
using scenovar::ImportResult;

namespace {

Bytes LoneHeader(int32_t version = 256) {
  Header h;
  h.version = version;
  return File(h).Build();
}

// Why an import stopped, by the kind of failure.
constexpr wchar_t kNotU3D[] = L"the file is not a U3D file: it does not begin with a file header block";
constexpr wchar_t kBlockSize[] = L"a block's sizes do not fit in the file, or its data could not be read";
constexpr wchar_t kTruncatedHeader[] = L"the file ends inside a block header";
constexpr wchar_t kRange[] = L"a count or size in a block is out of range";
constexpr wchar_t kBadFileHeader[] = L"the file header block is unreadable or its version is out of range";
constexpr const wchar_t* kNamedBlock = importcheck::kNamedBlockFailed;
constexpr auto Stopped = importcheck::StopText;

// A light node at the root showing the light resource of that name: the light's fields reach
// the scene.
Block LightNodeFor(const std::string& resource) { return ChainBlock("c", {LightNode("LN", {{""}}, resource)}); }

nlohmann::json OnlyLight(const ImportResult& r) {
  const nlohmann::json doc = r.Json();
  const nlohmann::json& lights = doc["scene"]["lights"];
  EXPECT_EQ(lights.size(), 1u) << doc.dump();
  return lights.size() == 1 ? lights[0] : nlohmann::json();
}

}  // namespace

TEST(ReaderFraming, LoneHeaderReadsToTheEnd) {
  const ImportResult r = u3dtest::Import(LoneHeader(300));
  EXPECT_EQ(r.answer, 1);
  EXPECT_FALSE(r.scene->HasErrorState());
  EXPECT_TRUE(r.log->messages.empty());
  EXPECT_TRUE(r.log->progress.empty());
  // The passes after the block loop ran: the ambient light of no lights.
  ASSERT_TRUE(r.scene->HasAmbient());
  EXPECT_EQ(r.scene->Ambient().x, 0.0f);
  EXPECT_EQ(r.readOptions, (std::map<int, unsigned>{{100, 300}, {101, 0}, {102, 0}, {109, 0}}));
}

TEST(ReaderFraming, BadFilesFailWithTheirKind) {
  const Bytes header = LoneHeader();
  Bytes eleven = header;
  for (uint8_t b : {0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0, 0, 0, 0}) eleven.push_back(b);
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1};
  Bytes pdf = {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', '%', 0xE2, 0xE3, 0xCF, 0xD3, '\n'};
  auto words = [](std::initializer_list<uint32_t> w) {
    Fields f;
    for (uint32_t v : w) f.U32(v);
    return f.data;
  };
  const Bytes notHeaderFits = words({0xFFFFFF14, 4, 0, 0});
  const Bytes headerTooBig = words({kFileHeader, 1000, 0, 0});
  const Bytes headerHuge = words({kFileHeader, 0xFFFFFFFF, 0xFFFFFFFF});
  const Bytes truncatedHeaderData = words({kFileHeader, 0, 0});

  File lying(Header{});
  lying.Add(Block{0xFFFFFF99, Fields().U32(1), {}, 100, -1});
  File lyingMeta(Header{});
  lyingMeta.Add(Block{0xFFFFFF99, Fields().U8(1), Fields().U32(0), -1, 0xFFFFFFF0});
  // Data and metadata fit by their sum, but not with the padding between them.
  Bytes innerPad = header;
  Fields inner;
  inner.U32(0xFFFFFF99).U32(1).U32(4).U8(1).U32(0);
  innerPad.insert(innerPad.end(), inner.data.begin(), inner.data.end());

  const std::wstring blockHeader = L"a block header";
  const std::wstring fileHeader = L"BlockType_FileHeaderU3D";
  struct Case {
    const char* name;
    Bytes file;
    std::wstring stop;  // the one message that says why, naming where
  } cases[] = {
      {"empty", {}, Stopped(0, 0, blockHeader, kTruncatedHeader)},
      {"three bytes", {'U', '3', 'D'}, Stopped(0, 3, blockHeader, kTruncatedHeader)},
      {"png", png, Stopped(0, 20, L"0x474E5089", kNotU3D)},
      {"pdf", pdf, Stopped(0, 15, L"0x46445025", kNotU3D)},
      {"first block not a header", notHeaderFits, Stopped(0, 16, L"BlockType_FileModifierChainU3D", kNotU3D)},
      {"header beyond the file", headerTooBig, Stopped(0, 16, fileHeader, kBadFileHeader)},
      {"header sizes huge", headerHuge, Stopped(0, 12, fileHeader, kBadFileHeader)},
      {"header without data", truncatedHeaderData, Stopped(0, 12, fileHeader, kBadFileHeader)},
      {"header then 11 bytes", eleven, Stopped(36, 47, blockHeader, kTruncatedHeader)},
      {"data size beyond the file", lying.Build(), Stopped(36, 52, L"0xFFFFFF99", kBlockSize)},
      {"metadata size beyond the file", lyingMeta.Build(), Stopped(36, 56, L"0xFFFFFF99", kBlockSize)},
      {"padding between data and metadata beyond the file", innerPad, Stopped(36, 53, L"0xFFFFFF99", kBlockSize)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImportResult r = u3dtest::Import(c.file);
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(r.log->errorStates, std::vector<int>{130});
    EXPECT_EQ(StopMessage(r), c.stop);
  }
}

TEST(ReaderFraming, VersionOutOfRange) {
  struct Case {
    int32_t version;
    int sceneError;
  } cases[] = {{65536, 131}, {-1, 129}, {INT32_MIN, 129}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const ImportResult r = u3dtest::Import(LoneHeader(c.version));
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(r.log->errorStates, std::vector<int>{c.sceneError});
    EXPECT_EQ(Texts(r, 107), std::vector<std::wstring>{L"The file version " + std::to_wstring(c.version) +
                                                       L" is out of the supported range (0)."});
    EXPECT_EQ(StopMessage(r), Stopped(0, 36, L"BlockType_FileHeaderU3D", kBadFileHeader));
    EXPECT_FALSE(r.scene->HasAmbient()) << "no passes after a bad header";
  }
  EXPECT_EQ(u3dtest::Import(LoneHeader(65535)).answer, 1);
}

TEST(ReaderFraming, TruncatedLastBlockStillRunsThePasses) {
  Bytes file = File(Header{}).Add(0xFFFFFF99, Fields().U32(1).U32(2)).Build();
  file.resize(file.size() - 3);
  const ImportResult r = u3dtest::Import(file);
  EXPECT_EQ(r.answer, 0);
  EXPECT_EQ(r.log->errorStates, std::vector<int>{130});
  EXPECT_EQ(StopMessage(r), Stopped(36, 53, L"0xFFFFFF99", kBlockSize));
  EXPECT_TRUE(r.scene->HasAmbient());
}

TEST(ReaderFraming, MissingFinalPaddingIsTheSameForEveryBlockType) {
  // Read blocks, skipped blocks and unknown blocks alike may end the file without padding.
  // (Blocks whose reader does not judge their content.)
  for (uint32_t type : {0xFFFFFF99u, uint32_t(kPriorityUpdate), uint32_t(kViewResource), uint32_t(kTextureDeclaration),
                        uint32_t(kLightResource), uint32_t(kMotionResource), uint32_t(kTextureContinuation)}) {
    for (bool withMeta : {false, true}) {
      SCOPED_TRACE(testing::Message() << std::hex << type << (withMeta ? " with metadata" : ""));
      File f{Header{}};
      f.Add(type, Fields({1, 2, 3, 4, 5}), withMeta ? Fields({9, 9, 9}) : Fields());
      f.NoFinalPadding();
      const Bytes file = f.Build();
      ASSERT_NE(file.size() % 4, 0u);
      const ImportResult r = u3dtest::Import(file);
      EXPECT_EQ(r.answer, 1);
      EXPECT_FALSE(r.scene->HasErrorState());
      ASSERT_FALSE(r.log->progress.empty());
      EXPECT_EQ(r.log->progress.back().done, int64_t(file.size()));
    }
  }
}

TEST(ReaderFraming, BlockWithoutDataOrMetadataFailsWhenRead) {
  // Skipped blocks carry nothing to read; a block that is read must carry something.
  EXPECT_EQ(u3dtest::Import(File(Header{}).Add(0xFFFFFF99, Fields()).Build()).answer, 1);
  const ImportResult read = u3dtest::Import(File(Header{}).Add(kLightResource, Fields()).Build());
  EXPECT_EQ(read.answer, 0);
  EXPECT_EQ(StopMessage(read), Stopped(36, 48, L"BlockType_ResourceLightU3D", kBlockSize));
}

TEST(ReaderFraming, ProgressGrowsBlockByBlock) {
  File f{Header{}};
  for (int i = 0; i < 5; ++i) f.Add(0xFFFFFF90 + i, Fields().U32(i));
  const Bytes file = f.Build();
  const ImportResult r = u3dtest::Import(file);
  EXPECT_EQ(r.answer, 1);
  ASSERT_EQ(r.log->progress.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(r.log->progress[i].done, int64_t(36 + 16 * (i + 1)));
    EXPECT_EQ(r.log->progress[i].total, int64_t(file.size()));
  }
  EXPECT_EQ(Count(r, 102), 5);
  EXPECT_EQ(r.log->status, (std::vector<std::wstring>{L"Reading U3D blocks...", L""}));
}

TEST(ReaderFraming, DataEndingOffAlignmentIsFollowedByPadding) {
  // The light's data is 37 bytes: 3 padding bytes follow in the file, none in what the reader
  // reads, so its last two fields come from the metadata right after the data (at the top
  // level a field may run from the data into the metadata). The next block starts at
  // 36 + 12 + 40 + 8 = 96.
  Fields data;
  data.Str("Lr").U32(1).U8(3);
  for (float v : {0.5f, 0.25f, 2.0f, 1.0f, 0.0f, 0.5f, 0.0f}) data.F32(v);
  ASSERT_EQ(data.size(), 37u);
  File f{Header{}};
  f.Add(kLightResource, data, Fields().F32(90.0f).F32(1.5f));
  f.Add(0xFFFFFF98, Fields().U32(7));
  f.Add(LightNodeFor("Lr"));
  const ImportResult r = u3dtest::Import(f.Build());
  ASSERT_EQ(r.answer, 1);
  ASSERT_GE(r.log->progress.size(), 2u);
  EXPECT_EQ(r.log->progress[0].done, 96);
  EXPECT_EQ(r.log->progress[1].done, 112);
  EXPECT_EQ(Texts(r, 102),
            std::vector<std::wstring>{L"An unknown block was skipped at the top level: 0xFFFFFF98, 4 bytes of data."});
  EXPECT_EQ(Count(r, 123), 0);
  const nlohmann::json light = OnlyLight(r);
  EXPECT_EQ(light["spotAngle"], double(float(90.0 * 3.141592653589793 / 180.0)));
  EXPECT_EQ(light["intensity"], 1.5);
}

TEST(ReaderFields, LittleEndianValues) {
  // Every field written byte by byte: the header's version (258), profile (units given),
  // declaration size, file size, encoding and units (0.25); a spot light's name, attributes,
  // type, colour (0.5, 0.25, 2, 1), attenuation (0, 0.5, 0), spot angle (90) and intensity (1.5).
  const Fields header({0x02, 0x01, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 106, 0, 0, 0,
                       0, 0, 0, 0, 0, 0, 0xD0, 0x3F});
  const Fields light({2,    0,    'L', 'r', 1,    0,    0,    0,    3,    0,    0,    0,    0x3F, 0,    0,
                      0x80, 0x3E, 0,   0,   0,    0x40, 0,    0,    0x80, 0x3F, 0,    0,    0,    0,    0,
                      0,    0,    0x3F, 0,  0,    0,    0,    0,    0,    0xB4, 0x42, 0,    0,    0xC0, 0x3F});
  Bytes file;
  AppendBlock(file, Block{kFileHeader, header, {}});
  AppendBlock(file, Block{kLightResource, light, {}});
  AppendBlock(file, LightNodeFor("Lr"));
  const ImportResult r = u3dtest::Import(file);
  ASSERT_EQ(r.answer, 1);
  EXPECT_TRUE(r.log->messages.empty());
  EXPECT_EQ(r.readOptions.at(100), 258u);
  ASSERT_TRUE(r.scene->HasUnits());
  EXPECT_EQ(r.scene->Units(), 0.25f);
  const nlohmann::json l = OnlyLight(r);
  EXPECT_EQ(l["name"], "Lr");
  EXPECT_EQ(l["type"], "spot");
  EXPECT_EQ(l["color"], (nlohmann::json{0.5, 0.25, 2.0}));
  EXPECT_EQ(l["attenuation"], (nlohmann::json{0.0, 0.5, 0.0}));
  EXPECT_EQ(l["range"], 2.0);
  EXPECT_EQ(l["spotAngle"], double(float(90.0 * 3.141592653589793 / 180.0)));
  EXPECT_EQ(l["intensity"], 1.5);
}

TEST(ReaderFields, PastTheEndAnswersZeroAndWarns) {
  // A light resource that ends after its attributes: each of its 10 further fields is read
  // past the end, answers 0 and says so with the position after the read.
  File f{Header{}};
  f.Add(kLightResource, Fields().Str("Lr").U32(1));
  f.Add(LightNodeFor("Lr"));
  const ImportResult r = u3dtest::Import(f.Build());
  ASSERT_EQ(r.answer, 1);
  const std::vector<std::wstring> overruns = Texts(r, 123);
  ASSERT_EQ(overruns.size(), 10u);
  EXPECT_EQ(overruns[0],
            L"A field was read past the end of its block of the file: position 9, end 8, block type 0xFFFFFF51.");
  EXPECT_EQ(overruns[9],
            L"A field was read past the end of its block of the file: position 45, end 8, block type 0xFFFFFF51.");
  // Type 0 makes the light ambient: its node leaves the tree, and the scene's ambient colour is
  // its colour times its intensity.
  ASSERT_EQ(r.scene->Detached().size(), 1u);
  const auto* light = static_cast<const zq_LIGHT*>(r.scene->Detached()[0]->m_object);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->m_lightType, uint32_t(ZQ_LIGHT_AMBIENT));
  EXPECT_EQ(light->m_color.x, 0.0f);
  EXPECT_EQ(light->m_color.z, 0.0f);
  EXPECT_EQ(light->m_intensity, 0.0f);
  EXPECT_EQ(light->m_spotAngle, 0.0f);
}

TEST(ReaderFields, AnOptionalLastFieldPastTheEndIsSilent) {
  // A mesh declaration that ends before its bone count (some writers leave it out), as the
  // last sub-block of its chain: the count reads as none, without a word.
  meshtest::Decl d;
  d.name = "ms";  // so that the block ends on a 4-byte boundary, where its chain's data ends
  d.positions = 3;
  d.faces = 1;
  Fields data = meshtest::DeclarationData(d);
  data.data.resize(data.size() - 4);
  ASSERT_EQ(data.size() % 4, 0u);
  const ImportResult r = u3dtest::Import(FileOf({ChainBlock("ms", {Block{kCLODMeshDeclaration, data, {}}})}).Build());
  EXPECT_EQ(r.answer, 1);
  EXPECT_EQ(Count(r, 123), 0) << testing::PrintToString(u3dtest::MessageTexts(r));
}

TEST(ReaderFields, StringRunningPastTheBlockLeavesTheCursorBeyond) {
  const ImportResult r = u3dtest::Import(File(Header{}).Add(kLightResource, Fields().U16(40).U8('a').U8('b')).Build());
  ASSERT_EQ(r.answer, 1);
  EXPECT_EQ(Texts(r, 126), std::vector<std::wstring>{L"A text field runs past the end of its block of the file: "
                                                     L"position 42, end 4, block type 0xFFFFFF51."});
  // Every later field of the block answers 0, from beyond the end.
  const std::vector<std::wstring> overruns = Texts(r, 123);
  ASSERT_FALSE(overruns.empty());
  EXPECT_EQ(overruns[0],
            L"A field was read past the end of its block of the file: position 46, end 4, block type 0xFFFFFF51.");
}

TEST(ReaderSubBlocks, FieldsMayRunToTheEndOfTheChainData) {
  // A group node whose data holds its name alone: its parent count is read past the node's
  // own data, which inside a modifier chain is allowed up to the end of the chain's data.
  // The chain's data: name (3), type, attributes, padding (1), count, the node's header (12)
  // and data (4), then the trailing bytes.
  for (size_t trailing : {size_t(4), size_t(0)}) {
    SCOPED_TRACE(trailing);
    Chain c;
    c.name = "c";
    c.modifiers.push_back(Block{kGroupNode, Fields().Str("G"), {}});
    c.trailing = trailing;
    const ImportResult r = u3dtest::Import(File(Header{}).AddChain(c).Build());
    ASSERT_EQ(r.answer, 1);
    ASSERT_NE(importcheck::Node(r.scene.get(), L"G"), nullptr);
    if (trailing == 4) {
      EXPECT_TRUE(r.log->messages.empty());
    } else {
      EXPECT_EQ(Texts(r, 123), std::vector<std::wstring>{L"A field was read past the end of its block inside a "
                                                         L"sub-block: position 35, end 32, block type 0xFFFFFF21."});
    }
  }
}

TEST(ReaderSubBlocks, HugeSizesFailTheChainWithoutWrapping) {
  // Sizes near 2^32 round up to 2^32, not to 0: the sub-block cannot fit in its chain. Its
  // data would read as a group node if the sizes had wrapped.
  Chain c;
  c.name = "c";
  Bytes ghost;
  AppendBlock(ghost, GroupNode("Ghost", {{""}}));
  c.modifiers.push_back(Block{0xFFFFFF77, Fields().Raw(ghost), {}, 0xFFFFFFFE, 0xFFFFFFFD});
  c.extraCount = 1;
  const Bytes file = File(Header{}).AddChain(c).Build();
  const ImportResult r = u3dtest::Import(file);
  EXPECT_EQ(r.answer, 0);
  EXPECT_EQ(importcheck::Node(r.scene.get(), L"Ghost"), nullptr);
  EXPECT_EQ(r.log->errorStates, std::vector<int>{130});
  EXPECT_EQ(StopMessage(r), Stopped(64, file.size(), L"0xFFFFFF77 (inside BlockType_FileModifierChainU3D \"c\" at byte 36)",
                                    kRange));
}

TEST(ReaderSubBlocks, TypeZeroBeforeAnyDeclarationIsUnknown) {
  Chain c;
  c.name = "c";
  c.modifiers.push_back(Block{0, Fields().U32(5), {}});
  const ImportResult r = u3dtest::Import(File(Header{}).AddChain(c).Build());
  EXPECT_EQ(r.answer, 1);
  EXPECT_EQ(u3dtest::MessageTexts(r), std::vector<std::wstring>{L"An unknown block was skipped inside a modifier chain: "
                                                                L"FileHeader_VersionCurrent, 4 bytes of data."});
}

TEST(ReaderDispatch, UnknownTopLevelBlocksAreNamedAndSkipped) {
  File f{Header{}};
  f.Add(0x12ABCDEF, Fields().U32(1).U32(2));
  f.Add(kTextureDeclaration, Fields().U32(3));  // skipped without a message at top level
  f.Add(kFileHeader, HeaderData(Header{}));     // a second header is just an unknown block
  const ImportResult r = u3dtest::Import(f.Build());
  EXPECT_EQ(r.answer, 1);
  EXPECT_EQ(u3dtest::MessageTexts(r),
            (std::vector<std::wstring>{L"An unknown block was skipped at the top level: 0x12ABCDEF, 8 bytes of data.",
                                       L"An unknown block was skipped at the top level: BlockType_FileHeaderU3D, 24 "
                                       L"bytes of data."}));
  EXPECT_EQ(Count(r, 102), 2);
}

TEST(ReaderHeader, UnitsFromTheProfileOrTheMetadata) {
  auto withUnitsText = [](const std::string& value) {
    return File(Header{}, Metadata({Text("Author", "x"), Text("QMPellarUnitsMeters", value)}));
  };
  // The metadata text of an entry is "key=value"; the key searched for includes the '='.
  auto unitsEntry = [](const std::string& text) { return File(Header{}, Metadata({Text(text, "")})); };
  Header withProfile;
  withProfile.profile = 0x8;
  withProfile.units = 0.5;
  Header badProfile = withProfile;
  badProfile.units = std::numeric_limits<double>::quiet_NaN();

  const float none = -1.0f;
  struct Case {
    const char* name;
    Bytes file;
    float units;
  } cases[] = {
      {"profile", File(withProfile).Build(), 0.5f},
      {"metadata", withUnitsText("0.0254").Build(), 0.0254f},
      {"metadata number stops at junk", withUnitsText("2.5cm").Build(), 2.5f},
      {"metadata negative", withUnitsText("-1").Build(), none},
      {"metadata zero", withUnitsText("0").Build(), none},
      {"metadata no digits", withUnitsText("abc").Build(), none},
      {"metadata infinite", withUnitsText("inf").Build(), none},
      {"metadata nan", withUnitsText("nan").Build(), none},
      {"metadata too large for a float", withUnitsText("1e300").Build(), none},
      {"key without its '='", unitsEntry("QMPellarUnitsMeters").Build(), none},
      {"profile NaN falls back to metadata", File(badProfile, Metadata({Text("QMPellarUnitsMeters", "3")})).Build(),
       3.0f},
      {"profile wins over metadata", File(withProfile, Metadata({Text("QMPellarUnitsMeters", "3")})).Build(), 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImportResult r = u3dtest::Import(c.file);
    EXPECT_EQ(r.answer, 1);
    if (c.units == none) {
      EXPECT_FALSE(r.scene->HasUnits());
    } else {
      ASSERT_TRUE(r.scene->HasUnits());
      EXPECT_EQ(r.scene->Units(), c.units);
    }
  }
}

TEST(ReaderHeader, MetadataNotReadWhenUnitsGivenAndParsingOff) {
  Header h;
  h.profile = 0x8;
  // A count that cannot fit in the metadata fails the header when it is read.
  const Bytes file = File(h, Fields().U32(1000)).Build();
  EXPECT_EQ(u3dtest::Import(file, {{"ParseMetaData", 0}}).answer, 1);
  const ImportResult on = u3dtest::Import(file);
  EXPECT_EQ(on.answer, 0);
  EXPECT_EQ(on.log->errorStates, std::vector<int>{130});
  EXPECT_EQ(StopMessage(on), Stopped(0, 48, L"BlockType_FileHeaderU3D", kNamedBlock));
  EXPECT_FALSE(on.scene->HasAmbient());
}

TEST(ReaderHeader, NoCompressionFlagFromTheProfile) {
  // A point set of one point, its coded values written compressed or raw, in a file whose
  // profile says "no compression" or not: raw values are read as such only when it says so.
  auto file = [](bool raw, uint32_t profile) {
    Header h;
    h.profile = profile;
    File f(h);
    meshtest::Decl d;
    d.name = "P";
    d.kind = 2;
    d.positions = 1;
    d.faces = 1;
    f.Add(ChainBlock("P", {Block{meshtest::DeclarationType(2), meshtest::DeclarationData(d), {}},
                           ModelNode("N", {{""}}, "P")}));
    PLStep step;
    step.difference = {3, 5, 7};
    step.items.assign(1, PLItem{});
    f.Add(kPointSetContinuation, PointLineContinuation("P", 0, 1, WritePointLineSteps(false, 0, {step}, {PLShading{}}, raw)));
    return f.Build();
  };
  // The positions of the one mesh, or null when the import failed.
  auto positions = [](const Bytes& bytes) {
    const ImportResult r = u3dtest::Import(bytes);
    const nlohmann::json doc = r.Json(true);
    const nlohmann::json& meshes = doc["scene"]["meshes"];
    return r.answer == 1 && meshes.size() == 1 ? meshes[0]["arrays"]["positions"] : nlohmann::json();
  };
  const nlohmann::json compressed = positions(file(false, 0));
  EXPECT_EQ(compressed, (nlohmann::json{{3.0, 5.0, 7.0}}));
  EXPECT_EQ(positions(file(true, 0x4)), compressed);
  EXPECT_NE(positions(file(true, 0)), compressed) << "raw values read as coded ones";
}

TEST(ReaderMetadata, CountsThatCannotFitFail) {
  // The file header's metadata, read for the units it may give.
  struct Case {
    const char* name;
    Fields meta;
  } cases[] = {
      {"count 1 in 4 bytes", Fields().U32(1)},
      {"count beyond the metadata", Fields().U32(100).U32(0)},
      {"binary size beyond the metadata", Fields().U32(1).U32(1).Str("k").U32(0x7FFFFFFF)},
      {"key missing at the end", Fields().U32(2).U32(0).Str("k").Str("v")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = File(Header{}, c.meta).Build();
    const ImportResult r = u3dtest::Import(file);
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(r.log->errorStates, std::vector<int>{130});
    EXPECT_EQ(StopMessage(r), Stopped(0, file.size(), L"BlockType_FileHeaderU3D", kNamedBlock));
  }
}

namespace {

// A stream over a file's bytes that counts what passes through Read and, when asked, hides that
// its bytes lie in memory, so that the reader must read every block through it.
class CountingStream final : public ZQ_MEMSTREAM {
 public:
  CountingStream(Bytes& bytes, bool inMemory)
      : ZQ_MEMSTREAM(bytes.empty() ? nullptr : bytes.data(), int64_t(bytes.size())), m_inMemory(inMemory) {}
  int Read(void* p, int n) override {
    const int got = ZQ_MEMSTREAM::Read(p, n);
    if (got > 0) read += uint64_t(got);
    return got;
  }
  void* GetMemoryBase() override { return m_inMemory ? ZQ_MEMSTREAM::GetMemoryBase() : nullptr; }

  uint64_t read = 0;

 private:
  ~CountingStream() override = default;
  bool m_inMemory;
};

// All that the host saw of one import.
struct Seen {
  intptr_t answer = 0;
  nlohmann::json scene, messages;
  std::vector<int> errorStates;
  std::vector<std::pair<int64_t, int64_t>> progress;
  uint64_t read = 0;  // bytes that passed through the stream's Read
};

Seen ImportThrough(const Bytes& file, bool inMemory) {
  Bytes bytes(file);
  hostdouble::DirectImport run;
  CountingStream* stream = new CountingStream(bytes, inMemory);
  Seen seen;
  seen.answer = run.Run(stream);
  seen.read = stream->read;
  stream->Release();
  seen.scene = scenovar::SceneJson(run.scene.get(), true);
  seen.messages = scenovar::MessagesJson(run.log);
  seen.errorStates = run.log.errorStates;
  for (const scenovar::LoggedProgress& p : run.log.progress) seen.progress.emplace_back(p.done, p.total);
  return seen;
}

Bytes FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(ReaderFraming, BlocksInMemoryAreReadWhereTheyLie) {
  // Blocks whose data ends on a 4-byte boundary lie in the file as the reader reads them (data,
  // then metadata): only their headers pass through the stream.
  Fields light;
  light.Str("L").U32(1).U8(3);
  for (float v : {0.5f, 0.25f, 2.0f, 1.0f, 0.0f, 0.5f, 0.0f, 90.0f, 1.5f}) light.F32(v);
  ASSERT_EQ(light.size(), 44u);
  File f{Header{}};
  f.Add(kLightResource, light, Fields().U32(0));
  f.Add(LightNodeFor("L"));
  const Bytes file = f.Build();
  const Seen inPlace = ImportThrough(file, true);
  EXPECT_EQ(inPlace.answer, 1);
  EXPECT_EQ(inPlace.messages, nlohmann::json::array());
  EXPECT_EQ(inPlace.read, 3 * 12u);
  const Seen streamed = ImportThrough(file, false);
  EXPECT_GT(streamed.read, file.size() - 16);
  EXPECT_EQ(inPlace.scene, streamed.scene);
}

TEST(ReaderFraming, InPlaceAndStreamedReadsImportAlike) {
  // Whether a block is read where it lies or into the reused buffer, the host sees the same
  // import: on the stored files and on blocks that end off alignment before their metadata,
  // read past their end, follow a larger block in the buffer, lose their last bytes or their
  // final padding.
  std::vector<std::pair<std::string, Bytes>> files;
  for (const std::string& dir : {std::string(U3D_SOURCE_DIR) + "/examples",
                                 std::string(U3D_SOURCE_DIR) + "/fuzz/corpus/import", std::string(U3D_CORPUS_DIR)}) {
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.is_regular_file() && e.path().extension() != ".json" && e.path().extension() != ".md")
        files.emplace_back(e.path().string(), FileBytes(e.path()));
  }
  Fields unaligned;
  unaligned.Str("Lr").U32(1).U8(3);
  for (float v : {0.5f, 0.25f, 2.0f, 1.0f, 0.0f, 0.5f, 0.0f}) unaligned.F32(v);
  File offAlignment{Header{}};
  offAlignment.Add(kLightResource, unaligned, Fields().F32(90.0f).F32(1.5f)).Add(LightNodeFor("Lr"));
  files.emplace_back("data off alignment before metadata", offAlignment.Build());
  Fields longName;
  longName.Str(std::string(300, 'x')).U32(1).U8(3);
  File shortAfterLong{Header{}};
  shortAfterLong.Add(kLightResource, longName, Fields().F32(1.0f))
      .Add(kLightResource, Fields().Str("Lr").U32(1))
      .Add(LightNodeFor("Lr"));
  files.emplace_back("a short block after a long one", shortAfterLong.Build());
  Bytes cut = File(Header{}).Add(0xFFFFFF99, Fields().U32(1).U32(2), Fields().U32(3)).Build();
  cut.resize(cut.size() - 3);
  files.emplace_back("last block cut", cut);
  File unpadded{Header{}};
  unpadded.Add(kLightResource, Fields({1, 2, 3, 4, 5}), Fields({9, 9, 9}));
  unpadded.NoFinalPadding();
  files.emplace_back("no final padding", unpadded.Build());

  ASSERT_GT(files.size(), 4u);
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    const Seen inPlace = ImportThrough(file, true);
    const Seen streamed = ImportThrough(file, false);
    EXPECT_EQ(inPlace.answer, streamed.answer);
    EXPECT_EQ(inPlace.scene, streamed.scene);
    EXPECT_EQ(inPlace.messages, streamed.messages);
    EXPECT_EQ(inPlace.errorStates, streamed.errorStates);
    EXPECT_EQ(inPlace.progress, streamed.progress);
  }
}
