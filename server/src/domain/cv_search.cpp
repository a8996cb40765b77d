/*
 * Turns what a user typed into a full-text index expression made only of quoted terms, then runs
 * it in a read transaction and writes the matches as JSON. cv_search_expression splits the text
 * into words and phrases, drops pieces with no letter or digit, keeps the first 16, and quotes
 * each one so the index reads none of it as an operator. search_cvs opens no transaction when no
 * term remains and answers an empty results list.
 */
#include "domain/cv_search.hpp"

#include <vector>

#include "base/json_out.hpp"
#include "store/cv_search.hpp"

namespace trevanto::server {

namespace {

// A search this long says all it can; more words only cost time.
constexpr size_t kMostTerms = 16;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Letters and digits of any script: bytes of multi-byte characters count as such.
bool has_word_character(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // `u | 0x20` folds ASCII upper case onto lower case, so one range test covers 'A'..'Z' and
    // 'a'..'z'; any byte from 0x80 up counts, so "é" counts as a word while "--" or "()" does not.
    if (u >= 0x80 || (u >= '0' && u <= '9') || ((u | 0x20) >= 'a' && (u | 0x20) <= 'z')) {
      return true;
    }
  }
  return false;
}

struct Term {
  std::string text;
  bool prefix = false;
};

// A term as a quoted string of the index: what it holds is words, never operators.
std::string quoted(const Term& term) {
  std::string out = "\"";
  for (char c : term.text) {
    // Doubling an inner quote keeps it as a literal character: the text a"b becomes "a""b". A
    // prefix term gets its star after the closing quote.
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  if (term.prefix) out += '*';
  return out;
}

void add_word(std::vector<Term>& terms, std::string word) {
  bool prefix = false;
  // Trailing stars become the prefix flag: "ana**" gives the term ana as a prefix, while a lone
  // "*" empties to nothing and is dropped.
  while (!word.empty() && word.back() == '*') {
    word.pop_back();
    prefix = true;
  }
  if (has_word_character(word)) terms.push_back({std::move(word), prefix});
}

}  // namespace

std::optional<std::string> cv_search_expression(std::string_view typed) {
  size_t quotes = 0;
  // With an odd count, as in `"ana lopez`, no quote opens a phrase: each one only ends the current
  // word, giving the words ana and lopez.
  for (char c : typed) quotes += c == '"';
  const bool phrases = quotes % 2 == 0;
  std::vector<Term> terms;
  std::string word;
  bool in_phrase = false;
  for (char c : typed) {
    if (c == '"') {
      if (!phrases) {
        add_word(terms, std::move(word));
        word.clear();
        continue;
      }
      if (in_phrase) {
        // A phrase keeps its spaces and never takes the prefix flag; a star inside it stays part
        // of the text.
        if (has_word_character(word)) terms.push_back({std::move(word), false});
      } else {
        // A quote opening a phrase first ends any word typed against it, so ana"lopez" gives two
        // terms.
        add_word(terms, std::move(word));
      }
      word.clear();
      in_phrase = !in_phrase;
    } else if (is_space(c) && !in_phrase) {
      add_word(terms, std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  add_word(terms, std::move(word));
  if (terms.empty()) return std::nullopt;
  // Terms past the 16th are dropped; the first ones typed are kept.
  if (terms.size() > kMostTerms) terms.resize(kMostTerms);
  std::string expression;
  for (const Term& term : terms) {
    if (!expression.empty()) expression += ' ';
    expression += quoted(term);
  }
  return expression;
}

std::string search_cvs(Services& services, std::string_view typed, int64_t limit) {
  std::vector<store::CvMatch> matches;
  if (auto expression = cv_search_expression(typed)) {
    auto tx = services.db.read();
    matches = store::search_cv_texts(tx, *expression, limit);
  }
  std::string out;
  JsonOut w(out);
  w.open('{');
  w.key("results").open('[');
  for (const auto& m : matches) {
    w.comma_for_item();
    w.open('{');
    w.key("candidateId").id(m.application_id);
    w.key("snippet").text(m.snippet);
    w.key("rank").number(m.rank);
    w.close('}');
  }
  w.close(']');
  w.close('}');
  return out;
}

}  // namespace trevanto::server
