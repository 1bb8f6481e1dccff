// Fuzz target for the XML parser: any input parses or fails cleanly, and what it parses writes back stably.
#include "foundation/QuvaXML.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string Write(TQuvaXML& Doc) {
  TQuvaStream Stream;
  if (!Doc.Write(Stream, 2)) std::abort();
  return Stream.GetAsString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TQuvaXML Doc;
  TQuvaStream Stream;
  Stream.Write(Data, static_cast<int32_t>(Size > 1048576 ? 1048576 : Size));
  if (!Doc.Parse(Stream)) {
    if (Doc.Root.Items.GetCount() != 0) std::abort(); // a failed parse leaves nothing behind
    return 0;
  }
  // The first write normalises (blank runs in text, leading blanks of values,
  // references to blanks); after that, write and parse agree with each other.
  const std::string First = Write(Doc);
  TQuvaXML Second;
  if (!Second.ParseText(First)) std::abort();
  const std::string SecondText = Write(Second);
  TQuvaXML Third;
  if (!Third.ParseText(SecondText)) std::abort();
  if (Write(Third) != SecondText) std::abort();

  // The other layouts only have to come out without trouble.
  Doc.PrettyPrint = Size % 2 == 0;
  Doc.TextOnOwnLines = Size % 3 == 0;
  Doc.AutoSelfClose = Size % 5 != 0;
  TQuvaStream Other;
  if (!Doc.Write(Other, static_cast<int32_t>(Size % 7))) std::abort();
  return 0;
}
