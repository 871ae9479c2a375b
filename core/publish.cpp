#include "core/publish.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/colours.h"
#include "core/datafile.h"
#include "core/datetext.h"
#include "platform/proc.h"

namespace pv {

namespace {

constexpr Color kBandColour = Rgb(128, 0, 0);
constexpr int kBandRows = 13;        // y = 0 to 12
constexpr int kBandEnd = 110;        // the band's dark red part, x = 0 to 110
constexpr int kAnnouncementX = 115;  // where the announcement starts
// The age key: 81 rows from y = 30, from x = 3 to 13.
constexpr int kKeyTop = 30;
constexpr int kKeyRows = 81;
constexpr int kPublishEvery = 10;  // calls
constexpr int kEditorDelayMs = 100;

const char* const kBmpNames[] = {"picture5.bmp", "picture4.bmp", "picture1.bmp"};
const char* const kPngNames[] = {"picture5.png", "picture4.png", "picture1.png"};

// The next row's colour of the age key: blue goes first, then green, then
// red down to 128, 8 a step, never below 0.
void NextKeyColour(int& r, int& g, int& b) {
  if (b > 0) {
    b = std::max(0, b - 8);
  } else if (g > 0) {
    g = std::max(0, g - 8);
    b = 0;
  } else if (r > 128) {
    r = std::max(0, r - 8);
    g = 0;
    b = 0;
  }
}

// The date and time with every digit replaced by the font's widest one: the
// widest text the header's clock can show in this form.
std::string WidestTime(Picture& picture, std::string text) {
  char widest = '0';
  int width = -1;
  for (char d = '0'; d <= '9'; ++d) {
    const int w = picture.TextWidth(std::string(1, d));
    if (w > width) {
      width = w;
      widest = d;
    }
  }
  for (char& c : text) {
    if (c >= '0' && c <= '9') c = widest;
  }
  return text;
}

// Prints the header at the largest font size, up to the picture's own, at
// which every time of the day fits in the dark red band; the announcement's
// wipe, right of the band, would otherwise cut off the seconds. The
// picture keeps its own size for other texts.
class HeaderFont {
 public:
  HeaderFont(Picture& picture, const std::string& timeText) : picture_(picture), own_(picture.FontSize()) {
    const std::string widest = WidestTime(picture, timeText);
    for (int size = own_; size > kSmallestHeaderFont; --size) {
      picture.SetFontSize(size);
      if (picture.TextWidth(widest) <= kBandEnd) return;
    }
    picture.SetFontSize(kSmallestHeaderFont);
  }
  ~HeaderFont() { picture_.SetFontSize(own_); }
  HeaderFont(const HeaderFont&) = delete;
  HeaderFont& operator=(const HeaderFont&) = delete;

 private:
  static constexpr int kSmallestHeaderFont = 7;
  Picture& picture_;
  int own_;
};

}  // namespace

void ClearFileAttribute(const Files& files, std::string_view path, int bits) {
  if (!files.FileExists(path)) Raise(kErrFileNotFound);
  if ((bits & kArchiveAttribute) != 0) files.ClearArchive(path);
}

void DrawPictureHeader(Picture& picture, const Picture& clean, bool isMap, double now,
                       const LocaleProfile& locale, const HeaderText& text) {
  const std::string time = FormatDate(now, " dd/mm/yyyy hh:nn:ss", locale);
  const HeaderFont font(picture, time);
  for (int y = kBandRows - 1; y >= 0; --y) picture.Line(kBandEnd, y, 0, y, kBandColour);
  picture.PSet(0, 0, kBandColour);
  picture.Print(time);
  picture.PSet(0, kBandRows, kBandColour);
  picture.Print(" V " + text.version + " " + text.hostName);
  if (!isMap) return;

  picture.PSet(14, kKeyTop, kBlack);
  picture.Print(" 0 Min.");
  int r = 255, g = 255, b = 255;
  for (int row = 0; row < kKeyRows; ++row) {
    picture.Line(3, kKeyTop + row, 13, kKeyTop + row, Rgb(r, g, b));
    NextKeyColour(r, g, b);
  }
  picture.PSet(14, 99, kBlack);
  picture.Print(" " + std::to_string(text.age) + " Min.");
  // An earlier, longer announcement goes with the clean copy's pixels.
  for (int y = 0; y < kBandRows; ++y) {
    for (int x = kAnnouncementX; x < picture.Width(); ++x) picture.PSet(x, y, clean.Point(x, y));
  }
  picture.PSet(kAnnouncementX, 0, kBlack);
  picture.Print(text.announcement);
}

void DrawDateHeader(Picture& picture, double now, const LocaleProfile& locale) {
  for (int k = 16; k >= 0; --k) picture.Line(3, k / 4.0, 0, k / 4.0, kBandColour);
  picture.SetCurrentX(0);
  picture.SetCurrentY(0);
  picture.SetForeColor(kWhite);
  picture.Print(FormatDate(now, " dd/mm/yyyy", locale));
}

Publisher::Publisher(PublishEnv env) : e_(std::move(env)) {}

HeaderText Publisher::Header() const {
  return {.version = std::to_string(e_.services.version.major) + "." + std::to_string(e_.services.version.minor) + "." + std::to_string(e_.services.version.revision),
          .hostName = e_.hostName ? e_.hostName() : std::string(),
          .age = e_.m.Age,
          .announcement = e_.form.txtAnnouncement.Text()};
}

void Publisher::DrawPictureHeader(PictureBox& picture, const PictureBox& clean) {
  pv::DrawPictureHeader(picture, clean, &picture == &e_.form.Picture4, e_.services.log.clock.Now(), e_.services.log.locale,
                        Header());
}

void Publisher::DrawDateHeader(PictureBox& picture) {
  pv::DrawDateHeader(picture, e_.services.log.clock.Now(), e_.services.log.locale);
}

void Publisher::PublishPictures() {
  ++calls_;
  FormControls& f = e_.form;
  Proc::run(e_.services.log.err, {.name = "PublishPictures", .mode = Mode::Skip}, [&](Proc& p) {
    if (calls_ < kPublishEvery) return;
    p([&] { DrawPictureHeader(f.Picture1, f.Picture9); });
    p([&] { DrawPictureHeader(f.Picture4, f.Picture8); });
    p([&] { DrawDateHeader(f.Picture5); });
    // A picture that cannot be saved is passed over, and said in the error log.
    LogEnv& log = e_.services.log;
    SaveOrLog(p, log, [&] { f.Picture5.SavePicture(e_.services.files.Resolve("picture5.bmp")); });
    SaveOrLog(p, log, [&] { f.Picture4.SavePicture(e_.services.files.Resolve("picture4.bmp")); });
    SaveOrLog(p, log, [&] { f.Picture1.SavePicture(e_.services.files.Resolve("picture1.bmp")); });
    SaveOrLog(p, log, [&] {
      f.PicSync.at(static_cast<std::size_t>(e_.clientIndex)).SavePicture(e_.services.files.Resolve("PicSync.bmp"));
    });
    calls_ = 0;
    for (const char* png : kPngNames) {
      if (p.value([&] { return e_.services.files.FileExists(png); })) p([&] { e_.services.files.Kill(png); });
    }
    // The user's script replaces the converter, not the transfer.
    if (p.value([&] { return e_.launcher.Has(kPublishScript); })) {
      p([&] { e_.launcher.Shell(kPublishScript, WindowStyle::Hidden); });
    } else if (p.value([&] { return e_.launcher.Has(kPictureConverter); })) {
      for (const char* bmp : kBmpNames)
        p([&] { e_.launcher.Start({kPictureConverter, bmp}, WindowStyle::Hidden); });
    }
    const std::string ftpTo = f.txtFtpTo.Text();
    if (!ftpTo.empty() && p.value([&] { return e_.services.files.FileExists(kFtpScript); }))
      p([&] { e_.launcher.Start({"ftp", "-s:publish.cmd", ftpTo}, WindowStyle::Hidden); });
  });
}

void Publisher::cmdTestFtp_Click() {
  for (int i = 0; i < kPublishEvery; ++i) PublishPictures();
}

void Publisher::Timer5_Timer() {
  SetErrorContext(e_.services.log.state.ctx, "Timer5_Timer");
  FormControls& f = e_.form;
  Proc::run(e_.services.log.err,
            {.name = "Timer5_Timer",
             .mode = Mode::Report,
             .reporter = [this] { return RuntimeError(e_.services.log); },
             .terminator = &e_.terminator},
            [&](Proc& p) {
              p([&] { sToday_ = FormatDate(e_.services.log.clock.Now(), "yyyy-mm-dd", LocaleProfile::Dot()); });
              std::string& prev = e_.m.strPrevDate;
              if (prev.empty()) p([&] { prev = e_.store.GetSetting(kAppName, "Setting", "strPrevDate", sToday_); });
              if (prev != sToday_) {
                p([&] { f.Picture5.SavePicture(e_.services.files.Resolve(kYesterdayPicture)); });
                // Cleared of the restored picture too, which would otherwise
                // keep showing the old day after a restart.
                p([&] { f.Picture5.SetBackground(Raster{}); });
                p([&] { f.Picture5.Cls(); });
                if (p.value([&] { return e_.services.files.FileExists(kHistoryBackground); }))
                  p([&] { f.Picture5.LoadPicture(e_.services.files.Resolve(kHistoryBackground)); });
              }
              prev = sToday_;
              p([&] { e_.store.SaveSetting(kAppName, "Setting", "strPrevDate", prev); });
            });
}

void Publisher::cmdEditStationList_Click() {
  Label& said = e_.form.lblEditStationList;
  said.SetCaption("");
  if (e_.saveStationList) e_.saveStationList();
  ClearFileAttribute(e_.services.files, "StationList.dat", kArchiveAttribute);
  if (e_.sleep) e_.sleep(kEditorDelayMs);
  try {
    e_.launcher.Shell("notepad StationList.dat", WindowStyle::NormalFocus);
  } catch (const VbError& err) {
    // The log gets the error as from any button; the window says what to do.
    if (err.number == kErrFileNotFound) said.SetCaption(kNoEditorText);
    throw;
  }
}

void Publisher::OpenAddress(const char* handler, const std::string& address) {
  // A failure to start the browser is ignored.
  Proc::run(e_.services.log.err, {.name = handler, .mode = Mode::Skip},
            [&](Proc& p) { p([&] { e_.launcher.Start({"explorer", address}, WindowStyle::MinimizedFocus); }); });
}

void Publisher::cmdExplorer_Click() { OpenAddress("cmdExplorer_Click", e_.form.txtLightningInEurope.Text()); }

void Publisher::cmdHomePage_Click() { OpenAddress("cmdHomePage_Click", e_.form.txtHomePage.Text()); }

}  // namespace pv
