// sample-library: makes a SQLite library database to try shelfsync with.
//
//   sample-library [--rows N] [--no-changes] [--ini] FILE
//
// --rows N      N books, periodicals, loans, classes, readers and bills (default 20)
// --no-changes  leave DataChange empty
// --ini         also write DataSet.ini beside FILE, pointing shelfsync at it
//
// In a folder a group shares, FILE is made writable for the group.
#include "SampleLibrary.h"
#include "folder/SharedFolder.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv) {
  int rows = 20;
  bool changes = true, ini = false;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rows" && i + 1 < argc) {
      rows = std::atoi(argv[++i]);
    } else if (a == "--no-changes") {
      changes = false;
    } else if (a == "--ini") {
      ini = true;
    } else if (!a.empty() && a[0] != '-' && file.empty()) {
      file = a;
    } else {
      file.clear();
      break;
    }
  }
  if (file.empty() || rows < 0) {
    std::fprintf(stderr, "usage: sample-library [--rows N] [--no-changes] [--ini] FILE\n");
    return 2;
  }
  try {
    std::filesystem::path path = std::filesystem::absolute(file);
    // In a folder a group shares (the package's /var/lib/shelfsync), the library and
    // the log files SQLite makes beside it stay writable for the other members.
    KeepGroupWritable(path.parent_path());
    CreateSampleLibrary(path, TSampleCounts::All(rows), changes);
    if (ini) WriteSqliteDataSetIni(path.parent_path(), path.filename().string());
    std::printf("%s: %d records of each kind%s\n", path.c_str(), rows, changes ? ", with their DataChange rows" : "");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sample-library: %s\n", e.what());
    return 1;
  }
}
