// Fuzz target for the directory cache's file: any file reads or stops cleanly, and what was read writes and reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/QuvaStream.h"
#include "pages/browser/DirCache.h"

namespace {

std::vector<std::string> Paths() {
  std::vector<std::string> List;
  for (int32_t I = 0; I < DirCache::Count(); ++I) List.push_back(DirCache::PathAt(I));
  return List;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 20)) return 0;
  TQuvaStream In;
  if (Size > 0) In.Write(Data, static_cast<int32_t>(Size));
  In.Seek(0);
  DirCache::LoadFromStream(In);
  // An entry takes its path length and its record at least.
  if (uint64_t(DirCache::Count()) * (4 + DirCache::RecordSize) > Size) std::abort();
  const std::vector<std::string> Read = Paths();
  TQuvaStream Out;
  DirCache::WriteToStream(Out);
  Out.Seek(0);
  DirCache::LoadFromStream(Out);
  if (Paths() != Read) std::abort();
  for (const std::string& Path : Read) DirCache::Lookup(Path, 0, 0);
  DirCache::Clear();
  return 0;
}
