// Object metadata: named namespaces of variant values carried by any extension. The metadata
// lives in the extension's parameter 128 as one VarObject whose keys are the namespace names
// and whose values are the namespaces, themselves VarObjects. Some extensions keep older
// sub-extensions, with metadata of their own, in the legacy parameters 0x6001 to 0x6010.
//
// Pointers answered here are borrowed: the extension (or the metadata object) holds the
// reference. Misuse of a non-container value as a container along a key path raises the
// variant's text exception.
#pragma once

#include "runtime/extension.h"
#include "runtime/var.h"
#include "runtime/varcontainer.h"

class zq_XMLNODE;

enum : int {
  ZQ_META_PARAM = 128,
  ZQ_META_LEGACY_FIRST = 0x6001,
  ZQ_META_LEGACY_LAST = 0x6010,
};

// The legacy slots that are saved and tested for metadata, in this order.
inline constexpr int kSavedLegacySlots[] = {0x6002, 0x6004};

bool IsLegacySlot(int id);
// The extension's metadata object; with create, made and stored when missing. Null when
// there is none, for a null extension, and when the extension refuses to store one.
zq_varObject* GetMetaObject(zq_EXTENSION* ext, int create);
// Sets the value at the key (a namespace name, or a path: an array of keys). A void key
// makes the value's object (when it holds one) the metadata object itself.
bool SetMeta(zq_EXTENSION* ext, const zq_var& key, const zq_var& value);
// The container at the key, made with create; void when there is none. A void key answers
// the whole metadata object.
zq_var GetMeta(zq_EXTENSION* ext, const zq_var& key, int create);
bool SetMetaData(zq_EXTENSION* ext, int ns, zq_varObject* object);
bool SetMetaData(zq_EXTENSION* ext, const char* ns, zq_varObject* object);
bool SetMetaData(zq_EXTENSION* ext, const wchar_t* ns, zq_varObject* object);
zq_varObject* GetMetaData(zq_EXTENSION* ext, int ns, int create);
zq_varObject* GetMetaData(zq_EXTENSION* ext, const char* ns, int create);
zq_varObject* GetMetaData(zq_EXTENSION* ext, const wchar_t* ns, int create);
bool ContainsObjectMetaData(zq_EXTENSION* ext);

// Every "namespace" child of node with a "name" becomes a namespace of ext (replacing one of
// the same name): 1, or -8 for a null extension.
int LoadObjectMetaDataXML(zq_XMLNODE* node, zq_EXTENSION* ext);
// Writes the namespaces of ext (all when name is void, then the saved legacy slots first;
// else only the one named) as "namespace" children of node: 1, or -8 for a null extension
// or node.
int SaveObjectMetaDataXML(zq_XMLNODE* node, zq_EXTENSION* ext, const zq_var& name);
// The first element from node along its siblings with that exact name (any element for a
// null name); null when none.
zq_XMLNODE* GetThisOrNextNode(zq_XMLNODE* node, const wchar_t* name);
