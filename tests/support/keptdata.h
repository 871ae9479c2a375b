#pragma once
// A station folder whose files a stop must keep: 40 stored pairs, a 24-hour
// history with a mark on it, and two listened stations (their entries in
// the station list, their client sockets' tags in the settings). A
// shut-down before start-up had read them wrote the empty state over all of
// them. Header only: for programs that link the location library.
#include <QColor>
#include <QImage>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/form.h"
#include "core/settingskeys.h"
#include "location/pairring.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "support/filebytes.h"
#include "support/stationproc.h"
#include "support/stationsetup.h"

namespace pv::testing {

struct KeptData {
  static constexpr int kPairs = 40;
  // The mark on the history: a block well below its date header.
  static constexpr int kMarkX = 230, kMarkY = 330;
  // Client socket 0 listens to slot 2 and socket 1 to slot 1: neither the
  // tags a first start takes nor empty ones.
  static constexpr const char* kTag0 = "2";
  static constexpr const char* kTag1 = "1";

  // The station list and the tags, into the setup.
  static void AddTo(StationSetup& setup) {
    setup.stationList = StationListFile({StationListLine(1, "Kept One", "127.2.13.1", 50.1, 4.2),
                                         StationListLine(2, "Kept Two", "127.2.13.2", 51.3, 6.4)});
    setup.settings.push_back({"ClientSocket", "Tag 0", kTag0});
    setup.settings.push_back({"ClientSocket", "Tag 1", kTag1});
  }

  // The stored pairs and the history, into the working folder.
  static void WriteFiles(const std::filesystem::path& work) {
    std::string ring = " " + std::to_string(kPairs) + " \r\n";
    for (int i = 0; i < kPairs; ++i)
      ring += std::to_string(46000 + i) + ".500000;-1 ;045.00; 1 ;135.00\r\n";
    WriteFile(work / kPairRingFile, ring);
    QImage history(kViewSize, kViewSize, QImage::Format_RGB32);
    history.fill(Qt::black);
    for (int y = kMarkY - 20; y < kMarkY + 20; ++y)
      for (int x = kMarkX - 20; x < kMarkX + 20; ++x) history.setPixelColor(x, y, QColor(255, 128, 0));
    ASSERT_TRUE(history.save(QString::fromStdString((work / "picture5.bmp").string()), "BMP"));
  }

  // Every one of them is still there, as written or saved whole.
  static void Expect(const std::filesystem::path& work, const std::filesystem::path& ini) {
    PairRing ring;
    ManualClock clock(46000.0);
    LoadpMA(ring, Files(work), clock);
    int pairs = 0;
    for (const int16_t flag : ring.pMAFlag) pairs += flag != 0 ? 1 : 0;
    EXPECT_EQ(pairs, kPairs) << "pMA.dat";
    const QImage history(QString::fromStdString((work / "picture5.bmp").string()));
    ASSERT_FALSE(history.isNull()) << "picture5.bmp";
    EXPECT_EQ(history.pixelColor(kMarkX, kMarkY), QColor(255, 128, 0)) << "picture5.bmp";
    const std::string list = ReadFile(work / "StationList.dat");
    for (const char* kept : {"Kept One", "127.2.13.1", "Kept Two", "127.2.13.2"})
      EXPECT_NE(list.find(kept), std::string::npos) << "StationList.dat lost " << kept;
    SettingsStore store(ini);
    EXPECT_EQ(store.GetSetting(kAppName, "ClientSocket", "Tag 0", "<missing>"), kTag0);
    EXPECT_EQ(store.GetSetting(kAppName, "ClientSocket", "Tag 1", "<missing>"), kTag1);
  }
};

}  // namespace pv::testing
