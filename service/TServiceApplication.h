// What systemd gives shelfsync in place of the Windows service framework: the unit
// TessalyServer.service that INSTALL enables and UNINSTALL disables (the package's
// unit when shelfsync is installed from its package; otherwise one INSTALL writes
// and UNINSTALL removes), the start account that selects service mode, and
// readiness notices to the service manager.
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
  // Where the package puts its unit.
  static std::filesystem::path PackagedUnitFile();
  // The unit for `program`, run in `folder`; with `home`, SHELFSYNC_HOME names the
  // folder in the service's environment. Every value is written as systemd reads
  // it back (quoted where systemd unquotes, "%" doubled, quotes and backslashes
  // escaped). Raises std::runtime_error, in the user's language, for a path a unit
  // cannot hold: a control character or text that is not UTF-8 anywhere, a quote
  // or backslash in the program (systemd refuses such an executable), and in the
  // folder (which systemd takes as it stands) a trailing backslash or blank, or a
  // "." or ".." part.
  static std::string UnitText(const std::filesystem::path& program, const std::filesystem::path& folder,
                              const std::optional<std::filesystem::path>& home);

  // Installed from the package: enables the package's unit. Otherwise writes the
  // unit for the running program and its program folder, and enables it. On the
  // machine itself (no SystemPath root) only root may: anyone else is told so
  // before anything is tried. Raises std::runtime_error with the reason, in the
  // user's language. Gives the unit.
  static std::filesystem::path Install();
  // Installed from the package: disables its unit. Otherwise disables and removes
  // the written unit. Raises std::runtime_error when there is none or it cannot be
  // removed.
  static void Uninstall();

  // The account the unit starts the program as, as the service manager sees it:
  // the last User= of the unit and its drop-ins (systemctl edit), where none or
  // "LocalSystem" stands for root. Nothing when no unit is installed, or it is
  // masked. Asked of systemd when it runs; read from the unit folders otherwise.
  static std::optional<std::string> StartAccount();
  // The same, read from the unit folders under SystemPath: the unit from the first
  // of /etc, /run and the package folders that has it, then its drop-ins
  // (TessalyServer.service.d/*.conf and service.d/*.conf in each of them, a
  // name in an earlier folder hiding the same name in a later one), in the order
  // of their names.
  static std::optional<std::string> StartAccountFromFiles();

  // Was this process started by the service manager for a Type=notify unit?
  static bool StartedByServiceManager();
  // Does systemd run where the unit would be started (a container or a chroot has
  // none)? Under SystemPath's root: whether its run/systemd/system exists, as
  // sd_booted asks of the machine's.
  static bool SystemdRuns();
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
