#pragma once
// The interactive prompt of `readerlink run NAME` on a terminal: each line is an APDU or a
// script command ("reset", "reset cold", "exit", "#" comments), answered at once as the
// script mode answers it; Ctrl-D ends it. Lines are edited with libedit, and the history is
// kept in $XDG_STATE_HOME/readerlink/history (~/.local/state/readerlink/history).

#include <string>

#include "tools/readerlink/session.h"

namespace readerlink {

// The history file: $XDG_STATE_HOME/readerlink/history, else
// $HOME/.local/state/readerlink/history; "" when neither variable is set.
std::string PromptHistoryFile();

// Opens the session's reader and runs the prompt on standard input and output until Ctrl-D
// or "exit"; returns the session's exit code. `raw` as for scripts.
int RunPrompt(Session& session, const std::string& readerName, bool raw);

}  // namespace readerlink
