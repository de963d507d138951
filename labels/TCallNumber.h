// A call number split into the lines of a spine label by its classification
// scheme. The value stays one string in the template and in a data file; only
// what is drawn and printed is split.
//
// Schemes, as a text item's CallNumber key names them:
//   "CLC"   中国图书馆分类法: class number, book number (after "/" or a blank), then
//           each further part ("I247.5/123 v.2" -> I247.5 / 123 / v.2);
//   "DDC"   Dewey: prefixes, the class number, then each part ("Ref 030 WOR");
//   "LC"    Library of Congress: prefixes, class letters, class number, each
//           cutter, then each part ("HE8700.7 .P6T44 1983" -> HE / 8700.7 / .P6 /
//           T44 / 1983);
//   "RE:x"  the matches of the regular expression x, each a line.
// A value the scheme does not recognise is one line, exactly as it stands.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class TCallNumber {
 public:
  // Longer values are no call number: they stay one line, and no expression is
  // run over megabytes of a data file's field.
  static constexpr size_t kMaxLength = 200;

  // The lines of Value (UTF-8) under Scheme (a CallNumber key). An empty value
  // gives no line; an unknown scheme gives the value as one line.
  static std::vector<std::string> Split(const std::string& Scheme, const std::string& Value);

  // Why Scheme cannot be used ("" when it can): an expression that does not
  // compile, naming the error and where it is, or an empty one. Unknown scheme
  // names are kept as they are and split nothing, so they are not refused.
  static std::string Refused(const std::string& Scheme);

  // The scheme's name as the designer and messages show it ("中图法" ...).
  static std::string Title(const std::string& Scheme);
};
