#pragma once
// The clipboard as the program uses it: clear it, put a text on it, read a
// text back. Texts are Windows-1252 bytes; the system clipboard holds Unicode.
#include <string>
#include <string_view>

namespace pv {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void Clear() = 0;
  // Replaces whatever the clipboard held.
  virtual void SetText(std::string_view cp1252) = 0;
  // The clipboard's text, empty when it holds none. Characters that
  // Windows-1252 cannot hold read as "?".
  virtual std::string GetText() const = 0;
};

// The desktop's clipboard. Needs a running QGuiApplication; without one every
// call raises run-time error 5.
class SystemClipboard final : public Clipboard {
 public:
  void Clear() override;
  void SetText(std::string_view cp1252) override;
  std::string GetText() const override;
};

// A clipboard of its own, for tests and for running without a desktop.
class MemoryClipboard final : public Clipboard {
 public:
  void Clear() override { text_.clear(); }
  void SetText(std::string_view cp1252) override { text_.assign(cp1252); }
  std::string GetText() const override { return text_; }

 private:
  std::string text_;
};

}  // namespace pv
