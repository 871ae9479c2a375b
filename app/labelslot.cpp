#include "app/labelslot.h"

#include <QEvent>
#include <QLabel>
#include <QFont>
#include <QLayout>
#include <QMargins>
#include <QPixmap>
#include <QTextDocument>
#include <optional>

namespace pv {

namespace {

// The slot's layout: the label alone, over the whole slot, with the label's
// own sizes. A QLabel that may have changed size invalidates its parent's
// layout (this one) at once; the invalidation goes on to the layouts
// around only when what they read of the label changed. A label whose height
// depends on its width (word wrap) always passes it on, as its height at the
// width it has may change with any caption.
class LabelLayout final : public QLayout {
 public:
  explicit LabelLayout(QWidget* slot) : QLayout(slot) { setContentsMargins(0, 0, 0, 0); }
  ~LabelLayout() override { delete item_; }

  void addItem(QLayoutItem* item) override {
    delete item_;
    item_ = item;
  }
  int count() const override { return item_ ? 1 : 0; }
  QLayoutItem* itemAt(int i) const override { return i == 0 ? item_ : nullptr; }
  QLayoutItem* takeAt(int i) override {
    if (i != 0 || !item_) return nullptr;
    QLayoutItem* taken = item_;
    item_ = nullptr;
    shown_.reset();
    measured_.reset();
    return taken;
  }

  QSize sizeHint() const override { return item_ ? item_->sizeHint() : QSize(); }
  QSize minimumSize() const override { return item_ ? item_->minimumSize() : QSize(); }
  QSize maximumSize() const override { return item_ ? item_->maximumSize() : QLayout::maximumSize(); }
  Qt::Orientations expandingDirections() const override {
    return item_ ? item_->expandingDirections() : Qt::Orientations();
  }
  bool hasHeightForWidth() const override { return item_ && item_->hasHeightForWidth(); }
  int heightForWidth(int width) const override { return item_ ? item_->heightForWidth(width) : -1; }
  int minimumHeightForWidth(int width) const override {
    return item_ ? item_->minimumHeightForWidth(width) : -1;
  }
  void setGeometry(const QRect& r) override {
    QLayout::setGeometry(r);
    if (item_) item_->setGeometry(r);
  }

  void invalidate() override {
    // A new caption that measures as the last one, on a label otherwise
    // unchanged, leaves the label's sizes as they were: the label's own
    // hints measure the caption three times over.
    const std::optional<Caption> caption = Measure();
    if (caption && measured_ && *caption == *measured_ && shown_) return;
    measured_ = caption;
    const std::optional<Shown> now = Read();
    if (now && shown_ && *now == *shown_ && !now->heightForWidth) return;
    shown_ = now;
    // The label's size policy changes with its word wrap; the layouts
    // around read the slot's.
    QWidget* slot = parentWidget();
    if (now && slot && slot->sizePolicy() != now->policy) slot->setSizePolicy(now->policy);
    QLayout::invalidate();
  }

 private:
  // What the layouts around read of the label.
  struct Shown {
    QSize hint, minimum, maximum;
    QSizePolicy policy;
    bool heightForWidth = false;
    bool empty = false;
    bool operator==(const Shown&) const = default;
  };
  std::optional<Shown> Read() const {
    if (!item_ || !item_->widget()) return std::nullopt;
    const QWidget* w = item_->widget();
    return Shown{item_->sizeHint(), item_->minimumSize(), item_->maximumSize(), w->sizePolicy(),
                 item_->hasHeightForWidth(), item_->isEmpty()};
  }

  // What a label's sizes hang on when it shows one line or more of plain
  // text without wrapping: the size of its caption in its font, and the
  // label's own settings.
  struct Caption {
    QSize text;
    QFont font;
    int alignment = 0, margin = 0, indent = 0, frame = 0;
    QMargins contents;
    QSize minimum, maximum;
    QSizePolicy policy;
    bool empty = false;
    bool operator==(const Caption&) const = default;
  };
  std::optional<Caption> Measure() const {
    if (!item_) return std::nullopt;
    const auto* label = qobject_cast<const QLabel*>(item_->widget());
    if (!label || label->wordWrap() || label->buddy() || !label->pixmap().isNull() || label->movie() ||
        label->textFormat() == Qt::RichText || label->textFormat() == Qt::MarkdownText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
      return std::nullopt;
    const QSize text =
        label->fontMetrics()
            .boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs, label->text())
            .size();
    return Caption{text,
                   label->font(),
                   static_cast<int>(label->alignment()),
                   label->margin(),
                   label->indent(),
                   label->frameWidth(),
                   label->contentsMargins(),
                   label->minimumSize(),
                   label->maximumSize(),
                   label->sizePolicy(),
                   item_->isEmpty()};
  }

  QLayoutItem* item_ = nullptr;
  std::optional<Shown> shown_;
  std::optional<Caption> measured_;
};

}  // namespace

LabelSlot::LabelSlot(QLabel* label, QWidget* parent) : QWidget(parent), label_(label) {
  auto* layout = new LabelLayout(this);
  layout->addWidget(label);
  setSizePolicy(label->sizePolicy());
  label->installEventFilter(this);
  FollowVisibility();
}

bool LabelSlot::eventFilter(QObject* watched, QEvent* e) {
  if (watched == label_ && (e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent))
    FollowVisibility();
  return QWidget::eventFilter(watched, e);
}

bool LabelSlot::event(QEvent* e) {
  if (e->type() == QEvent::ParentChange) FollowVisibility();
  return QWidget::event(e);
}

void LabelSlot::FollowVisibility() {
  // Without a parent the slot would become a window of its own.
  if (!parentWidget()) return;
  const bool hiddenOnPurpose = label_->isHidden() && label_->testAttribute(Qt::WA_WState_ExplicitShowHide);
  if (hiddenOnPurpose && !isHidden()) {
    setVisible(false);
  } else if (!hiddenOnPurpose && isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide)) {
    setVisible(true);
  }
}

}  // namespace pv
