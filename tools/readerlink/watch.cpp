/*
 * Watches readers and cards and prints one line per change, in text or JSON. DeviceWatcher lists
 * the non-PC/SC readers again on each device add or remove and reports the difference from its
 * previous listing. PcscWatcher asks pcscd for changes, using its plug-and-play pseudo-reader for
 * the reader list and the per-reader state for cards, and rebuilds its context whenever pcscd
 * stops answering. RecordedDeviceEvents replays a text recording of udev or kernel events as a
 * device event source. Watch prints the notes and first listing, then each round polls PC/SC and
 * drains pending device events, stopping as soon as output fails.
 */
#include "tools/readerlink/watch.h"

#include <sys/time.h>

#include <algorithm>
#include <ctime>
#include <sstream>
#include <thread>

#include "tools/readerlink/json.h"
#include "tools/readerlink/session.h"

namespace readerlink {
namespace {

// Local time with milliseconds; the milliseconds are the remainder of the milliseconds since the
// epoch, so 12:00:05.042 prints as "…T12:00:05.042".
std::string TimeText(std::chrono::system_clock::time_point time) {
  const auto sinceEpoch = time.time_since_epoch();
  const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
  tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return text;
}

// Two listings are the same reader only when name, transport and detail all match, so a reader
// whose detail changes shows as one "left" and one "arrived".
std::string Key(const ListedReader& reader) {
  return reader.name + "\n" + reader.transport + "\n" + reader.detail;
}

// Only what and detail are set; WatchLine prints a "note" event in its own short form.
WatchEvent Note(const std::string& text) {
  WatchEvent event;
  event.what = "note";
  event.detail = text;
  return event;
}

}  // namespace

std::string WatchLine(const WatchEvent& event, bool json) {
  const std::string time = TimeText(event.time);
  // JSON gives one object per line; the text form below pads source, name, event and transport
  // into columns and prints an empty name as "-".
  if (json) {
    if (event.what == "note") {
      return "{\"type\":\"note\",\"time\":\"" + time + "\",\"text\":" + JsonString(event.detail) + "}";
    }
    std::string line = "{\"type\":\"event\",\"time\":\"" + time + "\",\"source\":" +
                       JsonString(event.source) + ",\"name\":" + JsonString(event.name) +
                       ",\"event\":" + JsonString(event.what) +
                       ",\"transport\":" + JsonString(event.transport) +
                       ",\"detail\":" + JsonString(event.detail);
    // Only events that carry an ATR, such as a card being found or inserted, get this member.
    if (!event.atr.empty()) line += ",\"atr\":\"" + PlainHex(event.atr) + "\"";
    return line + "}";
  }
  if (event.what == "note") return time + " note: " + event.detail;
  char head[96];
  std::snprintf(head, sizeof head, "%s %-6s %-10s %-14s %-13s ", time.c_str(),
                event.source.c_str(), event.name.empty() ? "-" : event.name.c_str(),
                event.what.c_str(), event.transport.c_str());
  std::string line = head + event.detail;
  if (!event.atr.empty()) line += " ATR " + SpacedHex(event.atr);
  return line;
}

// ---- recorded device events ------------------------------------------------------------------

RecordedDeviceEvents::RecordedDeviceEvents(const std::string& recording) {
  // A line starting "UDEV" or "KERNEL" opens a new event, following KEY=VALUE lines fill it, and a
  // blank line closes it; lines outside an event or without '=' are skipped.
  std::istringstream in(recording);
  std::string line;
  bool kindSeen = false;
  DeviceEvent* current = nullptr;
  while (std::getline(in, line)) {
    // Drops a trailing carriage return so recordings with CRLF line ends parse the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("UDEV", 0) == 0 || line.rfind("KERNEL", 0) == 0) {
      // Only the first header decides Kind; a later header of the other sort still opens an event.
      if (!kindSeen) kind_ = line.rfind("UDEV", 0) == 0 ? "udev" : "kernel";
      kindSeen = true;
      events_.emplace_back();
      current = &events_.back();
      continue;
    }
    const auto eq = line.find('=');
    if (current == nullptr || line.empty() || eq == std::string::npos) {
      if (line.empty()) current = nullptr;
      continue;
    }
    // Splits at the first '=', so a value may itself contain '='.
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    current->properties[key] = value;
    if (key == "ACTION") current->action = value;
    if (key == "SUBSYSTEM") current->subsystem = value;
    if (key == "DEVPATH") current->devpath = value;
    // A DEVNAME without a leading slash is taken as relative to /dev, e.g. "ttyUSB0" becomes
    // "/dev/ttyUSB0".
    if (key == "DEVNAME") current->devname = value.rfind('/', 0) == 0 ? value : "/dev/" + value;
  }
}

// The wait is ignored: events come out at once in recorded order, and false once all are given;
// the before hook, when set, sees the index of each event before it is handed out.
bool RecordedDeviceEvents::Next(int, DeviceEvent* event) {
  if (next_ >= events_.size()) return false;
  if (before) before(next_);
  *event = events_[next_++];
  return true;
}

// ---- devices ----------------------------------------------------------------------------------

DeviceWatcher::DeviceWatcher(std::string devFolder, std::string source)
    : devFolder_(std::move(devFolder)), source_(std::move(source)) {}

std::vector<WatchEvent> DeviceWatcher::Start() {
  // The first comparison starts from an empty readers_, so every reader found is reported, as
  // "present" rather than "arrived".
  return Compare(FindReaders(devFolder_, kListAll & ~kListPcsc), true);
}

std::vector<WatchEvent> DeviceWatcher::OnEvent(const DeviceEvent& event) {
  // Only a device coming or going changes what can be opened.
  if (event.action != "add" && event.action != "remove") return {};
  return Compare(FindReaders(devFolder_, kListAll & ~kListPcsc), false);
}

// Readers marked absent are dropped first, so a listed but absent reader counts as gone.
// Departures are reported before arrivals, and a note is printed only when it was not in the
// previous listing, so one that disappears and comes back is printed again.
std::vector<WatchEvent> DeviceWatcher::Compare(const Listing& now, bool first) {
  std::vector<ListedReader> present;
  for (const ListedReader& reader : now.readers) {
    if (!reader.absent) present.push_back(reader);
  }
  const auto contains = [](const std::vector<ListedReader>& list, const ListedReader& r) {
    return std::any_of(list.begin(), list.end(), [&](const ListedReader& x) { return Key(x) == Key(r); });
  };
  std::vector<WatchEvent> events;
  for (const ListedReader& old : readers_) {
    if (!contains(present, old)) events.push_back({source_, old.name, "left", old.transport, old.detail, {}});
  }
  for (const ListedReader& reader : present) {
    if (!contains(readers_, reader)) {
      events.push_back({source_, reader.name, first ? "present" : "arrived", reader.transport,
                        reader.detail, {}});
    }
  }
  for (const std::string& note : now.notes) {
    if (std::find(notes_.begin(), notes_.end(), note) == notes_.end()) events.push_back(Note(note));
  }
  readers_ = std::move(present);
  notes_ = now.notes;
  return events;
}

// ---- PC/SC ------------------------------------------------------------------------------------

PcscWatcher::~PcscWatcher() {
  // The context is released only while one is held; Lost has already released it otherwise.
  if (hasContext_) pcsc_.ReleaseContext(context_);
}

// The name follows the reader's position in the current list; an unlisted reader gets "".
std::string PcscWatcher::NameOf(const std::string& reader) const {
  for (std::size_t i = 0; i < readers_.size(); ++i) {
    if (readers_[i].name == reader) return PcscReaderName(i);
  }
  return "";
}

// Releases the context and resets the pnp state to unaware so that, once pcscd answers again, the
// reader list is compared afresh. Only the first failure of an outage is reported, since lost_
// stays set until Poll gets a context again.
void PcscWatcher::Lost(std::vector<WatchEvent>& events, platform::PcscResult result) {
  if (hasContext_) pcsc_.ReleaseContext(context_);
  hasContext_ = false;
  pnpState_ = platform::kPcscStateUnaware;
  // What was known of the cards stays, to tell what changed while the service was away; a
  // restarted service counts insertions afresh.
  for (Reader& reader : readers_) reader.countKnown = false;
  if (lost_) return;
  lost_ = true;
  const char* name = platform::PcscResultName(result);
  char code[16];
  // The hex code is shown only when PcscResultName has no name for the result.
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
  const std::string why = std::string("pcscd does not answer (") + (name != nullptr ? name : code) + ")";
  // Before the first successful listing the loss is a note; afterwards it is an event.
  if (!started_) {
    events.push_back(Note(why + ": PC/SC readers are watched from when it answers"));
  } else {
    events.push_back({"pcsc", "", "service stopped", "PC/SC", why + ": watching again when it is back", {}});
  }
}

void PcscWatcher::Update(Reader& reader, const platform::PcscReaderState& state,
                         std::vector<WatchEvent>& events) {
  // A reader in an unknown or ignored state is left untouched, keeping its stored state.
  if ((state.eventState & (platform::kPcscStateUnknown | platform::kPcscStateIgnore)) != 0) return;
  const std::uint32_t now = state.eventState & ~platform::kPcscStateChanged;
  const bool wasPresent = reader.known && (reader.state & platform::kPcscStatePresent) != 0;
  const bool present = (now & platform::kPcscStatePresent) != 0;
  // The insertion count in the high bits tells a card swapped, or one that came and went,
  // between two looks.
  const bool counted = reader.countKnown && (now >> 16) != (reader.state >> 16);
  const std::string name = NameOf(reader.name);
  // On the first look only a card that is there is reported, as "card present", with its ATR.
  if (!reader.known) {
    if (present) events.push_back({"pcsc", name, "card present", "PC/SC", reader.name, state.atr});
  } else if (counted && wasPresent && present) {
    events.push_back({"pcsc", name, "card removed", "PC/SC", reader.name, {}});
    events.push_back({"pcsc", name, "card inserted", "PC/SC", reader.name, state.atr});
  } else if (counted && !wasPresent && !present) {
    events.push_back({"pcsc", name, "card inserted", "PC/SC", reader.name + " (taken out again at once)", {}});
    events.push_back({"pcsc", name, "card removed", "PC/SC", reader.name, {}});
  } else if (present && !wasPresent) {
    events.push_back({"pcsc", name, "card inserted", "PC/SC", reader.name, state.atr});
  } else if (!present && wasPresent) {
    events.push_back({"pcsc", name, "card removed", "PC/SC", reader.name, {}});
  }
  // The changed flag is already stripped, so the stored state can be passed back as the current
  // state of the next wait.
  reader.state = now;
  reader.known = true;
  reader.countKnown = true;
}

// Each call gets a context if none is held, waits for a change, updates cards, lists readers again
// and compares the list, then takes a zero-wait look at readers not yet known.
std::vector<WatchEvent> PcscWatcher::Poll(std::uint32_t waitMs) {
  std::vector<WatchEvent> events;
  if (!hasContext_) {
    const platform::PcscResult result = pcsc_.EstablishContext(platform::PcscScope::kUser, context_);
    if (result != platform::kPcscSuccess) {
      Lost(events, result);
      return events;
    }
    hasContext_ = true;
    if (lost_ && started_) {
      events.push_back({"pcsc", "", "service started", "PC/SC", "pcscd answers again", {}});
    }
    lost_ = false;
    // With a new context nothing is waited for, so changes made while pcscd was away show at once.
    waitMs = 0;  // what changed while it was away is looked at now
  }

  // Wait for a change of a known reader or of the reader list.
  std::vector<platform::PcscReaderState> states;
  for (const Reader& reader : readers_) {
    platform::PcscReaderState state;
    state.reader = reader.name;
    // A known reader passes its stored state, so only a change from it ends the wait.
    state.currentState = reader.known ? reader.state : platform::kPcscStateUnaware;
    states.push_back(std::move(state));
  }
  platform::PcscReaderState pnp;
  pnp.reader = platform::kPcscPnpReader;
  pnp.currentState = pnpState_;
  states.push_back(pnp);
  const platform::PcscResult waited = pcsc_.GetStatusChange(context_, waitMs, states);
  // A time-out is an ordinary round, and an unknown reader means a reader vanished since the last
  // list, which the relisting below reports; neither counts as losing pcscd.
  if (waited != platform::kPcscSuccess && waited != platform::kPcscTimeout &&
      waited != platform::kPcscUnknownReader) {
    Lost(events, waited);
    return events;
  }
  if (waited == platform::kPcscSuccess) {
    // The pnp pseudo-reader was appended last, so the loop stops one short of it, and states[i]
    // belongs to readers_[i] because both were built in the same order.
    pnpState_ = states.back().eventState & ~platform::kPcscStateChanged;
    for (std::size_t i = 0; i + 1 < states.size(); ++i) Update(readers_[i], states[i], events);
  }

  // The list now, compared with the one before.
  const char* list = nullptr;
  const platform::PcscResult listed = pcsc_.ListReaders(context_, &list);
  // No readers available is an empty list, not a loss.
  if (listed != platform::kPcscSuccess && listed != platform::kPcscNoReadersAvailable) {
    Lost(events, listed);
    return events;
  }
  // The names are copied into strings before the list is freed.
  const std::vector<std::string> names = platform::SplitReaderList(list);
  if (list != nullptr) pcsc_.FreeMemory(context_, list);

  // The new list keeps the stored state of each reader still listed; a new name starts as an
  // unknown Reader.
  std::vector<Reader> before = std::move(readers_);
  readers_.clear();
  for (const std::string& name : names) {
    auto known = std::find_if(before.begin(), before.end(), [&](const Reader& r) { return r.name == name; });
    readers_.push_back(known != before.end() ? *known : Reader{name});
  }
  // A departed reader is reported under the name of its old position.
  for (std::size_t i = 0; i < before.size(); ++i) {
    const std::string& name = before[i].name;
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      events.push_back({"pcsc", PcscReaderName(i), "left", "PC/SC", name, {}});
    }
  }
  // A reader kept but at another position is reported as "renumbered" with its old name; when
  // PcscReaderName gives no name, the detail says so.
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto known = std::find_if(before.begin(), before.end(), [&](const Reader& r) { return r.name == names[i]; });
    const std::string name = PcscReaderName(i);
    const std::string unnamed = name.empty() ? " (beyond the ninth: no ccid name reaches it)" : "";
    if (known == before.end()) {
      events.push_back({"pcsc", name, started_ ? "arrived" : "present", "PC/SC", names[i] + unnamed, {}});
    } else if (const std::string was = PcscReaderName(static_cast<std::size_t>(known - before.begin()));
               was != name) {
      events.push_back({"pcsc", name, "renumbered", "PC/SC",
                        names[i] + " (was " + (was.empty() ? std::string("unnamed") : was) + ")" + unnamed,
                        {}});
    }
  }
  // From now on new readers are "arrived" and a lost pcscd is "service stopped".
  started_ = true;

  // Readers seen for the first time (or again after the service came back): their card.
  std::vector<platform::PcscReaderState> fresh;
  // Readers not yet known have not had a card state read, so they get a zero-wait look here.
  for (const Reader& reader : readers_) {
    if (reader.known) continue;
    platform::PcscReaderState state;
    state.reader = reader.name;
    fresh.push_back(std::move(state));
  }
  if (!fresh.empty()) {
    // If this look fails, those readers stay unknown and the next Poll waits on them with an
    // unaware state.
    const platform::PcscResult looked = pcsc_.GetStatusChange(context_, 0, fresh);
    if (looked == platform::kPcscSuccess) {
      for (const platform::PcscReaderState& state : fresh) {
        // The search cannot miss, as fresh was built from readers_.
        auto reader = std::find_if(readers_.begin(), readers_.end(),
                                   [&](const Reader& r) { return r.name == state.reader; });
        Update(*reader, state, events);
      }
    }
  }
  return events;
}

// ---- the loop ------------------------------------------------------------------------------

int Watch(std::FILE* out, bool json, platform::Pcsc& pcsc, DeviceEventSource* devices,
          const std::string& why, const std::string& devFolder, std::uint32_t waitMs,
          std::size_t rounds) {
  // False once standard output is gone (a closed pipe): watch then ends, as nobody reads it.
  const auto print = [&](const std::vector<WatchEvent>& events) {
    // Every event is written before the output is checked, so a failure ends watch after the
    // batch.
    for (const WatchEvent& event : events) std::fprintf(out, "%s\n", WatchLine(event, json).c_str());
    return OutputWorks(out, stderr);
  };
  std::vector<WatchEvent> notes;
  if (devices == nullptr) {
    notes.push_back(Note("device events cannot be heard (" + why +
                         "): only PC/SC readers and cards are watched"));
  } else if (devices->Kind() == "kernel") {
    notes.push_back(Note("udevd is not running: listening to the kernel's own device events "
                         "(raw, without udev's properties; a new node may not have its final "
                         "permissions yet)"));
  }
  notes.push_back(Note("names are those a new process opens the readers by now: ccidN follow "
                       "pcscd's order, hidN, flashdiskN and cdromN the order the readers are "
                       "found in; a running process keeps the numbers it gave"));
  notes.push_back(Note("network readers announce nothing and are not watched"));
  // Without a device event source the device lines are still labelled "udev".
  const std::string source = devices != nullptr ? devices->Kind() : "udev";
  DeviceWatcher deviceWatcher(devFolder, source);
  // The first device listing is printed even when device events cannot be heard.
  if (!print(notes) || !print(deviceWatcher.Start())) return kExitOutput;
  PcscWatcher pcscWatcher(pcsc);
  // A rounds value of 0 means watch runs until output fails.
  for (std::size_t round = 0; rounds == 0 || round < rounds; ++round) {
    // The first poll does not wait, so the starting PC/SC state is printed at once.
    if (!print(pcscWatcher.Poll(round == 0 ? 0 : waitMs))) return kExitOutput;
    // Without pcscd the device events (or a pause) pace the loop.
    const int deviceWait = pcscWatcher.Connected() ? 0 : static_cast<int>(waitMs);
    if (devices == nullptr) {
      if (deviceWait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(deviceWait));
      continue;
    }
    DeviceEvent event;
    // Only the first Next waits; later calls take 0 so every pending event is handled before the
    // next PC/SC poll.
    for (int wait = deviceWait; devices->Next(wait, &event); wait = 0) {
      if (!print(deviceWatcher.OnEvent(event))) return kExitOutput;
    }
  }
  // Reached only after a limited number of rounds, with the ok exit code.
  return 0;
}

}  // namespace readerlink
