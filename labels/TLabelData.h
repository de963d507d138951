// The values a batch of labels prints: items of a template bound by their names
// (FViewName, e.g. "Cod1-") to the columns of a data file or to running numbers.
// Everything is checked when the batch is made, before any label is printed: a
// batch either prints whole or not at all.
#pragma once

#include "TCsvTable.h"
#include "TSerialNumber.h"
#include "labelPrintRec.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class TLabelData {
 public:
  // A binding or a value the template cannot take; the message says where.
  struct EBinding : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // Why item Index of the template cannot print Value as it lays it out ("" when
  // it can): the print job's TPrintLabelTsc::ValueRefused, which measures texts.
  using TFits = std::function<std::string(size_t Index, const std::string& Value)>;

  // One label per row of the data file, each Copies times. Raises
  // TCsvTable::EData for a file that is not such a table, EBinding for a header
  // naming no barcode or text of Template, or a value its item cannot carry or
  // (asked of Fits, when given) cannot lay out.
  static TLabelData FromCsv(const TLabelRec& Template, TCsvTable Table, int64_t Copies, const TFits& Fits = {});
  // Count labels, each named item taking its running number; the first and the
  // last number are checked, the others only differ in their digits.
  static TLabelData FromSerials(const TLabelRec& Template, const std::vector<TSerialNumber>& Serials,
                                int64_t Count, const TFits& Fits = {});

  // Labels in the batch.
  int64_t Count() const { return FCount; }
  // What label Index (from 0) prints: (index in Template.Views, value) pairs.
  std::vector<std::pair<size_t, std::string>> Values(int64_t Index) const;

  // The items that can be bound, by name: barcodes and texts that have a name.
  static std::vector<std::string> BindableNames(const TLabelRec& Template);
  // Why Value cannot be printed by Item ("" when it can): a barcode not blanks
  // alone, and what its symbology carries (TSymbology::CannotCarry); a text takes
  // line breaks (LF or CR LF) but no other control character, and must have a
  // CP936 form.
  static std::string CannotCarry(const TViewRec& Item, const std::string& Value);

 private:
  // The items named Name (more than one item may carry a name); raises when none.
  static std::vector<size_t> Items(const TLabelRec& Template, const std::string& Name, const std::string& Where);

  // One source bound to its items: a column of FTable, or one of FSerials.
  struct Binding {
    std::vector<size_t> Items;
    size_t Source = 0;
    // What a running number's count becomes on the label (a check digit added).
    std::string (*Completed)(std::string_view) = nullptr;
  };
  std::string Value(const Binding& b, int64_t Index) const;
  std::vector<Binding> FBindings;
  TCsvTable FTable;
  std::vector<TSerialNumber> FSerials;  // running numbers instead of a table when not empty
  int64_t FCopies = 1;
  int64_t FCount = 0;
};
