// GUID text: formatting, lenient parsing of the digit groups, comparison.
#include "foundation/QuvaGUIDTools.h"

namespace QuvaGUIDTools {

namespace {

uint32_t DigitValue(char C) {
  if (C >= '0' && C <= '9') return static_cast<uint32_t>(C - '0');
  if (C >= 'A' && C <= 'F') return static_cast<uint32_t>(C - 'A' + 10);
  if (C >= 'a' && C <= 'f') return static_cast<uint32_t>(C - 'a' + 10);
  return 0;
}

// Zero-based offsets of D4[0..7] in the text.
constexpr size_t kD4At[8] = {20, 22, 25, 27, 29, 31, 33, 35};

} // namespace

std::string IntToHex(uint32_t Value, int32_t Digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string S;
  // Takes the lowest four bits first and inserts each digit at the front, so 0x1F builds "F", then
  // "1F".
  for (; Value != 0; Value >>= 4) S.insert(S.begin(), kDigits[Value & 15u]);
  // Digits is a minimum width: a longer text is never cut, so 0x123 with Digits 2 stays "123".
  if (Digits > 0 && S.size() < static_cast<size_t>(Digits))
    S.insert(0, static_cast<size_t>(Digits) - S.size(), '0');
  return S;
}

uint32_t HexToInt(const std::string& S) {
  uint32_t Value = 0;
  // The unsigned shift drops the oldest digit once eight are held: "123456789" gives 0x23456789.
  for (const char C : S) Value = (Value << 4) | DigitValue(C);
  return Value;
}

std::string GUIDToString(const TGUID& G) {
  std::string S(1, '{');
  S.append(IntToHex(G.D1, 8)).append(1, '-').append(IntToHex(G.D2, 4)).append(1, '-');
  S.append(IntToHex(G.D3, 4)).append(1, '-');
  for (int I = 0; I < 8; ++I) {
    // The dash after two bytes splits D4 into groups of four and twelve digits.
    if (I == 2) S += '-';
    S += IntToHex(G.D4[I], 2);
  }
  S += '}';
  return S;
}

void StringToGUID(const std::string& S, TGUID& G) {
  G = TGUID{};
  // The length is tested first, so the fixed indexes here and the substr offsets below stay inside
  // the text.
  if (S.size() != 38 || S[0] != '{' || S[9] != '-' || S[14] != '-' || S[19] != '-' ||
      S[24] != '-' || S[37] != '}')
    return;
  G.D1 = HexToInt(S.substr(1, 8));
  G.D2 = static_cast<uint16_t>(HexToInt(S.substr(10, 4)));
  G.D3 = static_cast<uint16_t>(HexToInt(S.substr(15, 4)));
  // kD4At jumps from 22 to 25 to step over the dash at 24.
  for (int I = 0; I < 8; ++I) G.D4[I] = static_cast<uint8_t>(HexToInt(S.substr(kD4At[I], 2)));
}

bool GUIDEqual(const TGUID& A, const TGUID& B) {
  if (A.D1 != B.D1 || A.D2 != B.D2 || A.D3 != B.D3) return false;
  for (int I = 0; I < 8; ++I)
    if (A.D4[I] != B.D4[I]) return false;
  return true;
}

} // namespace QuvaGUIDTools
