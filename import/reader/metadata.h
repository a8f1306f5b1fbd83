// Lookups in a block's metadata text ("key=value" entries separated by CR LF, as
// TQOVAReader::ProcessNodeMetaData builds it). The import itself does not use them; they serve
// code that wants one value out of an object's information text.
#pragma once

#include <cstdio>
#include <memory>

#include "import/reader/records.h"

class zq_STRING;

// The text after the first occurrence of key in text (bytes compared), up to the first
// control byte (below 0x20; bytes from 0x80 up belong to the value): a new sString that the
// caller owns, or null when the key is absent.
sString* GetMetaStr(const char* text, const char* key);

// Scans the value at key with the sscanf format into one to three outputs; nothing happens
// when the key is absent.
template <class... Out>
  requires(sizeof...(Out) >= 1 && sizeof...(Out) <= 3)
void ReadSmth(const char* text, const char* key, const char* format, Out*... out) {
  std::unique_ptr<sString> value(GetMetaStr(text, key));
  if (value && value->geta()) std::sscanf(value->geta(), format, out...);
}

// Sets out to the wide copy of the value at key; out is left alone when the key is absent.
void ReadSmth(const char* text, const char* key, zq_STRING& out);
