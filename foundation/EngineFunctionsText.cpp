// The engine's helpers for fixed-size text fields read from module files.
#include "foundation/EngineFunctionsText.h"

namespace EngineFunctions {

std::string CutAtNull(const std::string& S) {
  const size_t Zero = S.find('\0');
  return Zero == std::string::npos ? S : S.substr(0, Zero);
}

std::string NullsToSpacesA(const std::string& S) {
  // Searching from the end keeps text between zeros: "A\0B\0C" gives "A B", losing only the C.
  const size_t Last = S.rfind('\0');
  if (Last == std::string::npos) return S;
  std::string Result = S.substr(0, Last);
  for (char& C : Result)
    if (C == '\0') C = ' ';
  return Result;
}

std::string NullsToSpacesB(const std::string& S) { return NullsToSpacesA(S); }

bool IsBlankString32(const void* P) {
  if (P == nullptr) return true;
  // Read as signed, bytes from 128 up would be negative and pass as blank.
  const uint8_t* Bytes = static_cast<const uint8_t*>(P);
  // A byte 0 does not end the scan, so a non-null P needs 32 readable bytes.
  for (int I = 0; I < 32; ++I)
    if (Bytes[I] >= 33) return false;
  return true;
}

} // namespace EngineFunctions
