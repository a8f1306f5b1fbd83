// The new object type block inside a modifier chain: the one extension this reader knows (the
// compressed mesh) records the block type that carries its meshes; any other is reported.
#include <cstring>
#include <memory>

#include "import/host/api.h"
#include "import/host/scene.h"
#include "import/plugin/plugin.h"
#include "import/reader/reader.h"
#include "runtime/guid.h"

namespace {

constexpr char kOwnMeshName[] = "QMPellarMeshResource";
constexpr char kOwnMeshVendor[] = "Quillmere Pellar Systems";
constexpr char kOwnMeshInfo[] = "version 1.0";

// Case-sensitive, byte for byte; an empty text never matches.
bool Is(const sString& s, const char* expected) { return !s.IsEmpty() && std::strcmp(s.geta(), expected) == 0; }

const wchar_t* Wide(const sString& s) { return s.getw() ? s.getw() : L""; }

}  // namespace

void TQOVAReader::Read_FileNewObjectTypeU3D() {
  std::unique_ptr<sString> name(GetString());
  GetU32(true);  // modifier type
  zq_GUID id{};
  id.Data1 = GetU32(true);
  id.Data2 = GetU16();
  id.Data3 = GetU16();
  for (uint8_t& b : id.Data4) b = GetU8();
  const uint32_t declarationType = GetU32(true);
  // A type takes 4 bytes, a string at least 2.
  const uint32_t continuations = BoundedCount(GetU32(true), 4, L"continuation block types");
  for (uint32_t i = 0; i < continuations; ++i) GetU32(true);
  std::unique_ptr<sString> vendor(GetString());
  const uint32_t urls = BoundedCount(GetU32(true), 2, L"URLs");
  std::unique_ptr<sString> firstUrl;
  for (uint32_t i = 0; i < urls; ++i) {
    std::unique_ptr<sString> url(GetString());
    if (i == 0) firstUrl = std::move(url);
  }
  std::unique_ptr<sString> info(GetString());

  if (id.Compare(IID_QMPellarMeshResource) && Is(*name, kOwnMeshName) && Is(*vendor, kOwnMeshVendor) &&
      Is(*info, kOwnMeshInfo)) {
    m_ownMeshBlockType = declarationType;
    return;
  }
  if (!m_context) return;
  const zq_MSGINFO head(2, 0);
  const zq_MSGHANDLE parent =
      m_context->Message(&head, zqStr(kTextUnknownObjectType), name->IsEmpty() ? kEmptyNameW : Wide(*name), unsigned(declarationType));
  const zq_MSGINFO child(2, parent);
  if (!vendor->IsEmpty()) m_context->Message(&child, zqStr(kTextVendor), Wide(*vendor));
  if (!info->IsEmpty()) m_context->Message(&child, zqStr(kTextInformation), Wide(*info));
  if (firstUrl && !firstUrl->IsEmpty()) {
    const zq_MSGINFO plain(3, parent);
    m_context->Message(&plain, L"%s", Wide(*firstUrl));
  }
}
