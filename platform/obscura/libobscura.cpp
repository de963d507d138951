// libobscura.so: GetPassword masks a password for DataSet.ini and unmasks it again.
// Each printable ASCII character except the blank and the two quotes is reflected
// within that set around a point that the key gives for its position, so the
// transform is its own inverse, keeps the length, and gives printable text that an
// ini file reads back unchanged. Every other byte (blanks, quotes, the bytes of
// Chinese characters) passes as it is. It hides a password from a glance, nothing more.
#include "ObscuraKey.h"

#include <cstring>
#include <string>

namespace {

// The characters that are reflected: '!' to '~' without '"' and '\''.
constexpr int Size = 92;

int IndexOf(unsigned char c) {
  if (c < '!' || c > '~' || c == '"' || c == '\'') return -1;
  int i = c - '!';
  if (c > '"') --i;
  if (c > '\'') --i;
  return i;
}

char CharOf(int i) {
  int c = i + '!';
  if (c >= '"') ++c;
  if (c >= '\'') ++c;
  return static_cast<char>(c);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* GetPassword(const char* text) {
  // The caller copies the result at once and never frees it.
  thread_local std::string result;
  result = text ? text : "";
  static const char key[] = OBSCURA_KEY;
  const size_t keyLen = std::strlen(key);
  for (size_t i = 0; i < result.size(); ++i) {
    int idx = IndexOf(static_cast<unsigned char>(result[i]));
    if (idx < 0) continue;
    int k = keyLen ? static_cast<unsigned char>(key[i % keyLen]) % Size : 0;
    result[i] = CharOf(((k - idx) % Size + Size) % Size);
  }
  return result.c_str();
}
