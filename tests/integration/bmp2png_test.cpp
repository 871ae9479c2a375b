// The picture converter that publishing starts: a BMP the station saved
// becomes a PNG beside it with the same pixels; what it cannot read or
// write leaves no PNG and says so in its exit code.
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/picture.h"
#include "support/filebytes.h"
#include "support/qtenv.h"
#include "support/tempdir.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

// Built beside the recorder stand-in.
const fs::path kConverter = fs::path(RECORDER_BIN).parent_path() / "Bmp2Png";

// Runs the converter with workDir as its working folder, so a bare file name in args is found
// there. It returns -1 if the converter has not finished within 30 seconds, -2 if it did not exit
// normally, and otherwise its exit code, so neither case can be mistaken for the 0, 1 or 2 the
// tests expect.
int Convert(const fs::path& workDir, const QStringList& args) {
  QProcess p;
  p.setWorkingDirectory(QString::fromStdString(workDir.string()));
  p.start(QString::fromStdString(kConverter.string()), args);
  if (!p.waitForFinished(30000)) return -1;
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

TEST(Bmp2Png, ConvertsAStationPictureBesideItself) {
  testing::QtApp();
  testing::TempDir dir;
  Picture picture(557, 557);
  picture.SetBackColor(Rgb(0, 0, 40));
  picture.Cls();
  picture.Line(10, 20, 300, 20, Rgb(255, 255, 0));
  picture.PSet(100, 200, Rgb(255, 0, 0));
  picture.SavePicture(dir / "picture4.bmp");

  ASSERT_EQ(Convert(dir.path(), {"picture4.bmp"}), 0);
  // Naming the "PNG" format makes the load fail, and the check below trip, if the file is missing
  // or holds anything but a PNG.
  const QImage png(QString::fromStdString((dir / "picture4.png").string()), "PNG");
  ASSERT_FALSE(png.isNull());
  const QImage bmp(QString::fromStdString((dir / "picture4.bmp").string()));
  ASSERT_EQ(png.size(), bmp.size());
  for (int y = 0; y < bmp.height(); ++y)
    for (int x = 0; x < bmp.width(); ++x) ASSERT_EQ(png.pixel(x, y), bmp.pixel(x, y)) << x << "," << y;
  // A temporary left by the converter would show up as a third name; sorting makes the comparison
  // independent of the listing order.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"picture4.bmp", "picture4.png"})) << "no temporary file is left";
}

TEST(Bmp2Png, FailuresLeaveNoPictureAndSayWhich) {
  testing::TempDir dir;
  // Starts with "BM", the two bytes a BMP file begins with, but holds no image after them; it must
  // give the same code 2 as a missing file.
  testing::WriteFile(dir / "broken.bmp", "BM not a picture");
  const struct {
    const char* name;
    QStringList args;
    int code;
  } cases[] = {
      {"no arguments", {}, 1},
      {"missing file", {"missing.bmp"}, 2},
      {"not a picture", {"broken.bmp"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Convert(dir.path(), c.args), c.code);
  }
  // Checked after every case has run, so none of them left a PNG behind.
  EXPECT_FALSE(fs::exists(dir / "broken.png"));
  EXPECT_FALSE(fs::exists(dir / "missing.png"));
}

}  // namespace
}  // namespace pv
