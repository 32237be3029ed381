/*
 * Turns a module's tokens into directives and declarations. The top-level loop reads attributes,
 * then hands over to a routine chosen by the declaration's first keyword; the parsing routines
 * share one cursor, i_, and the first error ends the parse. Types and expressions are kept as
 * token ranges with their names gathered into refs, while function bodies go through a scan that
 * tracks scopes to keep local names out. Names are views of token text and refs are token indices,
 * so the result is of use only while the Lexed it came from is alive.
 */
#include "render/shaderc/parse.h"

#include <algorithm>
#include <string>

namespace qv::shaderc {
namespace {

// Attributes whose arguments are words, not expressions.
bool words_attribute(std::string_view name) {
  return name == "builtin" || name == "interpolate" || name == "diagnostic";
}

// A '<' counts as a bracket only when the lexer marked it template_open, so one of another kind,
// as in a comparison, leaves the depth counts alone.
bool opens(const Token& t) {
  return t.kind == TokenKind::template_open || is(t, "(") || is(t, "[") || is(t, "{");
}
bool closes(const Token& t) {
  return t.kind == TokenKind::template_close || is(t, ")") || is(t, "]") || is(t, "}");
}

class Parser {
 public:
  Parser(const Lexed& lexed, std::string_view file) : t_(lexed.tokens), file_(file) {}

  Result<ParsedModule> run() {
    ParsedModule m;
    bool seen_decl = false;
    while (i_ < t_.size()) {
      const Token& tok = t_[i_];
      if (is(tok, ";")) {
        ++i_;
        continue;
      }
      if (is(tok, "enable") || is(tok, "requires") ||
          (is(tok, "diagnostic") && i_ + 1 < t_.size() && is(t_[i_ + 1], "("))) {
        if (seen_decl) return error("directive '" + std::string(tok.text) + "' after a declaration");
        Directive d;
        d.line = tok.line;
        d.begin_offset = tok.offset;
        size_t end = find_semicolon(i_);
        if (end >= t_.size()) return error("missing ';' after the '" + std::string(tok.text) + "' directive");
        // Spacing is rebuilt from the tokens, so different spellings of a directive give equal
        // text: `enable   f16 ;` becomes `enable f16;`, and `diagnostic ( off,x );` becomes
        // `diagnostic(off, x);`.
        for (size_t k = i_; k <= end; ++k) {
          bool tight = is(t_[k], ";") || is(t_[k], ",") || is(t_[k], "(") || is(t_[k], ")") ||
                       (k > i_ && is(t_[k - 1], "("));
          if (!d.text.empty() && !tight) d.text += ' ';
          d.text += t_[k].text;
        }
        d.end_offset = t_[end].offset + 1;
        m.directives.push_back(std::move(d));
        i_ = end + 1;
        continue;
      }
      seen_decl = true;
      Decl d;
      // Taken before the attributes so that the range covers them, whereas d.line is read after
      // them and points at the keyword.
      d.tokens.begin = i_;
      QV_TRY(attributes(d.attrs));
      if (i_ >= t_.size()) return error("expected a declaration after the attributes");
      d.line = t_[i_].line;
      Result<void> r = declaration(d);
      if (!r.ok()) return r.error();
      d.tokens.end = i_;
      m.decls.push_back(std::move(d));
    }
    return m;
  }

 private:
  const std::vector<Token>& t_;
  std::string_view file_;
  size_t i_ = 0;

  int line() const {
    if (i_ < t_.size()) return t_[i_].line;
    return t_.empty() ? 1 : t_.back().line;
  }
  // Reports the line under the cursor, so callers must raise an error before moving i_ past the
  // spot to blame.
  Error error(const std::string& what) const {
    return make_error(ErrorKind::invalid, std::string(file_) + ":" + std::to_string(line()) + ": " + what);
  }
  std::string found() const { return i_ < t_.size() ? "'" + std::string(t_[i_].text) + "'" : "the end of the file"; }

  Result<void> expect(std::string_view text) {
    if (i_ < t_.size() && is(t_[i_], text)) {
      ++i_;
      return Result<void>::success();
    }
    return error("expected '" + std::string(text) + "', found " + found());
  }
  Result<void> identifier(std::string_view& name, size_t& index, std::string_view what) {
    if (i_ < t_.size() && t_[i_].kind == TokenKind::identifier) {
      name = t_[i_].text;
      index = i_++;
      return Result<void>::success();
    }
    return error("expected " + std::string(what) + ", found " + found());
  }

  // Index of the bracket closing the one at `open`, or t_.size().
  size_t matching(size_t open) const {
    int depth = 0;
    for (size_t k = open; k < t_.size(); ++k) {
      if (opens(t_[k])) ++depth;
      else if (closes(t_[k]) && --depth == 0) return k;
    }
    return t_.size();
  }
  // First ';' at bracket depth 0 from `k`, or t_.size().
  size_t find_semicolon(size_t k) const {
    int depth = 0;
    for (; k < t_.size(); ++k) {
      if (opens(t_[k])) ++depth;
      else if (closes(t_[k])) {
        // A closing bracket without its opener means the enclosing construct ended first, so the
        // ';' counts as not found instead of being picked up from later code.
        if (--depth < 0) return t_.size();
      } else if (depth == 0 && is(t_[k], ";")) {
        return k;
      }
    }
    return t_.size();
  }

  Result<void> attributes(std::vector<Attribute>& out) {
    while (i_ < t_.size() && is(t_[i_], "@")) {
      ++i_;
      Attribute a;
      size_t index = 0;
      a.line = line();
      QV_TRY(identifier(a.name, index, "an attribute name"));
      if (i_ < t_.size() && is(t_[i_], "(")) {
        size_t close = matching(i_);
        if (close >= t_.size()) return error("unclosed '(' of @" + std::string(a.name));
        a.has_args = true;
        a.args = {i_ + 1, close};
        i_ = close + 1;
      }
      out.push_back(a);
    }
    return Result<void>::success();
  }

  // A type: identifier with an optional template list.
  Result<Range> type() {
    if (i_ >= t_.size() || t_[i_].kind != TokenKind::identifier) return error("expected a type, found " + found());
    Range r{i_, i_ + 1};
    ++i_;
    if (i_ < t_.size() && t_[i_].kind == TokenKind::template_open) {
      // Jumping to the matching close takes nested lists along: for `array<vec4<f32>, 4>` the
      // range runs from `array` through the last '>'.
      size_t close = matching(i_);
      if (close >= t_.size()) return error("unclosed template list of '" + std::string(t_[r.begin].text) + "'");
      i_ = close + 1;
      r.end = i_;
    }
    return r;
  }

  // Refs of a type or expression range at module scope.
  void refs(Range r, Decl& d) const {
    for (size_t k = r.begin; k < r.end; ++k) {
      if (t_[k].kind != TokenKind::identifier) continue;
      // After '.' comes a member or swizzle such as `xy`, and after '@' an attribute name; neither
      // refers to a module-scope declaration. The token before may lie outside the range, hence
      // the test against 0 and not r.begin.
      if (k > 0 && (is(t_[k - 1], ".") || is(t_[k - 1], "@"))) continue;
      d.refs.push_back(k);
    }
  }
  void attribute_refs(const std::vector<Attribute>& attrs, Decl& d) const {
    for (const auto& a : attrs) {
      // Without the word test, `@builtin(position)` would list `position` and could tie the
      // declaration to an unrelated module-scope name. The N of `@workgroup_size(N)` does have to
      // be listed.
      if (a.has_args && !words_attribute(a.name)) refs(a.args, d);
    }
  }

  Result<void> declaration(Decl& d) {
    const Token& kw = t_[i_];
    if (is(kw, "var")) return var_decl(d);
    if (is(kw, "override") || is(kw, "const")) {
      d.kind = is(kw, "const") ? DeclKind::constant : DeclKind::override_value;
      ++i_;
      QV_TRY(identifier(d.name, d.name_token, "a name"));
      return typed_rest(d);
    }
    if (is(kw, "alias")) {
      d.kind = DeclKind::alias;
      ++i_;
      QV_TRY(identifier(d.name, d.name_token, "a name"));
      QV_TRY(expect("="));
      auto ty = type();
      if (!ty.ok()) return ty.error();
      d.type = *ty;
      QV_TRY(expect(";"));
      finish_refs(d);
      return Result<void>::success();
    }
    if (is(kw, "struct")) return struct_decl(d);
    if (is(kw, "fn")) return fn_decl(d);
    if (is(kw, "const_assert")) {
      d.kind = DeclKind::const_assert;
      ++i_;
      QV_TRY(initialiser(d));
      QV_TRY(expect(";"));
      finish_refs(d);
      return Result<void>::success();
    }
    return error("expected a declaration, found " + found());
  }

  // On success i_ is left on the ';', which the caller consumes.
  Result<void> initialiser(Decl& d) {
    size_t end = find_semicolon(i_);
    // A declaration keyword inside means the ';' before it is missing.
    for (size_t k = i_; k < std::min(end, t_.size()); ++k) {
      const Token& t = t_[k];
      if (t.kind == TokenKind::identifier &&
          (t.text == "const" || t.text == "var" || t.text == "let" || t.text == "fn" || t.text == "struct" ||
           t.text == "alias" || t.text == "override" || t.text == "const_assert")) {
        // Moving the cursor puts the error at the stray keyword. With `const a = 1` on one line
        // and `const b = 2;` on the next, the search for ';' runs into the second declaration, and
        // this scan stops at its `const`.
        i_ = k;
        return error("expected ';' before '" + std::string(t.text) + "'");
      }
    }
    if (end >= t_.size()) return error("missing ';' after the declaration");
    if (end == i_) return error("expected an expression, found ';'");
    d.init = {i_, end};
    i_ = end;
    return Result<void>::success();
  }

  // Must run after type and init are set. A range left at its default is empty and adds nothing,
  // so the same call fits an alias without an initialiser and a const_assert without a type.
  void finish_refs(Decl& d) const {
    attribute_refs(d.attrs, d);
    refs(d.type, d);
    refs(d.init, d);
  }

  Result<void> var_decl(Decl& d) {
    d.kind = DeclKind::var;
    ++i_;
    if (i_ < t_.size() && t_[i_].kind == TokenKind::template_open) {
      size_t close = matching(i_);
      if (close >= t_.size()) return error("unclosed template list of 'var'");
      std::vector<std::string_view> words;
      // `var<storage, read_write>` yields the words `storage` and `read_write`. They are not
      // passed to refs, so a module-scope declaration of the same name is not taken as used.
      for (size_t k = i_ + 1; k < close; ++k) {
        if (is(t_[k], ",")) continue;
        if (t_[k].kind != TokenKind::identifier) return error("unexpected '" + std::string(t_[k].text) + "' in var<...>");
        words.push_back(t_[k].text);
      }
      if (words.empty() || words.size() > 2) return error("var<...> takes an address space and an optional access mode");
      d.address_space = words[0];
      if (words.size() == 2) d.access = words[1];
      i_ = close + 1;
    }
    QV_TRY(identifier(d.name, d.name_token, "a variable name"));
    return typed_rest(d);
  }

  // What follows the name of a const, override or var: an optional type, an
  // initialiser (a const needs one) and the closing ";".
  Result<void> typed_rest(Decl& d) {
    if (i_ < t_.size() && is(t_[i_], ":")) {
      ++i_;
      auto ty = type();
      if (!ty.ok()) return ty.error();
      d.type = *ty;
    }
    if (i_ < t_.size() && is(t_[i_], "=")) {
      ++i_;
      QV_TRY(initialiser(d));
    } else if (d.kind == DeclKind::constant) {
      return error("const '" + std::string(d.name) + "' needs an initialiser");
    }
    QV_TRY(expect(";"));
    finish_refs(d);
    return Result<void>::success();
  }

  Result<void> struct_decl(Decl& d) {
    d.kind = DeclKind::structure;
    ++i_;
    QV_TRY(identifier(d.name, d.name_token, "a struct name"));
    QV_TRY(expect("{"));
    while (i_ < t_.size() && !is(t_[i_], "}")) {
      Member m;
      QV_TRY(attributes(m.attrs));
      size_t index = 0;
      m.line = line();
      QV_TRY(identifier(m.name, index, "a member name"));
      for (const auto& other : d.members) {
        if (other.name == m.name) return error("member '" + std::string(m.name) + "' of struct '" + std::string(d.name) + "' is declared twice");
      }
      QV_TRY(expect(":"));
      auto ty = type();
      if (!ty.ok()) return ty.error();
      m.type = *ty;
      for (const auto& a : m.attrs) {
        if (a.has_args && !words_attribute(a.name)) refs(a.args, d);
      }
      refs(m.type, d);
      d.members.push_back(m);
      // After a ',' the loop tests for '}' again, so a trailing comma is accepted. If the tokens
      // run out, neither branch applies and the expect below reports it.
      if (i_ < t_.size() && is(t_[i_], ",")) {
        ++i_;
      } else if (i_ < t_.size() && !is(t_[i_], "}")) {
        return error("expected ',' or '}' in struct '" + std::string(d.name) + "', found " + found());
      }
    }
    QV_TRY(expect("}"));
    if (d.members.empty()) return error("struct '" + std::string(d.name) + "' has no members");
    attribute_refs(d.attrs, d);
    return Result<void>::success();
  }

  // A for loop gets a scope of its own between the enclosing block and the loop body, so that the
  // i of `for (var i = 0; ...)` is local to the header and body but not to what follows.
  struct Scope {
    std::vector<std::string_view> names;
    bool for_scope = false;
    int brace_depth = 0;  // of a for scope: the depth its statement is at
  };

  static bool is_local(const std::vector<Scope>& scopes, std::string_view name) {
    for (const auto& s : scopes) {
      for (auto n : s.names) {
        if (n == name) return true;
      }
    }
    return false;
  }

  Result<void> fn_decl(Decl& d) {
    d.kind = DeclKind::function;
    ++i_;
    QV_TRY(identifier(d.name, d.name_token, "a function name"));
    // The first scope holds the parameters. The body scan pushes another at the opening '{' and
    // pops it at the last '}', so this one stays underneath throughout.
    std::vector<Scope> scopes(1);
    attribute_refs(d.attrs, d);
    QV_TRY(expect("("));
    while (i_ < t_.size() && !is(t_[i_], ")")) {
      std::vector<Attribute> attrs;
      QV_TRY(attributes(attrs));
      attribute_refs(attrs, d);
      std::string_view name;
      size_t index = 0;
      QV_TRY(identifier(name, index, "a parameter name"));
      QV_TRY(expect(":"));
      auto ty = type();
      if (!ty.ok()) return ty.error();
      refs(*ty, d);
      scopes[0].names.push_back(name);
      if (i_ < t_.size() && is(t_[i_], ",")) {
        ++i_;
      } else if (i_ < t_.size() && !is(t_[i_], ")")) {
        return error("expected ',' or ')' in the parameters of '" + std::string(d.name) + "', found " + found());
      }
    }
    QV_TRY(expect(")"));
    if (i_ < t_.size() && is(t_[i_], "->")) {
      ++i_;
      std::vector<Attribute> attrs;
      QV_TRY(attributes(attrs));
      attribute_refs(attrs, d);
      auto ty = type();
      if (!ty.ok()) return ty.error();
      refs(*ty, d);
    }
    if (i_ >= t_.size() || !is(t_[i_], "{")) return error("expected the body of '" + std::string(d.name) + "', found " + found());
    size_t close = matching(i_);
    if (close >= t_.size()) return error("unclosed body of function '" + std::string(d.name) + "'");
    // The range includes both outer braces, so that the pushes and pops in body balance.
    body(Range{i_, close + 1}, scopes, d);
    i_ = close + 1;
    return Result<void>::success();
  }

  // Names are judged by what is in scope when the scan reaches them, so the same word can be a
  // reference early in a block and a local further down.
  void body(Range r, std::vector<Scope>& scopes, Decl& d) const {
    struct PendingLocal {
      std::string_view name;
      int paren_depth;
    };
    // Declared names wait here until their ';', because a local is not in scope in its own
    // initialiser: in `let x = x * 2;` the second x is still recorded as a reference.
    std::vector<PendingLocal> pending;
    int braces = 0;
    int parens = 0;
    for (size_t k = r.begin; k < r.end; ++k) {
      const Token& tok = t_[k];
      if (tok.kind == TokenKind::punct) {
        if (tok.text == "{") {
          ++braces;
          scopes.push_back({});
        } else if (tok.text == "}") {
          // Counting down first makes braces equal to the depth at which a for stood. With a for
          // at depth 1 its body runs at 2; closing a block inside the body returns to 2 and keeps
          // the loop scope, while closing the body returns to 1 and drops it.
          --braces;
          scopes.pop_back();
          while (scopes.size() > 1 && scopes.back().for_scope && scopes.back().brace_depth == braces) scopes.pop_back();
        } else if (tok.text == "(" || tok.text == "[") {
          ++parens;
        } else if (tok.text == ")" || tok.text == "]") {
          --parens;
        } else if (tok.text == ";") {
          for (size_t p = 0; p < pending.size();) {
            // Bracket depth ties a name to its own ';': in `for (var i = 0; ...)` both are at the
            // same depth, and i goes into the for scope, the innermost one at that moment.
            if (pending[p].paren_depth == parens) {
              scopes.back().names.push_back(pending[p].name);
              pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(p));
            } else {
              ++p;
            }
          }
        }
        continue;
      }
      if (tok.kind != TokenKind::identifier) continue;
      if (k > 0 && is(t_[k - 1], ".")) continue;
      if (k > 0 && is(t_[k - 1], "@")) {
        if (words_attribute(tok.text) && k + 1 < r.end && is(t_[k + 1], "(")) {
          // Jumps over the words, as in `@diagnostic(off, x)`. The arguments of other attributes
          // are scanned like ordinary code.
          size_t close = matching(k + 1);
          if (close < r.end) k = close;
        }
        continue;
      }
      if (tok.text == "let" || tok.text == "var" || tok.text == "const") {
        size_t j = k + 1;
        if (j < r.end && t_[j].kind == TokenKind::template_open) {
          size_t close = matching(j);
          j = close < r.end ? close + 1 : r.end;
        }
        if (j < r.end && t_[j].kind == TokenKind::identifier) {
          pending.push_back({t_[j].text, parens});
          // Landing on the declared name keeps it out of refs; the type and initialiser after it
          // are scanned as usual.
          k = j;
        }
        continue;
      }
      if (tok.text == "for") {
        Scope s;
        s.for_scope = true;
        s.brace_depth = braces;
        scopes.push_back(s);
        continue;
      }
      if (is_local(scopes, tok.text)) continue;
      d.refs.push_back(k);
    }
  }
};

}  // namespace

Result<ParsedModule> parse(const Lexed& lexed, std::string_view file) { return Parser(lexed, file).run(); }

std::optional<TypeNode> type_node(const std::vector<Token>& t, Range r) {
  if (r.empty() || t[r.begin].kind != TokenKind::identifier) return std::nullopt;
  TypeNode n;
  n.name = t[r.begin].text;
  n.token = r.begin;
  n.line = t[r.begin].line;
  if (r.begin + 1 >= r.end) return n;
  if (t[r.begin + 1].kind != TokenKind::template_open || t[r.end - 1].kind != TokenKind::template_close) return std::nullopt;
  int depth = 0;
  size_t start = r.begin + 2;
  // Splits only at commas outside nested brackets. For `array<vec4<f32>, 4>`, counting tokens from
  // 0, the first argument starts at 2, the comma at 6 ends it as [2, 6), and the last argument is
  // [7, 8).
  for (size_t k = r.begin + 2; k + 1 < r.end; ++k) {
    if (opens(t[k])) ++depth;
    else if (closes(t[k])) --depth;
    else if (depth == 0 && is(t[k], ",")) {
      n.args.push_back({start, k});
      start = k + 1;
    }
  }
  // A trailing comma leaves start on the closing '>', so no empty argument is added.
  if (start < r.end - 1) n.args.push_back({start, r.end - 1});
  return n;
}

}  // namespace qv::shaderc
