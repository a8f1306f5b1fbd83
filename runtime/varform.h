// Stored forms of variant values. The binary form goes into a zq_STREAM: a varint for type
// words and lengths (a negative value is the byte 0xFF; otherwise the UTF-8 shape of the
// number), each kind's payload, and chunks for containers, which are written once through
// the stream's object references. The XML form is one element per value with "name",
// "type" and "value" attributes and child elements for entries.
//
// The binary reader treats the stream as untrusted: lengths are checked against the bytes
// that are there, element counts against the chunk that holds them, containers nest at most
// the limits' varNesting deep, and a stream cannot make a container hold itself: a container takes
// contents from a stream once, and not after it was handed to a value, until it is cleared.
#pragma once

#include <string>

#include "runtime/var.h"

class zq_STREAM;
class zq_XMLNODE;

enum : unsigned short {
  ZQ_VARCHUNK_REFERENCE = 0x1010,
  ZQ_VARCHUNK_ARRAY = 0x1011,
  ZQ_VARCHUNK_OBJECT = 0x1012,
  ZQ_VARCHUNK_ELEMENT = 0x1013,
  ZQ_VARCHUNK_ENTRY = 0x1014,
  ZQ_VARCHUNK_EMPTY = 0x1015,
};

bool WriteLittleInt(zq_STREAM* stream, int value);
// -1 for 0xFF, 0xFE, and when nothing could be read.
int ReadLittleInt(zq_STREAM* stream);
// 0xFF, then the varint of the index; answers 1.
int WriteAtom(zq_STREAM* stream, int index);
// The varint of len (the text's length when len < 0), then the bytes; answers what Write
// answers.
int WriteString(zq_STREAM* stream, const char* text, int len);
// A text: *atom = -1, text read, answers its byte count. An atom: *atom = index, or without
// atom the text "#<index>"; answers 0. A length beyond the bytes left in the stream reads
// nothing and answers -1 (text empty).
int ReadStringOrAtom(zq_STREAM* stream, std::string& text, int* atom);

// The XML form. elementName null means "item".
zq_XMLNODE* SaveVarToXML(zq_XMLNODE* parent, const zq_var& name, const zq_var& value, const wchar_t* elementName);
zq_var LoadVarFromXML(zq_XMLNODE* element);
zq_var LoadVarObjectFromXML(zq_XMLNODE* element);
zq_var LoadVarArrayFromXML(zq_XMLNODE* element);
