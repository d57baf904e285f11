/*
 * Sends OK and Cancel to the host's EndDialog, and message boxes to the attached host or else to
 * one process-wide sink, where they are dropped if no sink is installed.
 */
#include "ui/dialog.h"

#include <utility>

namespace ui {
namespace {
MessageSink& Sink() {
  static MessageSink sink;
  return sink;
}
}  // namespace

void Dialog::OnCommand(int id) {
  if (id == kIdOk || id == kIdCancel) host().EndDialog(id);
}

void Dialog::Message(std::string_view gbk) const {
  if (host_ != nullptr)
    host_->MessageBox(gbk);
  else
    ParentlessMessage(gbk);
}

void SetParentlessMessageSink(MessageSink sink) { Sink() = std::move(sink); }

void ParentlessMessage(std::string_view gbk) {
  if (Sink()) Sink()(gbk);
}

}  // namespace ui
