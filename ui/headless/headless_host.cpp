/*
 * Emulates a shown dialog in memory. Construction copies the template's identified controls and
 * combo items, converted to GBK, into records and attaches the host; Init then runs OnInitDialog.
 * Operator actions call the dialog's hooks, which read and change the records through the Host
 * methods. Messages, modal scripts and the message hook are shared pointers, so a child host made
 * by RunModal records into its parent's list and takes the parent's queued scripts.
 */
#include "ui/headless/headless_host.h"

#include <optional>
#include <stdexcept>

#include "platform/gbk.h"

namespace ui {

// Controls with kNoId get no record, so Control throws for them. Combo items for an id without a
// record throw out_of_range from Mutable.
HeadlessHost::HeadlessHost(Dialog& dialog)
    : dialog_(dialog),
      messages_(std::make_shared<std::vector<std::string>>()),
      modalScripts_(std::make_shared<std::vector<ModalScript>>()),
      messageHook_(std::make_shared<std::function<void(const std::string&)>>()) {
  const DialogTemplate& t = dialog.Template();
  for (const ControlTemplate& c : t.controls) {
    if (c.id == kNoId) continue;
    HeadlessControl control;
    control.kind = c.kind;
    control.text = platform::ToGbk(c.caption);
    control.enabled = (c.styles & kDisabled) == 0;
    controls_[c.id] = std::move(control);
  }
  for (const auto& [id, items] : t.comboItems) {
    auto& control = Mutable(id);
    for (const auto& item : items) control.items.push_back(platform::ToGbk(item));
  }
  dialog_.Attach(this);
}

// Delegation builds the child's own records and attaches it, then replaces its three fresh shared
// objects with the parent's.
HeadlessHost::HeadlessHost(Dialog& dialog, const HeadlessHost& parent) : HeadlessHost(dialog) {
  messages_ = parent.messages_;
  modalScripts_ = parent.modalScripts_;
  messageHook_ = parent.messageHook_;
}

// Detaching makes a later Dialog::Message fall back to the parentless sink.
HeadlessHost::~HeadlessHost() { dialog_.Attach(nullptr); }

bool HeadlessHost::Init() { return dialog_.OnInitDialog(); }

HeadlessControl& HeadlessHost::Mutable(int id) {
  auto it = controls_.find(id);
  if (it == controls_.end()) throw std::out_of_range("no control " + std::to_string(id));
  return it->second;
}

const HeadlessControl& HeadlessHost::Control(int id) const {
  auto it = controls_.find(id);
  if (it == controls_.end()) throw std::out_of_range("no control " + std::to_string(id));
  return it->second;
}

bool HeadlessHost::Click(int id) {
  const HeadlessControl& c = Control(id);
  // Once EndDialog has run, clicks are no longer delivered.
  if (!c.enabled || !c.visible || ended_) return false;
  dialog_.OnCommand(id);
  return true;
}

void HeadlessHost::PressKey(Key key) {
  if (dialog_.PreTranslateKey(key)) return;
  // Unfiltered, a dialog takes Return as its OK command and Escape as Cancel.
  if (key == Key::Return) dialog_.OnCommand(kIdOk);
  if (key == Key::Escape) dialog_.OnCommand(kIdCancel);
}

void HeadlessHost::Close() { dialog_.OnClose(); }

void HeadlessHost::Type(int id, std::string_view gbk) {
  HeadlessControl& c = Mutable(id);
  std::string text(gbk);
  if (c.limit > 0) {
    // The limit counts characters: a GBK character is two bytes when its lead byte is high.
    size_t pos = 0;
    int chars = 0;
    while (pos < text.size() && chars < c.limit) {
      pos += (static_cast<unsigned char>(text[pos]) >= 0x81 && pos + 1 < text.size()) ? 2 : 1;
      ++chars;
    }
    text.resize(pos);
  }
  c.text = std::move(text);
}

std::vector<std::string> HeadlessHost::MessagesUtf8() const {
  std::vector<std::string> out;
  for (const auto& m : *messages_) out.push_back(platform::FromGbk(m));
  return out;
}

std::string HeadlessHost::GetText(int id) const {
  const HeadlessControl& c = Control(id);
  // A combo box with a selection reports the selected item, not its edit text.
  if (c.kind == ControlKind::ComboBox && c.selection >= 0) return c.items[static_cast<size_t>(c.selection)];
  return c.text;
}

void HeadlessHost::SetText(int id, std::string_view gbk) { Mutable(id).text = std::string(gbk); }

void HeadlessHost::Enable(int id, bool enable) { Mutable(id).enabled = enable; }

bool HeadlessHost::IsEnabled(int id) const { return Control(id).enabled; }

void HeadlessHost::Show(int id, bool show) {
  HeadlessControl& c = Mutable(id);
  // Hiding a control erases whatever was drawn into it.
  if (!show) {
    c.image.clear();
    c.picture = platform::Image();
  }
  c.visible = show;
}

int HeadlessHost::ComboSelection(int id) const { return Control(id).selection; }

void HeadlessHost::SelectComboItem(int id, int index) {
  HeadlessControl& c = Mutable(id);
  // An index out of range clears the selection to -1 instead of throwing.
  c.selection = (index >= 0 && static_cast<size_t>(index) < c.items.size()) ? index : -1;
}

void HeadlessHost::LimitText(int id, int maxChars) { Mutable(id).limit = maxChars; }

void HeadlessHost::DrawImageStretched(int id, const std::string& path) {
  HeadlessControl& c = Mutable(id);
  // A file that cannot be decoded draws nothing: the control keeps what it showed.
  std::optional<platform::Image> decoded = platform::LoadBmp(path);
  if (!decoded) return;
  const ControlTemplate* t = dialog_.Template().Find(id);
  // The picture is scaled to the template size in dialog units, taken as pixels.
  c.picture = platform::Stretch(*decoded, t != nullptr ? t->w : 0, t != nullptr ? t->h : 0);
  c.image = path;
}

void HeadlessHost::MessageBox(std::string_view gbk) {
  messages_->emplace_back(gbk);
  // The hook receives the stored copy, after it has been appended.
  if (*messageHook_) (*messageHook_)(messages_->back());
}

// If the child ends itself during Init, no script is consumed. Otherwise the oldest script runs. A
// child still open afterwards gets OnClose, which by default is Cancel. The result stays 0 if the
// child never calls EndDialog.
int HeadlessHost::RunModal(Dialog& child) {
  HeadlessHost childHost(child, *this);
  childHost.Init();
  if (!childHost.ended_ && !modalScripts_->empty()) {
    ModalScript script = std::move(modalScripts_->front());
    modalScripts_->erase(modalScripts_->begin());
    script(childHost);
  }
  if (!childHost.ended_) childHost.Close();
  return childHost.result_;
}

void HeadlessHost::EndDialog(int result) {
  // Only records the result; nothing is torn down here.
  ended_ = true;
  result_ = result;
}

}  // namespace ui
