// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "cli/ShellWords.h"

namespace cli {

// Scans the text once, gathering a word and storing it at a blank or at the end. Each quoted piece
// is taken whole in its branch, which leaves At on the closing quote, so adjoining pieces join:
// a'b c'd is the one word "ab cd". On failure Args keeps the words finished so far.
bool SplitArguments(const std::string &Text, std::vector<std::string> &Args, std::string &Error) {
  Args.clear();
  std::string Word;
  bool InWord = false;
  for (size_t At = 0; At < Text.size(); At++) {
    const char C = Text[At];
    if (C == ' ' || C == '\t' || C == '\n') {
      if (InWord) {
        Args.push_back(Word);
        Word.clear();
        InWord = false;
      }
      continue;
    }
    // Set before the quotes are read, so that '' still gives an empty word.
    InWord = true;
    if (C == '\'') {
      const size_t End = Text.find('\'', At + 1);
      if (End == std::string::npos) {
        Error = "a ' without its closing '";
        return false;
      }
      Word.append(Text, At + 1, End - At - 1);
      At = End;
    } else if (C == '"') {
      size_t End = At + 1;
      for (; End < Text.size() && Text[End] != '"'; End++) {
        // Inside double quotes a backslash escapes only what the shell lets it escape.
        if (Text[End] == '\\' && End + 1 < Text.size() &&
            std::string("\"\\$`").find(Text[End + 1]) != std::string::npos) {
          // Steps onto the escaped character, which is then stored without its backslash; other
          // backslashes stay in the word.
          End++;
        } else if (Text[End] == '\\' && End + 1 < Text.size() && Text[End + 1] == '\n') {
          End++;
          continue;
        }
        Word.push_back(Text[End]);
      }
      // An escaped quote does not close the string, so "a\" ends up here too.
      if (End >= Text.size()) {
        Error = "a \" without its closing \"";
        return false;
      }
      At = End;
    } else if (C == '\\') {
      if (At + 1 >= Text.size()) {
        Error = "a \\ at the end";
        return false;
      }
      At++;
      if (Text[At] != '\n') {
        Word.push_back(Text[At]);
      }
    } else {
      Word.push_back(C);
    }
  }
  if (InWord) {
    Args.push_back(Word);
  }
  return true;
}

}  // namespace cli
