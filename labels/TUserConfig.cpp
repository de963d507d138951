/*
 * Reads and writes one per-user file in a tagwright folder under the user's config location: File
 * builds the path, Read returns its whole bytes, and Write replaces it atomically with mode 0600.
 * Any failure is rethrown as one runtime_error that names the file.
 */
#include "TUserConfig.h"

#include "folder/AtomicFile.h"
#include "folder/WholeFile.h"

#include <QStandardPaths>
#include <stdexcept>

namespace fs = std::filesystem;

fs::path TUserConfig::File(const std::string& Name) {
  // QStandardPaths follows $XDG_CONFIG_HOME, ~/.config without it.
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return fs::path(config.toStdString()) / "tagwright" / Name;
}

std::string TUserConfig::Read(const std::string& Name, const std::string& What) {
  const fs::path file = File(Name);
  std::string bytes;
  try {
    // symlink_status tests the name itself, so even a dangling link goes on to ReadRegularFile
    // rather than reading as empty.
    if (!fs::exists(fs::symlink_status(file))) return {};
    // A false return means the file is over kMaxBytes, which the message shows as 1 MB (1 << 20
    // shifted back by 20).
    if (!ReadRegularFile(file, kMaxBytes, bytes))
      throw std::runtime_error("超过 " + std::to_string(kMaxBytes >> 20) + " MB");
  } catch (const std::exception& e) {
    throw std::runtime_error("无法读取" + What + " " + file.string() + "：" + e.what());
  }
  return bytes;
}

void TUserConfig::Write(const std::string& Name, const std::string& What, std::string_view Bytes) {
  const fs::path file = File(Name);
  try {
    // The tagwright folder may not exist yet, so it is made first.
    fs::create_directories(file.parent_path());
    WriteFileAtomically(file, Bytes, 0600);
  } catch (const std::exception& e) {
    throw std::runtime_error("无法保存" + What + " " + file.string() + "：" + e.what());
  }
}
