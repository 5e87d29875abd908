#include "cli/global_options.h"

#include "media/options/option_parser.h"

namespace kino::cli {
namespace {

// A word as the option string splitter reads it back: quoted when it holds blanks or quotes
// (or is empty); backslashes before a quote are doubled and the quote escaped.
std::string QuoteWord(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
    } else {
      if (c == '"') out.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    out += c;
  }
  out.append(backslashes, '\\');  // before the closing quote
  return out + "\"";
}

// The row of a global value option the word names (also "-noX" for a flag), else null.
const TOptionDef* GlobalValueRow(const std::string& word, const TOptionDef* table) {
  if (word.size() < 2 || word[0] != '-') return nullptr;
  const std::string name = word.substr(1);
  const TOptionDef* row = find_option_def(table, name);
  if (!row->name && name.rfind("no", 0) == 0) {
    row = find_option_def(table, name.substr(2));
    if (row->name && !(row->flags & ofBool)) return nullptr;
  }
  if (!row->name || IsPerFile(*row) || row->u.func_arg) return nullptr;
  return row;
}

// Whether the word after an option word is its argument: rows say so; words the table does not
// know are library options, which always take one.
bool TakesArgument(const std::string& word, const TOptionDef* table) {
  if (word.size() < 2 || word[0] != '-') return false;
  const std::string name = word.substr(1);
  const TOptionDef* row = find_option_def(table, name);
  if (row->name) return (row->flags & ofHasArg) != 0;
  if (name.rfind("no", 0) == 0) {
    const TOptionDef* negated = find_option_def(table, name.substr(2));
    if (negated->name && (negated->flags & ofBool)) return false;
  }
  return true;
}

}  // namespace

std::string JoinOptionWords(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + QuoteWord(word);
  return text;
}

void MoveGlobalOptionsToInputs(TJob& job, const TOptionDef* table) {
  if (job.inputs.empty()) return;
  std::vector<std::string> moved;
  for (TJobFile& output : job.outputs) {
    const std::vector<std::string> words = split_option_string(output.options);
    std::vector<std::string> kept;
    bool changed = false;
    for (size_t i = 0; i < words.size(); ++i) {
      const TOptionDef* row = GlobalValueRow(words[i], table);
      const bool hasArgument = TakesArgument(words[i], table) && i + 1 < words.size();
      std::vector<std::string>& target = row ? moved : kept;
      changed |= row != nullptr;
      target.push_back(words[i]);
      if (hasArgument) target.push_back(words[++i]);
    }
    if (changed) output.options = JoinOptionWords(kept);
  }
  if (moved.empty()) return;
  std::string& first = job.inputs.front().options;
  first = JoinOptionWords(moved) + (first.empty() ? "" : " " + first);
}

}  // namespace kino::cli
