/*
 * Finds, creates and stores namespaces by wrapping the extension's metadata object in a variant
 * and walking the key from there. GetMetaObject fetches or makes that object; SetMeta and GetMeta
 * build on it, and the SetMetaData and GetMetaData overloads only turn a name into a key for them.
 * GetMeta also sends keys that begin with a legacy slot number to the sub-extension in that slot.
 * Loading from XML stores through SetMeta, and saving reads with create 0, so it adds no metadata
 * to the extension.
 */
#include "runtime/metadata.h"

#include "runtime/varform.h"
#include "runtime/xml.h"

namespace {

// The object an extension keeps in an object parameter (borrowed), or null.
zq_interface* ParamObject(zq_EXTENSION* ext, int id) {
  if (ext == nullptr) return nullptr;
  zq_interface* object = nullptr;
  // The address of the local travels as the parameter value, so that GetParam can fill it in; an
  // answer of 0 counts as no object.
  if (ext->GetParam(id, reinterpret_cast<zq_PARAMVALUE>(&object), ZQ_VT_OBJECT) == 0) return nullptr;
  return object;
}

// Null when the slot is empty or holds an object that is not an extension.
zq_EXTENSION* SubExtension(zq_EXTENSION* ext, int slot) {
  return dynamic_cast<zq_EXTENSION*>(ParamObject(ext, slot));
}

zq_var ObjectValue(zq_varObject* object) {
  zq_var v;
  v.construct(object, 1);
  return v;
}

}  // namespace

// Both ends belong to the range. GetMeta routes all of it, while saving and ContainsObjectMetaData
// look only at kSavedLegacySlots.
bool IsLegacySlot(int id) { return id >= ZQ_META_LEGACY_FIRST && id <= ZQ_META_LEGACY_LAST; }

zq_varObject* GetMetaObject(zq_EXTENSION* ext, int create) {
  if (ext == nullptr) return nullptr;
  // An object of another type counts as missing, so with create it is replaced.
  auto* meta = dynamic_cast<zq_varObject*>(ParamObject(ext, ZQ_META_PARAM));
  if (meta != nullptr || create == 0) return meta;
  zq_varObject* fresh = CreateVarObject();
  if (fresh == nullptr) return nullptr;
  // Cast to zq_interface first, because ParamObject reads the parameter back as that type and the
  // address of a base may differ from that of the whole object.
  int stored = ext->SetParam(ZQ_META_PARAM, reinterpret_cast<zq_PARAMVALUE>(static_cast<zq_interface*>(fresh)),
                             ZQ_VT_OBJECT);
  if (stored == 0) {
    fresh->Release();
    return nullptr;
  }
  // The extension keeps its own reference.
  fresh->Release();
  // Read back from the extension, since our own reference to fresh is gone.
  return dynamic_cast<zq_varObject*>(ParamObject(ext, ZQ_META_PARAM));
}

bool SetMeta(zq_EXTENSION* ext, const zq_var& key, const zq_var& value) {
  if (ext == nullptr) return false;
  if (key.is_void()) {
    zq_varObject* object = nullptr;
    if (value.copy_to(object) == nullptr) return false;
    return ext->SetParam(ZQ_META_PARAM, reinterpret_cast<zq_PARAMVALUE>(static_cast<zq_interface*>(object)),
                         ZQ_VT_OBJECT) != 0;
  }
  zq_varObject* meta = GetMetaObject(ext, 1);
  if (meta == nullptr) return false;
  zq_var root = ObjectValue(meta);
  zq_var copy(value);  // the value may live inside the metadata itself
  *root.At(key) = copy;
  return true;
}

zq_var GetMeta(zq_EXTENSION* ext, const zq_var& key, int create) {
  zq_var none;
  if (ext == nullptr) return none;
  bool path = key.code() == ZQ_VAR_ARRAY;
  int slot = 0;
  // The first key of a path decides the route. The lookup works on a copy, as key is const.
  if (path) {
    zq_var first;
    zq_var k(key);
    if (k.size() > 0) first = *k.Lookup(0);
    slot = first.as_int();
  } else {
    slot = key.as_int();
  }
  if (IsLegacySlot(slot)) {
    // With no sub-extension in the slot, the number is an ordinary namespace name in the
    // extension's own metadata.
    if (zq_EXTENSION* sub = SubExtension(ext, slot)) {
      if (!path) return ObjectValue(dynamic_cast<zq_varObject*>(ParamObject(sub, ZQ_META_PARAM)));
      zq_varObject* subMeta = GetMetaObject(sub, 1);
      if (subMeta == nullptr) return none;
      // The rest of the path, in an array of our own so that the caller's stays as it was.
      zq_var rest(key);
      if (rest.MakeUnique(0) != 1) return none;
      zq_varArray* a = nullptr;
      if (rest.copy_to(a) == nullptr) return none;
      // The slot number has done its work: the path 0x6002, "a" becomes just "a", looked up in the
      // metadata of the sub-extension.
      a->erase(0, 1);
      zq_var root = ObjectValue(subMeta);
      zq_var* entry = root.At(rest);
      // As for the extension's own metadata: what is reached with creation is a container.
      if (!entry->is_container()) entry->InitObject();
      return *entry;
    }
  }
  zq_varObject* meta = GetMetaObject(ext, create);
  if (meta == nullptr) return none;
  zq_var root = ObjectValue(meta);
  if (create != 0) {
    zq_var* entry = root.At(key);
    // With create, a plain value found at the key, such as a number, gives way to a new object;
    // without it the answer below is void and the value stays.
    if (!entry->is_container()) entry->InitObject();
    return *entry;
  }
  zq_var* entry = root.Lookup(key);
  if (entry == nullptr || !entry->is_container()) return none;
  return *entry;
}

bool SetMetaData(zq_EXTENSION* ext, int ns, zq_varObject* object) {
  return SetMeta(ext, zq_var(ns), ObjectValue(object));
}

bool SetMetaData(zq_EXTENSION* ext, const char* ns, zq_varObject* object) {
  return SetMeta(ext, zq_var(ns), ObjectValue(object));
}

bool SetMetaData(zq_EXTENSION* ext, const wchar_t* ns, zq_varObject* object) {
  return SetMeta(ext, zq_var(ns), ObjectValue(object));
}

namespace {

// The variant is often a temporary that dies with the caller's expression. The pointer stays
// usable because the metadata holds the namespace, so it must not be kept after that namespace is
// replaced.
zq_varObject* NamespaceOf(const zq_var& v) {
  zq_varObject* object = nullptr;
  return v.copy_to(object);
}

}  // namespace

zq_varObject* GetMetaData(zq_EXTENSION* ext, int ns, int create) { return NamespaceOf(GetMeta(ext, zq_var(ns), create)); }

zq_varObject* GetMetaData(zq_EXTENSION* ext, const char* ns, int create) {
  return NamespaceOf(GetMeta(ext, zq_var(ns), create));
}

zq_varObject* GetMetaData(zq_EXTENSION* ext, const wchar_t* ns, int create) {
  return NamespaceOf(GetMeta(ext, zq_var(ns), create));
}

bool ContainsObjectMetaData(zq_EXTENSION* ext) {
  if (ext == nullptr) return false;
  // The void key asks for the whole metadata object, and create 0 keeps the test from adding one.
  if (NamespaceOf(GetMeta(ext, zq_var(), 0)) != nullptr) return true;
  for (int slot : kSavedLegacySlots)
    if (ParamObject(ext, slot) != nullptr) return true;
  return false;
}

int LoadObjectMetaDataXML(zq_XMLNODE* node, zq_EXTENSION* ext) {
  if (ext == nullptr) return -8;
  if (node == nullptr) return 1;
  for (zq_XMLNODE* ns = node->GetNode(L"namespace"); ns != nullptr; ns = node->GetNextNode(L"namespace", ns)) {
    zq_XMLATTRIB* name = ns->GetAttribute(L"name");
    // An empty name names nothing: the writer leaves it out for the integer 0.
    if (name == nullptr || name->m_value.IsEmpty()) continue;
    zq_var value = LoadVarObjectFromXML(ns);
    // A namespace without a loadable value is still stored under its name, as a null object.
    if (value.is_void()) value.construct(static_cast<zq_varObject*>(nullptr), 0);
    SetMeta(ext, zq_var(name->m_value.GetBuffer()), value);
  }
  return 1;
}

int SaveObjectMetaDataXML(zq_XMLNODE* node, zq_EXTENSION* ext, const zq_var& name) {
  if (ext == nullptr || node == nullptr) return -8;
  if (name.is_void()) {
    for (int slot : kSavedLegacySlots) {
      // A missing sub-extension needs no test here: GetMetaObject answers null for a null
      // extension.
      zq_varObject* subMeta = GetMetaObject(SubExtension(ext, slot), 0);
      // The slot number serves as the namespace name, so 0x6002 is written under the key 24578.
      if (subMeta != nullptr) SaveVarToXML(node, zq_var(slot), ObjectValue(subMeta), L"namespace");
    }
  }
  zq_varObject* meta = NamespaceOf(GetMeta(ext, zq_var(), 0));
  // Having no metadata is not an error; legacy namespaces may already have been written.
  if (meta == nullptr) return 1;
  zq_var hold = ObjectValue(meta);  // the walk keeps the object alive
  for (int i = 0; i < meta->size(); ++i) {
    zq_var key = meta->KeyAt(i);
    if (!name.is_void() && !(name == key)) continue;
    SaveVarToXML(node, key, *meta->ValueAt(i), L"namespace");
  }
  return 1;
}

zq_XMLNODE* GetThisOrNextNode(zq_XMLNODE* node, const wchar_t* name) {
  for (zq_XMLCOMMENT* item = node; item != nullptr; item = item->m_next) {
    // The sibling chain also holds items that are not elements, such as comments; these are passed
    // over even when name is null. The search includes node itself, so to find a further match the
    // caller must start after the last one.
    zq_XMLNODE* element = zq_XMLNODE::AsElement(item);
    if (element == nullptr) continue;
    if (name == nullptr || element->m_name == name) return element;
  }
  return nullptr;
}
