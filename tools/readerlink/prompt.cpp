/*
 * Runs the interactive prompt. It opens the session's reader, loads the libedit history, reads
 * lines, and parses each with ParseScriptLine into an exchange, a reset or an exit that Session
 * carries out. When the loop ends, it writes the history back and returns Session::Finish's exit
 * code. PromptHistoryFile chooses the history path; the folder is only created when the history is
 * written.
 */
#include "tools/readerlink/prompt.h"

#include <editline/readline.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace readerlink {
namespace {

constexpr int kHistoryLines = 1000;

// Creates the history file's folder (private to the user) when it is missing.
void MakeFolderFor(const std::string& file) {
  // Errors from creating the folder are ignored. chmod runs only when create_directories made
  // something, so a folder that already exists keeps its mode, and only the deepest folder is set
  // to 0700.
  std::error_code ignored;
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  if (std::filesystem::create_directories(folder, ignored)) ::chmod(folder.c_str(), 0700);
}

}  // namespace

std::string PromptHistoryFile() {
  // XDG_STATE_HOME is used only when it is an absolute path; a relative value falls through to
  // HOME.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    return std::string(state) + "/readerlink/history";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::string(home) + "/.local/state/readerlink/history";
  }
  return "";
}

int RunPrompt(Session& session, const std::string& readerName, bool raw) {
  // If the open fails, no prompt is shown. Finish returns the exit code and discards the record
  // file.
  if (!session.Open()) return session.Finish();
  const std::string history = PromptHistoryFile();
  using_history();
  // The in-memory list is capped at 1000 entries, so the history file written at the end keeps at
  // most the last 1000 lines.
  stifle_history(kHistoryLines);
  if (!history.empty()) read_history(history.c_str());
  // Standard error: with --json standard output carries nothing but the objects.
  std::fprintf(stderr, "Type an APDU in hex, 'reset', 'reset cold' or 'exit'; Ctrl-D ends.\n");

  const std::string prompt = readerName + "> ";
  // number counts every line read, blanks and errors included, and is the line number passed to
  // ParseScriptLine and Session. The loop stops as soon as standard output has failed.
  for (int number = 1; !session.OutputFailed(); ++number) {
    char* typed = readline(prompt.c_str());
    if (typed == nullptr) {  // Ctrl-D
      std::printf("\n");
      break;
    }
    const std::string line = typed;
    std::free(typed);
    ScriptStep step;
    std::string error;
    const LineKind kind = ParseScriptLine(line, number, &step, &error, raw);
    if (kind == LineKind::kBlank) continue;
    // Blank lines stay out of the history. Lines with errors are kept, so they can be recalled and
    // corrected.
    add_history(line.c_str());
    if (kind == LineKind::kError) {
      std::fprintf(stderr, "readerlink: %s\n", error.c_str());
      continue;
    }
    if (step.kind == ScriptStep::Kind::kExit) break;
    if (step.kind == ScriptStep::Kind::kReset) {
      // A failed reset leaves no usable handle (a reopen failed, or the card reset failed), so the
      // prompt ends instead of exchanging further.
      if (!session.Reset(number, step.cold)) break;  // the reader is gone
      continue;
    }
    session.Exchange(step.apdu, number);
  }
  if (!history.empty()) {
    MakeFolderFor(history);
    write_history(history.c_str());
  }
  return session.Finish();
}

}  // namespace readerlink
