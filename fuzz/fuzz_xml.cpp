// The runtime's XML parser over arbitrary bytes (UTF-8, or 16-bit units after a byte-order
// mark), and the parsed tree written back out: no crash, hang, leak or sanitizer report.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/hostservices.h"
#include "runtime/memory.h"
#include "runtime/memstream.h"
#include "runtime/xml.h"

namespace {
void Quiet(const wchar_t*) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Syntax errors are shown to the user; here they go nowhere.
  zqSetErrorSink(Quiet);
  zqSetHostServices(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The stream's buffer may not be null, so an empty input still has a byte behind it.
  std::vector<uint8_t> bytes(data, data + size);
  bytes.push_back(0);
  ZQ_XMLDOC* doc = CreateU3DXMLDocument();
  ZQ_MEMSTREAM* in = new ZQ_MEMSTREAM(bytes.data(), static_cast<int64_t>(size));
  const int answer = doc->Load(in);
  in->Release();
  if (answer != 0 && answer != 1) std::abort();
  // Whatever was built, also from a failed load, can be written out again.
  ZQ_MEMSTREAM* out = new ZQ_MEMSTREAM(true);
  doc->Store(out, 0);
  out->Release();
  doc->Release();
  return 0;
}
