/*
 * Turns each host command into a Reply: it records the command, gathers the faults active for it
 * from the command line and the matching rule, settles resend or silence, and otherwise asks the
 * card. One mutex guards all state, so every method runs alone.
 */
#include "tools/reader_emulator/engine.h"

namespace emu {

Engine::Engine(Card card, std::vector<Fault> faults, Trace* trace)
    : card_(std::move(card)), faults_(std::move(faults)), trace_(trace ? trace : &noTrace_) {}

Reply Engine::Exchange(const Bytes& command, bool canResend) {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.push_back(command);
  ++exchanges_;

  // Faults active for this exchange: the command line's counted over all exchanges, the
  // rule's over the rule's own matches.
  std::vector<Fault> active;
  for (const Fault& f : faults_) {
    if (FaultApplies(f, exchanges_)) active.push_back(f);
  }
  Rule* rule = card_.Match(command);
  if (rule != nullptr) {
    ++rule->seen;
    for (const Fault& f : rule->faults) {
      if (FaultApplies(f, rule->seen)) active.push_back(f);
    }
  }

  Reply reply;
  // Resend wins over silence in either order, because silence is set only while the action is
  // still kAnswer.
  for (const Fault& f : active) {
    if (trace_->enabled()) trace_->Note("fault " + FaultText(f));
    if (f.kind == FaultKind::kResend && canResend) reply.action = Reply::Action::kResend;
    if (f.kind == FaultKind::kSilence && reply.action == Reply::Action::kAnswer) {
      reply.action = Reply::Action::kSilence;
    }
  }
  // A resend returns before the card is asked, so the rule's answer sequence keeps its place;
  // silence still takes an answer.
  if (reply.action == Reply::Action::kResend) return reply;
  bool busy = false;
  for (const Fault& f : active) {
    busy = busy || f.kind == FaultKind::kBusy;
    reply.delivery.Add(f);
  }
  // Busy also skips Respond. Rule faults come after the command line's, so Add lets a rule's fault
  // override one of the same kind.
  reply.answer = busy ? Bytes{0x6F, 0xF0} : card_.Respond(command, rule);
  return reply;
}

void Engine::Take(const Bytes& command) {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.push_back(command);
}

void Engine::ResetCard() {
  std::lock_guard<std::mutex> lock(mutex_);
  card_.Reset();
}

std::vector<Bytes> Engine::Commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

std::uint64_t Engine::Exchanges() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return exchanges_;
}

}  // namespace emu
