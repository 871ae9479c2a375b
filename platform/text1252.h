#pragma once
// Text inside the program is one byte per character in Windows-1252, the
// form it has on the wire and in the station's files. Widgets, the clipboard
// and the command lines of started programs speak Unicode; these two
// functions are the only crossing between the two.
#include <QString>
#include <string>
#include <string_view>

namespace pv {

// Every byte maps to one character. The five bytes that Windows-1252 leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of
// the same number (U+0081 ...), so every byte string survives a round trip.
QString ToQString(std::string_view cp1252);

// Characters without a Windows-1252 byte become "?" (one per character, also
// for characters outside the Basic Multilingual Plane).
std::string FromQString(const QString& text);

// The Unicode code point of one Windows-1252 byte.
char32_t Cp1252ToUnicode(unsigned char byte);

}  // namespace pv
