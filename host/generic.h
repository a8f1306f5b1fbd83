// What every scene object of the stand-in host has: a name, an information text,
// double-sidedness, its metadata and its numbered parameters (Generic), and for the objects
// a node shows, the input an added object works on (ObjectBase).
#pragma once

#include <string>

#include "host/log.h"
#include "import/host/generic.h"

namespace scenovar {

// Name, information text, double-sidedness, parameters; the object class name answers
// GetInterfaceName and IsTypeOf.
template <class Base>
class Generic : public Base {
 public:
  Generic(HostLog* log, const char* className, zq_TYPE type) : m_log(log), m_class(className), m_type(type) {}

  void DeleteThis() override { delete this; }
  const char* GetInterfaceName() override { return m_class; }
  int GetInterfaceVersion() override { return 1; }
  bool IsTypeOf(const char* name) override;
  int SetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE kind) override;
  int GetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE kind) override;
  zq_TYPE GetType() override { return m_type; }
  bool IsType(zq_TYPE type) override { return type == m_type; }
  int SetNameRaw(const wchar_t* name) override;
  int GetName(wchar_t* buffer, int n) override;

  const std::wstring& Info() const { return m_info; }
  bool DoubleSided() const { return m_doubleSided; }
  // The metadata object in parameter 128 (one reference), or null.
  zq_interface* Metadata() const { return m_metadata; }
  const char* ClassName() const { return m_class; }
  HostLog* Log() const { return m_log; }

 protected:
  ~Generic() override {
    if (m_metadata != nullptr) m_metadata->Release();
  }

  // Answers whether the id is the object's own; *answer is then the call's answer.
  virtual bool OwnSet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer);
  virtual bool OwnGet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer);
  void CopyGenericFrom(const Generic& other);

  HostLog* m_log;
  const char* m_class;
  zq_TYPE m_type;
  std::wstring m_info;
  bool m_doubleSided = false;
  zq_interface* m_metadata = nullptr;
};

template <class Base>
class ObjectBase : public Generic<Base> {
 public:
  ObjectBase(HostLog* log, const char* className, zq_TYPE type) : Generic<Base>(log, className, type) {}
  int AttachBone(zq_OBJECT*) override { return 0; }

 protected:
  ~ObjectBase() override {
    if (this->m_input != nullptr) this->m_input->Release();
  }
};

// An object made by class name, or null for a class the host does not know.
zq_OBJECT* NewHostObject(HostLog* log, const char* objectClass);

}  // namespace scenovar
