#pragma once
// An in-memory host: controls are records, message boxes are a list, and what the operator
// does inside nested modal dialogs is scripted. Used by tests and needs no display.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/bmp.h"
#include "ui/dialog.h"
#include "ui/host.h"

namespace ui {

struct HeadlessControl {
  ControlKind kind = ControlKind::Label;
  std::string text;  // GBK
  bool enabled = true;
  bool visible = true;
  int limit = 0;  // 0: no limit
  std::vector<std::string> items;  // combo items, GBK
  int selection = -1;
  std::string image;  // path drawn into the control, empty when none is shown
  // What was drawn, scaled to the control's size (one dialog unit taken as one pixel);
  // empty when nothing is shown.
  platform::Image picture;
};

class HeadlessHost : public Host {
 public:
  // What the operator does inside a modal child dialog; called once the child is initialised.
  using ModalScript = std::function<void(HeadlessHost& child)>;

  explicit HeadlessHost(Dialog& dialog);
  ~HeadlessHost() override;

  // Runs the dialog's initialisation, as showing the window would.
  bool Init();

  // Operator actions. Click acts only on an enabled, visible control, as a real click
  // would, and returns whether it was delivered.
  bool Click(int id);
  void PressKey(Key key);
  void Close();
  void Type(int id, std::string_view gbk);  // replaces the text, honouring the limit

  // Scripts for the next modal dialogs, in order. A child whose script leaves it open is
  // closed through its close command afterwards.
  void QueueModal(ModalScript script) { modalScripts_->push_back(std::move(script)); }
  // Drops the scripts no dialog has taken, so that none acts in a later dialog.
  void DiscardModalScripts() { modalScripts_->clear(); }

  // Observation.
  const HeadlessControl& Control(int id) const;
  bool HasControl(int id) const { return controls_.count(id) != 0; }
  const std::vector<std::string>& Messages() const { return *messages_; }  // GBK
  std::vector<std::string> MessagesUtf8() const;
  void ClearMessages() { messages_->clear(); }
  bool Ended() const { return ended_; }
  int Result() const { return result_; }
  int Icon() const { return icon_; }
  int RepaintCount() const { return repaints_; }
  Dialog& dialog() { return dialog_; }
  const Dialog& dialog() const { return dialog_; }
  // Called at each message box, after it is recorded (for example to act in between).
  void OnMessage(std::function<void(const std::string& gbk)> hook) { *messageHook_ = std::move(hook); }

  // Host.
  std::string GetText(int id) const override;
  void SetText(int id, std::string_view gbk) override;
  void Enable(int id, bool enable) override;
  bool IsEnabled(int id) const override;
  void Show(int id, bool show) override;
  int ComboSelection(int id) const override;
  void SelectComboItem(int id, int index) override;
  void LimitText(int id, int maxChars) override;
  void SetIcon(int iconResource) override { icon_ = iconResource; }
  void RepaintNow() override { ++repaints_; }
  void DrawImageStretched(int id, const std::string& path) override;
  void MessageBox(std::string_view gbk) override;
  int RunModal(Dialog& child) override;
  void EndDialog(int result) override;

 private:
  HeadlessHost(Dialog& dialog, const HeadlessHost& parent);
  HeadlessControl& Mutable(int id);

  Dialog& dialog_;
  std::map<int, HeadlessControl> controls_;
  std::shared_ptr<std::vector<std::string>> messages_;
  std::shared_ptr<std::vector<ModalScript>> modalScripts_;
  std::shared_ptr<std::function<void(const std::string&)>> messageHook_;
  bool ended_ = false;
  int result_ = 0;
  int icon_ = 0;
  int repaints_ = 0;
};

}  // namespace ui
