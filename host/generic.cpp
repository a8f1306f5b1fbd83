/*
 * Implements the names, text, flags and metadata shared by the scene object classes. SetParam and
 * GetParam run inside HostCall and pass each request to the virtual OwnSet or OwnGet, which report
 * whether they handled that id and value kind and give the answer separately. A request they do
 * not handle is logged as unknown and answered with 0. Metadata is reference counted, and the
 * object holds one reference to what it stores.
 */
#include "host/generic.h"

#include <strings.h>

#include <new>

#include "host/guard.h"
#include "host/paramvalue.h"
#include "import/host/scene.h"

namespace scenovar {

namespace {

const char* KindName(zq_VALUETYPE kind) {
  static const char* const names[] = {"none", "fixed", "int", "float", "double", "point3d", "point2d", "matrix3d",
                                      "point4d", "point4d", "guid", "string", "texta", "textw", "blob", "object"};
  // The range check keeps a kind outside the table from indexing past it.
  return kind >= 0 && kind <= 15 ? names[kind] : "?";
}

}  // namespace

template <class Base>
bool Generic<Base>::IsTypeOf(const char* name) {
  if (name != nullptr && strcasecmp(name, m_class) == 0) return true;
  return Base::IsTypeOf(name);
}

template <class Base>
int Generic<Base>::SetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE kind) {
  return HostCall(m_log, m_class, "SetParam", 0, [&] {
    int answer = 0;
    // A true result means the request was handled, even when the answer itself is 0.
    if (OwnSet(id, value, kind, &answer)) return answer;
    m_log->Unknown("%s.SetParam(%d, %s)", m_class, id, KindName(kind));
    return 0;
  });
}

template <class Base>
int Generic<Base>::GetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE kind) {
  return HostCall(m_log, m_class, "GetParam", 0, [&] {
    int answer = 0;
    if (OwnGet(id, value, kind, &answer)) return answer;
    m_log->Unknown("%s.GetParam(%d, %s)", m_class, id, KindName(kind));
    return 0;
  });
}

template <class Base>
bool Generic<Base>::OwnSet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) {
  switch (id) {
    case ZQ_P_INFO:
      if (kind == ZQ_VT_TEXTW) {
        // Null clears the text.
        m_info = value != 0 ? As<const wchar_t>(value) : L"";
      } else if (kind == ZQ_VT_TEXTA) {
        // Narrow text goes through zq_STRING to become wide; a null buffer is stored as empty
        // text.
        zq_STRING s(value != 0 ? As<const char>(value) : "");
        m_info = s.GetBuffer() != nullptr ? s.GetBuffer() : L"";
      } else {
        return false;
      }
      *answer = 1;
      return true;
    case ZQ_P_METADATA: {
      if (kind != ZQ_VT_OBJECT) return false;
      auto* object = As<zq_interface>(value);
      // The new reference is taken before the old one is released, so setting the object already
      // held cannot destroy it in between.
      if (object != nullptr) object->AddRef();
      if (m_metadata != nullptr) m_metadata->Release();
      m_metadata = object;
      *answer = 1;
      return true;
    }
    case ZQ_P_DOUBLESIDE:
      if (kind != ZQ_VT_FIXED && kind != ZQ_VT_INT) return false;
      // For ZQ_VT_FIXED the value is the flag itself; for ZQ_VT_INT it is the address of an
      // int32_t.
      m_doubleSided = (kind == ZQ_VT_FIXED ? value : *As<const int32_t>(value)) != 0;
      *answer = 1;
      return true;
    default:
      return false;
  }
}

template <class Base>
bool Generic<Base>::OwnGet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) {
  // These ids count as handled with answer 0, so asking for them is not logged as unknown.
  if (id >= ZQ_P_LEGACYFIRST && id <= ZQ_P_LEGACYLAST && kind == ZQ_VT_OBJECT) {
    // The host keeps no sub-extensions.
    if (value != 0) *As<void*>(value) = nullptr;
    *answer = 0;
    return true;
  }
  switch (id) {
    case ZQ_P_METADATA:
      if (kind != ZQ_VT_OBJECT) return false;
      // The pointer is handed out without an added reference; a caller that keeps it must take its
      // own.
      if (value != 0) *As<zq_interface*>(value) = m_metadata;
      *answer = m_metadata != nullptr ? 1 : 0;
      return true;
    case ZQ_P_DOUBLESIDE:
      if (kind != ZQ_VT_FIXED) return false;
      *answer = m_doubleSided ? 1 : 0;
      return true;
    case ZQ_P_INFO:
      if (kind != ZQ_VT_FIXED && kind != ZQ_VT_TEXTW) return false;
      // Points into m_info, so it is good only until the text changes or the object goes away.
      if (value != 0) *As<const wchar_t*>(value) = m_info.c_str();
      *answer = 1;
      return true;
    default:
      return false;
  }
}

template <class Base>
int Generic<Base>::SetNameRaw(const wchar_t* name) {
  // A name that cannot be copied is not taken: the old one stays and the answer says so.
  return HostCall(m_log, m_class, "SetName", 0, [&] { return this->m_name.Set(name) ? 1 : 0; });
}

template <class Base>
int Generic<Base>::GetName(wchar_t* buffer, int n) {
  // Copies at most n - 1 characters and always ends the text: with n = 4, "Cube" becomes "Cub" and
  // the answer is 3. An object without a name gives empty text and 0.
  if (buffer == nullptr || n <= 0) return 0;
  const wchar_t* s = this->m_name.GetBuffer();
  int i = 0;
  if (s != nullptr) {
    for (; i < n - 1 && s[i] != 0; ++i) buffer[i] = s[i];
  }
  buffer[i] = 0;
  return i;
}

template <class Base>
void Generic<Base>::CopyGenericFrom(const Generic& other) {
  // Inside an operation's guard: a name that cannot be copied fails the copy.
  if (!this->m_name.Set(other.m_name)) throw std::bad_alloc();
  // This copy can throw as well, so it comes before the metadata references are touched.
  m_info = other.m_info;
  m_doubleSided = other.m_doubleSided;
  // Taking the new reference first also keeps the metadata alive when both objects share it.
  if (other.m_metadata != nullptr) other.m_metadata->AddRef();
  if (m_metadata != nullptr) m_metadata->Release();
  m_metadata = other.m_metadata;
}

// The member bodies are in this source file, so each base class used elsewhere needs its
// instantiation here; a new one without it fails to link.
template class Generic<zq_NODE>;
template class Generic<zq_SCENE>;
template class Generic<zq_MESH>;
template class Generic<zq_LIGHT>;
template class Generic<zq_CAMERA>;
template class Generic<zq_BONE>;
template class Generic<zq_SKIN>;
template class Generic<zq_OBJECT>;
template class Generic<zq_MATERIAL>;

}  // namespace scenovar
