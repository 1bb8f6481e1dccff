// Fuzz target for the plugin cache reader: any file reads or stops cleanly, and what was read writes and reads back the same.
#include <cstdint>
#include <cstdlib>

#include "foundation/QuvaStream.h"
#include "plugins/EnginePluginList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 20)) return 0;
  TQuvaStream In;
  if (Size > 0) In.Write(Data, static_cast<int32_t>(Size));
  In.Seek(0);
  TEnginePluginList List;
  List.LoadFromStream(&In);
  const int32_t Count = List.GetCount();
  for (int32_t I = 0; I < Count; ++I) List.GetItem(I)->Valid = true;
  TQuvaStream Out;
  if (!List.SaveToStream(&Out)) std::abort();
  Out.Seek(0);
  TEnginePluginList Back;
  if (!Back.LoadFromStream(&Out) || Back.GetCount() != Count) std::abort();
  for (int32_t I = 0; I < Count; ++I) {
    const TEnginePluginListItem* A = List.GetItem(I);
    const TEnginePluginListItem* B = Back.GetItem(I);
    if (A->FileName != B->FileName || A->Value1 != B->Value1 || A->Value2 != B->Value2 || A->Flag != B->Flag ||
        A->Value3 != B->Value3 || A->Text1 != B->Text1 || A->Text2 != B->Text2)
      std::abort();
  }
  return 0;
}
