// Fuzz target: the ZIP reader (walk, central directory, extraction by every method) on arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/QuvaZIP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // Larger inputs only make each run slower (shrunk data can expand a
  // thousandfold and more): they find nothing new.
  if (Size > (256u << 10)) return 0;
  TQuvaStream stream;
  if (Size) stream.Write(Data, static_cast<int32_t>(Size));
  const int32_t size = stream.GetSize();

  TQuvaZIP listed;
  listed.LoadFromStream(stream, "", false, true);
  TQuvaZIP zip;
  zip.LoadFromStream(stream, "", true, true);
  // The reader must never grow (or otherwise write to) the archive stream.
  if (stream.GetSize() != size) std::abort();
  if (zip.Files.GetCount() != listed.Files.GetCount()) std::abort();

  int64_t total = 0;
  for (int32_t i = 0; i < zip.Files.GetCount(); ++i) {
    const TQuvaZIPFile* e = zip.Files.GetItem(i);
    if (e->Content->GetSize() > QuvaZIP::MaxExtractSize) std::abort();
    total += e->Content->GetSize();
    TQuvaStream again;
    QuvaZIP::ExtractEntry(stream, again, e->HeaderOffset);
  }

  // Whatever was read is written again and reads back the same, entry by entry.
  TQuvaStream saved;
  if (total <= (8 << 20) && zip.SaveToStream(saved)) {
    TQuvaZIP back;
    back.LoadFromStream(saved);
    if (back.Files.GetCount() != zip.Files.GetCount()) std::abort();
    for (int32_t i = 0; i < back.Files.GetCount(); ++i) {
      if (back.Files.GetItem(i)->Name != zip.Files.GetItem(i)->Name) std::abort();
      if (back.Files.GetItem(i)->Content->GetAsString() != zip.Files.GetItem(i)->Content->GetAsString()) std::abort();
    }
  }
  return 0;
}
