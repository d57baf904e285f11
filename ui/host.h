#pragma once
// What a dialog may ask of the window that shows it. Texts crossing this interface are
// GBK, the system's own encoding; each host converts for its toolkit.
#include <cstddef>
#include <string>
#include <string_view>

namespace ui {

class Dialog;

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

enum class Key { Return, Escape, Other };

class Host {
 public:
  virtual ~Host() = default;

  virtual std::string GetText(int id) const = 0;
  virtual void SetText(int id, std::string_view gbk) = 0;
  // A library's output buffer is read within its width (readerdemo::BufferText) before it
  // reaches a control, never measured up to a zero the library may not have written.
  template <std::size_t N>
  void SetText(int, char (&)[N]) = delete;
  virtual void Enable(int id, bool enable) = 0;
  virtual bool IsEnabled(int id) const = 0;
  virtual void Show(int id, bool show) = 0;
  // Selected item of a combo box, -1 when none is selected.
  virtual int ComboSelection(int id) const = 0;
  virtual void SelectComboItem(int id, int index) = 0;
  // Most characters an edit accepts from the operator.
  virtual void LimitText(int id, int maxChars) = 0;
  virtual void SetIcon(int iconResource) = 0;
  // Paint pending changes now, before a blocking call.
  virtual void RepaintNow() = 0;
  // Draws the image file at `path` (a file-system path) once into control `id`, scaled to
  // fill its client area exactly. Nothing is drawn when the file is missing or unreadable.
  virtual void DrawImageStretched(int id, const std::string& path) = 0;
  // Modal message box: OK button, exclamation icon, the application's name as caption.
  virtual void MessageBox(std::string_view gbk) = 0;
  // Runs `child` as a modal dialog owned by this one; returns its end result.
  virtual int RunModal(Dialog& child) = 0;
  virtual void EndDialog(int result) = 0;
};

}  // namespace ui
