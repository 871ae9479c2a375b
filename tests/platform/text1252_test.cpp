/*
 * Checks that ToQString and FromQString convert between bytes and QString by windows-1252. Known
 * bytes map both ways, and the five bytes with no character keep their own number. All 256 bytes
 * round-trip without two sharing a character and agree with Qt's decoder where it exists.
 * Characters the table lacks become "?".
 */
#include "platform/text1252.h"

#include <gtest/gtest.h>

#include <QStringDecoder>
#include <string>

namespace pv {
namespace {

struct Mapping {
  unsigned char byte;
  char32_t codePoint;
};

TEST(Text1252, KnownCharactersBothWays) {
  const Mapping table[] = {
      {0x41, U'A'},     {0x80, U'\u20AC'} /* euro */, {0xE4, U'\u00E4'} /* a umlaut */,
      {0xDF, U'\u00DF'} /* sharp s */,    {0x8C, U'\u0152'} /* OE */,   {0x9C, U'\u0153'},
      {0x9F, U'\u0178'}, {0x96, U'\u2013'},                            {0x99, U'\u2122'},
      {0xA0, U'\u00A0'}, {0xFF, U'\u00FF'},                            {0x00, U'\0'},
      // The five bytes without a character keep their own number.
      {0x81, U'\u0081'}, {0x8D, U'\u008D'}, {0x8F, U'\u008F'}, {0x90, U'\u0090'}, {0x9D, U'\u009D'},
  };
  for (const Mapping& m : table) {
    SCOPED_TRACE(static_cast<int>(m.byte));
    const std::string bytes(1, static_cast<char>(m.byte));
    const QString text = ToQString(bytes);
    // Each byte must give exactly one UTF-16 unit, so at(0) is the whole result checked against
    // the code point.
    ASSERT_EQ(text.size(), 1);
    EXPECT_EQ(static_cast<char32_t>(text.at(0).unicode()), m.codePoint);
    EXPECT_EQ(FromQString(text), bytes);
  }
}

TEST(Text1252, AllBytesRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const QString text = ToQString(all);
  ASSERT_EQ(text.size(), 256);
  EXPECT_EQ(FromQString(text), all);
  // Two bytes must never share a character.
  for (int a = 0; a < 256; ++a) {
    // Starting at a + 1 checks each of the 32640 pairs once; with 256 distinct characters and the
    // round trip, no two bytes can collapse into one.
    for (int b = a + 1; b < 256; ++b) {
      ASSERT_NE(text.at(a), text.at(b)) << a << " " << b;
    }
  }
}

TEST(Text1252, AgreesWithQtsOwnCodec) {
  QStringDecoder decoder("windows-1252");
  // Qt builds without this codec skip the comparison instead of failing.
  if (!decoder.isValid()) GTEST_SKIP() << "this Qt has no windows-1252 codec";
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // The size is passed explicitly so the leading zero byte is kept rather than ending the data.
  const QString qt = decoder.decode(QByteArray(all.data(), static_cast<qsizetype>(all.size())));
  EXPECT_EQ(ToQString(all), qt);
}

TEST(Text1252, CharactersOutsideBecomeQuestionMarks) {
  struct Case {
    QString text;
    std::string bytes;
  } cases[] = {
      {QString::fromUtf8("Stra\xC3\x9F" "e \xE2\x82\xAC" "5"), "Stra\xDF" "e \x80" "5"},
      {QString::fromUtf8("\xE2\x86\x92"), "?"},                      // arrow, not in the table
      {QString(QChar(0x0080)), "?"},                                 // C1 control with a byte of its own use
      {QString::fromUtf8("a\xF0\x9F\x98\x80" "b"), "a?b"},           // outside the BMP: one "?"
      {QString(QChar(0xD800)), "?"},                                 // lone surrogate
      {QString(), ""},
  };
  for (const Case& c : cases) {
    // The trace shows the case's text as UTF-8, so a failing row can be told apart.
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(FromQString(c.text), c.bytes);
  }
}

}  // namespace
}  // namespace pv
