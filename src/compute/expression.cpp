#include "compute/expression.h"

#include <algorithm>
#include <utility>

namespace seriesgen {

// One operation of the expression, or one of its values; its operands stand before it.
struct Expression::Node {
  enum class Kind {
    kNumber,        // a literal
    kText,          // a quoted text
    kName,          // {NAME}
    kOutputNumber,  // {#}
    kAdd,
    kSubtract,
    kMultiply,
    kDivide,
    kPower,
    kNegate,
    kPlus,
    kNot,
    kEqual,
    kNotEqual,
    kLess,
    kLessOrEqual,
    kGreater,
    kGreaterOrEqual,
    kAnd,
    kOr,
    kIf,
    kMin,
    kMax,
    kAbs,
    kFloor,
    kCeil,
    kRound,
    kSig,
    kPad,
    kReal,  // sqrt, exp, log, log10, sin, cos or tan, as real says
  };
  Kind kind = Kind::kNumber;
  size_t place = 0;  // where its token starts in the text
  std::vector<size_t> operands;
  Number number;     // a literal's value
  std::string text;  // a literal as written, or a quoted text's bytes
  size_t name = 0;   // a placeholder's index among names()
  int whole = 0;     // the decimals of round, the digits of sig, the width of pad
  RealFunction real = RealFunction::kSqrt;
};

Expression::Expression() = default;
Expression::~Expression() = default;
Expression::Expression(const Expression& other) = default;
Expression::Expression(Expression&& other) noexcept = default;
Expression& Expression::operator=(const Expression& other) = default;
Expression& Expression::operator=(Expression&& other) noexcept = default;

namespace {

using Node = Expression::Node;
using Kind = Node::Kind;

// The operators by how tightly they bind, loosest first.
enum class Level { kOr, kAnd, kNot, kComparison, kSum, kProduct, kSign, kPower };

struct Operator {
  std::string_view symbol;
  Kind kind;
  Level level;
};

constexpr Operator kOperators[] = {
    {"or", Kind::kOr, Level::kOr},
    {"and", Kind::kAnd, Level::kAnd},
    {"not", Kind::kNot, Level::kNot},
    {"==", Kind::kEqual, Level::kComparison},
    {"!=", Kind::kNotEqual, Level::kComparison},
    {"<", Kind::kLess, Level::kComparison},
    {"<=", Kind::kLessOrEqual, Level::kComparison},
    {">", Kind::kGreater, Level::kComparison},
    {">=", Kind::kGreaterOrEqual, Level::kComparison},
    {"+", Kind::kAdd, Level::kSum},
    {"-", Kind::kSubtract, Level::kSum},
    {"*", Kind::kMultiply, Level::kProduct},
    {"/", Kind::kDivide, Level::kProduct},
    {"-", Kind::kNegate, Level::kSign},
    {"+", Kind::kPlus, Level::kSign},
    {"^", Kind::kPower, Level::kPower},
};

struct Function {
  std::string_view name;
  Kind kind;
  int arguments;  // how many it takes; 0 for two or more
  RealFunction real = RealFunction::kSqrt;
};

constexpr Function kFunctions[] = {
    {"if", Kind::kIf, 3},
    {"min", Kind::kMin, 0},
    {"max", Kind::kMax, 0},
    {"abs", Kind::kAbs, 1},
    {"floor", Kind::kFloor, 1},
    {"ceil", Kind::kCeil, 1},
    {"round", Kind::kRound, 2},
    {"sig", Kind::kSig, 2},
    {"pad", Kind::kPad, 2},
    {"sqrt", Kind::kReal, 1, RealFunction::kSqrt},
    {"exp", Kind::kReal, 1, RealFunction::kExp},
    {"log", Kind::kReal, 1, RealFunction::kLog},
    {"log10", Kind::kReal, 1, RealFunction::kLog10},
    {"sin", Kind::kReal, 1, RealFunction::kSin},
    {"cos", Kind::kReal, 1, RealFunction::kCos},
    {"tan", Kind::kReal, 1, RealFunction::kTan},
};

// The second argument of round, sig and pad: a whole literal from least to most.
struct WholeArgument {
  Kind kind;
  int least;
  int most;
  std::string_view reason;
};

constexpr WholeArgument kWholeArguments[] = {
    {Kind::kRound, 0, 18, "the decimals of round are a whole number from 0 to 18"},
    {Kind::kSig, 1, 17, "the digits of sig are a whole number from 1 to 17"},
    {Kind::kPad, 1, 255, "the width of pad is a whole number from 1 to 255"},
};

const Function* FunctionNamed(std::string_view name) {
  for (const Function& function : kFunctions) {
    if (function.name == name) return &function;
  }
  return nullptr;
}

const Function& FunctionOf(const Node& node) {
  for (const Function& function : kFunctions) {
    if (function.kind == node.kind && (node.kind != Kind::kReal || function.real == node.real)) {
      return function;
    }
  }
  return kFunctions[0];  // not reached: every call's kind is in the table
}

const Operator* OperatorOf(Kind kind) {
  for (const Operator& op : kOperators) {
    if (op.kind == kind) return &op;
  }
  return nullptr;
}

// Whether a comparison compares bytes: == and != where either side is a quoted text.
bool ComparesBytes(Kind kind, const Node& left, const Node& right) {
  const bool equality = kind == Kind::kEqual || kind == Kind::kNotEqual;
  return equality && (left.kind == Kind::kText || right.kind == Kind::kText);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsWordByte(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

struct Token {
  enum class Type { kEnd, kFault, kNumber, kText, kName, kOutputNumber, kWord, kSymbol };
  Type type = Type::kEnd;
  size_t place = 0;
  size_t end = 0;
  // A literal as written, a quoted text between its quotes, a placeholder's name, a word or a
  // symbol.
  std::string_view text;
  std::string reason;  // a fault's
};

Token Fault(size_t place, std::string reason) {
  return {Token::Type::kFault, place, place, {}, std::move(reason)};
}

Token Made(Token::Type type, std::string_view text, size_t place, size_t end, size_t from,
           size_t to) {
  return {type, place, end, text.substr(from, to - from), {}};
}

// {NAME} up to the first }, which no { comes before; {#} is the output's number.
Token PlaceholderAt(std::string_view text, size_t at) {
  const size_t close = text.find_first_of("{}", at + 1);
  if (close == std::string_view::npos || text[close] == '{')
    return Fault(at, "unclosed placeholder");
  if (close == at + 1) return Fault(at, "an empty placeholder");
  const Token::Type type =
      text.substr(at, close + 1 - at) == "{#}" ? Token::Type::kOutputNumber : Token::Type::kName;
  return Made(type, text, at, close + 1, at + 1, close);
}

// "...", a doubled quote standing for one inside.
Token QuotedAt(std::string_view text, size_t at) {
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    if (i + 1 < text.size() && text[i + 1] == '"') {
      ++i;
    } else {
      return Made(Token::Type::kText, text, at, i + 1, at + 1, i);
    }
  }
  return Fault(at, "unclosed quote");
}

size_t DigitsFrom(std::string_view text, size_t at) {
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at;
}

// Digits with an optional point and an optional exponent, which no letter, digit or point
// follows.
Token LiteralAt(std::string_view text, size_t at) {
  size_t end = DigitsFrom(text, at);
  size_t digits = end - at;
  if (end < text.size() && text[end] == '.') {
    const size_t point = end;
    end = DigitsFrom(text, point + 1);
    digits += end - point - 1;
  }
  if (digits > 0 && end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    size_t exponent = end + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    if (DigitsFrom(text, exponent) > exponent) end = DigitsFrom(text, exponent);
  }
  if (digits == 0 || (end < text.size() && (IsWordByte(text[end]) || text[end] == '.'))) {
    return Fault(at, "malformed number");
  }
  return Made(Token::Type::kNumber, text, at, end, at, end);
}

Token WordAt(std::string_view text, size_t at) {
  size_t end = at;
  while (end < text.size() && IsWordByte(text[end])) ++end;
  return Made(Token::Type::kWord, text, at, end, at, end);
}

constexpr std::string_view kSymbols[] = {"==", "!=", "<=", ">=", "+", "-", "*",
                                         "/",  "^",  "(",  ")",  ",", "<", ">"};

Token TokenAt(std::string_view text, size_t at) {
  const char c = text[at];
  if (c == '{') return PlaceholderAt(text, at);
  if (c == '"') return QuotedAt(text, at);
  if (IsDigit(c) || c == '.') return LiteralAt(text, at);
  if (IsLetter(c)) return WordAt(text, at);
  for (const std::string_view symbol : kSymbols) {
    if (text.substr(at).starts_with(symbol)) {
      return Made(Token::Type::kSymbol, text, at, at + symbol.size(), at, at + symbol.size());
    }
  }
  if (c > ' ' && c < 127) return Fault(at, std::string("unexpected character '") + c + "'");
  return Fault(at, "unexpected character");
}

// The tokens of text up to its end, or up to the first that is refused, which stands last.
std::vector<Token> Tokens(std::string_view text) {
  std::vector<Token> tokens;
  size_t at = 0;
  for (;;) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at == text.size()) {
      tokens.push_back({Token::Type::kEnd, at, at, {}, {}});
      return tokens;
    }
    tokens.push_back(TokenAt(text, at));
    if (tokens.back().type == Token::Type::kFault) return tokens;
    at = tokens.back().end;
  }
}

std::string Unquoted(std::string_view quoted) {
  std::string text;
  for (size_t i = 0; i < quoted.size(); ++i) {
    text += quoted[i];
    if (quoted[i] == '"') ++i;  // the second of a doubled quote
  }
  return text;
}

// A whole literal's value, or -1 where it is no whole literal or passes most.
int WholeValue(const Node& node, int most) {
  if (node.kind != Kind::kNumber || !std::all_of(node.text.begin(), node.text.end(), IsDigit)) {
    return -1;
  }
  int value = 0;
  for (const char c : node.text) {
    value = value * 10 + (c - '0');
    if (value > most) return -1;
  }
  return value;
}

using Built = Result<size_t, ExpressionFault>;  // the index of the node made
using Checked = Result<void, ExpressionFault>;

// A recursive descent over the tokens, one function a level of precedence. Only parentheses
// recurse (their depth is bounded); chains of operators and of signs are read in loops, and each
// node's height is bounded, so that computing and printing the nodes recurse boundedly too.
class Parser {
 public:
  explicit Parser(std::string_view text) : tokens_(Tokens(text)) {}

  Built Whole() {
    Built root = Or();
    if (!root.ok() || Peek().type == Token::Type::kEnd) return root;
    if (IsSymbol(")")) return FaultAt(Peek(), "unmatched parenthesis");
    return FaultAt(Peek(), "text after the expression");
  }

  std::vector<Node> nodes;
  std::vector<NameUse> names;
  std::optional<size_t> number_place;  // of the first {#}

 private:
  const Token& Peek() const { return tokens_[at_]; }
  const Token& Take() { return tokens_[at_++]; }
  bool IsSymbol(std::string_view symbol) const {
    return Peek().type == Token::Type::kSymbol && Peek().text == symbol;
  }

  // The fault at token: the token's own where it is refused itself.
  ExpressionFault FaultAt(const Token& token, std::string reason) const {
    if (token.type == Token::Type::kFault) return {token.place, token.reason};
    return {token.place, std::move(reason)};
  }

  // The operator of level that the next token is, if it is one.
  const Operator* OperatorAt(Level level) const {
    if (Peek().type != Token::Type::kSymbol && Peek().type != Token::Type::kWord) return nullptr;
    for (const Operator& op : kOperators) {
      if (op.level == level && op.symbol == Peek().text) return &op;
    }
    return nullptr;
  }

  Built Add(Node node) {
    int height = 1;
    for (const size_t operand : node.operands) height = std::max(height, heights_[operand] + 1);
    if (height > Expression::kDeepest) return ExpressionFault{node.place, "nested too deeply"};
    nodes.push_back(std::move(node));
    heights_.push_back(height);
    return nodes.size() - 1;
  }

  Built Operation(Kind kind, size_t place, std::vector<size_t> operands) {
    Node node;
    node.kind = kind;
    node.place = place;
    node.operands = std::move(operands);
    return Add(std::move(node));
  }

  // Operands of level's operators, which take numbers, joined from left to right.
  Built LeftToRight(Level level, Built (Parser::*operand)()) {
    Built left = (this->*operand)();
    while (left.ok()) {
      const Operator* op = OperatorAt(level);
      if (op == nullptr) break;
      const size_t place = Take().place;
      Built right = (this->*operand)();
      if (!right.ok()) return right;
      left = Operation(op->kind, place, {*left, *right});
    }
    return left;
  }

  // Prefix operators of level, each applied to the number after them, the nearest first.
  Built Prefixed(Level level, Built (Parser::*operand)()) {
    std::vector<std::pair<Kind, size_t>> prefixes;
    while (const Operator* op = OperatorAt(level)) prefixes.emplace_back(op->kind, Take().place);
    Built built = (this->*operand)();
    if (!built.ok() || prefixes.empty()) return built;
    for (auto prefix = prefixes.rbegin(); built.ok() && prefix != prefixes.rend(); ++prefix) {
      built = Operation(prefix->first, prefix->second, {*built});
    }
    return built;
  }

  Built Or() { return LeftToRight(Level::kOr, &Parser::And); }
  Built And() { return LeftToRight(Level::kAnd, &Parser::Not); }
  Built Not() { return Prefixed(Level::kNot, &Parser::Comparison); }

  // Two sums compared, never a third.
  Built Comparison() {
    Built left = Sum();
    if (!left.ok()) return left;
    const Operator* op = OperatorAt(Level::kComparison);
    if (op == nullptr) return left;
    const size_t place = Take().place;
    Built right = Sum();
    if (!right.ok()) return right;
    if (OperatorAt(Level::kComparison) != nullptr) {
      return FaultAt(Peek(), "comparisons do not chain");
    }
    return Operation(op->kind, place, {*left, *right});
  }

  Built Sum() { return LeftToRight(Level::kSum, &Parser::Product); }
  Built Product() { return LeftToRight(Level::kProduct, &Parser::Signed); }
  Built Signed() { return Prefixed(Level::kSign, &Parser::Power); }

  // a ^ b ^ c is a ^ (b ^ c), and each exponent may have signs before it: read as a list of
  // bases, each with the place of its ^ and the signs of the exponent after it, and joined from
  // the right.
  Built Power() {
    struct Step {
      size_t base;
      size_t place;
      std::vector<std::pair<Kind, size_t>> signs;
    };
    std::vector<Step> steps;
    Built last = Primary();
    while (last.ok() && OperatorAt(Level::kPower) != nullptr) {
      Step step{*last, Take().place, {}};
      while (const Operator* sign = OperatorAt(Level::kSign)) {
        step.signs.emplace_back(sign->kind, Take().place);
      }
      steps.push_back(std::move(step));
      last = Primary();
    }
    for (auto step = steps.rbegin(); last.ok() && step != steps.rend(); ++step) {
      for (auto sign = step->signs.rbegin(); last.ok() && sign != step->signs.rend(); ++sign) {
        last = Operation(sign->first, sign->second, {*last});
      }
      if (last.ok()) last = Operation(Kind::kPower, step->place, {step->base, *last});
    }
    return last;
  }

  Built Primary() {
    const Token& token = Peek();
    switch (token.type) {
      case Token::Type::kNumber:
        return Literal(Take());
      case Token::Type::kText: {
        Node node;
        node.kind = Kind::kText;
        node.place = token.place;
        node.text = Unquoted(Take().text);
        return Add(std::move(node));
      }
      case Token::Type::kName:
        return Name(Take());
      case Token::Type::kOutputNumber:
        if (!number_place) number_place = token.place;
        return Operation(Kind::kOutputNumber, Take().place, {});
      case Token::Type::kWord:
        return Word(Take());
      case Token::Type::kSymbol:
        if (token.text == "(") return Parenthesized();
        break;
      case Token::Type::kEnd:
      case Token::Type::kFault:
        break;
    }
    return FaultAt(token, "expected a value");
  }

  Built Literal(const Token& token) {
    Computed<> value = Number::Read(token.text);
    if (!value.ok()) return ExpressionFault{token.place, "a number of too many digits"};
    Node node;
    node.place = token.place;
    node.number = std::move(*value);
    node.text = std::string(token.text);
    return Add(std::move(node));
  }

  Built Name(const Token& token) {
    Node node;
    node.kind = Kind::kName;
    node.place = token.place;
    const auto known = std::find_if(names.begin(), names.end(),
                                    [&](const NameUse& use) { return use.name == token.text; });
    node.name = static_cast<size_t>(known - names.begin());
    if (known == names.end()) names.push_back({std::string(token.text), token.place});
    return Add(std::move(node));
  }

  Built Word(const Token& word) {
    if (const Function* function = FunctionNamed(word.text)) return Call(*function, word);
    if (word.text == "and" || word.text == "or" || word.text == "not") {
      return FaultAt(word, "expected a value");
    }
    if (IsSymbol("(")) return FaultAt(word, "unknown function " + std::string(word.text));
    return FaultAt(word, "unknown word " + std::string(word.text) + ", a placeholder is {" +
                             std::string(word.text) + "}");
  }

  // Counts the depth of an opening parenthesis while what it opens is read.
  Checked Open() {
    if (++depth_ > Expression::kDeepest) return FaultAt(Peek(), "nested too deeply");
    Take();
    return {};
  }

  Checked Close(const Token& open, std::string_view expected) {
    if (Peek().type == Token::Type::kEnd) return FaultAt(open, "unclosed parenthesis");
    if (!IsSymbol(")")) return FaultAt(Peek(), "expected " + std::string(expected));
    Take();
    --depth_;
    return {};
  }

  Built Parenthesized() {
    const Token& open = Peek();
    if (Checked opened = Open(); !opened.ok()) return opened.error();
    Built inner = Or();
    if (!inner.ok()) return inner;
    if (Checked closed = Close(open, ")"); !closed.ok()) return closed.error();
    return inner;
  }

  Built Call(const Function& function, const Token& word) {
    if (!IsSymbol("(")) return FaultAt(Peek(), "expected ( after " + std::string(function.name));
    const Token& open = Peek();
    if (Checked opened = Open(); !opened.ok()) return opened.error();
    std::vector<size_t> arguments;
    while (!IsSymbol(")")) {
      Built argument = Or();
      if (!argument.ok()) return argument;
      arguments.push_back(*argument);
      if (!IsSymbol(",")) break;
      Take();
    }
    if (Checked closed = Close(open, ", or )"); !closed.ok()) return closed.error();
    if (Checked count = CountOf(function, word, arguments.size()); !count.ok()) {
      return count.error();
    }
    Node node;
    node.kind = function.kind;
    node.place = word.place;
    node.real = function.real;
    node.operands = std::move(arguments);
    if (Checked checked = CheckArguments(node); !checked.ok()) return checked.error();
    return Add(std::move(node));
  }

  static Checked CountOf(const Function& function, const Token& word, size_t count) {
    const std::string name(function.name);
    if (function.arguments == 0 && count < 2) {
      return ExpressionFault{word.place, name + " takes 2 or more arguments"};
    }
    if (function.arguments != 0 && count != static_cast<size_t>(function.arguments)) {
      const std::string arguments = function.arguments == 1 ? " argument" : " arguments";
      return ExpressionFault{word.place,
                             name + " takes " + std::to_string(function.arguments) + arguments};
    }
    return {};
  }

  // The whole second argument of round, sig and pad is read into node.whole.
  Checked CheckArguments(Node& node) const {
    const WholeArgument* whole = WholeArgumentOf(node);
    if (whole == nullptr) return {};
    const Node& argument = nodes[node.operands[1]];
    node.whole = WholeValue(argument, whole->most);
    if (node.whole < whole->least) {
      return ExpressionFault{argument.place, std::string(whole->reason)};
    }
    return {};
  }

  static const WholeArgument* WholeArgumentOf(const Node& node) {
    for (const WholeArgument& whole : kWholeArguments) {
      if (whole.kind == node.kind) return &whole;
    }
    return nullptr;
  }

  std::vector<Token> tokens_;
  size_t at_ = 0;
  int depth_ = 0;             // of the parentheses open
  std::vector<int> heights_;  // of each node
};

void Print(const std::vector<Node>& nodes, const std::vector<NameUse>& names, size_t at,
           std::string& printed) {
  const Node& node = nodes[at];
  switch (node.kind) {
    case Kind::kNumber:
      printed += node.text;
      return;
    case Kind::kText:
      printed += '"';
      for (const char c : node.text) printed.append(c == '"' ? 2 : 1, c);
      printed += '"';
      return;
    case Kind::kName:
      printed.append("{").append(names[node.name].name).append("}");
      return;
    case Kind::kOutputNumber:
      printed += "{#}";
      return;
    default:
      break;
  }
  if (const Operator* op = OperatorOf(node.kind)) {
    printed += '(';
    if (node.operands.size() == 2) {
      Print(nodes, names, node.operands[0], printed);
      printed += ' ';
    }
    printed += op->symbol;
    if (node.operands.size() == 2 || op->kind == Kind::kNot) printed += ' ';
    Print(nodes, names, node.operands.back(), printed);
    printed += ')';
    return;
  }
  printed.append(FunctionOf(node).name).append("(");
  for (size_t i = 0; i < node.operands.size(); ++i) {
    if (i > 0) printed += ", ";
    Print(nodes, names, node.operands[i], printed);
  }
  printed += ')';
}

// A value while it is computed: a number, or a text that is a view of the row's values or of the
// expression, or that round, sig or pad made.
struct Value {
  enum class Form { kNumber, kView, kMade } form = Form::kNumber;
  Number number;
  std::string_view view;
  std::string made;

  bool IsText() const { return form != Form::kNumber; }
  std::string_view Text() const { return form == Form::kMade ? std::string_view(made) : view; }
  void SetNumber(Number value) {
    form = Form::kNumber;
    number = std::move(value);
  }
  void SetView(std::string_view text) {
    form = Form::kView;
    view = text;
  }
  void SetMade(std::string text) {
    form = Form::kMade;
    made = std::move(text);
  }
};

using Outcome = Result<void, ComputeError>;

Outcome Take(Computed<> computed, Value& value) {
  if (!computed.ok()) return ComputeError{computed.error()};
  value.SetNumber(std::move(*computed));
  return {};
}

// The row's error of a text that Number::Read refuses.
ComputeError Unread(ComputeFault fault, std::string_view text) {
  return {fault, fault == ComputeFault::kNotANumber ? std::string(text) : std::string()};
}

// The value as a number: a text read as one.
Outcome AsNumber(Value& value) {
  if (!value.IsText()) return {};
  Computed<> read = Number::Read(value.Text());
  if (!read.ok()) return Unread(read.error(), value.Text());
  value.SetNumber(std::move(*read));
  return {};
}

// The value's text, or where it is a number, that number written into written.
std::string_view TextOf(const Value& value, std::string& written) {
  if (value.IsText()) return value.Text();
  written = value.number.Written();
  return written;
}

Computed<> Arithmetic(Kind kind, const Number& left, const Number& right) {
  switch (kind) {
    case Kind::kAdd:
      return left.Add(right);
    case Kind::kSubtract:
      return left.Subtract(right);
    case Kind::kMultiply:
      return left.Multiply(right);
    case Kind::kDivide:
      return left.Divide(right);
    default:
      return left.Power(right);
  }
}

Number OfOne(Kind kind, const Number& x) {
  switch (kind) {
    case Kind::kNegate:
      return x.Negated();
    case Kind::kAbs:
      return x.Abs();
    case Kind::kFloor:
      return x.Floor();
    case Kind::kCeil:
      return x.Ceil();
    default:
      return x;  // unary +
  }
}

bool Compared(Kind kind, std::strong_ordering order) {
  switch (kind) {
    case Kind::kEqual:
      return order == 0;
    case Kind::kNotEqual:
      return order != 0;
    case Kind::kLess:
      return order < 0;
    case Kind::kLessOrEqual:
      return order <= 0;
    case Kind::kGreater:
      return order > 0;
    default:
      return order >= 0;
  }
}

// text with zeros after its sign until the part after the sign is width bytes long.
std::string Padded(std::string_view text, int width) {
  const size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  const size_t digits = text.size() - sign;
  std::string padded(text.substr(0, sign));
  if (digits < static_cast<size_t>(width)) padded.append(static_cast<size_t>(width) - digits, '0');
  padded += text.substr(sign);
  return padded;
}

// Computes the nodes for one row, each from the values of its operands; an operation that
// takes a number reads a text as one.
class Evaluation {
 public:
  Evaluation(const std::vector<Node>& nodes, const std::vector<size_t>& slots,
             std::span<const std::string_view> values, long long number)
      : nodes_(nodes), slots_(slots), values_(values), number_(number) {}

  Outcome Into(size_t at, Value& value) const {
    const Node& node = nodes_[at];
    switch (node.kind) {
      case Kind::kNumber:
        value.SetNumber(node.number);
        return {};
      case Kind::kText:
        value.SetView(node.text);
        return {};
      case Kind::kName:
        value.SetView(values_[slots_[node.name]]);
        return {};
      case Kind::kOutputNumber:
        value.SetNumber(Number(number_));
        return {};
      case Kind::kAdd:
      case Kind::kSubtract:
      case Kind::kMultiply:
      case Kind::kDivide:
      case Kind::kPower:
        return Binary(node, value);
      case Kind::kNegate:
      case Kind::kPlus:
      case Kind::kAbs:
      case Kind::kFloor:
      case Kind::kCeil:
        if (Outcome x = NumberInto(node.operands[0], value); !x.ok()) return x;
        value.SetNumber(OfOne(node.kind, value.number));
        return {};
      case Kind::kReal:
        if (Outcome x = NumberInto(node.operands[0], value); !x.ok()) return x;
        return Take(value.number.Apply(node.real), value);
      case Kind::kEqual:
      case Kind::kNotEqual:
      case Kind::kLess:
      case Kind::kLessOrEqual:
      case Kind::kGreater:
      case Kind::kGreaterOrEqual:
        return Comparison(node, value);
      case Kind::kNot:
      case Kind::kAnd:
      case Kind::kOr:
        return Logic(node, value);
      case Kind::kIf: {
        const Result<bool, ComputeError> condition = Truth(node.operands[0]);
        if (!condition.ok()) return condition.error();
        return Into(node.operands[*condition ? 1 : 2], value);
      }
      case Kind::kMin:
      case Kind::kMax:
        return Extreme(node, value);
      case Kind::kRound:
      case Kind::kSig:
      case Kind::kPad:
        return Formatted(node, value);
    }
    return {};
  }

  Result<bool, ComputeError> Truth(size_t at) const {
    Value value;
    if (Outcome number = NumberInto(at, value); !number.ok()) return number.error();
    return !value.number.IsZero();
  }

 private:
  Outcome NumberInto(size_t at, Value& value) const {
    if (Outcome computed = Into(at, value); !computed.ok()) return computed;
    return AsNumber(value);
  }

  // The number of the node at at: a literal's own, which is not copied, or else the one computed
  // into value.
  Outcome NumberAt(size_t at, Value& value, const Number*& number) const {
    number = &nodes_[at].number;
    if (nodes_[at].kind == Kind::kNumber) return {};
    number = &value.number;
    return NumberInto(at, value);
  }

  Outcome Binary(const Node& node, Value& value) const {
    Value right;
    const Number* left_number = nullptr;
    const Number* right_number = nullptr;
    if (Outcome left = NumberAt(node.operands[0], value, left_number); !left.ok()) return left;
    if (Outcome x = NumberAt(node.operands[1], right, right_number); !x.ok()) return x;
    return Take(Arithmetic(node.kind, *left_number, *right_number), value);
  }

  Outcome Comparison(const Node& node, Value& value) const {
    Value right;
    if (Outcome left = Into(node.operands[0], value); !left.ok()) return left;
    if (Outcome x = Into(node.operands[1], right); !x.ok()) return x;
    if (ComparesBytes(node.kind, nodes_[node.operands[0]], nodes_[node.operands[1]])) {
      std::string left_written;
      std::string right_written;
      const bool same = TextOf(value, left_written) == TextOf(right, right_written);
      value.SetNumber(Number(same == (node.kind == Kind::kEqual) ? 1 : 0));
      return {};
    }
    if (Outcome left = AsNumber(value); !left.ok()) return left;
    if (Outcome x = AsNumber(right); !x.ok()) return x;
    value.SetNumber(Number(Compared(node.kind, value.number <=> right.number) ? 1 : 0));
    return {};
  }

  // not, and, or: 1 or 0, the right side of and or or computed only when it decides.
  Outcome Logic(const Node& node, Value& value) const {
    const Result<bool, ComputeError> left = Truth(node.operands[0]);
    if (!left.ok()) return left.error();
    bool holds = *left;
    if (node.kind == Kind::kNot) {
      holds = !holds;
    } else if (holds == (node.kind == Kind::kAnd)) {
      const Result<bool, ComputeError> right = Truth(node.operands[1]);
      if (!right.ok()) return right.error();
      holds = *right;
    }
    value.SetNumber(Number(holds ? 1 : 0));
    return {};
  }

  Outcome Extreme(const Node& node, Value& value) const {
    if (Outcome first = NumberInto(node.operands[0], value); !first.ok()) return first;
    Value other;
    for (size_t i = 1; i < node.operands.size(); ++i) {
      if (Outcome x = NumberInto(node.operands[i], other); !x.ok()) return x;
      if (node.kind == Kind::kMin ? other.number < value.number : value.number < other.number) {
        value.number = std::move(other.number);
      }
    }
    return {};
  }

  Outcome Formatted(const Node& node, Value& value) const {
    if (Outcome x = Into(node.operands[0], value); !x.ok()) return x;
    // What round, sig or pad wrote is padded as it stands; any other value is read as a number
    // and written by the rule, so that a placeholder's 1.50 or -0 is padded as 1.5 or 0.
    if (node.kind == Kind::kPad && value.form == Value::Form::kMade) {
      value.SetMade(Padded(value.Text(), node.whole));
      return {};
    }
    if (Outcome number = AsNumber(value); !number.ok()) return number;
    if (node.kind == Kind::kPad) {
      value.SetMade(Padded(value.number.Written(), node.whole));
      return {};
    }
    value.SetMade(node.kind == Kind::kRound
                      ? value.number.WrittenRounded(node.whole)
                      : value.number.RoundedToSignificant(node.whole).Written());
    return {};
  }

  const std::vector<Node>& nodes_;
  const std::vector<size_t>& slots_;
  std::span<const std::string_view> values_;
  long long number_;
};

}  // namespace

Result<Expression, ExpressionFault> Expression::Parse(std::string_view text) {
  Parser parser(text);
  const Built root = parser.Whole();
  if (!root.ok()) return root.error();
  Expression expression;
  expression.nodes_ = std::move(parser.nodes);
  expression.names_ = std::move(parser.names);
  expression.number_place_ = parser.number_place;
  return expression;
}

Result<void, ComputeError> Expression::Compute(std::span<const std::string_view> values,
                                               long long number, std::string& out) const {
  Value value;
  const Outcome computed =
      Evaluation(nodes_, slots_, values, number).Into(nodes_.size() - 1, value);
  if (!computed.ok()) return computed;
  if (value.IsText()) {
    out.assign(value.Text());
  } else {
    out.assign(value.number.Written());
  }
  return {};
}

Result<bool, ComputeError> Expression::Holds(std::span<const std::string_view> values) const {
  return Evaluation(nodes_, slots_, values, 0).Truth(nodes_.size() - 1);
}

std::string Expression::Printed() const {
  std::string printed;
  Print(nodes_, names_, nodes_.size() - 1, printed);
  return printed;
}

}  // namespace seriesgen
