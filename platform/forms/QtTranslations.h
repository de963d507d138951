// The texts Qt draws itself (the buttons of message boxes, the file dialogs) in the
// language of the programs' own texts.
#pragma once

// Loads Qt's Simplified Chinese translation (qtbase_zh_CN, from Debian's
// qt6-translations-l10n) into the application once; call it after the
// QApplication is made. Both programs speak Chinese whatever the user's locale,
// so the box that says "没有确认使用的打印机" must not offer "OK". Without the
// file Qt's English texts stay; false says so.
bool InstallQtTranslations();
