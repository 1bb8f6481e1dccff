// GUIDs of audio devices as 38-character text ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}") and back.
#pragma once
#include <cstdint>
#include <string>

#include "platform/GUID.h"

namespace QuvaGUIDTools {

std::string GUIDToString(const TGUID& G);  // upper-case digits
// Fills G from a text of the form above (digits in either case; any other character
// in a digit position counts as 0); G is the zero GUID when the braces, dashes or
// length are wrong.
void StringToGUID(const std::string& S, TGUID& G);
bool GUIDEqual(const TGUID& A, const TGUID& B);
// The digits of S, four bits each; only the last eight count. Non-digits count as 0.
uint32_t HexToInt(const std::string& S);
// Upper-case digits without leading zeros (0 gives none), then '0' put in front
// until the text has Digits characters.
std::string IntToHex(uint32_t Value, int32_t Digits);

} // namespace QuvaGUIDTools
