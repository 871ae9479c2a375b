// Bmp2Png: converts a picture the station saved as BMP into a PNG file
// beside it, for publishing on the web. The station starts it as
// ".\Bmp2Png.exe picture5.bmp" (without waiting for it) every tenth minute.
//
//   Bmp2Png <file.bmp> [<file.png>]
//
// Without a second name the PNG gets the BMP's name with ".png" in place of
// its suffix. The PNG is encoded in memory and replaced whole, as the
// station replaces its own files (platform/durablefile.h): a web server or
// an uploader never reads half a picture, and a power cut or a kill leaves
// the PNG that was there before or the new one. When the station publishes
// there is none before: it deletes the old PNGs before it starts this
// program, so from then until the new one is renamed into place a web
// server finds no picture.
//
// Exit codes: 0 done, 1 wrong arguments, 2 the picture cannot be read,
// 3 the PNG cannot be written.
#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "platform/durablefile.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: Bmp2Png <file.bmp> [<file.png>]\n");
    return 1;
  }
  const QString in = QString::fromLocal8Bit(argv[1]);
  QString out;
  if (argc == 3) {
    out = QString::fromLocal8Bit(argv[2]);
  } else {
    const QFileInfo info(in);
    out = info.path() + "/" + info.completeBaseName() + ".png";
  }
  // A picture of absurd size is refused rather than taking the machine's
  // memory: the station's pictures are a few hundred pixels square.
  QImageReader::setAllocationLimit(64);  // MiB
  QImage image;
  if (!image.load(in)) {
    std::fprintf(stderr, "Bmp2Png: cannot read %s\n", argv[1]);
    return 2;
  }
  QByteArray png;
  QBuffer buffer(&png);
  pv::WriteResult written{EIO, pv::WriteStep::kWrite};
  if (buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"))
    written = pv::WriteFileDurably(out.toLocal8Bit().toStdString(),
                                   std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
  if (!written.ok()) {
    std::fprintf(stderr, "Bmp2Png: cannot write %s (%s)\n", qPrintable(out), written.Text().c_str());
    return 3;
  }
  return 0;
}
