// The host application's API object, as the plug-in sees it: the operations it calls, in their
// slot order. Slots the plug-in never calls are placeholders so that the used ones keep their
// places. The host implements it (host/ for our stand-in). The import context is declared
// with the runtime's streams that report to it (runtime/context.h), the scene objects are in
// import/host/scene.h, the registration record and the plug-in messages in
// import/host/filetype.h.
#pragma once

#include <cstdint>
#include <cwchar>

#include "runtime/context.h"
#include "runtime/extension.h"

struct zq_GUID;
struct zq_FILETYPEINFO;
class zq_COLLECTION;
class zq_SORTEDCOLLECTION;
class zq_STREAM;
class zq_PICTURE;

using zq_LANGUAGE = intptr_t;
using zq_MODULE = void*;
// Orders items of a sorted collection: negative when item sorts before key, 0 equal, positive after.
using zq_COMPAREPROC = int (*)(void* item, void* key, unsigned user);

// First argument of zq_CONTEXT::Message: kind, the parent message's handle, the module handle.
struct zq_MSGINFO {
  intptr_t kind = 0;
  zq_MSGHANDLE parent = 0;
  zq_MODULE module = nullptr;
  intptr_t reserved = 0;
  zq_MSGINFO(intptr_t k, zq_MSGHANDLE p);
};

class zq_API {
 public:
  virtual void Reserved0() {}
  virtual void Reserved1() {}
  virtual zq_LANGUAGE GetLanguage(zq_MODULE module) = 0;                                     // 2
  virtual const wchar_t* GetText(zq_LANGUAGE language, int n) = 0;                           // 3
  virtual const wchar_t* GetTextDefault(zq_LANGUAGE language, int n, const wchar_t* def) = 0;  // 4
  virtual void Reserved5() {}
  virtual void Reserved6() {}
  virtual void Reserved7() {}
  virtual void Reserved8() {}
  virtual void Reserved9() {}
  virtual int RegisterFileType(zq_FILETYPEINFO* info) = 0;                                   // 10
  virtual int RegisterName(zq_MODULE module, const wchar_t* name, const zq_GUID* icon) = 0;  // 11
  virtual int RegisterExtension(zq_MODULE module, const char* name, int reserved,
                                const wchar_t* wideName) = 0;                                 // 12
  virtual void Reserved13() {}
  virtual void Reserved14() {}
  virtual void Reserved15() {}
  virtual void Reserved16() {}
  virtual void Reserved17() {}
  virtual void Reserved18() {}
  virtual void Reserved19() {}
  virtual void Reserved20() {}
  virtual void Reserved21() {}
  virtual void Reserved22() {}
  virtual void Reserved23() {}
  virtual void Reserved24() {}
  virtual void Reserved25() {}
  virtual void Reserved26() {}
  virtual void Reserved27() {}
  virtual void Reserved28() {}
  virtual void Reserved29() {}
  virtual void Reserved30() {}
  virtual void Reserved31() {}
  virtual void Reserved32() {}
  virtual void SwapUnits(void* buffer, int count, int unitSize) = 0;                         // 33
  virtual void Reserved34() {}
  virtual void Reserved35() {}
  virtual void Reserved36() {}
  virtual zq_PICTURE* CreatePicture() = 0;                                                   // 37
  virtual void Reserved38() {}
  virtual zq_SORTEDCOLLECTION* CreateSortedCollection(zq_COMPAREPROC compare) = 0;           // 39
  virtual zq_COLLECTION* CreateCollection() = 0;                                             // 40
  virtual void Reserved41() {}
  virtual void Reserved42() {}
  virtual void Reserved43() {}
  virtual void Reserved44() {}
  virtual void Reserved45() {}
  virtual void Reserved46() {}
  virtual void Reserved47() {}
  virtual void Reserved48() {}
  virtual void Reserved49() {}
  virtual void Reserved50() {}
  virtual void Reserved51() {}
  // A new empty memory stream (pointer null, flags 0x303), one reference for the caller.
  virtual zq_STREAM* CreateStream(void* pointer, int reserved, unsigned flags) = 0;          // 52
  virtual void Reserved53() {}
  virtual void Reserved54() {}
  virtual void Reserved55() {}
  virtual void Reserved56() {}
  virtual void Reserved57() {}
  virtual void Reserved58() {}
  virtual void SetError(int code) = 0;                                                       // 59
  virtual void Reserved60() {}
  virtual void Reserved61() {}
  virtual void Reserved62() {}
  virtual void Reserved63() {}
  virtual void Reserved64() {}
  virtual void Reserved65() {}
  virtual int GetAppFolder(int which, wchar_t* buffer, int size) = 0;                        // 66
  virtual int ResolveFileName(const wchar_t* name, wchar_t* buffer, int flags) = 0;          // 67
  virtual void Reserved68() {}
  virtual void Reserved69() {}
  virtual void Reserved70() {}
  // section 0: the application's settings; key e.g. "Animate\Type".
  virtual int WriteSetting(int section, const wchar_t* key, int value) = 0;                  // 71
  virtual void Reserved72() {}
  virtual void Reserved73() {}
  virtual void Reserved74() {}
  virtual void Reserved75() {}
  virtual void Reserved76() {}
  virtual void Reserved77() {}
  virtual void Reserved78() {}
  virtual void Reserved79() {}
  virtual void Reserved80() {}
  virtual void Reserved81() {}
  virtual void Reserved82() {}
  virtual void Reserved83() {}
  virtual void Reserved84() {}
  virtual void Reserved85() {}
  virtual void Reserved86() {}
  virtual void Reserved87() {}
  virtual void Reserved88() {}
  virtual void Reserved89() {}
  virtual void Reserved90() {}
  virtual void Reserved91() {}
  virtual void Reserved92() {}
  virtual void Reserved93() {}
  virtual void Reserved94() {}
  virtual void Reserved95() {}
  virtual void Reserved96() {}
  virtual void Reserved97() {}
  virtual void Reserved98() {}
  virtual void Reserved99() {}
  virtual void Reserved100() {}
  virtual void Reserved101() {}
  virtual void Reserved102() {}
  virtual void Reserved103() {}
  virtual void Reserved104() {}
  virtual void Reserved105() {}
  virtual void Reserved106() {}
  virtual void Reserved107() {}
  virtual void Reserved108() {}
  virtual void Reserved109() {}
  virtual void Reserved110() {}
  virtual void Reserved111() {}
  virtual void Reserved112() {}
  virtual void Reserved113() {}
  virtual void Reserved114() {}
  virtual void Reserved115() {}
  virtual void Reserved116() {}
  // Wide printf-style format with the system's convention: %s a wide text, %hs a narrow one.
  virtual int ShowMessage(const wchar_t* format, ...) = 0;                                   // 117

  // The plug-ins folder: a zq_STRING's pointer (null is the empty string).
  wchar_t* m_pluginsFolder = nullptr;

 protected:
  virtual ~zq_API() = default;
};

// Process-wide: the host API kept at registration, the module handle, the plug-in's language
// and the context of the import under way (null outside an import). They start null, and the
// code that reads them falls back to plain behaviour while they are.
inline zq_API* api = nullptr;
inline zq_MODULE hInstance = nullptr;
inline zq_LANGUAGE zq_language = 0;
inline zq_CONTEXT* g_pContext = nullptr;

inline zq_MSGINFO::zq_MSGINFO(intptr_t k, zq_MSGHANDLE p) : kind(k), parent(p), module(hInstance), reserved(0) {}

// The host's texts that the plug-in shows, by number; the arguments each takes are the host's.
enum eHostText : int {
  kTextPluginName = 2,
  kTextFileTypeName = 3,
  kTextOrphanNode = 101,             // parent name, node name
  kTextUnknownBlock = 102,           // where (103 or 104), block name, data size
  kTextInModifierChain = 103,
  kTextAtTopLevel = 104,
  kTextMissingResource = 105,        // resource name, node name
  kTextUnusedResource = 106,         // resource name, host type
  kTextVersionRange = 107,           // version, 0
  kTextCopyNotInScene = 108,         // node name
  kTextLayerWithoutTexture = 109,    // layer, map channel
  kTextTextureCompression = 110,     // compression
  kTextMeshDecodedTwice = 111,       // mesh name
  kTextUnknownMesh = 112,            // mesh name
  kTextNoDeclaration = 113,          // mesh name, first and last resolution
  kTextNoGeometry = 114,             // name, result
  kTextNoConversion = 115,           // mesh name, level of detail
  kTextMeshIncomplete = 116,         // mesh name
  kTextSubdivisionWithoutNode = 117, // modifier name
  kTextUnknownPointLineSet = 119,    // mesh name
  kTextShadingBeyondMaterials = 120,
  kTextBoneWeightsRefused = 122,     // modifier name
  kTextFieldOverrun = 123,           // where (124 or 125), position, end, block type
  kTextInSubBlock = 124,
  kTextInBlock = 125,
  kTextStringOverrun = 126,          // as 123
  kTextReadingBlocks = 150,
  kTextCopyingNodes = 151,
  kTextUnknownObjectType = 160,      // type name, block type
  kTextVendor = 161,                 // vendor
  kTextInformation = 162,            // information
  kTextValueStreamUsed = 163,        // method, bytes used, bytes
  kTextValueStreamMethod = 164,      // method
};

// Host text n in the plug-in's language; the empty text when the host gives none.
inline const wchar_t* zqStr(int n) {
  if (!api) return L"";
  const wchar_t* text = api->GetText(zq_language, n);
  return text ? text : L"";
}
