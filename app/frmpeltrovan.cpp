#include "app/frmpeltrovan.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPaintEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "app/labelslot.h"
#include "platform/text1252.h"

namespace pv {

namespace {

// Pixel sizes of the small fonts: the texts on the pictures (lines of 13
// pixels in rows of 14) and the drag's read-outs (two of the longest side
// by side in the right-hand panel).
constexpr int kPictureTextPixels = 11;
constexpr int kReadoutPixels = 10;

QLabel* Plain(const char* text) { return new QLabel(QString::fromLatin1(text)); }

QWidget* Row(std::initializer_list<QWidget*> widgets) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  for (QWidget* x : widgets) l->addWidget(x);
  return w;
}

// A tab page: its controls from the top down, the rest left empty.
QWidget* Page(QLayout* layout) {
  auto* w = new QWidget;
  auto* column = new QVBoxLayout(w);
  column->setContentsMargins(0, 0, 0, 0);
  column->addLayout(layout);
  column->addStretch();
  return w;
}

// Holds the window's controls at no less than their least size: a window
// made smaller than that from outside (a small screen, a window manager
// that ignores the least size) scrolls them, where the layout would lay the
// right-hand panel over the views. Its least size is its contents', so the
// window itself keeps the least size it has without the area, and at that
// size or more the contents fill it as they filled the window.
class ContentArea final : public QScrollArea {
 public:
  explicit ContentArea(QWidget* content) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    // Sized here, by the least size alone: a resizable area would also make
    // room for the word-wrapped labels' longest lines, and scroll at the
    // window's own least size.
    setWidgetResizable(false);
    setWidget(content);
    // The window paints under its controls, as it does without the area
    // (the window's own repaint runs the form's paint handler).
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
  }
  QSize sizeHint() const override { return widget()->sizeHint(); }
  QSize minimumSizeHint() const override { return widget()->minimumSizeHint(); }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QScrollArea::resizeEvent(e);
    Fit();
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    const bool result = QScrollArea::eventFilter(watched, e);
    // The contents' least size changed: the window's follows.
    if (watched == widget() && e->type() == QEvent::LayoutRequest) {
      updateGeometry();
      Fit();
    }
    return result;
  }

 private:
  void Fit() {
    const QSize size = viewport()->size().expandedTo(widget()->minimumSizeHint());
    if (widget()->size() != size) widget()->resize(size);
  }
};

// Widens a box so that it shows all of `widest`, the longest text it takes,
// in its own font: its size hint leaves room for 17 "x" where the text
// goes, besides its frame and margins.
void FitWidthTo(QWidget* box, const QString& widest) {
  const QFontMetrics fm(box->font());
  const int besides = box->sizeHint().width() - 17 * fm.horizontalAdvance(QLatin1Char('x'));
  box->setMinimumWidth(besides + fm.horizontalAdvance(widest) + 1);  // and the caret
}

// The font of the texts that stand on pictures or in dense read-outs: its
// lines fit rows of 14 pixels whatever the desktop's font.
void SmallFont(QWidget* w, int pixels) {
  QFont small = w->font();
  small.setPixelSize(pixels);
  w->setFont(small);
}

QFormLayout* FormRows() {
  auto* l = new QFormLayout;
  l->setContentsMargins(4, 4, 4, 4);
  l->setVerticalSpacing(3);
  return l;
}

QVBoxLayout* Column() {
  auto* l = new QVBoxLayout;
  l->setContentsMargins(4, 4, 4, 4);
  l->setSpacing(3);
  return l;
}

}  // namespace

FrmPeltrovan::FrmPeltrovan(FormControls& f, QWidget* parent) : QMainWindow(parent), f_(f) {
  Build();
  // The window itself holds the focus when it first shows, not the first box
  // in the tab order: that is a read-out the station rewrites with every
  // detection, where a blinking caret would only repaint the window. Tab
  // enters the controls.
  setFocus(Qt::OtherFocusReason);
}

FrmPeltrovan::~FrmPeltrovan() { binder_.Unbind(); }

QObject* FrmPeltrovan::objectFor(const Control& c) const {
  auto it = objects_.find(&c);
  return it == objects_.end() ? nullptr : it->second;
}

// ---- factories -------------------------------------------------------------------

QWidget* FrmPeltrovan::Text(TextBox& c) {
  auto* w = new QLineEdit;
  w->setObjectName(QString::fromStdString(c.Name));
  binder_.Bind(w, c);
  Remember(c, w);
  return w;
}

QLabel* FrmPeltrovan::Caption(Label& c, QWidget* parent) {
  auto* w = new QLabel(parent);
  w->setObjectName(QString::fromStdString(c.Name));
  binder_.Bind(w, c);
  if (parent) binder_.Placed(w, c);
  Remember(c, w);
  return w;
}

LabelSlot* FrmPeltrovan::Caption(Label& c) { return new LabelSlot(Caption(c, nullptr)); }

QWidget* FrmPeltrovan::Check(CheckBox& c) {
  auto* w = new QCheckBox;
  w->setObjectName(QString::fromStdString(c.Name));
  binder_.Bind(w, c);
  Remember(c, w);
  return w;
}

QWidget* FrmPeltrovan::Option(OptionButton& c) {
  auto* w = new QRadioButton;
  w->setObjectName(QString::fromStdString(c.Name));
  binder_.Bind(w, c);
  Remember(c, w);
  return w;
}

QWidget* FrmPeltrovan::Button(CommandButton& c) {
  auto* w = new QPushButton;
  w->setObjectName(QString::fromStdString(c.Name));
  binder_.Bind(w, c);
  Remember(c, w);
  return w;
}

QWidget* FrmPeltrovan::Combo(ListControl& c) {
  auto* w = new QComboBox;
  w->setObjectName(QString::fromStdString(c.Name));
  binder_.Bind(w, c);
  Remember(c, w);
  return w;
}

QWidget* FrmPeltrovan::List(ListControl& c, QWidget* parent) {
  auto* w = new QListWidget(parent);
  w->setObjectName(QString::fromStdString(c.Name));
  binder_.Bind(w, c);
  if (parent) binder_.Placed(w, c);
  Remember(c, w);
  return w;
}

PictureView* FrmPeltrovan::View(PictureBox& c, int frame, QWidget* parent) {
  auto* w = new PictureView(c, frame, parent);
  w->setObjectName(QString::fromStdString(c.Name));
  binder_.Bind(w, c);
  w->onMouse = [this](const PictureMouseEvent& e) {
    if (onPictureMouse) onPictureMouse(e);
  };
  Remember(c, w);
  return w;
}

QTabWidget* FrmPeltrovan::Tabs(TabControl& c, std::initializer_list<QWidget*> pages) {
  auto* w = new QTabWidget;
  w->setObjectName(QString::fromStdString(c.Name));
  // Every page caption stays in sight, as on the old tab strips.
  w->setUsesScrollButtons(false);
  int i = 0;
  for (QWidget* page : pages) {
    const std::string caption =
        i < static_cast<int>(c.TabCaptions.size()) ? c.TabCaptions[static_cast<std::size_t>(i)] : "";
    w->addTab(page, ToQString(caption));
    ++i;
  }
  binder_.Bind(w, c);
  Remember(c, w);
  return w;
}

// ---- layout ----------------------------------------------------------------------

void FrmPeltrovan::Build() {
  auto* central = new QWidget;
  auto* layout = new QHBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  layout->addWidget(BuildViewArea(), 0, Qt::AlignTop);
  layout->addWidget(BuildRightColumn(), 1);
  setCentralWidget(new ContentArea(central));
  BuildPopupMenu();
  binder_.Bind(this, f_.Form);
  Remember(f_.Form, this);
  // 11880 x 8595 twips, or what the controls need beyond that.
  const QSize least = minimumSizeHint();
  resize(std::max(792, least.width()), std::max(573, least.height()));
}

QWidget* FrmPeltrovan::BuildViewArea() {
  // 8415 twips square: the 557 pixel views with their 2 pixel frame.
  auto* area = new QWidget;
  const int side = kViewSize + 4;
  area->setFixedSize(side, side);
  for (PictureBox* p : {&f_.Picture1, &f_.Picture4, &f_.Picture5, &f_.Picture8, &f_.Picture9}) {
    PictureView* v = View(*p, 2, area);
    binder_.Placed(v, *p);
  }
  BuildMapOverlays(widgetFor<PictureView>(f_.Picture4));

  // Over the views: the online list and the two background choosers.
  List(f_.lstOnline, area);

  // The choosers lie over the picture; they paint their own background.
  auto* frame3 = new QGroupBox(area);
  frame3->setAutoFillBackground(true);
  {
    auto* l = Column();
    l->addWidget(List(f_.File2));
    l->addWidget(Text(f_.txtMapFilename2));
    l->addWidget(Row({Button(f_.cmdClearPicture1), Button(f_.cmdCancel2)}));
    frame3->setLayout(l);
  }
  binder_.Bind(frame3, f_.Frame3);
  binder_.Placed(frame3, f_.Frame3);
  Remember(f_.Frame3, frame3);

  auto* frame2 = new QGroupBox(area);
  frame2->setAutoFillBackground(true);
  {
    auto* l = Column();
    l->addWidget(List(f_.File3));
    l->addWidget(Text(f_.txtMapFilename));
    l->addWidget(Row({Button(f_.cmdClearPicture4), Button(f_.cmdReset), Button(f_.cmdCancel)}));
    frame2->setLayout(l);
  }
  binder_.Bind(frame2, f_.Frame2);
  binder_.Placed(frame2, f_.Frame2);
  Remember(f_.Frame2, frame2);
  return area;
}

void FrmPeltrovan::BuildMapOverlays(PictureView* map) {
  // The calibration overlay and the indicators lie under the icons.
  Remember(f_.ShapeCircle, CreateShapeWidget(binder_, f_.ShapeCircle, map));
  Remember(f_.LineUbound, CreateLineWidget(binder_, f_.LineUbound, map));
  Remember(f_.LineLBound, CreateLineWidget(binder_, f_.LineLBound, map));
  Remember(f_.shpSphere, CreateShapeWidget(binder_, f_.shpSphere, map));
  Remember(f_.shp2D, CreateShapeWidget(binder_, f_.shp2D, map));
  Remember(f_.ShapeMapperIndex, CreateShapeWidget(binder_, f_.ShapeMapperIndex, map));

  for (PictureBox& icon : f_.Picture7) {
    PictureView* v = View(icon, 0, map);
    v->setDragTarget(map);
    binder_.Placed(v, icon);
  }
  PictureView* home = View(f_.Picture6, 0, map);
  home->setDragTarget(map);
  binder_.Placed(home, f_.Picture6);

  // The "Who is" labels, the map's only text widgets, in a font whose
  // lines fit their 14 pixel rows; each takes the width of its text.
  SmallFont(map, kPictureTextPixels);
  for (Label* l : {&f_.lblWhoIs, &f_.LblStationName, &f_.lblStationIp, &f_.lblStationHostName,
                   &f_.LblStationLastHeared, &f_.LblStationClock})
    Caption(*l, map);
}

QWidget* FrmPeltrovan::BuildRightColumn() {
  auto* column = new QWidget;
  auto* l = new QVBoxLayout(column);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(3);

  auto* scopes = new QHBoxLayout;
  scopes->addWidget(View(f_.Picture2, 0));
  scopes->addWidget(View(f_.Picture3, 0));
  scopes->addStretch();
  l->addLayout(scopes);

  auto* info = new QGridLayout;
  info->setContentsMargins(0, 0, 0, 0);
  info->addWidget(Caption(f_.Label4), 0, 0);
  info->addWidget(Row({Caption(f_.Label2), Caption(f_.Text2)}), 0, 1);
  info->addWidget(Text(f_.Text3), 1, 0);
  info->addWidget(Text(f_.Text4), 1, 1);
  info->addWidget(Text(f_.Text5), 2, 0, 1, 2);
  l->addLayout(info);

  l->addWidget(Tabs(f_.SSTab1, {BuildRadarPage(), BuildRemotePage(), BuildSyncPage(),
                                BuildInternetPage(), BuildMapPage()}),
               1);
  return column;
}

QWidget* FrmPeltrovan::BuildRadarPage() {
  auto* l = Column();
  l->addWidget(Tabs(f_.SSTab3, {BuildSetupPage(), BuildCalibPage(), BuildGainPage(),
                                BuildOptionsPage(), BuildAboutPage()}));
  return Page(l);
}

QWidget* FrmPeltrovan::BuildSetupPage() {
  auto* antenna = Column();
  antenna->addWidget(Caption(f_.Label5));
  for (CheckBox* c : {&f_.Check1, &f_.Check2, &f_.Check3, &f_.Check4}) antenna->addWidget(Check(*c));
  antenna->addWidget(Caption(f_.Label6));
  for (CheckBox* c : {&f_.Check5, &f_.Check6}) antenna->addWidget(Check(*c));
  antenna->addStretch();

  auto* filter = Column();
  filter->addWidget(Check(f_.OptionHighPass));
  filter->addWidget(Check(f_.OptionInhibit));
  filter->addStretch();

  auto* diag = FormRows();
  diag->addRow(Plain("Samples"), Text(f_.txtSamplesInPrevFile));
  diag->addRow(Plain("Drive"), Combo(f_.Drive1));
  diag->addRow(Plain("Folder"), List(f_.Dir1));
  diag->addRow(Plain("Logs"), List(f_.File1));
  QWidget* archive = List(f_.FileArchive);
  diag->addRow(archive);
  for (QListWidget* w : {widgetFor<QListWidget>(f_.Dir1), widgetFor<QListWidget>(f_.File1)})
    w->setMaximumHeight(60);

  auto* ram = FormRows();
  ram->addRow(Plain("Folder"), Text(f_.txtRAMDrive));

  auto* alarm = FormRows();
  alarm->addRow(Plain("Rate /min"), Text(f_.txtAlarmRate));
  alarm->addRow(Plain("Distance km"), Text(f_.txtAlarmDistance));
  alarm->addRow(Plain("Latitude"), Text(f_.txtAlarmLatitude));
  alarm->addRow(Plain("Longitude"), Text(f_.txtAlarmLongitude));
  alarm->addRow(Button(f_.cmdAsLocal));

  auto* l = Column();
  l->addWidget(Tabs(f_.SSTab5, {Page(antenna), Page(filter), Page(diag), Page(ram), Page(alarm)}));
  return Page(l);
}

QWidget* FrmPeltrovan::BuildCalibPage() {
  auto* local = FormRows();
  local->addRow(Plain("Correction"), Text(f_.txtLocalCorrectionAngle));

  auto* remote = FormRows();
  remote->addRow(Plain("Correction"), Text(f_.txtCorrectionAngle));
  remote->addRow(Check(f_.OptionRemoteCWCCW));

  auto* drag = Column();
  drag->addWidget(Option(f_.OptionCalibrateAngle));
  drag->addWidget(Option(f_.OptionCalibrateNonLinAngle));
  drag->addWidget(Check(f_.OptionCalibLocal));
  drag->addWidget(Check(f_.OptionCalibRemote));
  drag->addStretch();

  auto* l = Column();
  l->addWidget(Tabs(f_.SSTab4, {Page(local), Page(remote), Page(drag)}));
  l->addWidget(Row({Button(f_.cmdClearpSD), Button(f_.cmdUndopSD), Button(f_.cmdLearnpSD)}));
  LabelSlot* learned = Caption(f_.lblLearn);
  learned->label()->setWordWrap(true);
  l->addWidget(learned);
  l->addWidget(View(f_.PicpSD, 0));
  l->addWidget(Caption(f_.LblpSD));
  // The drag's offsets and bearings, this station's beside the shown
  // station's, each whole however many digits its number takes: the prefix
  // and a number of 15 significant digits after four zeros.
  auto* readouts = new QGridLayout;
  const std::pair<TextBox*, TextBox*> rows[] = {
      {&f_.txtLocalDx, &f_.txtRemotedX}, {&f_.txtLocaldY, &f_.txtRemotedY}, {&f_.txtLocaldA, &f_.txtRemotedA}};
  int row = 0;
  for (const auto& [local, remote] : rows) {
    int column = 0;
    for (TextBox* c : {local, remote}) {
      QWidget* box = Text(*c);
      SmallFont(box, kReadoutPixels);
      FitWidthTo(box, QStringLiteral("dlA:-0.000888888888888888"));
      readouts->addWidget(box, row, column++);
    }
    ++row;
  }
  l->addLayout(readouts);
  LabelSlot* mode = Caption(f_.lblCalibrationMode);
  mode->label()->setWordWrap(true);
  l->addWidget(mode);
  l->addStretch();
  return Page(l);
}

QWidget* FrmPeltrovan::BuildGainPage() {
  auto* l = FormRows();
  l->addRow(Plain("Threshold dB"), Text(f_.txtTresholdQuotient));
  l->addRow(Plain("Offset dB"), Text(f_.txtThresholdOffset));
  l->addRow(Plain("Threshold"), Text(f_.txtlThreshold));
  auto* automatic = new QGroupBox(QStringLiteral("Automatic threshold"));
  auto* a = FormRows();
  a->addRow(Check(f_.OptionAutoDetectionWindow));
  a->addRow(Plain("Min. dB"), Text(f_.txtMinAuto));
  a->addRow(Plain("Auto"), Text(f_.txtSigmaNoise));
  a->addRow(Plain("Auto dB"), Text(f_.txtQ));
  automatic->setLayout(a);
  l->addRow(automatic);
  return Page(l);
}

QWidget* FrmPeltrovan::BuildOptionsPage() {
  auto* l = FormRows();
  l->addRow(Check(f_.OptionLogLocalRemote));
  l->addRow(Check(f_.OptionNoiseLog));
  l->addRow(Check(f_.OptionAngleCorrectionInRadar));
  l->addRow(Check(f_.OptionRemoteShow));
  l->addRow(Plain("Min."), Text(f_.txtMindB));
  l->addRow(Plain("Max."), Text(f_.txtMaxdB));
  auto* drift = new QGroupBox(QStringLiteral("Clock drift"));
  auto* d = Column();
  d->addWidget(Check(f_.OptionClockDriftCompensation));
  d->addWidget(Check(f_.OptionRealTime));
  drift->setLayout(d);
  l->addRow(drift);
  return Page(l);
}

QWidget* FrmPeltrovan::BuildAboutPage() {
  auto* l = Column();
  auto* splash = static_cast<QPushButton*>(Button(f_.Command1));
  splash->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
  PictureView* picture = View(f_.Picture10, 0);
  picture->onMouse = [this](const PictureMouseEvent& e) {
    if (e.kind == MouseKind::Click && onAboutPictureClick) onAboutPictureClick();
    if (onPictureMouse) onPictureMouse(e);
  };
  l->addWidget(Row({splash, picture}));
  LabelSlot* about = Caption(f_.Label22);
  about->label()->setWordWrap(true);
  l->addWidget(about);
  l->addWidget(Row({Button(f_.cmdTestCalc), Button(f_.cmdTestLineNumber)}));
  l->addStretch();
  return Page(l);
}

QWidget* FrmPeltrovan::BuildRemotePage() {
  auto* l = FormRows();
  l->addRow(Plain("Station"), Combo(f_.cmbRemoteHost));
  l->addRow(Plain("Address"), Text(f_.txtRemoteHost));
  l->addRow(Check(f_.optStationListUpdate));
  l->addRow(Button(f_.cmdEditStationList));
  LabelSlot* editor = Caption(f_.lblEditStationList);
  editor->label()->setWordWrap(true);
  l->addRow(editor);
  l->addRow(Plain("Server"), Text(f_.txtStateServer));
  l->addRow(Check(f_.optionHoldServer));
  l->addRow(Plain("Servers"), Combo(f_.CmbStateServer));
  l->addRow(Plain("Client"), Text(f_.txtStateClient));
  l->addRow(Check(f_.OptionHoldClient));
  l->addRow(Plain("Last Ping"), Text(f_.txtLastPing));
  l->addRow(Plain("No Reply"), Text(f_.txtBadPing));
  // The shown station's last line: its time, the clock difference as a date
  // and time, its bearing and its energy, whole.
  QWidget* received = Text(f_.txtDateRecv);
  FitWidthTo(received, QStringLiteral("00:00:00 0000/00/00 00:00:00, -000.0, -000.0"));
  l->addRow(Plain("Received"), received);
  l->addRow(Plain("Local"), Text(f_.txtLocal));
  l->addRow(Plain("Remote"), Text(f_.txtRemote));
  l->addRow(Plain("Strikes"), Caption(f_.lblStrikeCount4));
  return Page(l);
}

QWidget* FrmPeltrovan::BuildSyncPage() {
  auto* l = Column();
  // The pictures are wider than the page; the shift buttons slide them.
  auto* clip = new QWidget;
  clip->setFixedSize(std::min(kSyncWidth, 210), kSyncHeight);
  for (int i = 0; i < kSyncPictures; ++i) {
    PictureView* v = View(f_.PicSync[i], 0, clip);
    binder_.Placed(v, f_.PicSync[i]);
    // The read-outs on the picture stand in rows 16 pixels apart, each 14
    // pixels high: the map's small font fits them.
    SmallFont(v, kPictureTextPixels);
    for (Label* r : {&f_.lblAvgDiffTime[i], &f_.lblPrevAvgDiffTime[i], &f_.txtDiffTime[i],
                     &f_.lblRemoteSampleCountCorrelated[i], &f_.lblRemoteSampleCount[i]})
      Caption(*r, v);
  }
  l->addWidget(clip);
  l->addWidget(Row({Button(f_.cmdLeft), Button(f_.cmdRight), Check(f_.OptionScan)}));
  auto* drift = FormRows();
  drift->addRow(Plain("Pre-drift"), Text(f_.txtClockDrift));
  l->addLayout(drift);
  auto* clock = new QGroupBox(QStringLiteral(" Clock"));
  auto* c = FormRows();
  c->addRow(Plain("Local"), Text(f_.txtLocalClockDrift));
  c->addRow(Plain("Remote"), Text(f_.txtRemoteClockDrift));
  c->addRow(Plain("Drift"), Text(f_.txtDiffLocalRemote));
  clock->setLayout(c);
  l->addWidget(clock);
  l->addStretch();
  return Page(l);
}

QWidget* FrmPeltrovan::BuildInternetPage() {
  auto* l = FormRows();
  l->addRow(Plain("Announcement"), Text(f_.txtAnnouncement));
  l->addRow(Plain("FTP to"), Row({Text(f_.txtFtpTo), Button(f_.cmdTestFtp)}));
  l->addRow(Button(f_.cmdHomePage), Text(f_.txtHomePage));
  l->addRow(Button(f_.cmdExplorer), Text(f_.txtLightningInEurope));
  return Page(l);
}

QWidget* FrmPeltrovan::BuildMapPage() {
  auto* decimal = FormRows();
  decimal->addRow(Plain("Latitude"), Text(f_.txtLatitude));
  decimal->addRow(Plain("Longitude"), Text(f_.txtLongitude));

  auto* dms = new QGridLayout;
  dms->setContentsMargins(4, 4, 4, 4);
  dms->addWidget(Plain("Lat."), 0, 0);
  dms->addWidget(Text(f_.txtLatDeg), 0, 1);
  dms->addWidget(Text(f_.txtLatMin), 0, 2);
  dms->addWidget(Text(f_.txtLatSec), 0, 3);
  dms->addWidget(Plain("Long."), 1, 0);
  dms->addWidget(Text(f_.txtLongDeg), 1, 1);
  dms->addWidget(Text(f_.txtLongMin), 1, 2);
  dms->addWidget(Text(f_.txtLongSec), 1, 3);

  auto* station = FormRows();
  station->addRow(Plain("Name"), Text(f_.txtStationName));
  station->addRow(Tabs(f_.SSTab6, {Page(decimal), Page(dms)}));
  station->addRow(Plain("To remote"), Text(f_.txtAngleClientServer));
  station->addRow(Plain("From remote"), Text(f_.txtAngleServerClient));
  station->addRow(Plain("At server"), Text(f_.txtAngleAtServer));

  auto* display = FormRows();
  display->addRow(Caption(f_.lblAge), Text(f_.txtAge));
  display->addRow(Plain("Crossing angle"), Text(f_.txtAngularSeparation));
  display->addRow(Plain("Min. strength"), Text(f_.txtMinStrength));
  display->addRow(Plain("Focus"), Text(f_.txtFocusWindow));
  display->addRow(Check(f_.optFocus));
  display->addRow(Check(f_.optSectors));
  display->addRow(Check(f_.OptionTOAFilter));

  auto* l = Column();
  l->addWidget(Tabs(f_.SSTab2, {Page(station), Page(display)}));
  return Page(l);
}

void FrmPeltrovan::BuildPopupMenu() {
  popup_ = new QMenu(this);
  auto add = [this](MenuItem& item) {
    QAction* a = popup_->addAction(QString());
    a->setObjectName(QString::fromStdString(item.Name));
    a->setCheckable(&item == &f_.cmdWhoIs);
    binder_.Bind(a, item);
    Remember(item, a);
  };
  add(f_.cmdSelect);
  add(f_.cmdConnect);
  add(f_.cmdDisconnect);
  add(f_.cmdWhoIs);
  popup_->addSeparator();
  add(f_.cmdDelete);
  popup_->addSeparator();
  add(f_.cmdResetCnt);
  add(f_.cmdClearPicSync);
  add(f_.cmdResetCorr);
  binder_.Bind(popup_, f_.mnuPopUp);
  Remember(f_.mnuPopUp, popup_);
}

// ---- window events --------------------------------------------------------------------

void FrmPeltrovan::closeEvent(QCloseEvent* e) {
  // Closing always goes on; the station is asked to stop once.
  if (!closed_) {
    closed_ = true;
    if (onClose) onClose();
  }
  e->accept();
}

void FrmPeltrovan::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // Uncovering a part of the window repaints that part only: the window
  // learns of it from its native window.
  if (QWindow* native = windowHandle()) native->installEventFilter(this);
  if (!e->spontaneous() && !f_.Form.Visible()) f_.Form.SetVisible(true);
}

void FrmPeltrovan::hideEvent(QHideEvent* e) {
  QMainWindow::hideEvent(e);
  if (!e->spontaneous() && f_.Form.Visible()) f_.Form.SetVisible(false);
}

bool FrmPeltrovan::event(QEvent* e) {
  if (e->type() == QEvent::Show || e->type() == QEvent::Resize || e->type() == QEvent::WindowStateChange)
    ownPaintDue_ = true;
  return QMainWindow::event(e);
}

bool FrmPeltrovan::eventFilter(QObject* watched, QEvent* e) {
  if (watched == windowHandle() && e->type() == QEvent::Expose) ownPaintDue_ = true;
  return QMainWindow::eventFilter(watched, e);
}

void FrmPeltrovan::paintEvent(QPaintEvent* e) {
  QMainWindow::paintEvent(e);
  // Only the window's own repaint runs the handler: shown, resized,
  // uncovered, or repainted whole (the controls that paint every pixel of
  // their own are left out of the window's part, which still reaches its
  // edges). A control that repaints itself (a read-out with a new value)
  // shows the window's background through it, which gives the window a
  // paint of that control's area inside the window's margin: that one is
  // not the window's.
  const bool own = std::exchange(ownPaintDue_, false) || e->region().boundingRect() == rect();
  // The handler runs after the paint, not inside it: it may change what the
  // window shows or open an error box. Repaints meanwhile share one run.
  if (!own || paintPending_ || !f_.Form.Paint) return;
  paintPending_ = true;
  QTimer::singleShot(0, this, [this] {
    paintPending_ = false;
    if (f_.Form.Paint) f_.Form.Paint();
  });
}

}  // namespace pv
