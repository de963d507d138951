// What systemd gives shelfsync in place of the Windows service framework: the unit
// TessalyServer.service that INSTALL writes and enables and UNINSTALL removes, the
// start account that selects service mode, and readiness notices to the service
// manager.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class TServiceApplication {
 public:
  static constexpr std::string_view ServiceName = "TessalyServer";

  // A path of the system (the unit folder, the settings folder) under
  // $SHELFSYNC_SYSTEM_ROOT when that is set, so that tests install into a
  // temporary root; the path itself otherwise.
  static std::filesystem::path SystemPath(const std::filesystem::path& absolute);
  // Where INSTALL writes the unit.
  static std::filesystem::path UnitFile();
  // The unit for `program`, run in `folder`; with `home`, SHELFSYNC_HOME names the
  // folder in the service's environment. Raises std::runtime_error for a path a
  // unit cannot hold (a line break or another control character).
  static std::string UnitText(const std::filesystem::path& program, const std::filesystem::path& folder,
                              const std::optional<std::filesystem::path>& home);

  // Writes the unit for the running program and its program folder, and enables it.
  // Raises std::runtime_error with the reason, in the user's language.
  static void Install();
  // Disables and removes the unit. Raises std::runtime_error when there is none or
  // it cannot be removed.
  static void Uninstall();

  // The account the installed unit starts the program as: its User=, where none or
  // "LocalSystem" stands for root. Nothing when no unit is installed.
  static std::optional<std::string> StartAccount();

  // Was this process started by the service manager for a Type=notify unit?
  static bool StartedByServiceManager();
  // sd_notify: READY=1, STOPPING=1, STATUS=text, WATCHDOG=1. Without a service
  // manager they do nothing.
  static void NotifyReady(std::string_view status);
  static void NotifyStopping();
  static void NotifyStatus(std::string_view status);
  static void NotifyWatchdog();
  // The watchdog interval the service manager asks this process to be fed within
  // (WatchdogSec=), in milliseconds; 0 when it asks for none.
  static long long WatchdogMs();
};
