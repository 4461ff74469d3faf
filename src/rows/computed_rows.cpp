// Computes each row's values and whether it is kept.
#include "rows/computed_rows.h"

#include <algorithm>
#include <span>

#include "rows/grid.h"

namespace seriesgen {

namespace {

bool Names(const Expression& expression, std::string_view placeholder) {
  return std::any_of(expression.names().begin(), expression.names().end(),
                     [&](const NameUse& use) { return use.name == placeholder; });
}

bool Holds(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Invalid(const std::string& shown, const std::string& reason) {
  return "invalid " + shown + ": " + reason;
}

// The reason, and where in the expression it lies, counting its bytes from 1.
std::string AtPlace(const std::string& reason, size_t place) {
  return reason + " at character " + std::to_string(place + 1) + " of the expression";
}

// The names of the computed values before the one at index.
std::vector<std::string> ComputedBefore(const ComputeOptions& options, size_t index) {
  // The order given is kept, since a value may use only those that come before it: for index 2
  // this is the names at 0 and 1, and for index 0 it is empty.
  std::vector<std::string> names;
  for (size_t i = 0; i < index; ++i) names.push_back(options.computed[i].name);
  return names;
}

// Checks the name first, then each name its expression uses. A null columns means that the table's
// placeholders are not known yet: a name that is neither a column nor computed then passes here,
// and is left for BindTo to refuse once the header is read.
Parsed<void> CheckComputedValue(const ComputeOptions& options, size_t index,
                                const std::vector<std::string>* columns) {
  const ComputedValue& value = options.computed[index];
  const std::vector<std::string> before = ComputedBefore(options, index);
  if (Holds(before, value.name)) {
    return Invalid(value.shown, "the NAME " + value.name + " is given twice");
  }
  if (columns != nullptr && Holds(*columns, value.name)) {
    return Invalid(value.shown, "the NAME " + value.name + " is a column's already");
  }
  for (const NameUse& use : value.expression.names()) {
    if (Holds(before, use.name) || (columns != nullptr && Holds(*columns, use.name))) continue;
    // The values before this one were accepted above, so a computed name found here is this
    // value's own or a later one's. With A={B} given before B=1, A is refused at the place of {B}.
    if (options.IsComputed(use.name)) {
      return Invalid(value.shown,
                     AtPlace("{" + use.name + "} is not computed before it", use.place));
    }
    if (columns != nullptr) {
      return Invalid(value.shown, AtPlace("{" + use.name + "} is no placeholder", use.place));
    }
  }
  return {};
}

Parsed<void> CheckCondition(const ComputeOptions& options,
                            const std::vector<std::string>* columns) {
  const Expression& where = *options.where;
  // The condition decides whether a row gets an output number at all, so it cannot depend on that
  // number.
  if (where.number_place()) {
    return Invalid(options.where_shown,
                   AtPlace("{#} is the output's number, which only the rows it keeps are given",
                           *where.number_place()));
  }
  for (const NameUse& use : where.names()) {
    if (columns != nullptr && Holds(*columns, use.name)) continue;
    // Tested even when the columns are unknown, as the computed names come from the command line
    // alone.
    if (options.IsComputed(use.name)) {
      return Invalid(
          options.where_shown,
          AtPlace("{" + use.name + "} is a computed value, which only the rows it keeps have",
                  use.place));
    }
    if (columns != nullptr) {
      return Invalid(options.where_shown,
                     AtPlace("{" + use.name + "} is no placeholder", use.place));
    }
  }
  return {};
}

// The places of the expression's placeholders among those known; the first that is none is
// the header's fault.
Result<void, RowFault> BindTo(Expression& expression, const std::vector<std::string>& known,
                              const std::string& computed) {
  // One slot for each entry of names(), in the same order: with known N, M and an expression that
  // names M and then N, the slots are 1, 0.
  std::vector<size_t> slots;
  for (const NameUse& use : expression.names()) {
    const auto found = std::find(known.begin(), known.end(), use.name);
    if (found == known.end()) {
      // computed is the name of the value being bound, or empty for the condition, so that the
      // fault tells which expression it came from.
      RowFault fault{RowFault::Kind::kUnknownName};
      fault.column = use.name;
      fault.computed = computed;
      return fault;
    }
    slots.push_back(static_cast<size_t>(found - known.begin()));
  }
  expression.Bind(std::move(slots));
  return {};
}

RowFault ComputationFault(const std::string& computed, const ComputeError& error) {
  RowFault fault{RowFault::Kind::kComputation};
  fault.computed = computed;
  fault.error = error;
  return fault;
}

Parsed<Expression> ParseOption(std::string_view text) {
  Result<Expression, ExpressionFault> parsed = Expression::Parse(text);
  if (parsed.ok()) return std::move(*parsed);
  return AtPlace(parsed.error().reason, parsed.error().place);
}

}  // namespace

Parsed<void> AddComputedValue(ComputeOptions& options, const std::string& shown,
                              std::string_view name_and_expression) {
  // The first '=' ends the NAME, so any later one belongs to the expression.
  const size_t equals = name_and_expression.find('=');
  if (equals == std::string_view::npos) return std::string("it must be NAME=EXPR");
  const std::string_view name = name_and_expression.substr(0, equals);
  if (Parsed<void> named = CheckPlaceholderName(name); !named.ok()) return named.error();
  // CheckPlaceholderName lets braces through, but expressions write a placeholder between braces.
  if (name.find_first_of("{}") != std::string_view::npos) {
    return "the NAME '" + std::string(name) + "' must not hold a brace";
  }
  Parsed<Expression> expression = ParseOption(name_and_expression.substr(equals + 1));
  if (!expression.ok()) return expression.error();
  // Reached only when both parts are good, so a refused option leaves options as it was. A
  // repeated NAME is not noticed here but in CheckComputedNames.
  options.computed.push_back({std::string(name), std::move(*expression), shown});
  return {};
}

Parsed<void> SetCondition(ComputeOptions& options, const std::string& shown,
                          std::string_view expression) {
  if (options.where) {
    return std::string("--where is given twice: join its conditions with and");
  }
  Parsed<Expression> parsed = ParseOption(expression);
  if (!parsed.ok()) return parsed.error();
  options.where = std::move(*parsed);
  options.where_shown = shown;
  return {};
}

bool ComputeOptions::IsComputed(std::string_view placeholder) const {
  return std::any_of(computed.begin(), computed.end(),
                     [&](const ComputedValue& value) { return value.name == placeholder; });
}

bool ComputeOptions::Uses(std::string_view placeholder) const {
  if (where && Names(*where, placeholder)) return true;
  return std::any_of(computed.begin(), computed.end(), [&](const ComputedValue& value) {
    return Names(value.expression, placeholder);
  });
}

// Stops at the first complaint, taking the computed values in the order given and the condition
// last.
Parsed<void> CheckComputedNames(const ComputeOptions& options,
                                const std::vector<std::string>* columns) {
  for (size_t i = 0; i < options.computed.size(); ++i) {
    if (Parsed<void> checked = CheckComputedValue(options, i, columns); !checked.ok()) {
      return checked;
    }
  }
  if (options.where) return CheckCondition(options, columns);
  return {};
}

Result<void, RowFault> RowComputer::Start(const Layout& table_layout) {
  // The computed placeholders take no column of the table's rows: they follow its own.
  layout_ = table_layout;
  table_placeholders_ = table_layout.placeholders.size();
  if (options_.where) {
    // A copy is bound, so the expression in options_ stays as parsed.
    where_ = options_.where;
    // Bound while layout_ holds only the table's placeholders: a condition is tested before the
    // row's values are computed, so it must not get a slot past the table's own.
    if (Result<void, RowFault> bound = BindTo(*where_, layout_.placeholders, ""); !bound.ok()) {
      return bound;
    }
  }
  computed_.clear();
  for (const ComputedValue& value : options_.computed) {
    // This clash shows only now when the columns were not known to CheckComputedNames.
    if (Holds(table_layout.placeholders, value.name)) {
      RowFault fault{RowFault::Kind::kComputedColumn};
      fault.column = value.name;
      return fault;
    }
    computed_.push_back(value.expression);
    // Bound before its own name is added below, so it reaches the table's placeholders and the
    // earlier computed ones, but neither itself nor a later one. With table columns N, M and
    // computed A, B, A may use slots 0 and 1 and takes slot 2, which B may then use.
    if (Result<void, RowFault> bound = BindTo(computed_.back(), layout_.placeholders, value.name);
        !bound.ok()) {
      return bound;
    }
    layout_.placeholders.push_back(value.name);
  }
  // Sized once here and not in Complete, because the rows hold views into these strings, which a
  // resize between two values could leave dangling.
  values_.resize(computed_.size());
  return {};
}

// Reads only the table's values, so it can run before Complete. A condition that cannot be
// computed is a fault with an empty computed name, not a row left out.
Result<bool, RowFault> RowComputer::Keeps(const Row& row) const {
  if (!where_) return true;
  const Result<bool, ComputeError> holds = where_->Holds(row.values);
  if (!holds.ok()) return ComputationFault("", holds.error());
  return *holds;
}

// Needs Start to have succeeded, and row.number to be final, since an expression may use it:
// ComputedRows renumbers the row before it calls this.
Result<void, RowFault> RowComputer::Complete(Row& row) {
  row.values.resize(table_placeholders_ + computed_.size());
  for (size_t i = 0; i < computed_.size(); ++i) {
    // The values known grow by one each time, matching the slots given in Start: with 2 table
    // placeholders, the first expression sees 2 values and the second 3.
    const std::span<const std::string_view> known(row.values.data(), table_placeholders_ + i);
    if (const Result<void, ComputeError> computed =
            computed_[i].Compute(known, row.number, values_[i]);
        !computed.ok()) {
      // computed_ and options_.computed run in parallel, so index i names the value that failed.
      // The values after it are not computed.
      return ComputationFault(options_.computed[i].name, computed.error());
    }
    // Set before the next expression runs, which may read it. It is a view of values_[i], which
    // the next row's call overwrites.
    row.values[table_placeholders_ + i] = values_[i];
  }
  return {};
}

}  // namespace seriesgen
