#pragma once
// Whether the map view, as a grab of its widget shows it, still shows the
// picture header: the dark red band of the date and time at the top left
// and the age key's colours under it. For the window tests.
#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include "app/pictureview.h"
#include "platform/picture.h"

namespace pv::testing {

inline ::testing::AssertionResult HeaderShown(const QImage& shot, const PictureView& map) {
  const auto at = [&](double x, double y) {
    const QColor c = shot.pixelColor(map.toWidget(x, y));
    return Rgb(c.red(), c.green(), c.blue());
  };
  int band = 0;
  for (int x = 0; x <= 110; ++x) band += at(x, 12) == Rgb(128, 0, 0);
  if (band < 90) return ::testing::AssertionFailure() << "band: " << band << " dark red pixels";
  if (at(8, 30) != Rgb(255, 255, 255) || at(8, 62) != Rgb(255, 255, 0) || at(8, 94) != Rgb(255, 0, 0))
    return ::testing::AssertionFailure() << "no age key";
  return ::testing::AssertionSuccess();
}

}  // namespace pv::testing
