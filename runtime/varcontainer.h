// The containers of variant values: VarObject, an ordered map from integer or UTF-8 text keys
// to zq_var, and VarArray, a growable array of zq_var. Both are reference-counted reference
// sources behind the abstract interfaces zq_varObject and zq_varArray, so that a variant can
// hold and share them and the binary form can store each once.
//
// Text keys compare without regard to ASCII case. A text made of '#' and a decimal digit
// (then more) names the integer key it spells: "#12" and 12 are the same entry. Integer keys
// order before text keys.
//
// Misuse raises a `const char*`: "VarArray: invalid array index" for a bad index of
// VarArray::At.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "runtime/extension.h"
#include "runtime/var.h"

class zq_STREAM;
class zq_CONTEXT;

// Whether storing `container` would make a container hold itself: `slot` (when given) lies in
// the storage of the container or of a container it reaches at any depth, or `owner` (when
// given) is one of those containers. Answers true when memory for the walk runs out, so that
// no loop is ever made unseen.
bool VarReaches(zq_REFSOURCE* container, const zq_var* slot, const zq_REFSOURCE* owner) noexcept;

// kind 0 integer, 1 UTF-8 text, 2 wide text (only to look up, erase or insert; never stored).
struct zq_varObject_Key {
  enum : int32_t { kInt = 0, kText = 1, kWide = 2 };
  int32_t kind = kInt;
  int32_t value = 0;
  const char* text = nullptr;
  const wchar_t* wide = nullptr;

  static zq_varObject_Key FromInt(int i);
  // With the '#' rule: "#<digit>..." becomes an integer key.
  static zq_varObject_Key FromText(const char* s);
  static zq_varObject_Key FromWide(const wchar_t* s);
  bool IsText() const { return kind != kInt; }
  bool operator<(const zq_varObject_Key& other) const;
};

class zq_varObject : public zq_REFSOURCE {
 public:
  virtual zq_var* At(int key) = 0;                                        // 16
  virtual zq_var* At(const char* key) = 0;                                // 17
  virtual zq_var* At(const wchar_t* key) = 0;                             // 18
  virtual zq_var* Lookup(int key) = 0;                                    // 19
  virtual zq_var* Lookup(const char* key) = 0;                            // 20
  virtual zq_var* Lookup(const wchar_t* key) = 0;                         // 21
  // A text key answers its text and sets *intKey to 0; an integer key sets *intKey and
  // answers null; with a null intKey an integer key answers "#<n>" in a buffer shared by all
  // calls (of the thread). Null for an index out of range.
  virtual const char* KeyAt(int i, int* intKey) = 0;                      // 22
  virtual zq_var KeyAt(int i) = 0;                                        // 23
  virtual zq_var* ValueAt(int i) = 0;                                     // 24
  virtual zq_var* ValueAt(int i, zq_var& key) = 0;                        // 25
  virtual int size() = 0;                                                 // 26
  virtual bool erase(int key) = 0;                                        // 27
  virtual bool erase(const char* key) = 0;                                // 28
  virtual bool erase(const wchar_t* key) = 0;                             // 29
  virtual bool erase_at(int i) = 0;                                       // 30
  virtual int merge_to(zq_varObject* other, int replace) = 0;             // 31
  virtual void clear() = 0;                                               // 32
  virtual zq_varObject* Clone(int deep) = 0;                              // 33
  virtual bool compare_contents(zq_varObject* other) = 0;                 // 34

 protected:
  ~zq_varObject() override = default;
};

class zq_varArray : public zq_REFSOURCE {
 public:
  // Negative counts from the end; the size appends a void element; else raises.
  virtual zq_var* At(int i) = 0;                                          // 16
  virtual void clear() = 0;                                               // 17
  virtual int size() = 0;                                                 // 18
  virtual void resize(int n) = 0;                                         // 19
  virtual void append(const zq_var& v) = 0;                               // 20
  virtual zq_varArray* Clone(int deep) = 0;                               // 21
  virtual bool compare_contents(zq_varArray* other) = 0;                  // 22
  virtual int erase(int start, int count) = 0;                            // 23

 protected:
  ~zq_varArray() override = default;
};

class VarObject : public zq_varObject {
 public:
  VarObject() = default;

  void DeleteThis() override;
  const char* GetInterfaceName() override;  // "VAROBJECT"
  int GetInterfaceVersion() override;
  bool IsTypeOf(const char* name) override;
  int Save(zq_STREAM* stream, zq_CONTEXT* context) override;  // varform.cpp
  int Load(zq_STREAM* stream, zq_CONTEXT* context) override;  // varform.cpp

  zq_var* At(int key) override;
  zq_var* At(const char* key) override;
  zq_var* At(const wchar_t* key) override;
  zq_var* Lookup(int key) override;
  zq_var* Lookup(const char* key) override;
  zq_var* Lookup(const wchar_t* key) override;
  const char* KeyAt(int i, int* intKey) override;
  zq_var KeyAt(int i) override;
  zq_var* ValueAt(int i) override;
  zq_var* ValueAt(int i, zq_var& key) override;
  int size() override;
  bool erase(int key) override;
  bool erase(const char* key) override;
  bool erase(const wchar_t* key) override;
  bool erase_at(int i) override;
  int merge_to(zq_varObject* other, int replace) override;
  void clear() override;
  zq_varObject* Clone(int deep) override;
  bool compare_contents(zq_varObject* other) override;

  // Number of texts in the key list (each text key ever inserted since the last clear).
  size_t KeyTextCount() const { return m_keyTexts.size(); }

  // Set once a stream has read the contents or handed the object to a value; a stream then
  // reads no contents into it again until clear(), so that no stream can make a loop.
  bool IsStreamSettled() const { return m_streamSettled; }
  void SetStreamSettled() { m_streamSettled = true; }

 protected:
  ~VarObject() override;

 private:
  using Map = std::map<zq_varObject_Key, zq_var>;
  zq_var* AtKey(const zq_varObject_Key& key);
  zq_var* LookupKey(const zq_varObject_Key& key);
  bool EraseKey(const zq_varObject_Key& key);
  Map::iterator Nth(int i);

  void ClearEntries();
  friend bool VarReaches(zq_REFSOURCE*, const zq_var*, const zq_REFSOURCE*) noexcept;

  std::list<std::string> m_keyTexts;  // owns every stored text key; nodes never move
  Map m_entries;
  int m_count = 0;
  bool m_streamSettled = false;
};

class VarArray : public zq_varArray {
 public:
  VarArray() = default;

  void DeleteThis() override;
  const char* GetInterfaceName() override;  // "VARARRAY"
  int GetInterfaceVersion() override;
  bool IsTypeOf(const char* name) override;
  int Save(zq_STREAM* stream, zq_CONTEXT* context) override;  // varform.cpp
  int Load(zq_STREAM* stream, zq_CONTEXT* context) override;  // varform.cpp

  zq_var* At(int i) override;
  void clear() override;
  int size() override;
  void resize(int n) override;
  void append(const zq_var& v) override;
  zq_varArray* Clone(int deep) override;
  bool compare_contents(zq_varArray* other) override;
  int erase(int start, int count) override;

  // As VarObject's.
  bool IsStreamSettled() const { return m_streamSettled; }
  void SetStreamSettled() { m_streamSettled = true; }

 protected:
  ~VarArray() override;

 private:
  void ClearItems();
  friend bool VarReaches(zq_REFSOURCE*, const zq_var*, const zq_REFSOURCE*) noexcept;

  std::vector<zq_var> m_items;
  bool m_streamSettled = false;
};

// Empty containers with one reference, the caller's; null when memory runs out.
zq_varObject* CreateVarObject();
zq_varArray* CreateVarArray();
