// How names and facts are printed: tab-separated lines and JSON objects.
#pragma once

#include <string>
#include <string_view>

namespace corvane::cli {

/// A field for a tab-separated line: tab, newline, carriage return and backslash escaped as
/// \t, \n, \r and \\; every other control byte (C0, DEL, C1) as \xHH.
std::string TsvField(std::string_view text);

/// A JSON string literal with quotes. Valid UTF-8 passes through; any other byte is read as
/// Latin-1, so every name gives valid JSON.
std::string JsonString(std::string_view text);

} // namespace corvane::cli
