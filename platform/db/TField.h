// One column of the current row of a TAdoQuery, as ADO's field object shows it.
// A copy: it stays valid whatever the query does next.
#pragma once

#include <optional>
#include <string>

class TField {
 public:
  TField(std::string name, std::optional<std::string> value) : FName(std::move(name)), FValue(std::move(value)) {}

  // The column's name exactly as the driver reports it.
  const std::string& FieldName() const { return FName; }
  bool IsNull() const { return !FValue.has_value(); }
  // The text form: empty for null, dates as yyyy-MM-dd.
  std::string AsString() const { return FValue.value_or(std::string()); }
  // The value as a whole number. Raises EDatabaseError when it is not one.
  long long AsInteger() const;

 private:
  std::string FName;
  std::optional<std::string> FValue;
};
