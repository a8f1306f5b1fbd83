// The reference-counted interface root, the extension protocol and change notification.
// Every object handed to or taken from the host derives from these, in this slot order.
#pragma once

#include <cstdint>

class zq_XMLNODE;
class zq_STREAM;
class zq_CONTEXT;
class zq_COLLECTION;
class zq_REFSOURCE;
struct zq_PARAM;

// The value kind of a SetParam/GetParam call; `value` carries the address of the value
// (for texts, the address of the text) or, for kind 1, what the parameter id says.
enum zq_VALUETYPE : int {
  ZQ_VT_NONE = 0,
  ZQ_VT_FIXED = 1,
  ZQ_VT_INT = 2,
  ZQ_VT_FLOAT = 3,
  ZQ_VT_DOUBLE = 4,
  ZQ_VT_POINT3D = 5,
  ZQ_VT_POINT2D = 6,
  ZQ_VT_MATRIX3D = 7,
  ZQ_VT_POINT4D = 8,
  ZQ_VT_POINT4D_B = 9,
  ZQ_VT_GUID = 10,
  ZQ_VT_STRING = 11,
  ZQ_VT_TEXTA = 12,
  ZQ_VT_TEXTW = 13,
  ZQ_VT_BLOB = 14,
  ZQ_VT_OBJECT = 15,
};

// A parameter value: the value itself or the address of it. Pointer-sized, so that an
// address survives the trip on a 64-bit machine.
using zq_PARAMVALUE = intptr_t;

class zq_interface {
 public:
  zq_interface() = default;
  zq_interface(const zq_interface&) = delete;
  zq_interface& operator=(const zq_interface&) = delete;

  virtual void DeleteThis() = 0;          // slot 0
  virtual unsigned AddRef();              // slot 1
  virtual unsigned Release();             // slot 2

  unsigned RefCount() const { return m_refCount; }

 protected:
  virtual ~zq_interface() = default;      // concrete classes destroy themselves in DeleteThis

  uint32_t m_reserved = 0;
  uint32_t m_refCount = 1;
};

class zq_EXTENSION : public zq_interface {
 public:
  virtual const char* GetInterfaceName() = 0;                                         // slot 3
  virtual int GetInterfaceVersion();                                                  // slot 4
  virtual bool IsTypeOf(const char* name);                                            // slot 5
  virtual int SetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE kind);               // slot 6
  virtual int GetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE kind);               // slot 7
  virtual int QueryInfo(zq_XMLNODE* node, unsigned flags);                            // slot 8
  virtual int Invoke(int command, zq_PARAM* parameters, zq_CONTEXT* context);         // slot 9

  // Non-virtual wrappers: a set succeeded when SetParam answered above 0.
  bool SetParamF(int id, float v);
  float GetParamF(int id, float defaultValue);
  bool SetParamW(int id, const wchar_t* s);
  bool SetParamC(int id, const char* s);
};

class zq_REFTARGET : public zq_EXTENSION {
 public:
  bool IsTypeOf(const char* name) override;
  virtual unsigned OnNotify(zq_REFSOURCE* source, unsigned message, unsigned parameter);  // slot 10
};

// Messages a source sends by itself; an OnNotify answer with ZQ_NOTIFY_DROP asks to be dropped.
enum : unsigned {
  ZQ_NOTIFY_DESTROYED = 1,
  ZQ_NOTIFY_ADDED = 2,
  ZQ_NOTIFY_REMOVED = 3,
  ZQ_NOTIFY_DROP = 0x100,
};

class zq_REFSOURCE : public zq_REFTARGET {
 public:
  bool IsTypeOf(const char* name) override;
  virtual bool AddRefTarget(zq_REFTARGET* target);                 // slot 11
  virtual bool RemoveRefTarget(zq_REFTARGET* target);              // slot 12
  virtual bool Notify(unsigned message, unsigned parameter);       // slot 13
  virtual int Save(zq_STREAM* stream, zq_CONTEXT* context);        // slot 14
  virtual int Load(zq_STREAM* stream, zq_CONTEXT* context);        // slot 15

 protected:
  ~zq_REFSOURCE() override;

  zq_COLLECTION* m_targets = nullptr;  // not owning the targets; exists only while there are some
};
