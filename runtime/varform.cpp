/*
 * Turns variant values into bytes on a stream or elements of an XML tree, and back. A binary value
 * is a type word followed by its payload; a container value is handed to the stream's Put and Get,
 * while the Save and Load of VarArray and VarObject write and read the contents by calling the
 * Save and Load of each element. Binary reads on a thread share one session, which counts nesting
 * and lists the containers being filled, so that reads inside reads obey one limit. The XML
 * functions recurse over child elements instead and carry their depth as an argument.
 */
#include "runtime/varform.h"

#include <cstring>
#include <string>
#include <vector>

#include "import/limits.h"
#include "runtime/stream.h"
#include "runtime/string.h"
#include "runtime/utf8text.h"
#include "runtime/varcontainer.h"
#include "runtime/xml.h"

namespace {

// Raised as the pointer itself, so a handler has to catch `const char*`.
const char* const kUnknownType = "zq_var: unknown type during save";
constexpr int kBadFormat = -4;

// The containers being read, so that a hostile stream can neither nest containers without
// bound nor make a container hold itself, which would leak it and send every walk over it
// round in circles. A container takes contents from a stream only while it is unsettled
// (never read, never handed to a value), so no loop forms across reads either.
struct LoadSession {
  // Number of SessionScope objects alive on this thread; the other two fields are meaningful only
  // while it is above zero.
  int scopes = 0;
  int depth = 0;                        // container values being read, nested
  std::vector<zq_REFSOURCE*> active;    // containers whose contents are being read
};

// One per thread, so reads running in parallel neither add to each other's depth nor see each
// other's containers.
thread_local LoadSession g_session;

// Keeps the session alive across nested reads. Only the outermost scope resets it, which also
// covers an exception: the pop_back and --depth that a throw jumps over are made good here, and no
// pointer to a dead container stays listed.
class SessionScope {
 public:
  SessionScope() { ++g_session.scopes; }
  ~SessionScope() {
    if (--g_session.scopes == 0) {
      g_session.active.clear();
      g_session.depth = 0;
    }
  }
  SessionScope(const SessionScope&) = delete;
  SessionScope& operator=(const SessionScope&) = delete;
};

// Reading again would change contents that a value already relies on, and could close a loop.
template <class Container>
bool MayReadContents(Container* self) {
  // A true answer puts the container on the active list, and the caller must pop it when its
  // reading ends; a false one leaves nothing to undo.
  if (self->IsStreamSettled()) return false;
  // Marked before the first element is read, so a nested read that reaches the same container is
  // already turned away.
  self->SetStreamSettled();
  g_session.active.push_back(self);
  return true;
}

// Reference sources of other classes, and null, match neither cast and are left as they are.
void Settle(zq_REFSOURCE* r) {
  if (auto* a = dynamic_cast<VarArray*>(r))
    a->SetStreamSettled();
  else if (auto* o = dynamic_cast<VarObject*>(r))
    o->SetStreamSettled();
}

bool IsActive(zq_REFSOURCE* r) {
  for (zq_REFSOURCE* a : g_session.active)
    if (a == r) return true;
  return false;
}

// A position beyond the end counts as nothing left, so callers never compare against a negative
// number.
int64_t BytesLeft(zq_STREAM* s) {
  int64_t left = s->GetSize() - s->GetPos();
  return left > 0 ? left : 0;
}

// The end of the chunk just opened, bounded by the data that is there.
int64_t ChunkEnd(zq_STREAM* s, unsigned payload) {
  // Must run directly after OpenChunk, since it measures from the current position. At position
  // 100 with a claimed payload of 5000 in a stream of 400 bytes, the end is 400.
  int64_t end = s->GetPos() + payload;
  int64_t size = s->GetSize();
  return end < size ? end : size;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Varint, texts and atoms

bool WriteLittleInt(zq_STREAM* stream, int value) {
  // Example: 300 is 0x12C and becomes the two bytes 0xC4 0xAC. All negative values share the
  // single byte 0xFF, so -5 is read back as -1.
  char buf[8];
  int n = 1;
  if (value < 0)
    buf[0] = static_cast<char>(0xFF);
  else
    n = WideCharToUTF8(value, buf);
  return stream->Write(buf, n) == n;
}

int ReadLittleInt(zq_STREAM* stream) {
  unsigned char b = 0xFF;
  if (stream->Read(&b, 1) != 1) return -1;
  // Values 0 to 127 are their own single byte.
  if (b < 0x80) return b;
  int extra;
  uint32_t value;
  // The lead byte tells how many bytes follow and holds the top bits. For 0xC4 0xAC one byte
  // follows, the lead gives 4, and (4 << 6) | 0x2C is 300 again.
  if (b < 0xE0) {
    extra = 1;
    value = b & 0x1F;
  } else if (b < 0xF0) {
    extra = 2;
    value = b & 0x0F;
  } else if (b < 0xF8) {
    extra = 3;
    value = b & 0x07;
  } else if (b < 0xFC) {
    extra = 4;
    value = b & 0x03;
  } else if (b < 0xFE) {
    // The longest shape carries 1 + 5 * 6 = 31 bits, so a decoded number always fits a
    // non-negative int and a negative answer can only mean a marker or a failed read.
    extra = 5;
    value = b & 0x01;
  } else {
    return -1;  // 0xFE and 0xFF
  }
  // Zeroed because the count that Read answers is not looked at: a byte that never arrives adds
  // six zero bits instead of garbage.
  unsigned char more[5] = {};
  stream->Read(more, extra);
  for (int i = 0; i < extra; ++i) value = (value << 6) | (more[i] & 0x3Fu);
  return static_cast<int>(value);
}

int WriteAtom(zq_STREAM* stream, int index) {
  // WriteString puts a non-negative length first, which never starts with 0xFF, so this byte alone
  // tells an atom from a text.
  const unsigned char mark = 0xFF;
  stream->Write(&mark, 1);
  WriteLittleInt(stream, index);
  return 1;
}

int WriteString(zq_STREAM* stream, const char* text, int len) {
  if (text == nullptr) text = "";
  // Measuring stops at the first zero byte; data that may contain zeros has to come with its
  // length.
  if (len < 0) len = static_cast<int>(std::strlen(text));
  WriteLittleInt(stream, len);
  return stream->Write(text, len);
}

int ReadStringOrAtom(zq_STREAM* stream, std::string& text, int* atom) {
  int n = ReadLittleInt(stream);
  if (n < 0) {
    int index = ReadLittleInt(stream);
    if (atom != nullptr) {
      *atom = index;
      text.clear();
    } else {
      // Index 12 becomes "#12", the spelling that the text keys take for the integer key 12.
      text = "#" + std::to_string(index);
    }
    return 0;
  }
  if (atom != nullptr) *atom = -1;
  // The length comes from the stream: no more is set aside than the stream still holds.
  if (n > BytesLeft(stream)) {
    text.clear();
    return -1;
  }
  text.resize(static_cast<size_t>(n));
  int got = n != 0 ? stream->Read(text.data(), n) : 0;
  if (got < 0) got = 0;
  // A short read trims the text to what arrived, so its size and the returned count agree.
  text.resize(static_cast<size_t>(got));
  return got;
}

// ---------------------------------------------------------------------------------------
// Values

int zq_var::Save(zq_STREAM* stream, zq_CONTEXT* context) const {
  const uint32_t c = code();
  // Checked before anything is written, so a throw leaves no part of this value in the stream.
  if (c == ZQ_VAR_RESERVED8 || c == ZQ_VAR_RESERVED13 || c >= ZQ_VAR_TYPE_COUNT) throw kUnknownType;
  // The whole type word goes out, including the bits above the code, which Load splits off with
  // kCodeMask.
  WriteLittleInt(stream, static_cast<int>(m_type));
  switch (c) {
    case ZQ_VAR_INT: stream->WriteLong(static_cast<unsigned>(Get<int32_t>())); break;
    case ZQ_VAR_INT64: {
      auto v = static_cast<uint64_t>(Get<int64_t>());
      // Low half first, as Load expects: 0x100000002 is written as 2, then 1.
      stream->WriteLong(static_cast<unsigned>(v));
      stream->WriteLong(static_cast<unsigned>(v >> 32));
      break;
    }
    // The value is held as a double but stored in single precision, so digits beyond a float's are
    // lost.
    case ZQ_VAR_FLOAT: stream->WriteFloat(static_cast<float>(Get<double>())); break;
    case ZQ_VAR_DOUBLE: {
      double d = Get<double>();
      stream->_WriteData(&d, 1, 8);
      break;
    }
    case ZQ_VAR_STRING:
    case ZQ_VAR_BLOB:
      // The length is unsigned while WriteString takes an int. Without the cap a huge length would
      // turn negative and be taken as a request to measure the text.
      WriteString(stream, static_cast<const char*>(Ptr()), static_cast<int>(std::min<uint32_t>(length(), INT32_MAX)));
      break;
    case ZQ_VAR_BOOL: {
      const unsigned char b = Get<int32_t>() != 0 ? 1 : 0;
      stream->Write(&b, 1);
      break;
    }
    case ZQ_VAR_POINT2D: {
      auto p = Get<POINT2D>();
      stream->_WriteData(&p, 2, 4);
      break;
    }
    case ZQ_VAR_POINT3D: {
      auto p = Get<POINT3D>();
      stream->_WriteData(&p, 3, 4);
      break;
    }
    case ZQ_VAR_MATRIX3D: {
      // The matrix's stored form without a chunk (so its elements are doubles), written also
      // for the identity.
      static_cast<const MATRIX3D*>(Ptr())->Save(stream, 0, true);
      break;
    }
    case ZQ_VAR_POINT4D: stream->_WriteData(Ptr(), 4, 4); break;
    case ZQ_VAR_GUID: static_cast<const zq_GUID*>(Ptr())->Save(stream, 0); break;
    case ZQ_VAR_ARRAY:
    case ZQ_VAR_OBJECT:
    case ZQ_VAR_REFSOURCE: {
      auto* r = Get<zq_REFSOURCE*>();
      if (r != nullptr) {
        stream->Put(r, context, ZQ_VARCHUNK_REFERENCE);
      } else {
        // An empty chunk stands in for a null reference, because Load opens a chunk for every
        // container kind.
        stream->NewChunk(ZQ_VARCHUNK_EMPTY);
        stream->CloseChunk();
      }
      break;
    }
    // Kinds without a case above, such as void, consist of the type word alone.
    default: break;
  }
  return 1;
}

int zq_var::Load(zq_STREAM* stream, zq_CONTEXT* context) {
  // The old value goes first, whatever the stream then holds; a refused type word does not bring
  // it back.
  destruct();
  const int t = ReadLittleInt(stream);
  const uint32_t c = static_cast<uint32_t>(t) & kCodeMask;
  // Refuses the same codes that Save raises on, but by an answer instead of an exception.
  if (t < 0 || c >= ZQ_VAR_TYPE_COUNT || c == ZQ_VAR_RESERVED8 || c == ZQ_VAR_RESERVED13) return kBadFormat;
  switch (c) {
    case ZQ_VAR_VOID: break;
    case ZQ_VAR_INT: construct(static_cast<int>(stream->ReadLong())); break;
    case ZQ_VAR_INT64: {
      // Two statements, because the order of two reads inside one expression would not be fixed
      // and the halves could change places.
      uint64_t lo = stream->ReadLong();
      uint64_t hi = stream->ReadLong();
      construct(static_cast<long long>(lo | (hi << 32)));
      break;
    }
    case ZQ_VAR_FLOAT: construct(stream->ReadFloat()); break;
    case ZQ_VAR_DOUBLE: {
      // Starts at zero, as the points below do, so that a read that delivers nothing does not
      // yield an indeterminate value.
      double d = 0;
      stream->_ReadData(&d, 1, 8);
      construct(d);
      break;
    }
    case ZQ_VAR_STRING:
    case ZQ_VAR_BLOB: {
      std::string text;
      // With no atom pointer an atom here is accepted as its "#<index>" text.
      if (ReadStringOrAtom(stream, text, nullptr) < 0) return kBadFormat;
      // The two kinds share one stored layout; the cast to `const void*` is what selects the blob
      // form of construct.
      if (c == ZQ_VAR_STRING)
        construct(text.data(), static_cast<int>(text.size()));
      else
        construct(static_cast<const void*>(text.data()), static_cast<int>(text.size()));
      break;
    }
    case ZQ_VAR_BOOL: {
      unsigned char b = 0;
      stream->Read(&b, 1);
      construct(b != 0);
      break;
    }
    case ZQ_VAR_POINT2D: {
      POINT2D p{0, 0};
      stream->_ReadData(&p, 2, 4);
      construct(p);
      break;
    }
    case ZQ_VAR_POINT3D: {
      POINT3D p{0, 0, 0};
      stream->_ReadData(&p, 3, 4);
      construct(p);
      break;
    }
    case ZQ_VAR_MATRIX3D: {
      // Always doubles: the form has no chunk of its own, so the size of whatever chunk is
      // around it says nothing about the element size.
      MATRIX3D m;
      m.LoadDoubles(stream);
      construct(m);
      break;
    }
    case ZQ_VAR_POINT4D: {
      POINT4D p{0, 0, 0, 0};
      stream->_ReadData(&p, 4, 4);
      construct(p);
      break;
    }
    case ZQ_VAR_GUID: {
      zq_GUID g{};
      g.Load(stream);
      construct(g);
      break;
    }
    default: {  // the containers
      // Needed here as well as in the containers' Load, since a lone value may be the start of a
      // read and raises the depth itself.
      SessionScope scope;
      zq_REFSOURCE* r = nullptr;
      ++g_session.depth;
      const unsigned short id = stream->OpenChunk(nullptr);
      // With varNesting 2, a container inside a container is still read, while a third level
      // reaches depth 3 and its chunk is closed without calling Get. The value then keeps its
      // container kind but holds no container.
      if (id == ZQ_VARCHUNK_REFERENCE && g_session.depth <= ImportLimits().varNesting) {
        r = stream->Get(context);
        // A container whose contents are being read cannot be one of its own values.
        if (r != nullptr && IsActive(r)) {
          // Get's reference belongs to this function until construct accepts it, so each path that
          // drops the container has to release it.
          r->Release();
          r = nullptr;
        }
      }
      stream->CloseChunk();
      --g_session.depth;
      if (r != nullptr) {
        // Settled before the value holds it: from then on no stream may fill it, which could
        // otherwise make it contain one of its own holders.
        Settle(r);
        construct(r, 0);
        // Refused when this value lies inside r: it then holds no container, as above.
        if (is_void()) {
          r->Release();
          m_type = c;
        }
      } else {
        m_type = c;
      }
      break;
    }
  }
  // The bits outside kCodeMask are joined only now, once the payload has settled the code.
  m_type |= static_cast<uint32_t>(t) & ~kCodeMask;
  return 1;
}

// ---------------------------------------------------------------------------------------
// Containers

int VarArray::Save(zq_STREAM* stream, zq_CONTEXT* context) {
  stream->NewChunk(ZQ_VARCHUNK_ARRAY);
  WriteLittleInt(stream, size());
  for (const zq_var& v : m_items) v.Save(stream, context);
  stream->CloseChunk();
  return 1;
}

int VarArray::Load(zq_STREAM* stream, zq_CONTEXT* context) {
  SessionScope scope;
  // A settled container keeps its contents, and the answer is still 1; the chunks are left unread.
  if (!MayReadContents(this)) return 1;
  // Not clear(), which would also lift the settled state that was just set.
  ClearItems();
  // Chunks add up: an array chunk appends its run of elements, an element chunk appends one, and
  // other ids are closed unread.
  while (stream->CanReadChunk()) {
    unsigned payload = 0;
    const unsigned short id = stream->OpenChunk(&payload);
    const int64_t end = ChunkEnd(stream, payload);
    if (id == ZQ_VARCHUNK_ARRAY) {
      // An unreadable count comes back as -1 and gives no elements. A count of 1000000 in a chunk
      // of ten bytes stops once the position reaches the chunk's end.
      const int n = ReadLittleInt(stream);
      // Every element takes at least one byte: a count is never trusted beyond the chunk.
      for (int i = 0; i < n && stream->GetPos() < end; ++i) {
        // The element is read in its final place, which lets construct notice that the value lies
        // inside the container it is about to hold. The reference from back() survives because a
        // nested stream read of this array is refused and cannot grow m_items.
        m_items.emplace_back();
        m_items.back().Load(stream, context);
      }
    } else if (id == ZQ_VARCHUNK_ELEMENT) {
      m_items.emplace_back();
      m_items.back().Load(stream, context);
    }
    stream->CloseChunk();
  }
  // Nested reads have popped their own entries by now, so the last one is this container.
  g_session.active.pop_back();
  return 1;
}

int VarObject::Save(zq_STREAM* stream, zq_CONTEXT* context) {
  stream->NewChunk(ZQ_VARCHUNK_OBJECT);
  WriteLittleInt(stream, size());
  for (auto& [key, value] : m_entries) {
    // Integer keys go out as atoms, so key 12 is the bytes 0xFF 0x0C and needs no text.
    if (key.IsText())
      WriteString(stream, key.text, -1);
    else
      WriteAtom(stream, key.value);
    value.Save(stream, context);
  }
  stream->CloseChunk();
  return 1;
}

int VarObject::Load(zq_STREAM* stream, zq_CONTEXT* context) {
  SessionScope scope;
  if (!MayReadContents(this)) return 1;
  ClearEntries();
  // Reads one key and its value. False means a key length larger than the rest of the stream; the
  // position of later entries is then unknown, so the counted loop stops.
  auto entry = [&]() {
    std::string key;
    int atom = -1;
    if (ReadStringOrAtom(stream, key, &atom) < 0) return false;
    // A repeated key finds the slot already made, and Load replaces its value, so the last entry
    // wins.
    zq_var* slot = atom >= 0 ? At(atom) : At(key.c_str());
    slot->Load(stream, context);
    return true;
  };
  while (stream->CanReadChunk()) {
    unsigned payload = 0;
    const unsigned short id = stream->OpenChunk(&payload);
    const int64_t end = ChunkEnd(stream, payload);
    if (id == ZQ_VARCHUNK_OBJECT) {
      const int n = ReadLittleInt(stream);
      for (int i = 0; i < n && stream->GetPos() < end; ++i)
        if (!entry()) break;
    } else if (id == ZQ_VARCHUNK_ENTRY) {
      entry();
    }
    stream->CloseChunk();
  }
  g_session.active.pop_back();
  return 1;
}

// ---------------------------------------------------------------------------------------
// XML form

namespace {

// The wide text of an attribute, or null when the element has no such attribute.
const wchar_t* AttributeText(zq_XMLNODE* element, const wchar_t* name, bool* present = nullptr) {
  // Keeps absent and empty apart: null means no such attribute, while an attribute without text
  // answers L"". The pointer refers to the attribute's own text and must not outlive it.
  zq_XMLATTRIB* a = element->GetAttribute(name);
  if (present != nullptr) *present = a != nullptr;
  if (a == nullptr) return nullptr;
  const wchar_t* text = a->m_value;
  return text != nullptr ? text : L"";
}

// Declared ahead because LoadObject and LoadArray call it for their children and it calls them for
// containers.
zq_var LoadValue(zq_XMLNODE* element, int depth);

zq_var LoadObject(zq_XMLNODE* element, int depth) {
  // Becomes an object only through At below, so an element without named items returns the value
  // as constructed, whereas LoadArray starts from an empty array.
  zq_var result;
  if (element == nullptr || depth >= ImportLimits().varNesting) return result;
  for (zq_XMLNODE* item = element->GetNextNode(L"item", nullptr); item != nullptr;
       item = element->GetNextNode(L"item", item)) {
    const wchar_t* name = AttributeText(item, L"name");
    // An entry without a name has no key to be stored under and is passed over.
    if (name == nullptr || *name == 0) continue;
    zq_var value = LoadValue(item, depth + 1);
    *result.At(name) = std::move(value);
  }
  return result;
}

zq_var LoadArray(zq_XMLNODE* element, int depth) {
  zq_var result;
  result.InitArray(0);
  if (element == nullptr || depth >= ImportLimits().varNesting) return result;
  for (zq_XMLNODE* item = element->GetNextNode(L"element", nullptr); item != nullptr;
       item = element->GetNextNode(L"element", item)) {
    // Appended even when the value was left out for depth, so later elements keep their index.
    zq_var value = LoadValue(item, depth + 1);
    zq_varArray* a = nullptr;
    result.copy_to(a)->append(value);
  }
  return result;
}

zq_var LoadValue(zq_XMLNODE* element, int depth) {
  zq_var result;
  if (element == nullptr) return result;
  bool typed = false;
  const wchar_t* type = AttributeText(element, L"type", &typed);
  // SaveVarToXML writes no type for strings, so a missing type has to mean one. A type that is
  // present but empty also keeps the plain text, because the cast below is skipped.
  if (!typed) type = L"STRING";
  // Deeper than the limit a container is left out, as the binary reader does.
  const int most = ImportLimits().varNesting;
  // With varNesting 2, objects at depths 0 and 1 are read and one at depth 2 is left out; its name
  // still gets an entry, with an empty value.
  if (my_wcscasecmp(type, L"object") == 0) return depth >= most ? result : LoadObject(element, depth);
  if (my_wcscasecmp(type, L"array") == 0) return depth >= most ? result : LoadArray(element, depth);
  const wchar_t* value = AttributeText(element, L"value");
  // Every plain value starts as text and is then converted to the named type.
  result.construct(value != nullptr ? value : L"", -1);
  if (*type != 0 && my_wcscasecmp(type, L"string") != 0) result.cast_to_type(type);
  return result;
}

}  // namespace

zq_XMLNODE* SaveVarToXML(zq_XMLNODE* parent, const zq_var& name, const zq_var& value, const wchar_t* elementName) {
  if (parent == nullptr) return nullptr;
  zq_XMLNODE* node = parent->CreateNode(elementName != nullptr ? elementName : L"item");
  if (name.as_bool()) {
    zq_STRING text;
    name.copy_to(text);
    node->CreateAttribute(L"name", text.NonEmpty() ? text.GetBuffer() : L"");
  }
  const bool isObject = value.code() == ZQ_VAR_OBJECT;
  const bool asNamespace = elementName != nullptr && std::wcscmp(elementName, L"namespace") == 0;
  // An object written as "namespace" carries no type, so it has to be read with
  // LoadVarObjectFromXML; LoadVarFromXML would take it for a string.
  if (value.code() != ZQ_VAR_STRING && !(isObject && asNamespace)) node->CreateAttribute(L"type", value.type_namew());
  if (value.code() == ZQ_VAR_ARRAY) {
    zq_varArray* a = nullptr;
    // A container kind that holds nothing still leaves its element, with the type and no children.
    if (value.copy_to(a) != nullptr) {
      // Zero counts as false above, so array elements get no name; LoadArray goes by their order.
      const zq_var index(0);
      for (int i = 0; i < a->size(); ++i) SaveVarToXML(node, index, *a->At(i), L"element");
    }
    return node;
  }
  if (isObject) {
    zq_varObject* o = nullptr;
    if (value.copy_to(o) != nullptr)
      for (int i = 0; i < o->size(); ++i) SaveVarToXML(node, o->KeyAt(i), *o->ValueAt(i), nullptr);
    return node;
  }
  zq_STRING text;
  value.copy_to(text);
  node->CreateAttribute(L"value", text.NonEmpty() ? text.GetBuffer() : L"");
  return node;
}

zq_var LoadVarFromXML(zq_XMLNODE* element) { return LoadValue(element, 0); }
// Goes by the caller's word and never looks at the element's own type attribute; the same holds
// for the array form below.
zq_var LoadVarObjectFromXML(zq_XMLNODE* element) { return LoadObject(element, 0); }
zq_var LoadVarArrayFromXML(zq_XMLNODE* element) { return LoadArray(element, 0); }
