#pragma once
// Base of every dialog of the system: a template, a host once shown, command routing by
// control id and the hooks the hosts call.
#include <cstddef>
#include <functional>
#include <string_view>

#include "ui/dialog_template.h"
#include "ui/host.h"

namespace ui {

class Dialog {
 public:
  explicit Dialog(const DialogTemplate& dialogTemplate) : template_(&dialogTemplate) {}
  virtual ~Dialog() = default;
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  const DialogTemplate& Template() const { return *template_; }

  // Hosts attach themselves once the controls exist, before OnInitDialog, and detach when
  // the window is gone.
  void Attach(Host* host) { host_ = host; }
  bool IsAttached() const { return host_ != nullptr; }

  // Initialisation of the window; runs the data exchange first. The result asks the host
  // to give the focus to the first tab stop.
  virtual bool OnInitDialog() {
    DoDataExchange();
    return true;
  }
  // Sets the controls up from the dialog's data.
  virtual void DoDataExchange() {}
  // A button click or the OK/Cancel commands (kIdOk, kIdCancel).
  virtual void OnCommand(int id);
  // Key-down before it is dispatched; true when the dialog swallows it.
  virtual bool PreTranslateKey(Key) { return false; }
  // The window's close command (caption button, system menu, window manager).
  virtual void OnClose() { OnCommand(kIdCancel); }

 protected:
  Host& host() const { return *host_; }
  // A message box: over this dialog when it is shown, parentless otherwise.
  void Message(std::string_view gbk) const;
  // A bare character buffer or pointer would be measured up to a terminating zero that a
  // library may not have written: texts arrive here as strings, read within their widths
  // (readerdemo::BufferText) first.
  template <std::size_t N>
  void Message(const char (&)[N]) const = delete;
  void Message(const char*) const = delete;

 private:
  const DialogTemplate* template_;
  Host* host_ = nullptr;
};

// Message boxes of objects that have no window (the maintenance binding) go here; the
// running front end installs its own.
using MessageSink = std::function<void(std::string_view gbk)>;
void SetParentlessMessageSink(MessageSink sink);
void ParentlessMessage(std::string_view gbk);

}  // namespace ui
