// A label in a slot is laid out and painted exactly as the same label placed
// in the layout itself, through every kind of change, while a new caption of
// the same size lays nothing out again.
#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/labelslot.h"
#include "support/widgetapp.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterWidgetApp();

void FinishTurn() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Counts the layout requests a widget receives.
class LayoutRequests : public QObject {
 public:
  explicit LayoutRequests(QWidget* w) { w->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::LayoutRequest) ++count;
    return false;
  }
};

// A label that counts how often it is asked for its sizes.
class CountingLabel : public QLabel {
 public:
  using QLabel::QLabel;
  QSize sizeHint() const override {
    ++asked;
    return QLabel::sizeHint();
  }
  QSize minimumSizeHint() const override {
    ++asked;
    return QLabel::minimumSizeHint();
  }
  mutable int asked = 0;
};

// A window as the station's read-outs sit in it: a row of a caption and the
// label beside a box in a grid, with a word-wrapped label below.
struct Panel {
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  QWidget* row = new QWidget;
  QLabel* caption = new QLabel(QStringLiteral("Strike count"));
  CountingLabel* label = new CountingLabel(QStringLiteral("0"));
  QLineEdit* box = new QLineEdit(QStringLiteral("123.4"));
  QLabel* wrapped = new QLabel(QStringLiteral("short"));

  explicit Panel(bool slotted) {
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(caption);
    rowLayout->addWidget(slotted ? static_cast<QWidget*>(new LabelSlot(label)) : label);
    wrapped->setWordWrap(true);
    // Focus would mark the box of the one window that is active.
    box->setFocusPolicy(Qt::NoFocus);
    auto* grid = new QGridLayout(window.get());
    grid->addWidget(box, 0, 0);
    grid->addWidget(row, 0, 1);
    auto* below = new QLineEdit(QStringLiteral("below"));
    below->setFocusPolicy(Qt::NoFocus);
    grid->addWidget(below, 1, 0, 1, 2);
    grid->addWidget(slotted ? static_cast<QWidget*>(new LabelSlot(wrapped)) : wrapped, 2, 0, 1, 2);
    grid->setRowStretch(3, 1);
    window->resize(420, 160);
    window->show();
  }
};

TEST(LabelSlot, LaysOutAndPaintsAsThePlainLabelWhileASameSizedCaptionLaysOutNothing) {
  Panel plain(false), slotted(true);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(plain.window.get()));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(slotted.window.get()));
  FinishTurn();

  const auto expectSame = [&](const std::string& when) {
    FinishTurn();
    for (auto [a, b, what] : {std::tuple{static_cast<QWidget*>(plain.label), static_cast<QWidget*>(slotted.label), "label"},
                              {plain.box, slotted.box, "box"},
                              {plain.caption, slotted.caption, "caption"},
                              {plain.wrapped, slotted.wrapped, "wrapped label"}}) {
      EXPECT_EQ(a->isVisible(), b->isVisible()) << when << ", " << what;
      EXPECT_EQ(QRect(a->mapTo(a->window(), QPoint(0, 0)), a->size()),
                QRect(b->mapTo(b->window(), QPoint(0, 0)), b->size()))
          << when << ", " << what;
    }
    EXPECT_EQ(plain.window->grab().toImage(), slotted.window->grab().toImage()) << when;
  };
  expectSame("at first");

  struct Change {
    const char* what;
    std::function<void(Panel&)> run;
  };
  const std::vector<Change> changes = {
      {"a longer caption", [](Panel& p) { p.label->setText(QStringLiteral("12345")); }},
      {"a caption of the same size", [](Panel& p) { p.label->setText(QStringLiteral("12346")); }},
      {"a much longer caption", [](Panel& p) { p.label->setText(QStringLiteral("a read-out that needs far more room")); }},
      {"an empty caption", [](Panel& p) { p.label->setText(QString()); }},
      {"two lines", [](Panel& p) { p.label->setText(QStringLiteral("one\ntwo")); }},
      {"rich text", [](Panel& p) { p.label->setText(QStringLiteral("<b>bold</b> 7")); }},
      {"one line again", [](Panel& p) { p.label->setText(QStringLiteral("7")); }},
      {"a tab", [](Panel& p) { p.label->setText(QStringLiteral("7\t8")); }},
      {"markup shown as it is", [](Panel& p) {
         p.label->setTextFormat(Qt::PlainText);
         p.label->setText(QStringLiteral("<b>7</b>"));
       }},
      {"markup as text again", [](Panel& p) { p.label->setTextFormat(Qt::AutoText); }},
      {"one line once more", [](Panel& p) { p.label->setText(QStringLiteral("7")); }},
      // Two texts whose wrapped label has the same sizes but, at this width,
      // not the same height.
      {"a window as narrow as a tab page", [](Panel& p) { p.window->resize(170, 300); }},
      {"wrapped words", [](Panel& p) {
         p.wrapped->setText(QStringLiteral("aaaaaaa aaa aaaaaaaaa aaa aaaaaaaaa aaaaa aaaa aaaaa aaa aaaaaa aaaaaaaaa aa aaaaaaaa"));
       }},
      {"the same words wrapped otherwise", [](Panel& p) {
         p.wrapped->setText(QStringLiteral("aaaaaaaaa aaaaa aaa aaaaaaaa aaaaaaaaa aaaaaaa aaa aaa aaaa aaaaaaaaa aa aaaaa aaaaaa"));
       }},
      {"a wide window again", [](Panel& p) { p.window->resize(420, 160); }},
      {"the label hidden", [](Panel& p) { p.label->hide(); }},
      {"a caption while hidden", [](Panel& p) { p.label->setText(QStringLiteral("hidden and longer")); }},
      {"the label shown", [](Panel& p) { p.label->show(); }},
      {"a bigger font", [](Panel& p) {
         QFont font = p.label->font();
         font.setPixelSize(20);
         p.label->setFont(font);
       }},
      {"right aligned with a margin", [](Panel& p) {
         p.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
         p.label->setMargin(3);
       }},
      {"an indent", [](Panel& p) { p.label->setIndent(9); }},
      {"a caption of the same size with the indent", [](Panel& p) { p.label->setText(QStringLiteral("12347")); }},
      {"a minimum width", [](Panel& p) { p.label->setMinimumWidth(150); }},
      {"a long wrapped text", [](Panel& p) {
         p.wrapped->setText(QStringLiteral("words that wrap over several lines of the panel, as the calibration "
                                           "mode does when it explains the drag in more words than fit"));
       }},
      {"wrapped text of the same length", [](Panel& p) {
         p.wrapped->setText(QStringLiteral("Words that wrap over several lines of the panel, as the calibration "
                                           "mode does when it explains the drag in more words than fit"));
       }},
      {"word wrap off", [](Panel& p) { p.wrapped->setWordWrap(false); }},
      {"a narrower window", [](Panel& p) { p.window->resize(300, 200); }},
      {"a wider window", [](Panel& p) { p.window->resize(700, 200); }},
  };
  for (const Change& c : changes) {
    c.run(plain);
    c.run(slotted);
    expectSame(c.what);
  }

  // The slot holds back what a caption of the same size would start: the
  // row around it gets no layout request, and nothing around is laid out.
  slotted.label->setFont(plain.caption->font());
  slotted.label->setMinimumWidth(0);
  slotted.label->setText(QStringLiteral("1000"));
  FinishTurn();
  LayoutRequests row(slotted.row), window(slotted.window.get());
  slotted.label->asked = 0;
  for (const char* text : {"1001", "1002", "1003"}) {
    slotted.label->setText(QString::fromLatin1(text));
    FinishTurn();
  }
  EXPECT_EQ(row.count, 0);
  EXPECT_EQ(window.count, 0);
  // The caption is measured once, not through the label's own sizes.
  EXPECT_EQ(slotted.label->asked, 0);
  // One that needs more room still reaches them.
  slotted.label->setText(QStringLiteral("1003 and more"));
  FinishTurn();
  EXPECT_GT(row.count, 0);
  EXPECT_GT(slotted.label->asked, 0);
}

}  // namespace
}  // namespace pv
