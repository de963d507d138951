// The nine Tsclib functions, loaded by name from libtsclib.so in the program
// folder (or beside the executable; installed, from /usr/lib/tagwright), as the
// print job has always linked them.
#pragma once

#include <string>

struct TTsclib {
  int (*openport)(const char* printer);
  int (*setup)(const char* width, const char* height, const char* speed, const char* density, const char* sensor,
               const char* vertical, const char* offset);
  int (*clearbuffer)();
  int (*sendcommand)(const char* command);
  int (*windowsfont)(int x, int y, int fontheight, int rotation, int fontstyle, int fontunderline,
                     const char* faceName, const char* content);
  int (*barcode)(const char* x, const char* y, const char* type, const char* height, const char* readable,
                 const char* rotation, const char* narrow, const char* wide, const char* code);
  int (*downloadpcx)(const char* filename, const char* imageName);
  int (*printlabel)(const char* sets, const char* copies);
  int (*closeport)();
  // Ours: ends the open job without sending it; why the last call failed, in the
  // user's language; who hears what closeport waits for.
  int (*cancelport)();
  const char* (*lasterror)();
  int (*setprogress)(void (*progress)(const char* text, void* context), void* context);

  // The library of this process, loaded on first use. Raises std::runtime_error
  // when it cannot be found or lacks a function.
  static const TTsclib& Get();
};
