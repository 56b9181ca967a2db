/*
 * Splits a command line in one pass: redirections go into a list in the order they stand, the
 * other characters gather in `rest`, which is then cut at a blank into program and tail.
 */
#include "tools/command_line.h"

namespace tools {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsRedirection(char c) { return c == '<' || c == '>'; }

void DropTrailingBlanks(std::string& text) {
  while (!text.empty() && IsBlank(text.back())) text.pop_back();
}

}  // namespace

std::optional<CommandLine> ParseCommandLine(std::string_view line) {
  CommandLine command;
  std::string rest;
  size_t at = 0;
  while (at < line.size()) {
    const char c = line[at];
    if (!IsRedirection(c)) {
      rest += c;
      ++at;
      continue;
    }
    // Begins as handle 1 in write mode, which a lone > keeps; a digit before the sign stays text,
    // so "A 2>LOG" gives the tail " 2".
    Redirection redirection;
    if (c == '<') {
      redirection.handle = 0;
      redirection.mode = Redirection::Mode::kRead;
      ++at;
    } else if (line.substr(at, 2) == ">>") {
      redirection.mode = Redirection::Mode::kAppend;
      at += 2;
    } else {
      ++at;
    }
    while (at < line.size() && IsBlank(line[at])) ++at;
    const size_t target = at;
    while (at < line.size() && !IsBlank(line[at]) && !IsRedirection(line[at])) ++at;
    // A sign at the line's end or right before another, as in "A > >X", refuses the whole line.
    if (at == target) return std::nullopt;
    redirection.dos_path = std::string(line.substr(target, at - target));
    command.redirections.push_back(std::move(redirection));
    // The blanks that led up to the redirection go with it.
    DropTrailingBlanks(rest);
  }
  size_t start = 0;
  while (start < rest.size() && IsBlank(rest[start])) ++start;
  size_t end = start;
  while (end < rest.size() && !IsBlank(rest[end])) ++end;
  command.program = rest.substr(start, end - start);
  // The blank after the program stays: "SORT <IN /R" leaves "SORT /R" in `rest`, so the tail is "
  // /R".
  command.tail = rest.substr(end);
  return command;
}

}  // namespace tools
