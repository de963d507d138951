// The text of library.sqlite.sql, and its statements one by one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

std::string_view LibrarySchemaSqlite();
// The statements of a schema script: split where a line ends with ";", comment
// lines dropped.
std::vector<std::string> SchemaStatements(std::string_view script);
