// Named label stocks for the page setup: the paper width, labels a row, label
// size, gap and left-right space of a roll. A few common library stocks are built
// in; the user's own are kept in the user's configuration folder
// ($XDG_CONFIG_HOME/tagwright/label-stock.json), never in a template.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class TLabelStock {
 public:
  std::string Name;
  int32_t PageWidth = 0, LCount = 0, LWidthmm = 0, LHeightmm = 0, PageGap = 0, LRSpace = 0;
  bool BuiltIn = false;

  bool operator==(const TLabelStock&) const = default;

  // The built-in stocks, then the user's, each name once (a user's stock of a
  // built-in name is refused when saved). Raises std::runtime_error naming the
  // file when it cannot be read or is damaged.
  static std::vector<TLabelStock> All();
  static std::vector<TLabelStock> BuiltIns();
  // Keeps Stock under its name among the user's, replacing one of that name;
  // the file is written whole under a temporary name. Raises
  // std::invalid_argument for an empty name, one of a built-in stock, or a
  // control character in it; std::runtime_error when it cannot be written.
  static void Save(const TLabelStock& Stock);
  // Drops the user's stock of that name; a built-in one cannot be.
  static void Remove(const std::string& Name);
  static std::filesystem::path File();
};
